/*
 * Builds the statement tree of a netlist. parse_str registers the text as a source and
 * parse_source splits it into logical lines, which StmtParser::parse_lines then walks. parse_line
 * classifies one line, and parse_lines acts on the result: plain statements go into the frame on
 * top of a stack, openers push a frame, and closers fold the top frame into one statement of the
 * frame below. Machine and digital bodies bypass parse_line and are kept as raw text. Problems are
 * collected as diagnostics while parsing goes on.
 */
#include <string>

#include "ostrel_expr/lexer.hpp"
#include "ostrel_netlist/elab/digital.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_units/unicode.hpp"
#include "text.hpp"

namespace ostrel_netlist::parser {

using diag::DiagCode;
using diag::Severity;
using ostrel_expr::lexer::fold;

namespace {

// How deep .subckt and .lib section definitions may nest; the same bound as
// for subcircuit instances.
constexpr std::size_t MAX_DEFINITION_NESTING = 100;

// One open block of the frame stack; the Root frame is always at the bottom.
struct Frame {
    struct Root {};
    struct Subckt {
        SubcktDef def;
    };
    struct LibSection {
        std::string name;
    };

    std::vector<Stmt> stmts;
    // Text and span are those of the opening line. The closed block's statement takes them over,
    // and errors about a missing end point at this span.
    std::string text;
    std::variant<Root, Subckt, LibSection> kind;
    Span span;
};

// The popped block becomes one statement of the frame now on top.
void close_frame(std::vector<Frame>& stack) {
    // The frame is moved out before the pop, which would destroy it, and because the finished
    // statement has to land in the frame underneath.
    Frame f = std::move(stack.back());
    stack.pop_back();
    StmtKind kind;
    if (auto s = std::get_if<Frame::Subckt>(&f.kind)) {
        // The body has to be put into the definition first, since the next line moves the whole
        // definition away.
        s->def.body = std::move(f.stmts);
        kind.v = std::move(s->def);
    } else if (auto l = std::get_if<Frame::LibSection>(&f.kind)) {
        kind.v = StmtKind::LibSection{std::move(l->name), std::move(f.stmts)};
    } else {
        return;  // the Root frame is never closed
    }
    stack.back().stmts.push_back(Stmt{std::move(f.text), std::move(kind), f.span});
}

// The prefix must already be folded, as just the line is folded here. A longer word matches too,
// so `.endmach` also finds `.ENDMACHINE`.
bool starts_folded(std::string_view line, std::string_view prefix) {
    std::string_view t = text::trim(line);
    // Folding can only lengthen a character, so a prefix of prefix.size()
    // characters is enough to decide.
    std::size_t end = 0;
    for (std::size_t n = 0; n < prefix.size() && end < t.size(); ++n)
        end += text::char_at(t, end).len;
    return fold(t.substr(0, end)).starts_with(prefix);
}

std::string plural_note(std::size_t r) {
    return std::to_string(r) + " statement" + (r == 1 ? "" : "s") + " after .end ignored";
}

}  // namespace

DirectiveResult StmtParser::parse_line(const LogicalLine& line) {
    if (!line.text.empty() && line.text[0] == '.') return directive(line);
    Cursor c(line, 0, diagnostics);
    c.set_ngspice(ngspice);
    char32_t first = text::char_at(line.text, 0).ch;
    std::string first_text(line.text.substr(0, text::char_at(line.text, 0).len));
    char32_t letter = first;
    if (first < 0x80) {
        // ASCII is lowered directly. Other characters go through fold, which may return several
        // characters, and the first of them decides.
        letter = static_cast<char32_t>(text::ascii_lower(static_cast<char>(first)));
    } else if (std::string folded = fold(first_text); !folded.empty()) {
        letter = text::char_at(folded, 0).ch;
    }
    Name name = c.read_name();
    Span name_span = c.span(name.start, name.end);
    // A letter from outside ASCII draws a warning and still becomes an element statement, so this
    // branch, unlike the next, does not return.
    if (first > 0xA9 && ostrel_units::unicode::is_alphabetic(first)) {
        c.warning(DiagCode::UnknownElement,
                  "Unsupported proprietary element `" + std::string(name.text) + "`", name_span);
    } else if (ELEMENT_LETTERS.find(static_cast<char>(letter)) ==
                   std::string_view::npos ||
               letter > 0x7F) {
        // Setting bit 0x20 maps ASCII capitals onto small letters, so one range check covers both.
        // The result merely selects the wording of the error.
        bool ascii_letter = first < 0x80 && ((first | 0x20) >= 'a' && (first | 0x20) <= 'z');
        c.error(DiagCode::UnknownElement,
                ascii_letter
                    ? "Expected device instantiation or directive here. (unknown element type `" +
                          first_text + "` in `" + std::string(name.text) + "`)"
                    : "Unrecognized statement starting with `" + first_text + "`",
                name_span);
        return DirectiveResult{DirectiveResult::Nothing{}};
    }
    ElementStmt e;
    e.name = std::string(name.text);
    e.args = c.args(letter);
    e.letter = letter;
    e.name_span = name_span;
    return DirectiveResult{StmtKind{std::move(e)}};
}

// split has already cut `;` comments from the logical text, so this goes back to the source text
// to see what followed each physical piece of the line. It stops at the first piece for which a
// message comes back, giving at most one warning per logical line.
void StmtParser::semicolon_list(const LogicalLine& line) {
    std::string_view t = line.text;
    for (std::size_t i = 0; i < line.segments.size(); ++i) {
        std::size_t start = line.segments[i].first;
        std::size_t stop = i + 1 < line.segments.size() ? line.segments[i + 1].first : t.size();
        // A piece followed by another one ends with the joining blank that split inserted, and the
        // trim takes it off. A bare `+` line leaves nothing and is skipped.
        std::size_t end = start + text::trimmed_end(t.substr(start, stop - start));
        if (end == start) continue;
        // Mapping the last kept character and adding one stays within this physical line, whereas
        // mapping end itself could land in the next segment.
        std::size_t file_end = line.file_offset(static_cast<std::uint32_t>(end - 1)) + 1;
        if (file_end > text_.size()) continue;
        std::string_view rest = text_.substr(file_end);
        rest = rest.substr(0, rest.find('\n'));
        if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
        // The `;` has to touch the code: `a;b` goes on to the check, while in `a ;b` the rest
        // starts with a blank and is passed over.
        if (rest.empty() || rest[0] != ';') continue;
        if (auto msg = elab::digital::semicolon_list(t.substr(0, end), rest.substr(1))) {
            diagnostics.push_back(
                Diagnostic::warning(DiagCode::Syntax, std::move(*msg), line.full_span()));
            return;
        }
    }
}

// Takes the lines by value because their text is moved into the statements. The result is the
// content of the Root frame, with every block closed, by force if its end was absent.
std::vector<Stmt> StmtParser::parse_lines(std::vector<LogicalLine> lines) {
    std::vector<Frame> stack;
    stack.push_back(Frame{{}, {}, Frame::Root{}, {}});
    std::size_t skipped = 0;
    bool reported_deep = false;
    using R = DirectiveResult;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The flag is polled once per 1024 turns of this loop to keep the cost low. A cancelled
        // parse returns an empty list, whatever had been gathered, so a caller has to check the
        // flag to tell it from an empty netlist.
        if (cancel && i % 1024 == 0 && cancel->load(std::memory_order_relaxed)) return {};
        LogicalLine& line = lines[i];
        Span s = line.full_span();
        // This reads line.text, so it has to come before the branches below, which move the text
        // out.
        R r = parse_line(line);
        const bool opens = std::holds_alternative<R::SubcktHeader>(r.v) || std::holds_alternative<R::LibSectionStart>(r.v);
        // The stack size counts the Root frame, so a size of 101 means 100 open definitions, and
        // the next opener is the first to be left out. From then on skipped holds how many
        // left-out definitions are still open.
        if (skipped > 0 || (opens && stack.size() > MAX_DEFINITION_NESTING)) {
            // Definitions nested this deep are left out whole, up to their
            // matching ends, so that what reads the tree never nests deeper.
            if (!reported_deep)
                diagnostics.push_back(Diagnostic::error(
                    DiagCode::Syntax,
                    "Definitions nested more than " + std::to_string(MAX_DEFINITION_NESTING) +
                        " deep (.subckt or .lib sections); the inner ones are left out",
                    s));
            reported_deep = true;
            if (opens) {
                ++skipped;
                continue;
            }
            // Either closing word lowers the count, whichever kind of definition was opened,
            // because no frame exists to compare it with.
            if (std::holds_alternative<R::Ends>(r.v) || std::holds_alternative<R::Endl>(r.v)) {
                --skipped;
                continue;
            }
            auto k = std::get_if<StmtKind>(&r.v);
            // Among the remaining lines, .end alone passes through, so that it still stops the
            // parse from inside a left-out definition.
            if (!k || !k->is<StmtKind::End>()) continue;
        }
        if (auto k = std::get_if<StmtKind>(&r.v)) {
            // Blocks still open at this point are closed, each with an error, after the loop. The
            // count is in logical lines, so a statement with its continuations counts once.
            if (k->is<StmtKind::End>()) {
                std::size_t rest = lines.size() - i - 1;
                if (rest > 0)
                    diagnostics.push_back(Diagnostic::make(Severity::Note, DiagCode::Ignored,
                                                           plural_note(rest),
                                                           lines[i + 1].full_span()));
                break;
            }
            stack.back().stmts.push_back(Stmt{std::move(line.text), std::move(*k), s});
        } else if (auto h = std::get_if<R::SubcktHeader>(&r.v)) {
            stack.push_back(Frame{{}, std::move(line.text), Frame::Subckt{std::move(h->def)}, s});
        } else if (auto l = std::get_if<R::LibSectionStart>(&r.v)) {
            stack.push_back(
                Frame{{}, std::move(line.text), Frame::LibSection{std::move(l->name)}, s});
        } else if (auto e = std::get_if<R::Ends>(&r.v)) {
            // The innermost frame alone is looked at, so .ends directly inside a .lib section
            // warns and closes nothing.
            auto sub = std::get_if<Frame::Subckt>(&stack.back().kind);
            if (!sub) {
                diagnostics.push_back(
                    Diagnostic::warning(DiagCode::Syntax, ".ends without .subckt (ignored)", s));
                continue;
            }
            // The definition's name was folded when its header was read, so the name given here is
            // folded before comparing. A mismatch is a warning, and the innermost subcircuit is
            // closed all the same.
            if (e->name && fold(*e->name) != sub->def.name)
                diagnostics.push_back(Diagnostic::warning(
                    DiagCode::Syntax,
                    ".ends " + *e->name + " does not match .subckt " + sub->def.name, s));
            close_frame(stack);
        } else if (std::holds_alternative<R::Endl>(r.v)) {
            // Here section is the stack size at which the innermost .lib frame is on top. With
            // Root, .lib and .subckt open, the search goes from 3 to 2, so the .subckt is closed
            // with an error first and the section after it.
            std::size_t section = stack.size();
            while (section > 1 &&
                   !std::holds_alternative<Frame::LibSection>(stack[section - 1].kind))
                --section;
            if (section <= 1) continue;  // no open section: dropped silently
            while (stack.size() > section) {
                diagnostics.push_back(
                    Diagnostic::error(DiagCode::Syntax, "missing .ends", stack.back().span));
                close_frame(stack);
            }
            close_frame(stack);
        } else if (std::holds_alternative<R::MachineStart>(r.v) ||
                   std::holds_alternative<R::DigitalStart>(r.v)) {
            bool digital = std::holds_alternative<R::DigitalStart>(r.v);
            std::string_view end_word = digital ? ".enddigital" : ".endmach";
            std::vector<std::string> body;
            std::vector<Span> spans;
            std::size_t j = i + 1;
            // Body lines are not parsed, so even .end or .subckt in here is plain text. Without an
            // end word the body takes all remaining lines.
            for (; j < lines.size(); ++j) {
                if (starts_folded(lines[j].text, end_word)) break;
                if (digital) semicolon_list(lines[j]);
                spans.push_back(lines[j].full_span());
                body.push_back(std::move(lines[j].text));
            }
            if (j >= lines.size())
                diagnostics.push_back(Diagnostic::error(
                    DiagCode::Syntax, digital ? "missing .enddigital" : "missing .endmachine", s));
            StmtKind kind;
            if (digital)
                kind.v = StmtKind::Digital{std::move(body), std::move(spans)};
            else
                kind.v = StmtKind::Machine{std::move(body)};
            stack.back().stmts.push_back(Stmt{std::move(line.text), std::move(kind), s});
            // The loop's own increment then steps past the end line. With no end line, j equals
            // the line count and the loop finishes.
            i = j;
        }
    }
    // Blocks are closed from the inside out, so each one lands in its parent's body before the
    // parent is closed in turn.
    while (stack.size() > 1) {
        const Frame& f = stack.back();
        std::string msg =
            std::holds_alternative<Frame::Subckt>(f.kind)
                ? "missing .ends for .subckt " + std::get<Frame::Subckt>(f.kind).def.name
                : "missing .endl for .lib section " + std::get<Frame::LibSection>(f.kind).name;
        diagnostics.push_back(Diagnostic::error(DiagCode::Syntax, std::move(msg), f.span));
        close_frame(stack);
    }
    return std::move(stack.front().stmts);
}

ParsedSource parse_source(SourceMap& map, FileId file, bool title, const std::atomic<bool>* cancel,
                          bool ngspice) {
    const std::string& text = map.files[file].text;
    lines::Split split = lines::split(file, text, title);
    // The parser gets this flag when it is built, before the first line is parsed, so all lines
    // are searched for an .endl ahead of time.
    bool library = false;
    for (const auto& l : split.lines)
        if (starts_folded(l.text, ".endl")) {
            library = true;
            break;
        }
    // This must be the same text that split worked on, since semicolon_list uses the file offsets
    // in the segments as indexes into it.
    StmtParser p(text, library);
    p.cancel = cancel;
    p.ngspice = ngspice;
    ParsedSource out;
    out.stmts = p.parse_lines(std::move(split.lines));
    out.diagnostics = std::move(p.diagnostics);
    if (split.title) out.title = std::move(split.title->first);
    return out;
}

Netlist parse_str(std::string_view text, std::string_view path, const std::atomic<bool>* cancel,
                  bool ngspice) {
    Netlist n;
    // Invalid UTF-8 is converted before the text is stored, so spans count bytes of the stored
    // text, which may differ from positions in the caller's bytes.
    std::string owned =
        ostrel::encoding::is_valid_utf8(text) ? std::string(text) : text::utf8_lossy(text);
    n.main = n.sources.add(
        source::SourceFile(std::string(path), std::move(owned), source::Encoding::Utf8));
    // Text given this way has its first line read as the title, so a netlist without one would
    // lose its first statement.
    ParsedSource p = parse_source(n.sources, n.main, true, cancel, ngspice);
    n.title = std::move(p.title);
    n.stmts = std::move(p.stmts);
    n.diagnostics = std::move(p.diagnostics);
    return n;
}

}  // namespace ostrel_netlist::parser
