// The document commands: schematics, symbols and plot settings opened,
// parsed, rendered and saved; symbols loaded by name; nets and netlists of a
// sheet; file times; scratch folders.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "ostrel_app_engine/args.hpp"

namespace ostrel_app_engine::documents {

// The document commands, for the engine's command table.
const std::vector<Command>& commands();

// Replaces the file at path (through a symbolic link, onto its target) by
// a temporary file renamed into place; the file keeps its mode. The error
// text is "{path}: {system error}".
Result<void> save_bytes(const std::string& path, std::string_view bytes);

}  // namespace ostrel_app_engine::documents
