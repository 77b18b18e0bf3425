/*
 * Turns a netlist as KiCad exports it for ngspice into text without the ngspice-only parts, and
 * decides whether a text is such an export. Physical lines are joined into statements for reading,
 * while words are also located by line and byte offset so that changes can be made in the original
 * text. Lowering first collects the passive model cards, then walks the statements once, marking
 * lines to drop, queuing edits and adding notes. The text itself is rebuilt only after that walk,
 * so the offsets gathered on the way stay valid. Output line n is always input line n, which keeps
 * the line numbers in the notes true.
 */
#include "ostrel_netlist/kicad.hpp"

#include <algorithm>
#include <array>
#include <tuple>

#include "ostrel_units/units.hpp"
#include "text.hpp"

namespace ostrel_netlist::kicad {

namespace {

// Compared with a lower-cased type word, so entries must be lower case. The array size must match
// the count of names: a larger size would leave empty entries, which would match a card whose type
// word begins with "(".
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
    // The views point into the given text, which must outlive them. The result is never empty: ""
    // gives one empty line, and "a\n" gives "a" and an empty last line, so back() can be used on
    // it.
    std::vector<std::string_view> out;
    std::size_t w = 0;
    while (true) {
        std::size_t nl = text.find('\n', w);
        std::string_view l =
            text.substr(w, nl == std::string_view::npos ? std::string_view::npos : nl - w);
        // Only the end of the line is cut, so a byte offset in the view is also an offset in the
        // original line.
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        out.push_back(l);
        if (nl == std::string_view::npos) break;
        w = nl + 1;
    }
    return out;
}

// Steps by the length char_at reports rather than byte by byte, so a multi-byte character is never
// split. Blank input gives an empty view.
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

// An empty name means Auto, while an unknown one gives nullopt, so the caller can tell "not
// stated" from "not understood". Case and surrounding blanks do not matter.
std::optional<Dialect> parse_dialect(std::string_view name) {
    std::string n = text::ascii_lower(text::trim(name));
    if (n.empty() || n == "auto") return Dialect::Auto;
    if (n == "ltspice" || n == "spice") return Dialect::Ltspice;
    if (n == "kicad" || n == "ngspice" || n == "kicad-ngspice") return Dialect::Kicad;
    return std::nullopt;
}

// An explicit dialect wins without a look at the text; only Auto inspects it.
bool is_kicad_for(Dialect dialect, std::string_view text) {
    switch (dialect) {
        case Dialect::Ltspice:
            return false;
        case Dialect::Kicad:
            return true;
        case Dialect::Auto:
            return is_kicad_export(text);
    }
    // Reached only if the value is none of the enumerators; the switch returns for each of them.
    return false;
}

// The first non-blank line alone decides. ".title KiCad schematic" gives true; the same line below
// a "* comment" gives false, because the comment is the first non-blank line.
bool is_kicad_export(std::string_view text) {
    // A UTF-8 byte order mark would otherwise sit in front of ".title" and make the prefix test
    // fail.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::size_t w = 0;
    // With "<=" an empty text still takes one pass: it finds no newline and leaves through the
    // break.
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

// A ";" between double quotes is kept: `a "x;y" ; z` is cut at the second ";". Single quotes do
// not protect, and after an unclosed double quote the rest of the line is kept. The result is a
// prefix of the input, so offsets into it still fit the line.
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

// The views point into this statement's text and go stale when it changes or is destroyed.
std::vector<std::string_view> Statement::tokens() const {
    std::vector<std::string_view> out;
    std::string_view s = text;
    while (true) {
        // Leading blanks must go first: first_word trims its own copy, so the size of its result
        // would otherwise be too short to step past the word.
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

// Statement lines are 0-based physical line numbers, counted with the title, blank and comment
// lines. A title line is skipped but keeps number 0.
std::vector<Statement> statements(std::string_view text, bool title) {
    std::vector<Statement> out;
    auto lines = cut_lines(text);
    for (std::size_t n = title ? 1 : 0; n < lines.size(); ++n) {
        std::string_view l = text::trim(lines[n]);
        // Skipping these lines does not end a statement, so a "+" line after a comment or blank
        // line still continues the one before it.
        if (l.empty() || l[0] == '*') continue;
        // A "+" line with no statement before it becomes a statement of its own, with the "+" left
        // in its text.
        if (l[0] == '+' && !out.empty()) {
            Statement& s = out.back();
            s.lines.push_back(n);
            s.text.push_back(' ');
            s.text.append(text::trim(strip_comment(l.substr(1))));
        } else {
            // A line holding only a ";" comment passes the blank test above and yields a statement
            // with empty text. Code that reads the first word must allow for that.
            out.push_back(Statement{{n}, std::string(text::trim(strip_comment(l)))});
        }
    }
    return out;
}

// Matches exactly two words where the second is the first behind two underscores, in any case: "U1
// __U1" or "U1 __u1". Dot commands are excluded.
bool is_placeholder(const std::vector<std::string_view>& words) {
    if (words.size() != 2 || words[0].starts_with(".")) return false;
    std::string_view second = words[1];
    return second.starts_with("__") && text::iequals_ascii(second.substr(2), words[0]);
}

namespace {

// A statement's words with where each stands: physical line and byte range.
struct Word {
    // 0-based, an index into the result of cut_lines.
    std::size_t line;
    std::size_t start;
    // One past the last byte, so an insertion here lands directly behind the word.
    std::size_t end;
    std::string_view text;
};

// Reads the raw lines again because the joined statement text has lost the positions. On
// continuation lines the blanks and the "+" are skipped, so "+ 5k" gives one word at bytes 2 to 4,
// and the words come in the order tokens() gives.
std::vector<Word> placed_words(const std::vector<std::string_view>& lines, const Statement& s) {
    std::vector<Word> out;
    for (std::size_t k = 0; k < s.lines.size(); ++k) {
        std::size_t n = s.lines[k];
        std::string_view l = strip_comment(lines[n]);
        std::size_t i = 0;
        if (k > 0) {
            i = text::leading_ws(l);
            if (i < l.size() && l[i] == '+') ++i;
        }
        for (auto [b, e] = text::next_word(l, i); b < l.size(); std::tie(b, e) = text::next_word(l, e))
            out.push_back(Word{n, b, e, l.substr(b, e - b)});
    }
    return out;
}

// One change to a physical line: `len` bytes at `at` become `with`.
struct Edit {
    std::size_t line;
    // Byte offset in the line before any edit has been applied. With len 0 the edit is a pure
    // insertion.
    std::size_t at;
    std::size_t len;
    std::string with;
};

// Judges by the first character alone: "10k", ".5", "-3" and "{x}" count, "dc" does not. A name
// that starts with a digit therefore counts as a value too.
bool starts_value(std::string_view w) {
    if (w.empty()) return false;
    char c = w[0];
    return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == '{' || c == '\'';
}

bool is_ident_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The name=value pairs of a model card's words after its type, lower-cased
// names; "(", ")" and "," separate like blanks.
std::vector<std::pair<std::string, std::string>> card_params(const std::vector<Word>& w,
                                                             std::size_t from) {
    // For "R(R=1k TC1 = 2m)" the flat text becomes "R=1k TC1 = 2m)", which splits into R, =, 1k,
    // TC1, =, 2m and returns (r, 1k) and (tc1, 2m).
    std::string flat;
    for (std::size_t i = from; i < w.size(); ++i) {
        std::string_view t = w[i].text;
        if (i == from) {
            // The first word still carries the type. Only what follows its "(" is a parameter, and
            // without a "(" the word adds nothing.
            auto open = t.find('(');
            t = open == std::string_view::npos ? std::string_view{} : t.substr(open + 1);
        }
        flat += ' ';
        flat += t;
    }
    std::string spaced;
    for (char c : flat) {
        if (c == '(' || c == ')' || c == ',')
            spaced += ' ';
        else if (c == '=')
            spaced += " = ";
        else
            spaced += c;
    }
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < spaced.size()) {
        while (i < spaced.size() && text::is_ws(static_cast<unsigned char>(spaced[i]))) ++i;
        std::size_t b = i;
        // Blanks inside braces do not split, so "{a + b}" stays one part.
        int depth = 0;
        while (i < spaced.size() && (depth > 0 || !text::is_ws(static_cast<unsigned char>(spaced[i])))) {
            if (spaced[i] == '{') ++depth;
            if (spaced[i] == '}') --depth;
            ++i;
        }
        if (i > b) parts.push_back(spaced.substr(b, i - b));
    }
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        // A part not followed by "=" and a value comes back with an empty value, so callers can
        // tell a bare word from a pair.
        if (k + 2 < parts.size() && parts[k + 1] == "=") {
            out.emplace_back(text::ascii_lower(parts[k]), parts[k + 2]);
            k += 2;
        } else {
            out.emplace_back(text::ascii_lower(parts[k]), "");
        }
    }
    return out;
}

// A resistor, capacitor or inductor model of ngspice, read into the lines
// that name it.
struct PassiveModel {
    char letter;  // 'r', 'c' or 'l'
    // Lower case; the name search in the used list relies on it.
    std::string name;
    std::string value;  // "" when the card gives none
    std::string instance;  // " tc1=... tc2=..."
    // Names of parameters with no counterpart here. One entry is enough to turn each line that
    // names the card into an error.
    std::vector<std::string> unread;
};

// Returns nullopt for other model types and for cards with fewer than three words. The type may be
// glued to its parameters, as in "R(R=1k)", so it is cut at the "(".
std::optional<PassiveModel> passive_model(const std::vector<Word>& w) {
    if (w.size() < 3) return std::nullopt;
    std::string type = text::ascii_lower(w[2].text.substr(0, w[2].text.find('(')));
    char letter = type == "r" || type == "res" ? 'r' : type == "c" ? 'c' : type == "l" ? 'l' : 0;
    if (!letter) return std::nullopt;
    PassiveModel m{letter, text::ascii_lower(w[1].text), "", "", {}};
    for (auto& [name, value] : card_params(w, 2)) {
        bool is_value = letter == 'r'   ? name == "r" || name == "res"
                        : letter == 'c' ? name == "c" || name == "cap"
                                        : name == "l" || name == "ind";
        // If a card repeats its value parameter, the last one wins. A value parameter with nothing
        // after it goes to unread. tnom is ignored only when bare or written exactly "27";
        // "tnom=27.0" counts as unread.
        if (is_value && !value.empty())
            m.value = value;
        else if ((name == "tc1" || name == "tc2") && !value.empty())
            m.instance += " " + name + "=" + value;
        else if (!(name == "tnom" && (value == "27" || value.empty())))
            m.unread.push_back(name);
    }
    return m;
}

std::string_view part_kind(char letter) {
    return letter == 'r' ? "resistance" : letter == 'c' ? "capacitance" : "inductance";
}

}  // namespace

// for_import changes only how a placeholder part is reported: a note when importing, an error
// otherwise. title says that the first line is a title and not a statement.
Lowered lower(std::string_view text, bool for_import, bool title) {
    Lowered out;
    auto lines = cut_lines(text);
    std::vector<bool> dropped(lines.size(), false);
    auto stmts = statements(text, title);
    std::vector<Edit> edits;
    auto drop = [&](const Statement& s) {
        // Covers the continuation lines too; a "+" line left active would attach itself to
        // whatever statement came before.
        for (std::size_t n : s.lines) dropped[n] = true;
    };
    auto note = [&](diag::Severity sev, std::string code, std::string message, const Statement& s,
                    std::optional<std::string> element) {
        // Notes count lines from 1, while statements count from 0.
        out.notes.push_back(LowerNote{sev, std::move(code), std::move(message), s.lines.front() + 1,
                                      std::move(element)});
    };
    // ngspice's resistor, capacitor and inductor cards are read into the
    // lines of this file that name them.
    std::vector<PassiveModel> passive;
    // Runs parallel to stmts. The cards are gathered in a pass of their own because a part line
    // may stand above the card it names.
    std::vector<bool> is_passive(stmts.size(), false);
    for (std::size_t i = 0; i < stmts.size(); ++i) {
        if (stmts[i].keyword() != ".model") continue;
        if (auto m = passive_model(placed_words(lines, stmts[i]))) {
            passive.push_back(std::move(*m));
            is_passive[i] = true;
        }
    }
    std::vector<std::string> used;  // the cards some line of this file names
    for (const auto& s : stmts) {
        if (passive.empty()) break;
        auto w = s.tokens();
        if (w.size() < 4) continue;
        char letter = text::ascii_lower(w[0][0]);
        // A model name can be the fourth word, "R1 a b RMOD", or the fifth after a value, "R1 a b
        // 10k RMOD". The rewriting of part lines below looks at the same two places, and both must
        // stay in step.
        for (std::size_t t = 3; t < std::min<std::size_t>(w.size(), 5); ++t)
            for (const auto& m : passive)
                if (m.letter == letter && text::iequals_ascii(m.name, w[t])) used.push_back(m.name);
    }
    for (std::size_t i = 0; i < stmts.size(); ++i) {
        const Statement& s = stmts[i];
        auto w = s.tokens();
        std::string k = s.keyword();
        if (k == ".control") {
            // Without a ".endc" the block runs to the end of the text.
            std::size_t last_line = lines.size() - 1;
            std::size_t j = i;
            while (j < stmts.size() && stmts[j].keyword() != ".endc") ++j;
            if (j < stmts.size()) last_line = stmts[j].lines.back();
            // Goes by physical line, so comments and blank lines within the block are dropped with
            // it.
            for (std::size_t n = s.lines.front(); n <= last_line; ++n) dropped[n] = true;
            std::string message = ".control block skipped: ngspice scripting is not supported";
            // Its analysis commands are not run: say which, and their dot form.
            std::string analyses;
            for (std::size_t a = i + 1; a < j; ++a) {
                std::string c = stmts[a].keyword();
                static constexpr std::string_view RUN[] = {"op", "tran", "ac", "dc", "noise", "tf"};
                if (std::find(std::begin(RUN), std::end(RUN), c) == std::end(RUN)) continue;
                // The backticks make the search match a whole listed name, so a command used
                // several times is listed once.
                if (analyses.find("`" + c + "`") == std::string::npos)
                    analyses += (analyses.empty() ? "`" : ", `") + c + "`";
            }
            if (!analyses.empty())
                message += "; its analyses (" + analyses +
                           ") are not run: write each as a dot command in the deck (`.op`, `.tran ...`)";
            if (j == stmts.size()) {
                // Only a text's last line may be empty: it is no line of the file.
                std::size_t end = lines.size() - (lines.back().empty() ? 1 : 0);
                std::size_t after = end > s.lines.front() + 1 ? end - s.lines.front() - 1 : 0;
                message += "; `.endc` is missing, so the " + std::to_string(after) + " line" +
                           (after == 1 ? "" : "s") + " after `.control` went with it";
            }
            note(diag::Severity::Warning, "kicad-lowered", std::move(message), s, std::nullopt);
            // The loop's own increment then steps past ".endc", or ends the loop if there was
            // none.
            i = j;
            continue;
        }
        if (k == ".save" || k == ".probe") {
            drop(s);
            std::string power;
            // One word such as "P(R1)" is enough to raise the note to a warning, since that vector
            // will be missing from the results. The first one found is quoted.
            for (std::size_t t = 1; t < w.size(); ++t)
                if (w[t].size() > 2 && (w[t][0] == 'p' || w[t][0] == 'P') && w[t][1] == '(') {
                    power = std::string(w[t]);
                    break;
                }
            if (power.empty())
                note(diag::Severity::Note, "kicad-lowered",
                     "`" + s.text + "` dropped: every vector is saved by default", s, std::nullopt);
            else
                note(diag::Severity::Warning, "kicad-lowered",
                     "`" + s.text + "` dropped: power vectors such as " + power +
                         " are not available; plot the product of a part's voltage and current instead",
                     s, std::nullopt);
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
            } else if (is_passive[i]) {
                // The card can go because its value and temperature coefficients are written into
                // the part lines themselves.
                drop(s);
                const std::string card = "`.model " + std::string(w[1]) + " " + type + "`";
                if (std::find(used.begin(), used.end(), text::ascii_lower(w[1])) != used.end())
                    note(diag::Severity::Note, "kicad-lowered",
                         card + " is read into the lines of this file that name it", s, std::nullopt);
                else
                    note(diag::Severity::Warning, "kicad-lowered",
                         card + " is read only into lines of its own file, and none names it: a line "
                                "of another file that names it gets no value from it",
                         s, std::nullopt);
            } else if (type == "d") {
                // ngspice's JS is the saturation current IS (when IS is not given too).
                auto pw = placed_words(lines, s);
                // If the card gives IS as well, JS is left as it stands, since renaming it would
                // set IS twice.
                bool has_is = false;
                for (const auto& [name, value] : card_params(pw, 2)) has_is = has_is || name == "is";
                // Starts at the type word because the first parameter may be glued to it, as in
                // "D(JS=1n".
                for (std::size_t t = 2; t < pw.size() && !has_is; ++t) {
                    std::string_view x = pw[t].text;
                    for (std::size_t c = 0; c + 2 <= x.size(); ++c) {
                        if ((x[c] | 0x20) != 'j' || (x[c + 1] | 0x20) != 's') continue;
                        // Keeps the match from starting inside a longer name: in "CJSW=1" the "JS"
                        // follows a "C" and is passed over.
                        if (c > 0 && is_ident_char(x[c - 1])) continue;
                        // The "=" may open the next word, as in "JS = 1n". "JSW=1" fails here
                        // because "W" follows.
                        bool eq = c + 2 < x.size() ? x[c + 2] == '='
                                                   : t + 1 < pw.size() && pw[t + 1].text[0] == '=';
                        if (!eq) continue;
                        // Replaces a single letter and keeps its case: "JS=1n" becomes "IS=1n".
                        edits.push_back(Edit{pw[t].line, pw[t].start + c, 1,
                                             std::string(1, x[c] == 'j' ? 'i' : 'I')});
                    }
                }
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
        // Statements made from a ";" comment line have no words, and w[0][0] below needs one.
        if (w.empty()) continue;
        char letter = text::ascii_lower(w[0][0]);
        if (letter == 'a') {
            std::string ref(w[0]);
            out.xspice.push_back(ref);
            drop(s);
            note(diag::Severity::Error, "unsupported-xspice",
                 ref + " is an XSPICE code-model instance, which is not supported", s, ref);
            continue;
        }
        if ((letter == 'r' || letter == 'c' || letter == 'l') && w.size() >= 4) {
            auto pw = placed_words(lines, s);
            bool named = false;
            for (std::size_t t = 3; t < std::min<std::size_t>(pw.size(), 5) && !named; ++t) {
                for (const auto& m : passive) {
                    if (m.letter != letter || !text::iequals_ascii(m.name, pw[t].text)) continue;
                    named = true;
                    std::string ref(w[0]);
                    // True for "R1 a b 10k RMOD": the line's own value stands and the card adds
                    // only its coefficients.
                    bool valued = t == 4 && starts_value(pw[3].text);
                    // Checked before the value, so a line never takes part of a card whose other
                    // parameters would be lost. The line itself stays unchanged.
                    if (!m.unread.empty()) {
                        std::string list;
                        for (const auto& u : m.unread) list += (list.empty() ? "`" : ", `") + u + "`";
                        note(diag::Severity::Error, "unsupported-ngspice",
                             ref + ": " + list + " of `.model " + std::string(pw[t].text) +
                                 "` is not read (a card gives only the " +
                                 std::string(part_kind(letter)) +
                                 ", tc1 and tc2 here); write the value on the line",
                             s, ref);
                    } else if (!valued && m.value.empty()) {
                        note(diag::Severity::Error, "unsupported-ngspice",
                             ref + ": `.model " + std::string(pw[t].text) + "` gives no " +
                                 std::string(part_kind(letter)) + "; write the value on the line",
                             s, ref);
                    } else {
                        // With `.model RMOD R(R=1k TC1=2m)`, "R1 a b RMOD" becomes "R1 a b 1k
                        // tc1=2m" and "R1 a b 10k RMOD" becomes "R1 a b 10k tc1=2m". In the second
                        // case the leading blank of instance is cut, as the line already has one
                        // there.
                        edits.push_back(Edit{pw[t].line, pw[t].start, pw[t].end - pw[t].start,
                                             valued ? m.instance.substr(m.instance.empty() ? 0 : 1)
                                                    : m.value + m.instance});
                    }
                    break;
                }
            }
            if (letter == 'l') {
                // ngspice's inductors are ideal: no series resistance of ours.
                bool given = false;
                for (const auto& x : w) given = given || text::ascii_lower(x).starts_with("rser");
                // Goes behind the last word, which is ahead of any ";" comment, and on the last
                // continuation line that has words.
                if (!given && !pw.empty()) edits.push_back(Edit{pw.back().line, pw.back().end, 0, " Rser=0"});
            }
            continue;
        }
        if (letter == 'v' || letter == 'i') {
            auto pw = placed_words(lines, s);
            // "( 9 )", as KiCad writes a DC value: the value alone.
            if (pw.size() >= 4 && pw[3].text[0] == '(') {
                std::size_t t = 3, depth = 0, words = 0;
                std::optional<std::pair<std::size_t, std::size_t>> close;
                // Stays true only for a single value in one pair of parentheses: no nesting, no
                // "=" or ",", and nothing glued behind the closing one. "( 9 )" and "(9)" both
                // count one word; "(1 2)" counts two and is reported.
                bool plain = true;
                for (; t < pw.size() && !close; ++t) {
                    std::string_view x = pw[t].text;
                    bool inner = false;
                    for (std::size_t c = 0; c < x.size(); ++c) {
                        if (x[c] == '(') {
                            if (++depth > 1) plain = false;
                        } else if (x[c] == ')') {
                            if (--depth == 0) {
                                close = {t, c};
                                if (c + 1 != x.size()) plain = false;
                                break;
                            }
                        } else {
                            if (x[c] == '=' || x[c] == ',') plain = false;
                            inner = true;
                        }
                    }
                    if (inner) ++words;
                }
                if (close && plain && words == 1) {
                    // Each parenthesis becomes a blank instead of vanishing, so "(9)" turns into "
                    // 9 " and the value cannot run into its neighbours.
                    edits.push_back(Edit{pw[3].line, pw[3].start, 1, " "});
                    edits.push_back(Edit{pw[close->first].line, pw[close->first].start + close->second, 1, " "});
                } else {
                    std::string group;
                    for (std::size_t g = 3; g < std::min(t, pw.size()); ++g)
                        group += (group.empty() ? "" : " ") + std::string(pw[g].text);
                    std::string ref(w[0]);
                    // Built directly rather than through note, because it carries a column and the
                    // line of the parenthesis itself, which may be a continuation line.
                    out.notes.push_back(LowerNote{
                        diag::Severity::Error, "unsupported-ngspice",
                        ref + ": `" + group +
                            "` is not read: in parentheses a source takes one DC value, as in `( 9 )`",
                        pw[3].line + 1, ref, pw[3].start + 1});
                }
            }
            // ngspice takes "ac" without a magnitude as 1.
            int depth = 0;
            // Starts behind the name and the two nodes, so a node called "ac" is left alone. The
            // depth keeps an "ac" inside parentheses out as well. "V1 a 0 ac sin(0 1 1k)" becomes
            // "V1 a 0 ac 1 sin(0 1 1k)".
            for (std::size_t t = 3; t < pw.size(); ++t) {
                std::string_view x = pw[t].text;
                if (depth == 0 && text::iequals_ascii(x, "ac") &&
                    (t + 1 == pw.size() || !starts_value(pw[t + 1].text)))
                    edits.push_back(Edit{pw[t].line, pw[t].end, 0, " 1"});
                for (char c : x) depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            }
            continue;
        }
        if (k == ".tran") {
            // ngspice bounds its step by tstep: kept where it is finer than ours.
            auto pw = placed_words(lines, s);
            // Counts the numbers directly after ".tran" and stops at the first other word, such as
            // "uic". With four numbers the maximum step is already given and nothing is added.
            std::size_t given = 0;
            while (1 + given < pw.size() && ostrel_units::is_number(pw[1 + given].text)) ++given;
            if (given == 2 || given == 3) {
                auto step = ostrel_units::parse_number(pw[1].text);
                auto stop = ostrel_units::parse_number(pw[2].text);
                // For ".tran 1n 1m" the limit is 1m / 1024, about 977n, so 1n is carried over and
                // the line becomes ".tran 1n 1m 0 1n". ".tran 1u 1m" stays as it is.
                if (step && stop && *step > 0 && *step < *stop / 1024) {
                    const Word& last = pw[given];
                    // With two numbers a start time of 0 must fill the third place, or the step
                    // would be read as the start time. The insertion follows the last number,
                    // ahead of words such as "uic".
                    edits.push_back(Edit{last.line, last.end, 0,
                                         std::string(given == 2 ? " 0 " : " ") + std::string(pw[1].text)});
                }
            }
        }
    }
    // Lines ascend to match the walk below; within a line the rightmost edit comes first, so it
    // cannot shift the offsets of those still to come. In "L1 a b LMOD" the Rser text goes in at
    // byte 11 before bytes 7 to 11 are replaced.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        return a.line != b.line ? a.line < b.line : a.at > b.at;
    });
    out.text.reserve(text.size() + 64);
    std::size_t w = 0;
    std::size_t e = 0;
    for (std::size_t n = 0; w < text.size(); ++n) {
        std::size_t nl = text.find('\n', w);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        // The line is commented out rather than removed, and its text stays readable in the
        // result.
        if (dropped[n]) out.text.push_back('*');
        std::string piece(text.substr(w, end - w));
        // The index moves past the edits of a dropped line as well; if it stopped there, no later
        // line would get its edits.
        for (; e < edits.size() && edits[e].line == n; ++e)
            if (!dropped[n]) piece.replace(edits[e].at, edits[e].len, edits[e].with);
        out.text.append(piece);
        w = end;
    }
    return out;
}

}  // namespace ostrel_netlist::kicad
