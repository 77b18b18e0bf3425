// Small helpers shared by the engine services' sources.
#pragma once

#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace ostrel_app_engine::util {

// White space removed from both ends (ASCII, as folder fields are typed).
inline std::string trim(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return std::string(s.substr(a, b - a));
}

// A directory (links followed); false for anything unreadable.
inline bool is_dir(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

}  // namespace ostrel_app_engine::util
