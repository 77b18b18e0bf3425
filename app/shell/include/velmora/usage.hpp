// Usage reports: batches of named events that the page hands the program,
// posted as JSON to the build's collector address. The program refuses any
// batch that holds more than names, numbers and flags, so no text of a
// document, no path and no file name can leave the machine through it.
// The protocol is described in docs/usage-reports.md.
#pragma once

#include <string>

#include "ostrel_support/expected.hpp"
#include "velmora/app.hpp"

namespace velmora::usage {

inline constexpr std::size_t MAX_EVENTS = 100;
inline constexpr std::size_t MAX_BYTES = 64 * 1024;
inline constexpr std::size_t MAX_TOKEN = 64;

// The build's collector (VELMORA_ANALYTICS_ENDPOINT); empty: nothing is sent.
std::string build_endpoint();

// The body to post for the page's {"batch": [...], "client": "..."}, or why
// it is refused.
ostrel::Expected<std::string, std::string> checked_body(const Json& args);

// Posts a checked body. Blocks.
ostrel::Expected<void, std::string> post(const std::string& endpoint, const std::string& body);

}  // namespace velmora::usage
