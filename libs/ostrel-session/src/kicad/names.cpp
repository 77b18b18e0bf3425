/*
 * Turns net, pin and part names into forms that SPICE text can carry, and reads ground, supply and
 * voltage hints out of them. Whitespace splitting and name cleaning walk the text one UTF-8
 * character at a time. Lookups search with an upper-cased name, so the maps and sets passed in
 * must hold upper-case keys. ground_set builds the set that rewrite_ground and pin_node_name
 * consult to put ground nets on node 0. Voltage reading strips path and sign here and leaves the
 * digits to standins::regulator_vout.
 */
#include "ostrel_session/kicad/names.hpp"
#include "ostrel_support/ascii.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "ostrel_session/kicad/standins.hpp"
#include "ostrel_support/encoding.hpp"

namespace ostrel_session::kicad {

namespace {

// Length of the UTF-8 sequence at s[i] and its code point.
std::pair<std::size_t, char32_t> next_char(std::string_view s, std::size_t i) {
    auto u = ostrel::encoding::utf8_decode(s, i);
    return {u.len, u.ch};
}

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
           c == 0x3000;
}

bool is_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string ascii_upper(std::string_view s) { return ostrel::ascii::upper(s); }

std::string ascii_lower(std::string_view s) { return ostrel::ascii::lower(s); }

// Runs of whitespace yield no empty tokens, and blank input gives an empty vector. The loop
// advances by the decoded length, so it relies on the decoder returning at least 1.
std::vector<std::string> split_ws(std::string_view s) {
    std::vector<std::string> out;
    std::string cur;
    for (std::size_t i = 0; i < s.size();) {
        auto [n, c] = next_char(s, i);
        if (is_space(c)) {
            if (!cur.empty()) out.push_back(std::move(cur));
            // A moved-from string has an unspecified value, so it is cleared before reuse.
            cur.clear();
        } else {
            cur.append(s.substr(i, n));
        }
        i += n;
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

// Returns a view into s, so the caller's text must outlive the result.
std::string_view trim_ws(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        auto [n, c] = next_char(s, b);
        if (!is_space(c)) break;
        b += n;
    }
    std::size_t e = s.size();
    while (e > b) {
        // Step back to the start of the last character.
        std::size_t start = e - 1;
        while (start > b && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) --start;
        auto [n, c] = next_char(s, start);
        // If the decoded length does not end exactly at e, the tail is not one whole character,
        // and trimming stops there.
        if (start + n != e || !is_space(c)) break;
        e = start;
    }
    return s.substr(b, e - b);
}

std::string quoted_text(std::string_view s) {
    std::string out = "\"";
    // Reading bytes as unsigned keeps values from 0x80 up out of the control-character branch, so
    // UTF-8 text passes through unchanged.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Prints the shortest digits that read back as the same double, without an exponent: 5.0 gives 5
// and 1e-6 gives 0.000001. Negative zero loses its sign.
std::string plain(double x) {
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    if (r.ec != std::errc()) return "0";
    std::string s(buf, r.ptr);
    if (s == "-0") s = "0";
    return s;
}

std::string spice_net_name(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        auto [n, c] = next_char(name, i);
        if (c == '(' || c == ')' || is_space(c)) out += '_';
        else out.append(name.substr(i, n));
        i += n;
    }
    return out;
}

// Cleans pin nets, net names and port nets alike, so references between them still match in the
// returned copy. The map leads from the cleaned name back to the original and holds changed names
// only: Net-(D1-A) is stored under Net-_D1-A_.
std::pair<Bundle, std::map<std::string, std::string>> spice_net_names(const Bundle& b) {
    Bundle copy = b;
    std::map<std::string, std::string> renamed;
    auto visit = [&renamed](std::string& name) {
        std::string r = spice_net_name(name);
        if (r != name) {
            renamed[r] = name;
            name = std::move(r);
        }
    };
    for (auto& part : copy.parts)
        for (auto& pin : part.pins)
            if (pin.net) visit(*pin.net);
    for (auto& net : copy.nets) visit(net.spice);
    for (auto& port : copy.ports) visit(port.net);
    return {std::move(copy), std::move(renamed)};
}

std::string sanitize(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        auto [n, c] = next_char(s, i);
        // A multi-byte character becomes a single underscore, not one per byte.
        out += (n == 1 && is_alnum(s[i])) ? s[i] : '_';
        i += n;
    }
    return out;
}

std::string last_component(std::string_view name) {
    auto p = name.rfind('/');
    return std::string(p == std::string_view::npos ? name : name.substr(p + 1));
}

bool is_ground_name(std::string_view name) {
    std::string last = last_component(name);
    return last == "0" || ascii_upper(last) == "GND";
}

GroundSet ground_set(const std::set<std::string>& net_names, const PortsLookup& ports, const NetsLookup& nets) {
    GroundSet g;
    for (const auto& name : net_names) {
        std::string u = ascii_upper(name);
        bool ground;
        // A port's declared role has the last word: a net named GND whose port has another role is
        // not ground. Net kind and name count only when no port matches.
        if (auto p = ports.find(u); p != ports.end()) ground = p->second->role == PortRole::Ground;
        else {
            auto n = nets.find(u);
            ground = (n != nets.end() && n->second->kind == NetKind::Ground) || is_ground_name(name);
        }
        if (ground) g.insert(u);
    }
    return g;
}

const BundlePart* owner(std::string_view element, const PartsLookup& parts) {
    std::string u = ascii_upper(element);
    if (auto it = parts.find(u); it != parts.end()) return it->second;
    if (u.empty()) return nullptr;
    auto [n, c] = next_char(u, 0);
    // Undoes the type letter that standins::elem puts in front of a reference: XU1 is not a part,
    // so U1 is tried. The exact match above comes first because D5 keeps its name.
    if (auto it = parts.find(u.substr(n)); it != parts.end()) return it->second;
    return nullptr;
}

// Token 0 is the element name and is left alone, and the scan ends at the first token with an
// equals sign, so parameters stay as written.
std::vector<std::string> rewrite_ground(std::vector<std::string> tokens, const GroundSet& ground) {
    std::size_t end = tokens.size();
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (tokens[i].find('=') != std::string::npos) {
            end = i;
            break;
        }
    for (std::size_t i = 1; i < end; ++i)
        if (ground.count(ascii_upper(tokens[i]))) tokens[i] = "0";
    return tokens;
}

std::string pin_node_name(const BundlePart& part, const BundlePin& pin, const GroundSet& ground) {
    if (pin.net) return ground.count(ascii_upper(*pin.net)) ? "0" : *pin.net;
    // An unconnected pin gets a node name built from its part and pin number, such as nc_U1_3.
    return "nc_" + sanitize(part.ref) + "_" + sanitize(pin.number);
}

bool looks_like_supply(std::string_view name) {
    static const std::vector<std::string_view> TABLE{"VBUS", "VCC", "VDD",  "VEE",  "VBAT", "VSYS",
                                                     "VDDA", "AVDD", "DVDD", "VCCA", "V+",   "V-"};
    static const std::vector<std::string_view> DOMAINS{"A",   "D",   "IO",  "RF",   "MCU",    "PLL",
                                                       "USB", "ANA", "DIG", "CORE", "ANALOG", "DIGITAL"};
    if (name.empty()) return false;
    std::string u = ascii_upper(last_component(name));
    if (u.size() >= 2 && (u[0] == '+' || u[0] == '-') && is_digit(u[1])) return true;
    for (auto e : TABLE) {
        if (u == e) return true;
        if (u.size() > e.size() && u.compare(0, e.size(), e) == 0 && u[e.size()] == '_') {
            std::string rest = u.substr(e.size() + 1);
            if (rest.empty()) continue;
            for (auto d : DOMAINS)
                if (rest == d) return true;
            // A numeric tail must read as a voltage, so VDD_1V8 counts as a supply.
            if (is_digit(rest[0]) && standins::regulator_vout(rest)) return true;
        }
    }
    // A readable voltage alone is not enough: USB_VBUS yields 5 V but starts with U, so it is not
    // accepted here.
    return rail_voltage_from_name(name) && !u.empty() && (u[0] == 'V' || u[0] == '+');
}

// Returns a signed voltage: +3V3 gives 3.3 and -12V gives -12. Names without a V, other than a
// leading sign and path, give nothing.
std::optional<double> rail_voltage_from_name(std::string_view name) {
    std::string last = last_component(name);
    std::string b(trim_ws(last));
    if (b.empty()) return std::nullopt;
    std::string ub = ascii_upper(b);
    if (ub == "VBUS" || ub == "USB_VBUS") return 5.0;
    bool negative = false;
    if (b[0] == '-') {
        negative = true;
        b.erase(0, 1);
    } else if (b[0] == '+') {
        b.erase(0, 1);
    }
    if (b.empty()) return std::nullopt;
    if (ascii_upper(b).find('V') == std::string::npos) return std::nullopt;
    // regulator_vout reads digits after a hyphen as a voltage code, which would turn VCC-12 into
    // 12 V. With the hyphen replaced, only the digit-and-V notation can match.
    for (char& c : b)
        if (c == '-') c = '_';
    auto v = standins::regulator_vout(b);
    if (!v) return std::nullopt;
    return negative ? -*v : *v;
}

std::optional<double> supply_voltage_from_name(std::string_view name) {
    if (auto v = rail_voltage_from_name(name)) return v;
    std::string u = ascii_upper(last_component(name));
    // Reached only when the name holds no voltage of its own, so VBUS_IN gives 5 while VBUS_3V3
    // has already returned 3.3.
    if (u.size() > 4 && u.compare(0, 5, "VBUS_") == 0) return 5.0;
    return std::nullopt;
}

diag::Diagnostic note(std::string_view code, std::string message) {
    return diag::Diagnostic::make(diag::Severity::Note, code, std::move(message));
}

diag::Diagnostic warn(std::string_view code, std::string message) {
    return diag::Diagnostic::make(diag::Severity::Warning, code, std::move(message));
}

}  // namespace ostrel_session::kicad
