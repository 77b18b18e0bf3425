/*
 * Turns raw netlist text into logical lines. split walks the text one physical line at a time,
 * drops blank and comment lines, cuts trailing comments with comment_start and joins `+`
 * continuations to the statement before them. Joining breaks the simple link between text and file
 * positions, so a logical line carries segments, pairs of logical offset and file offset, which
 * file_offset and span use to map back to the source. words is a separate splitter that works on
 * any piece of text.
 */
#include "ostrel_netlist/lines.hpp"

#include <algorithm>

#include "text.hpp"

namespace ostrel_netlist::lines {

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

bool starts_with_bom(std::string_view s) {
    return s.size() > 2 && s.substr(0, 3) == BOM;
}

}  // namespace

std::size_t comment_start(std::string_view piece) {
    // Only three ASCII bytes matter, and bytes of multi-byte characters are
    // never ASCII, so the scan goes byte by byte.
    bool quoted = false;
    // A quote mark flips the state, so a quote that is never closed hides every later `;` and `$`
    // up to the end of the piece.
    for (std::size_t i = 0; i < piece.size(); ++i) {
        char c = piece[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == ';') {
            return i;
        } else if (c == '$') {
            // A `$` opens a comment when a blank or the end follows it, or when it touches the
            // character before it. `1k$x` is thus cut after `1k`, while in `a $x` the `$` belongs
            // to the word and the scan goes on.
            if (i + 1 >= piece.size() || text::is_ws(text::char_at(piece, i + 1).ch)) return i;
            if (i > 0 && !text::is_ws(text::char_at(piece, text::prev_char_start(piece, i)).ch))
                return i;
        }
    }
    return piece.size();
}

// Runs of separators give no empty words: with commas set, `a, ,b` yields `a` and `b`. The results
// are views into the argument, so its storage must outlive them.
std::vector<std::string_view> words(std::string_view text, bool commas) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    bool in_word = false;
    for (std::size_t i = 0; i < text.size();) {
        auto c = text::char_at(text, i);
        bool sep = text::is_ws(c.ch) || (commas && c.ch == ',');
        if (sep && in_word) out.push_back(text.substr(start, i - start));
        if (!sep && !in_word) start = i;
        in_word = !sep;
        i += c.len;
    }
    if (in_word) out.push_back(text.substr(start));
    return out;
}

// Needs at least one segment, in ascending order of logical offset, which is the order split
// appends them in. The segment that holds a position is the last one starting at or before it. For
// `R1 a` continued by `+ b`, the segments are (0, 0) and (5, 6), so `b` at logical 6 maps to 6 + 6
// - 5 = 7 in the file.
std::uint32_t LogicalLine::file_offset(std::uint32_t logical) const {
    if (segments.size() == 1) return logical + segments[0].second - segments[0].first;
    auto it = std::upper_bound(segments.begin(), segments.end(), logical,
                               [](std::uint32_t v, const auto& seg) { return v < seg.first; });
    const auto& seg = it == segments.begin() ? segments.front() : *(it - 1);
    return logical + seg.second - seg.first;
}

Span LogicalLine::span(std::uint32_t start, std::uint32_t end) const {
    std::uint32_t s = file_offset(start);
    std::uint32_t e = s;
    // The last included character is mapped and one added, because the exclusive end may already
    // be the first position of the next segment and would stretch the span over the line break. An
    // empty or reversed range becomes an empty span at the start.
    if (end > start) e = std::max(s, file_offset(end - 1) + 1);
    return Span{file, s, e};
}

Split split(FileId file, std::string_view text, bool title) {
    Split out;
    std::size_t w = 0;
    std::uint32_t number = 0;
    bool first = true;
    while (true) {
        std::size_t nl = text.find('\n', w);
        bool last = nl == std::string_view::npos;
        std::size_t len = (last ? text.size() : nl) - w;
        std::string_view line = text.substr(w, len);
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // With title set, the first line is taken as the title whatever it holds, so an element or
        // a comment there never becomes a statement. The span covers the line before the mark and
        // the blanks are stripped.
        if (first && title) {
            std::string_view t = line;
            if (starts_with_bom(t)) t.remove_prefix(3);
            t = text::trim(t);
            out.title.emplace(std::string(t), Span{file, static_cast<std::uint32_t>(w),
                                                   static_cast<std::uint32_t>(w + line.size())});
        } else {
            std::size_t lead = text::leading_ws(line);
            std::string_view piece = line.substr(lead);
            if (starts_with_bom(piece)) {
                // lead must grow by the same three bytes, or the file offset computed from it
                // below would point at the mark instead of the statement.
                piece.remove_prefix(3);
                lead += 3;
            }
            // A lone Ctrl-Z on the last line is the DOS end-of-file mark that
            // old editors left behind; it is no statement.
            if (last && piece == "\x1A") piece = {};
            if (!piece.empty() && piece[0] != '*') {
                piece = piece.substr(0, comment_start(piece));
                piece = piece.substr(0, text::trimmed_end(piece));
            } else {
                piece = {};
            }
            if (!piece.empty()) {
                auto f = static_cast<std::uint32_t>(w + lead);
                // Dropped lines leave out.lines untouched, so a continuation still reaches its
                // statement across blank lines and comments. A `+` with no statement before it
                // stays as a line of its own, sign included.
                if (piece[0] == '+' && !out.lines.empty()) {
                    LogicalLine& l = out.lines.back();
                    l.text.push_back(' ');
                    // The order matters: after the joining blank is added and before the piece is
                    // appended, the text size is exactly the logical start of the piece. The file
                    // offset skips the `+`.
                    l.segments.emplace_back(static_cast<std::uint32_t>(l.text.size()), f + 1);
                    l.text.append(piece.substr(1));
                } else {
                    LogicalLine l;
                    l.text = std::string(piece);
                    l.segments.emplace_back(0, f);
                    l.file = file;
                    l.line = number;
                    out.lines.push_back(std::move(l));
                }
            }
        }
        first = false;
        if (last) break;
        w = nl + 1;
    }
    return out;
}

}  // namespace ostrel_netlist::lines
