// Which plugin commands of the window shell a page may call, from which
// windows. The program's own commands are not subject to it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::acl {

// The allowed command keys, "plugin:<plugin>|<command>".
const std::vector<std::string>& allowed_keys();

// A label glob where "*" stands for any run of characters.
bool glob_match(std::string_view pattern, std::string_view text);

// Nothing when the call may run, else the refusal text.
std::optional<std::string> check(std::string_view key, std::string_view window, bool own_page);

// The opener hands only these URLs to the system: mail, telephone and web.
bool opener_allows(std::string_view url);

}  // namespace velmora::acl
