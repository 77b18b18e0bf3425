/*
 * Parses stored samples from the test data directory and checks encoding detection, diagnostics
 * with their positions, and recognition of an encrypted library. In the UTF-16 test the raw bytes
 * go through detect_protected first, then through decode, whose text feeds the parser. The sample
 * with problems goes to the parser as read.
 */
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "ostrel_netlist/source.hpp"

using namespace test;
using namespace ostrel_netlist;
using diag::DiagCode;
using diag::Severity;

namespace {

std::string fixture(const std::string& name) {
    return read_file(std::string(OSTREL_TEST_DATA) + "/" + name);
}

struct Where {
    std::uint32_t line, col;
};

// The diagnostic must have a span, as it is dereferenced unchecked. The line and column that come
// back count from 1.
Where where(const Netlist& n, const Diagnostic& d) {
    auto [line, col] = n.sources.files[d.span->file].line_col(d.span->start);
    return {line, col};
}

}  // namespace

TEST(Fixture, Utf16LeWithoutBomDecodesAndParses) {
    std::string bytes = fixture("utf16le_nobom.cir");
    ASSERT_FALSE(source::detect_protected(bytes));
    auto decoded = source::decode(bytes);
    EXPECT_EQ(decoded.encoding, source::Encoding::Utf16Le);
    Netlist n = parser::parse_str(decoded.text, "utf16le_nobom.cir");
    EXPECT_EQ(n.title, "Demo in UTF-16");
    EXPECT_TRUE(n.diagnostics.empty());
    ASSERT_EQ(n.stmts.size(), 4u);
    auto* c1 = n.stmts[2].kind.as<StmtKind::Element>();
    ASSERT_TRUE(c1);
    // C2 B5 is the micro sign in UTF-8: the suffix is converted from UTF-16 but stays in the word
    // as written, not turned into a number.
    EXPECT_EQ(word(c1->args[2]), "1\xC2\xB5");
    EXPECT_TRUE(n.stmts[3].kind.is<StmtKind::Analysis>());
}

TEST(Fixture, ProblemsAreReportedWithLineAndColumn) {
    Netlist n = parser::parse_str(fixture("problems.cir"), "problems.cir");
    ASSERT_EQ(n.diagnostics.size(), 3u);

    const Diagnostic& ends = n.diagnostics[0];
    EXPECT_EQ(ends.message, ".ends b does not match .subckt a");
    EXPECT_EQ(ends.severity, Severity::Warning);
    EXPECT_EQ(where(n, ends).line, 4u);

    const Diagnostic& unknown = n.diagnostics[1];
    EXPECT_EQ(
        unknown.message,
        "Expected device instantiation or directive here. (unknown element type `N` in `N1`)");
    EXPECT_EQ(unknown.code, DiagCode::UnknownElement);
    EXPECT_EQ(where(n, unknown).line, 5u);
    EXPECT_EQ(where(n, unknown).col, 1u);
    EXPECT_EQ(snippet(n, *unknown.span), "N1");

    const Diagnostic& comma = n.diagnostics[2];
    EXPECT_EQ(comma.message, "Expected node name here. (commas do not separate element fields)");
    EXPECT_EQ(where(n, comma).line, 6u);
    EXPECT_EQ(where(n, comma).col, 5u);

    // Parsing goes on after a problem. The mismatched .ends still closes the subcircuit, so R2 and
    // .step are top-level statements, while the `N1` line leaves none.
    ASSERT_EQ(n.stmts.size(), 3u);  // subckt, R2, .step
    auto* step = n.stmts[2].kind.as<StmtKind::Step>();
    ASSERT_TRUE(step);
    auto* range = step->values.as<StepValues::Range>();
    ASSERT_TRUE(range);
    EXPECT_EQ(range->scale, SweepScale::Dec);
    EXPECT_EQ(step->target.as<StepTarget::Param>()->name, "r");
}

TEST(Fixture, EncryptedModelIsRefusedOnRawBytes) {
    std::string bytes = fixture("encrypted.lib");
    EXPECT_EQ(source::detect_protected(bytes), source::Protection::Encrypted);
}
