// Whole-file reading and saving for the document types.
#pragma once

#include <string>
#include <string_view>

#include "ostrel_schematic/error.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_schematic {

// The operating-system error comes back as its own text, without the path.
ostrel::Expected<std::string, SchematicError> read_file(const std::string& path);

// Writes a temporary file next to path, flushes it to disk and renames it
// into place, so that a failed save never leaves a half-written file.
ostrel::Expected<void, SchematicError> save_file(const std::string& path, std::string_view bytes);

}  // namespace ostrel_schematic
