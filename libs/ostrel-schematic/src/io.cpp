/*
 * Reads and writes whole files through the shared file helpers, turning a failed operation's
 * numeric system code into a SchematicError that carries its text.
 */
#include "ostrel_schematic/io.hpp"

#include <string>

#include "ostrel_support/fs.hpp"

namespace ostrel_schematic {

namespace {

SchematicError os_error(int err) {
    return SchematicError(ostrel::fs::os_error_text(err));
}

}  // namespace

// Never blocks on a FIFO and reads only regular files.
ostrel::Expected<std::string, SchematicError> read_file(const std::string& path) {
    auto bytes = ostrel::fs::read_input_file(path);
    if (!bytes) return ostrel::unexpected(os_error(bytes.error().code()));
    // Moves the text out of the result, so a large file is not copied on return.
    return std::move(*bytes);
}

ostrel::Expected<void, SchematicError> save_file(const std::string& path, std::string_view bytes) {
    auto r = ostrel::fs::write_file_atomic(path, bytes);
    if (!r) return ostrel::unexpected(os_error(r.error().code()));
    return {};
}

}  // namespace ostrel_schematic
