#include "ostrel_netlist/kicad.hpp"

#include <algorithm>
#include <array>

#include "text.hpp"

namespace ostrel_netlist::kicad {

namespace {

constexpr std::array<std::string_view, 68> XSPICE_MODELS = {
    "gain",       "summer",        "mult",        "divide",          "limit",     "ilimit",
    "climit",     "pwl",           "filesource",  "multi_input_pwl", "aswitch",   "zener",
    "hyst",       "d_dt",          "int",         "s_xfer",          "slew",      "lcouple",
    "core",       "sine",          "triangle",    "square",          "oneshot",   "cmeter",
    "lmeter",     "potentiometer", "memristor",   "sidiode",         "delay",     "pswitch",
    "adc_bridge", "dac_bridge",    "d_osc",       "d_to_real",       "real_to_d", "real_delay",
    "real_gain",  "real_to_int",   "int_to_real", "bidi_bridge",     "d_buffer",  "d_inverter",
    "d_and",      "d_nand",        "d_or",        "d_nor",           "d_xor",     "d_xnor",
    "d_tristate", "d_pullup",      "d_pulldown",  "d_open_c",        "d_open_e",  "d_dff",
    "d_jkff",     "d_tff",         "d_srff",      "d_dlatch",        "d_srlatch", "d_state",
    "d_fsm",      "d_source",      "d_ram",       "d_lut",           "d_genlut",  "d_pwm",
    "d_process",  "d_cosim",
};

// Lines end at "\n"; a "\r" before it is dropped.
std::vector<std::string_view> cut_lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t w = 0;
    while (true) {
        std::size_t nl = text.find('\n', w);
        std::string_view l =
            text.substr(w, nl == std::string_view::npos ? std::string_view::npos : nl - w);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        out.push_back(l);
        if (nl == std::string_view::npos) break;
        w = nl + 1;
    }
    return out;
}

std::string_view first_word(std::string_view s) {
    s = text::trim(s);
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = text::char_at(s, i);
        if (text::is_ws(c.ch)) break;
        i += c.len;
    }
    return s.substr(0, i);
}

}  // namespace

std::optional<Dialect> parse_dialect(std::string_view name) {
    std::string n = text::ascii_lower(text::trim(name));
    if (n.empty() || n == "auto") return Dialect::Auto;
    if (n == "ltspice" || n == "spice") return Dialect::Ltspice;
    if (n == "kicad" || n == "ngspice" || n == "kicad-ngspice") return Dialect::Kicad;
    return std::nullopt;
}

bool is_kicad_for(Dialect dialect, std::string_view text) {
    switch (dialect) {
        case Dialect::Ltspice:
            return false;
        case Dialect::Kicad:
            return true;
        case Dialect::Auto:
            return is_kicad_export(text);
    }
    return false;
}

bool is_kicad_export(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::size_t w = 0;
    while (w <= text.size()) {
        std::size_t nl = text.find('\n', w);
        std::string_view l =
            text.substr(w, nl == std::string_view::npos ? std::string_view::npos : nl - w);
        std::string_view t = text::trim(l);
        if (!t.empty()) {
            std::string low = text::ascii_lower(t);
            return low.size() >= 6 && low.starts_with(".title") &&
                   low.find("kicad") != std::string::npos;
        }
        if (nl == std::string_view::npos) break;
        w = nl + 1;
    }
    return false;
}

std::string_view strip_comment(std::string_view s) {
    bool quoted = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '"')
            quoted = !quoted;
        else if (s[i] == ';' && !quoted)
            return s.substr(0, i);
    }
    return s;
}

std::vector<std::string_view> Statement::tokens() const {
    std::vector<std::string_view> out;
    std::string_view s = text;
    while (true) {
        s.remove_prefix(text::leading_ws(s));
        if (s.empty()) break;
        std::string_view w = first_word(s);
        out.push_back(w);
        s.remove_prefix(w.size());
    }
    return out;
}

std::string Statement::keyword() const {
    return text::ascii_lower(first_word(text));
}

std::vector<Statement> statements(std::string_view text) {
    std::vector<Statement> out;
    auto lines = cut_lines(text);
    for (std::size_t n = 1; n < lines.size(); ++n) {
        std::string_view l = text::trim(lines[n]);
        if (l.empty() || l[0] == '*') continue;
        if (l[0] == '+' && !out.empty()) {
            Statement& s = out.back();
            s.lines.push_back(n);
            s.text.push_back(' ');
            s.text.append(text::trim(strip_comment(l.substr(1))));
        } else {
            out.push_back(Statement{{n}, std::string(text::trim(strip_comment(l)))});
        }
    }
    return out;
}

bool is_placeholder(const std::vector<std::string_view>& words) {
    if (words.size() != 2 || words[0].starts_with(".")) return false;
    std::string_view second = words[1];
    return second.starts_with("__") && text::iequals_ascii(second.substr(2), words[0]);
}

Lowered lower(std::string_view text, bool for_import) {
    Lowered out;
    auto lines = cut_lines(text);
    std::vector<bool> dropped(lines.size(), false);
    auto stmts = statements(text);
    auto drop = [&](const Statement& s) {
        for (std::size_t n : s.lines) dropped[n] = true;
    };
    auto note = [&](diag::Severity sev, std::string code, std::string message, const Statement& s,
                    std::optional<std::string> element) {
        out.notes.push_back(LowerNote{sev, std::move(code), std::move(message), s.lines.front() + 1,
                                      std::move(element)});
    };
    for (std::size_t i = 0; i < stmts.size(); ++i) {
        const Statement& s = stmts[i];
        auto w = s.tokens();
        std::string k = s.keyword();
        if (k == ".control") {
            std::size_t last_line = lines.size() - 1;
            std::size_t j = i;
            while (j < stmts.size() && stmts[j].keyword() != ".endc") ++j;
            if (j < stmts.size()) last_line = stmts[j].lines.back();
            for (std::size_t n = s.lines.front(); n <= last_line; ++n) dropped[n] = true;
            note(diag::Severity::Warning, "kicad-lowered",
                 ".control block skipped: ngspice scripting is not supported", s, std::nullopt);
            i = j;
            continue;
        }
        if (k == ".save" || k == ".probe") {
            drop(s);
            note(diag::Severity::Note, "kicad-lowered",
                 "`" + s.text + "` dropped: every vector is saved by default", s, std::nullopt);
            continue;
        }
        if (k == ".model" && w.size() >= 3) {
            std::string type = text::ascii_lower(w[2].substr(0, w[2].find('(')));
            if (std::find(XSPICE_MODELS.begin(), XSPICE_MODELS.end(), type) !=
                XSPICE_MODELS.end()) {
                drop(s);
                note(diag::Severity::Note, "kicad-lowered",
                     "XSPICE model `" + std::string(w[1]) + "` (" + type + ") dropped", s,
                     std::nullopt);
            }
            continue;
        }
        if (is_placeholder(w)) {
            std::string ref(w[0]);
            out.unmodeled.push_back(ref);
            drop(s);
            if (for_import)
                note(diag::Severity::Note, "unmodeled-part", ref + " has no SPICE model in KiCad",
                     s, ref);
            else
                note(diag::Severity::Error, "unmodeled-part",
                     ref +
                         " has no SPICE model in KiCad (exported as a placeholder without pins); "
                         "give it "
                         "Sim.* fields, or import through a hand-off bundle (`ostrel kicad "
                         "import`) to use a "
                         "stand-in",
                     s, ref);
            continue;
        }
        if (!w.empty() && (w[0][0] == 'A' || w[0][0] == 'a')) {
            std::string ref(w[0]);
            out.xspice.push_back(ref);
            drop(s);
            note(diag::Severity::Error, "unsupported-xspice",
                 ref + " is an XSPICE code-model instance, which is not supported", s, ref);
        }
    }
    out.text.reserve(text.size() + 64);
    std::size_t w = 0;
    for (std::size_t n = 0; w < text.size(); ++n) {
        std::size_t nl = text.find('\n', w);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        if (dropped[n]) out.text.push_back('*');
        out.text.append(text.substr(w, end - w));
        w = end;
    }
    return out;
}

}  // namespace ostrel_netlist::kicad
