/*
 * The in-memory dataset is checked first: finding variables by name or alias, metadata, run
 * shapes, the words for analysis and variable kinds, and digital values. The last two tests send
 * records through JSON and back and pin the exact error texts. Datasets are built by hand in each
 * test, so no file is read.
 */
#include "ostrel_wave/dataset.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ostrel_wave/json.hpp"

using namespace ostrel_wave;

namespace {

// Indexes follow the order of the names, and each variable is given the Voltage kind.
Dataset named(std::vector<std::string> names) {
    Dataset ds;
    for (auto& n : names) ds.variables.push_back({n, VarKind::Voltage});
    return ds;
}

TEST(Dataset, LookupIgnoresAsciiCaseOnly) {
    Dataset ds = named({"time", "V(out)", "I(Load)", "Ix(U1:a)", "V(\u00b5)"});
    EXPECT_EQ(ds.var_index("v(OUT)"), 1u);
    // The query is not trimmed, so one trailing space makes it miss.
    EXPECT_EQ(ds.var_index("v(out) "), std::nullopt);
    EXPECT_EQ(ds.var_index("I(R\u00a7Load)"), 2u);
    EXPECT_EQ(ds.var_index("Ix(x\u00a7U1:a)"), 3u);
    EXPECT_EQ(ds.var_index("V(\u00b5)"), 4u);
}

TEST(Dataset, AliasRules) {
    Dataset ds = named({"V(mid)", "V(x)"});
    // The lower-case "alias" entry comes first and would send "out" to V(x), index 1. The expected
    // index 0 shows that the alias step passes over it and uses the key spelled "Alias", while
    // meta_get below ignores case.
    ds.meta = {{"alias", "V(x)\tout"}, {"Alias", "V(mid)\tout"}, {"Alias", "V(none)\tq"}, {"Alias", "V(x)\tq"}};
    EXPECT_EQ(ds.var_index("OUT"), 0u);
    EXPECT_EQ(ds.alias_of("V(mid)"), "out");
    // An alias is found in any case, but alias_of wants the variable name exactly as the entry
    // spells it.
    EXPECT_EQ(ds.alias_of("v(mid)"), std::nullopt);
    EXPECT_EQ(ds.meta_get("ALIAS"), "V(x)\tout");
    // The first entry for "q" names no variable, which ends the alias step.
    EXPECT_EQ(ds.var_index("q"), std::nullopt);
    // All at once, each variable's first alias as alias_of gives it.
    const auto all = ds.aliases();
    // V(none) counts too, although the dataset has no such variable.
    EXPECT_EQ(all.size(), 3u);
    for (const auto& v : {"V(mid)", "V(x)", "V(none)"}) EXPECT_EQ(ds.alias_of(v), all.at(v)) << v;
    EXPECT_FALSE(all.count("v(mid)"));
}

TEST(Dataset, StripSectionSigns) {
    const std::pair<const char*, const char*> cases[] = {
        {"R\u00a7Load", "Load"},           {"I(R\u00a7Load)", "I(Load)"},
        {"V(x\u00a7U1:out)", "V(U1:out)"}, {"ab\u00a7c", "ab\u00a7c"},
        {"a\u00a7b\u00a7c", "b\u00a7c"},  {"I(1\u00a7x)", "I(1\u00a7x)"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(strip_section_signs(in), out) << in;
}

TEST(Dataset, MetaSetKeepsKeySpelling) {
    Dataset ds;
    ds.meta = {{"flags", "real"}, {"Flags", "x"}};
    // Both keys match when case is ignored; the first entry gets the new value under its old
    // spelling and the second is left alone.
    ds.meta_set("Flags", "double");
    EXPECT_EQ(ds.meta[0], (std::pair<std::string, std::string>{"flags", "double"}));
    EXPECT_EQ(ds.meta[1].second, "x");
    ds.meta_set("New", std::string("v"));
    EXPECT_EQ(ds.meta.back().first, "New");
}

TEST(Dataset, Shapes) {
    Dataset ds;
    EXPECT_EQ(ds.total_points(), 0u);
    EXPECT_FALSE(ds.is_stepped());
    EXPECT_FALSE(ds.is_complex());
    ostrel_wave::Run r;
    EXPECT_EQ(r.len(), 0u);
    EXPECT_TRUE(r.axis().empty());
    // One run with a parameter is enough to count as stepped.
    r.params = {{"R", 1}};
    // Two columns of two points each, so total_points is 2 and not 4. The axis takes the real
    // parts of column 0, which are 1 and 3, and get(1, 1) is column 1, point 1.
    r.columns = Columns(Columns::Complex{{{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}}});
    ds.runs.push_back(r);
    EXPECT_TRUE(ds.is_stepped());
    EXPECT_TRUE(ds.is_complex());
    EXPECT_EQ(ds.total_points(), 2u);
    EXPECT_EQ(r.axis(), (std::vector<double>{1, 3}));
    EXPECT_EQ(r.columns.get(1, 1), Complex(7, 8));
    Columns real(Columns::Real{{{1, 2}}});
    EXPECT_EQ(real.get(0, 1), Complex(2, 0));
    EXPECT_EQ(real.complex(0), (std::vector<Complex>{{1, 0}, {2, 0}}));
}

TEST(Dataset, AnalysisNames) {
    EXPECT_EQ(analysis_from_plotname("  AC Analysis "), AnalysisKind::Ac);
    EXPECT_EQ(analysis_from_plotname("Frequency Response Analysis"), AnalysisKind::Ac);
    EXPECT_EQ(analysis_from_plotname(""), std::nullopt);
    EXPECT_EQ(plotname(AnalysisKind::Noise).size(), 43u);
    // The casts rely on the kinds being numbered from 0 to 5 without gaps; a kind added later is
    // tested only if the bound grows too.
    for (int k = 0; k < 6; ++k) {
        auto kind = static_cast<AnalysisKind>(k);
        EXPECT_EQ(analysis_from_plotname(plotname(kind)), kind);
    }
    EXPECT_EQ(meas_keyword(AnalysisKind::TransferFunction), "TF");
}

TEST(Dataset, RawTypeWords) {
    EXPECT_EQ(var_kind_from_raw_type_name("Voltage"), VarKind::Voltage);
    EXPECT_EQ(var_kind_from_raw_type_name(" voltage"), VarKind::Other);
    EXPECT_EQ(var_kind_from_raw_type_name("admittance"), VarKind::Other);
    // Admittance is written as "conductance"; the word "admittance" itself reads as Other, as
    // checked above.
    EXPECT_EQ(raw_type_name(VarKind::Admittance), "conductance");
    for (int k = 0; k < 14; ++k) {
        auto kind = static_cast<VarKind>(k);
        EXPECT_EQ(var_kind_from_raw_type_name(raw_type_name(kind)), kind);
    }
}

TEST(Dataset, LogicWords) {
    // Each bit pairs one bit of the first number with one of the second. With 0101 and 0010, bit 1
    // has 0 and 1 and prints z; with 0110 it has 1 and 1 and prints x.
    LogicWord w{5, 2};
    EXPECT_EQ(w.to_string_width(4), "01z1");
    EXPECT_EQ((LogicWord{6, 2}).to_string_width(4), "01x0");
    EXPECT_EQ(w.to_string_width(0), "");
    EXPECT_EQ(w.value(4), std::nullopt);
    // The unknown bit is bit 8, just outside the eight that are read, so the value is still
    // defined.
    EXPECT_EQ((LogicWord{0xF5, 0x100}).value(8), 0xF5u);
    // Width 64 is the edge case, since shifting a 64-bit number by 64 is undefined in C++.
    EXPECT_EQ((LogicWord{~0ull, 0}).value(64), ~0ull);
    // The list starts at the lowest bit: One and X set bits 0 and 2 of the first number, X and Z
    // set bits 2 and 3 of the second.
    auto f = LogicWord::from_bits({Logic::One, Logic::Zero, Logic::X, Logic::Z});
    EXPECT_EQ(f, (LogicWord{0b0101, 0b1100}));
    EXPECT_EQ(f.bit(2), Logic::X);
    EXPECT_EQ(f.bit(70), Logic::Zero);
    EXPECT_DOUBLE_EQ(as_f64(Logic::Z), 0.5);
}

TEST(Dataset, DigitalValueAt) {
    DigitalTrace t{"d", 1, {"d"}, {{1.0, {1, 0}}, {2.0, {0, 0}}}};
    // A value holds from its change time onward, so nothing is known before the first change.
    EXPECT_EQ(t.value_at(0.5), std::nullopt);
    EXPECT_EQ(t.value_at(1.0), (LogicWord{1, 0}));
    EXPECT_EQ(t.value_at(5.0), (LogicWord{0, 0}));
    EXPECT_EQ(t.value_at(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(DigitalTrace{}.value_at(1), std::nullopt);
}

TEST(DatasetJson, WritesCompactRecords) {
    EXPECT_EQ(json_text(to_json(Variable{"V(out)", VarKind::Voltage})), R"j({"name":"V(out)","kind":"Voltage"})j");
    DigitalTrace t{"bus", 2, {"b1", "b0"}, {{1e-9, {3, 0}}, {std::numeric_limits<double>::infinity(), {0, 1}}}};
    EXPECT_EQ(json_text(to_json(t)),
              R"j({"name":"bus","width":2,"bits":["b1","b0"],"changes":[[1e-09,{"aval":3,"bval":0}],[null,{"aval":0,"bval":1}]]})j");
    auto back = from_json_text<DigitalTrace>(json_text(to_json(t)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->changes[0], t.changes[0]);
    // JSON has no infinity: it is written as null, and null reads back as NaN. NaN never equals
    // itself, hence isnan here.
    EXPECT_TRUE(std::isnan(back->changes[1].first));
}

TEST(DatasetJson, ReadsObjectsArraysAndReportsFaults) {
    auto v = from_json_text<Variable>(R"j({"kind":"Time","name":"time","extra":[1,{}]})j");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, (Variable{"time", VarKind::Time}));
    // An array gives the fields in declared order, and a variant may be an object with a null
    // value.
    auto a = from_json_text<Variable>(R"j(["V(a)", {"DeviceCurrent": null}])j");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kind, VarKind::DeviceCurrent);
    const std::pair<const char*, const char*> bad[] = {
        {R"j({"name":"x"})j", "missing field `kind`"},
        {R"j({"name":"x","kind":"Time","name":"y"})j", "duplicate field `name`"},
        {R"j(["x"])j", "invalid length 1, expected 2 elements"},
    };
    for (auto [text, msg] : bad) {
        auto r = from_json_text<Variable>(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().message(), msg);
    }
    auto u = from_json_text<AnalysisKind>(R"j("tran")j");
    ASSERT_FALSE(u);
    EXPECT_EQ(u.error().message(),
              "unknown variant `tran`, expected one of `Operating`, `Transient`, `Ac`, `DcSweep`, `Noise`, "
              "`TransferFunction`");
    // Text after the value is an error.
    EXPECT_FALSE(from_json_text<LogicWord>(R"j({"aval":1,"bval":2} x)j"));
    // Deep nesting must come back as an error and not exhaust the stack.
    EXPECT_FALSE(from_json_text<LogicWord>(std::string(100000, '[')));
}

}  // namespace
