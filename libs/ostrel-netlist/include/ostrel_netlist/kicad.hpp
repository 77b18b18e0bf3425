// KiCad and ngspice netlist exports. An export is mostly plain SPICE, but may
// hold ngspice control scripts, XSPICE code models, ngspice output requests
// and placeholder lines for parts without a simulation model. lower()
// comments out, in place, every line the native parser cannot use (so line
// numbers stay the same) and says why in a LowerNote; the result then goes
// through the normal parser. The statement reader also serves the KiCad
// import, which reads the export's statements itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_netlist/diag.hpp"

namespace ostrel_netlist::kicad {

// The dialect a caller asks for.
enum class Dialect : std::uint8_t {
    Auto,     // decide from the text
    Ltspice,  // native; never lowered
    Kicad,    // a KiCad or ngspice export; always lowered
};

// "" and "auto"; "ltspice", "spice"; "kicad", "ngspice", "kicad-ngspice"
// (trimmed, any ASCII case). None for any other name.
std::optional<Dialect> parse_dialect(std::string_view name);
// Every name parse_dialect takes, for help texts and refusals.
inline constexpr std::string_view DIALECT_NAMES =
    "auto, ltspice (or spice), ngspice (or kicad, kicad-ngspice)";
// True when the text is to be lowered.
bool is_kicad_for(Dialect dialect, std::string_view text);
// The first non-blank line starts with ".title" and mentions "kicad" (any case).
bool is_kicad_export(std::string_view text);

struct Statement {
    std::vector<std::size_t> lines;  // 0-based physical lines, first line first
    std::string text;                // joined, without comments

    // Whitespace-separated words of text.
    std::vector<std::string_view> tokens() const;
    // First word in ASCII lower case, or "".
    std::string keyword() const;
};

// The statements of an export; line 0 (the title) never belongs to one
// unless the text has no title (a file the deck includes).
std::vector<Statement> statements(std::string_view text, bool title = true);
// The text before its first ";" outside double quotes.
std::string_view strip_comment(std::string_view text);
// Exactly two words, the second "__" + the first (ASCII case ignored), the
// first not starting with ".".
bool is_placeholder(const std::vector<std::string_view>& words);

struct LowerNote {
    diag::Severity severity;
    // "kicad-lowered", "unsupported-xspice", "unsupported-ngspice" or "unmodeled-part"
    std::string code;
    std::string message;
    std::size_t line;  // 1-based first physical line of the statement
    std::optional<std::string> element;
    // The 1-based byte column of what the note is about, when it is one word
    // of the line (then `line` is that word's line).
    std::optional<std::size_t> col = std::nullopt;
};

struct Lowered {
    std::string text;  // same line count and order as the input
    std::vector<LowerNote> notes;
    std::vector<std::string> unmodeled;  // references exported as placeholders
    std::vector<std::string> xspice;     // references of XSPICE instances
};

// for_import: the KiCad import replaces placeholder parts itself, so they
// are notes rather than errors. title: false for a file the deck includes.
//
// Besides commenting out, lines are rewritten where ngspice means what the
// native reader would read otherwise (the line count stays): inductors get
// Rser=0 (ngspice's are ideal); a source's DC value in parentheses loses
// them; "ac" without a magnitude gets 1; a diode card's JS becomes IS; a
// resistor, capacitor or inductor naming an r, c or l card of this file
// takes the card's value, tc1 and tc2 (a card with more is refused,
// "unsupported-ngspice"); a .tran without a maximum step, whose tstep is
// finer than our default step, is bounded by tstep as ngspice bounds it.
// Expressions are not rewritten: the parser reads them as ngspice does
// (parser::parse_str with ngspice set).
Lowered lower(std::string_view text, bool for_import, bool title = true);

}  // namespace ostrel_netlist::kicad
