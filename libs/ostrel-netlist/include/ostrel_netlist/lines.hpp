// Logical lines: the netlist text with the title line taken off, comment and
// blank lines gone, inline comments cut and "+" continuations joined. Each
// line keeps a segment table so that offsets in its joined text map back to
// the file, and spans computed on the joined text point at the right place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel_netlist/source.hpp"

namespace ostrel_netlist::lines {

using source::FileId;
using source::Span;

struct LogicalLine {
    // Joined text: no comments, pieces trimmed, continuations joined by one space.
    std::string text;
    // (logical offset, file offset); the first is (0, start of the line),
    // one more per continuation; logical offsets strictly increase.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> segments;
    FileId file = 0;
    // 1-based physical line on which the logical line starts.
    std::uint32_t line = 0;

    std::uint32_t file_offset(std::uint32_t logical) const;
    // A span that ends at a joint stays on the first physical line.
    Span span(std::uint32_t start, std::uint32_t end) const;
    Span full_span() const { return span(0, static_cast<std::uint32_t>(text.size())); }
};

struct Split {
    std::vector<LogicalLine> lines;
    // Present exactly when a title line was asked for, even an empty one.
    std::optional<std::pair<std::string, Span>> title;
};

Split split(FileId file, std::string_view text, bool title);

// Byte offset where the inline comment of a piece begins (";" outside quotes,
// or a "$" that is not ordinary text); the piece's length when it has none.
std::size_t comment_start(std::string_view piece);

// The words of a statement's text, split where the statement reader splits
// them: at white space, and also at commas when `commas` is set (argument
// lists). The views point into `text`.
std::vector<std::string_view> words(std::string_view text, bool commas = false);

}  // namespace ostrel_netlist::lines
