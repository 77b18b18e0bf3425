// The one entry through which the desktop window reaches the simulator:
// `call` takes a command name and one JSON value of arguments and answers a
// JSON value or a plain error text. Nothing is kept between calls except the
// process-wide state of the services behind the commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ostrel_support/expected.hpp"
#include "ostrel_support/file_stamp.hpp"

namespace ostrel_app_engine {

using Json = nlohmann::ordered_json;

struct EngineError {
    std::string text;
    const std::string& message() const { return text; }
    bool operator==(const EngineError&) const = default;
};

template <class T>
using Result = ostrel::Expected<T, EngineError>;

inline ostrel::Unexpected<EngineError> fail(std::string text) {
    return ostrel::unexpected(EngineError{std::move(text)});
}

// A file's stamp as the page holds it ({"dev", "ino", "size", "mtime_ns"},
// each decimal text: a script number holds 53 bits), and back; none for a
// value that is no stamp.
Json stamp_json(const ostrel::fs::FileStamp& s);
std::optional<ostrel::fs::FileStamp> stamp_from_json(const Json& j);

// Safe to call from several threads at once.
Result<Json> call(std::string_view cmd, Json args);

}  // namespace ostrel_app_engine
