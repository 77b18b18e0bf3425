/*
 * Checks the session's diagnostics: conversion from netlist diagnostics, rendering as text, and
 * JSON in both directions. Conversion resolves a byte span through a SourceMap into file, line,
 * character columns and a quoted piece of the line; rendering then places carets under that quote.
 * Several tests rely on exact byte offsets, so changing a sample text means recomputing its spans.
 * The long-line tests cover the limits that keep output small: a cap on the errors kept per file
 * and a window around the column.
 */
#include "ostrel_session/diag.hpp"

#include <algorithm>

#include <gtest/gtest.h>

namespace nd = ostrel_netlist::diag;
namespace src = ostrel_netlist::source;
using ostrel_session::diag::Diagnostic;
using ostrel_session::diag::Severity;
using Json = nlohmann::ordered_json;

TEST(SessionDiag, FreshDiagnosticHasThreeKeys) {
    // Fields that are not set are left out rather than written as null, and the ordered JSON type
    // keeps the keys in insertion order, which makes comparing the dumped string reliable.
    Json j = to_json(Diagnostic::warning("x", "m"));
    EXPECT_EQ(j.dump(), R"({"severity":"warning","code":"x","message":"m"})");
}

TEST(SessionDiag, CodeNames) {
    EXPECT_EQ(ostrel_session::diag::code_name(nd::DiagCode::Syntax), "syntax");
    EXPECT_EQ(ostrel_session::diag::code_name(nd::DiagCode::UnknownElement), "unknown-element");
    EXPECT_EQ(ostrel_session::diag::code_name(nd::DiagCode::FileNotFound), "file-not-found");
}

TEST(SessionDiag, FromNetlistLocatesSpanInCharacters) {
    src::SourceMap map;
    // "é" is two bytes: the span starting after it is column 2.
    map.add(src::SourceFile("a.cir", "* t\n\xC3\xA9R1 a b\n", src::Encoding::Utf8));
    // The first line takes bytes 0 to 3 and the two-byte character bytes 4 and 5, so bytes 6 and 7
    // are "R1". Columns count characters from 1 and the end is exclusive: 2 to 4, drawn as one
    // space and two carets.
    auto nd_diag = nd::Diagnostic::error(nd::DiagCode::BadValue, "bad", src::Span{0, 6, 8})
                       .note("see here", std::nullopt);
    Diagnostic d = Diagnostic::from_netlist(nd_diag, map);
    EXPECT_EQ(d.code, "bad-value");
    EXPECT_EQ(*d.file, "a.cir");
    EXPECT_EQ(*d.line, 2u);
    EXPECT_EQ(*d.col, 2u);
    EXPECT_EQ(*d.end_col, 4u);
    EXPECT_EQ(*d.source, "\xC3\xA9R1 a b");
    EXPECT_EQ(d.render(), "a.cir(2:2): error: bad\n\xC3\xA9R1 a b\n ^^\n  note: see here");

    // File 7 is not in the map. The conversion must still give a diagnostic, with its location
    // fields empty.
    auto outside = nd::Diagnostic::error(nd::DiagCode::Other, "x", src::Span{7, 0, 1});
    Diagnostic o = Diagnostic::from_netlist(outside, map);
    EXPECT_FALSE(o.file || o.line || o.col || o.source);
}

TEST(SessionDiag, RenderCases) {
    struct Case {
        Diagnostic d;
        std::string text;
    };
    // A line number without a file name is not printed, as there is nothing to attach it to.
    Diagnostic with_line = Diagnostic::error("c", "m");
    with_line.line = 3;
    Diagnostic file_line = Diagnostic::error("c", "m").with_file("a.cir");
    file_line.line = 3;
    Diagnostic source_no_col = Diagnostic::error("c", "m");
    source_no_col.source = "R1 a b";
    // Without a quoted line there is no place for a caret, and the column alone does not appear in
    // the heading.
    Diagnostic col_no_source = Diagnostic::error("c", "m");
    col_no_source.col = 4;
    Diagnostic multi = Diagnostic::error("c", "m").with_file("a.cir");
    multi.line = 1;
    multi.col = 5;
    multi.end_line = 2;
    multi.end_col = 9;
    multi.source = "abcdefghij";
    // Same columns, now ending on the starting line: 9 - 5 gives four carets.
    Diagnostic span = multi;
    span.end_line = 1;
    Case cases[] = {
        {Diagnostic::warning("c", "m"), "warning: m"},
        {with_line, "error: m"},
        {Diagnostic::error("c", "m").with_file("a.cir"), "a.cir: error: m"},
        {file_line, "a.cir(3): error: m"},
        {source_no_col, "error: m\nR1 a b"},
        {col_no_source, "error: m"},
        {multi, "a.cir(1:5): error: m\nabcdefghij\n    ^"},
        {span, "a.cir(1:5): error: m\nabcdefghij\n    ^^^^"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.d.render(), c.text);
}

TEST(SessionDiag, JsonReading) {
    // Unknown keys such as "extra" are ignored, so a reader accepts objects carrying more fields
    // than it knows.
    auto ok = ostrel_session::diag::diagnostic_from_json(
        Json::parse(R"({"severity":"warning","code":"x","message":"m","extra":1,"line":4})"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->severity, Severity::Warning);
    EXPECT_EQ(*ok->line, 4u);
    // Severity names are matched with exact case.
    EXPECT_FALSE(ostrel_session::diag::diagnostic_from_json(
        Json::parse(R"({"severity":"Warning","code":"x","message":"m"})")));
    auto missing = ostrel_session::diag::diagnostic_from_json(
        Json::parse(R"({"severity":"note","message":"m"})"));
    // Must stop here on failure, because error() is only valid when the result holds no value.
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "missing field `code`");
    // Round trip keeps every field.
    Diagnostic full = Diagnostic::error("c", "m").with_file("f");
    full.line = 1;
    full.col = 2;
    full.notes = {"a", "b"};
    full.element = "R1";
    auto back = ostrel_session::diag::diagnostic_from_json(to_json(full));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, full);
}

TEST(SessionDiag, ManyErrorsOnOneLongLineStayBounded) {
    // One 90 KB line with an error every 6 bytes: quoting the whole line in
    // each gave gigabytes of text.
    std::string line = ".param";
    for (int i = 0; i < 15000; ++i) line += " =1 =1";
    src::SourceMap map;
    map.add(src::SourceFile("long.cir", "* t\n" + line + "\n", src::Encoding::Utf8));
    map.add(src::SourceFile("inc.lib", "* other\n", src::Encoding::Utf8));
    std::vector<nd::Diagnostic> ds;
    // The line starts at byte 4 and its first "=" is 7 bytes in, so spans start at 11, 14, 17 and
    // so on, each covering one "=". That makes 29999 errors.
    for (std::uint32_t at = 4 + 7; at + 2 < 4 + line.size(); at += 3)
        ds.push_back(nd::Diagnostic::error(nd::DiagCode::Syntax, "expected parameter name", src::Span{0, at, at + 1}));
    const std::size_t errors = ds.size();
    // A warning in the same file and an error in another one show that the cap on this file's
    // errors does not swallow them.
    ds.push_back(nd::Diagnostic::warning(nd::DiagCode::Other, "w", src::Span{0, 4, 5}));
    ds.push_back(nd::Diagnostic::error(nd::DiagCode::Other, "in the other file", src::Span{1, 0, 1}));

    auto out = ostrel_session::diag::from_netlist_all(ds, map);
    std::size_t total = 0;
    std::size_t kept = 0;
    for (const auto& d : out) {
        total += d.render().size();
        if (d.message == "expected parameter name") ++kept;
    }
    EXPECT_EQ(kept, ostrel_session::diag::kMaxPerFile);
    EXPECT_LT(total, 200'000u);
    const std::string more = "... and " + std::to_string(errors - ostrel_session::diag::kMaxPerFile) +
                             " more errors in this file";
    // The errors beyond the cap are replaced by one entry that states their number. It is an error
    // itself and names the file, so filtering by severity or file still finds it.
    auto it = std::find_if(out.begin(), out.end(), [&](const Diagnostic& d) { return d.message == more; });
    ASSERT_NE(it, out.end());
    EXPECT_TRUE(it->is_error());
    EXPECT_EQ(*it->file, "long.cir");
    // Counting by what each entry stands for gives every problem.
    std::size_t counted = 0;
    for (const auto& d : out)
        if (d.is_error()) counted += ostrel_session::diag::problem_count(d);
    // Kept errors count as one and the summary entry as the number it replaces, which adds up to
    // the original errors plus the one in the other file. Counting entries instead would report
    // too few.
    EXPECT_EQ(counted, errors + 1);
    // The other file and the warning keep their own counts.
    EXPECT_EQ(std::count_if(out.begin(), out.end(), [](const Diagnostic& d) { return d.message == "w"; }), 1);
    EXPECT_EQ(std::count_if(out.begin(), out.end(),
                            [](const Diagnostic& d) { return d.message == "in the other file"; }),
              1);
}

TEST(SessionDiag, LongLineIsQuotedAroundTheColumn) {
    // A line of 1000 one-byte or two-byte characters.
    for (const std::string unit : {"a", "\xC3\xA9"}) {
        std::string line;
        for (int i = 0; i < 1000; ++i) line += unit;
        src::SourceMap map;
        map.add(src::SourceFile("w.cir", "* t\n" + line + "\n", src::Encoding::Utf8));
        // Characters 501 to 503 of the line.
        auto start = static_cast<std::uint32_t>(4 + 500 * unit.size());
        auto end = static_cast<std::uint32_t>(start + 3 * unit.size());
        auto d = Diagnostic::from_netlist(nd::Diagnostic::error(nd::DiagCode::Other, "m", src::Span{0, start, end}), map);
        EXPECT_EQ(*d.col, 501u);
        ASSERT_TRUE(d.source_col);
        // source_col is the column of the first quoted character. The window begins 100 characters
        // before the error, 501 - 100 = 401.
        EXPECT_EQ(*d.source_col, 401u);
        EXPECT_EQ(d.source->size(), ostrel_session::diag::kQuoteChars * unit.size());
        std::string window;
        for (int i = 0; i < 200; ++i) window += unit;
        // The leading "..." shows that text was cut and shifts the carets by 3, so they follow 3 +
        // 100 spaces.
        EXPECT_EQ(d.render(), "w.cir(2:501): error: m\n..." + window + "\n" + std::string(3 + 100, ' ') + "^^^");
        auto back = ostrel_session::diag::diagnostic_from_json(to_json(d));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, d);
    }
    // A short line is quoted whole, without a window.
    src::SourceMap map;
    map.add(src::SourceFile("s.cir", "R1 a b\n", src::Encoding::Utf8));
    auto d = Diagnostic::from_netlist(nd::Diagnostic::error(nd::DiagCode::Other, "m", src::Span{0, 3, 4}), map);
    EXPECT_EQ(*d.source, "R1 a b");
    EXPECT_FALSE(d.source_col);
}

TEST(SessionDiag, QuotedLineLeavesOutTheNetlistersPinComment) {
    src::SourceMap map;
    map.add(src::SourceFile("u.net", "XU1 a b c opamp Aol=1k ;\xC2\xA7pnba In+)In-)OUT\n", src::Encoding::Utf8));
    // The quote ends before the comment that starts with ";" and the section sign, and the space
    // in front of it goes too. The span lies ahead of the cut, so its columns still fit the
    // shortened text.
    auto d = Diagnostic::from_netlist(nd::Diagnostic::error(nd::DiagCode::Other, "m", src::Span{0, 0, 3}), map);
    EXPECT_EQ(*d.source, "XU1 a b c opamp Aol=1k");
}
