/*
 * Checks the plot-settings code from text to model and back: number formatting and parsing,
 * sorting one property line into a value kind, section and pane structure, writing, and JSON
 * conversion. Small helpers reduce a value to its kind name, its formatted text or an error
 * message, so the tables can state each expectation as a short string. The writer and JSON tests
 * both start from the two_panes.plt fixture and load it afresh, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ostrel_schematic/io.hpp"
#include "ostrel_schematic/plt.hpp"

using namespace ostrel_schematic;

namespace {

// The result of read_file is dereferenced directly, so the named file must exist under
// OSTREL_TEST_DATA.
std::string fixture(const std::string& name) { return *read_file(std::string(OSTREL_TEST_DATA) + "/" + name); }

// The line must contain a colon, or parse_prop returns nothing to dereference. Text that does not
// fit its key is not a failure here; it comes back as the raw kind.
PltValue value_of(std::string_view line) { return parse_prop(line)->second; }

std::string kind_of(std::string_view line) {
    // Indexed by the position of the active alternative in PltValue, so this order must match the
    // variant's. Adding or moving an alternative there needs the same change here.
    static const char* names[] = {"int", "ints", "num", "axis", "unitaxis", "traces",
                                  "str", "graphic", "label", "point", "raw"};
    return names[value_of(line).index()];
}

}  // namespace

TEST(PltNumbers, FmtGWorkedExamples) {
    // The rows follow %g with 15 significant digits. Fixed notation covers decimal exponents from
    // -4 to 14, so 0.0001 stays plain while 0.000015 and 1e15 take an exponent. Exact ties at the
    // 16th digit go to the even neighbour: 1000000000000005 falls to 1e+15, and 1000000000000015
    // rises to 1.00000000000002e+15.
    struct Case {
        double x;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-0.0, "-0"},
        {1, "1"},
        {0.5, "0.5"},
        {0.0001, "0.0001"},
        {0.000015, "1.5e-05"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1e+15"},
        {1234567890123456.0, "1.23456789012346e+15"},
        {99999.99999999999, "100000"},
        {-2.5e-7, "-2.5e-07"},
        {1e308, "1e+308"},
        {1e100, "1e+100"},
        {std::numeric_limits<double>::denorm_min(), "4.94065645841247e-324"},
        {1000000000000005.0, "1e+15"},
        {1000000000000015.0, "1.00000000000002e+15"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(fmt_g(c.x), c.text) << c.text;

    EXPECT_EQ(*parse_num(" 5e-4 "), 5e-4);
    EXPECT_TRUE(std::isinf(*parse_num("+INF")));
    EXPECT_TRUE(std::isinf(*parse_num("-Infinity")));
    EXPECT_TRUE(std::isnan(*parse_num("nan")));
    // Out-of-range input is still a number: overflow gives infinity and underflow gives zero. Only
    // malformed text, such as hex, a decimal comma or a bare exponent, yields no value.
    EXPECT_TRUE(std::isinf(*parse_num("1e400")));
    EXPECT_EQ(*parse_num("1e-400"), 0.0);
    EXPECT_EQ(*parse_num("-.5"), -0.5);
    for (const char* bad : {"", ".", "1e", "0x10", "1,5", "e5"}) EXPECT_FALSE(parse_num(bad)) << bad;
}

TEST(PltReader, PropertyForms) {
    // Keys are case-sensitive, and spacing counts in some places only. In the axis form a space
    // before the flag makes the line raw, but spaces around 0.5 are accepted; in Line two spaces
    // may separate the points but not the two integers. A traces count must match its groups, so
    // "2" with one group is raw. An empty Log is an empty list, whereas an empty Npanes is raw.
    struct Case {
        const char* line;
        const char* kind;
    } cases[] = {
        {"Npanes: 2", "int"},
        {"Npanes: two", "raw"},
        {"Npanes:", "raw"},
        {"npanes: 2", "raw"},
        {"Log:", "ints"},
        {"Log: 0 0 1", "ints"},
        {"X: ( 'm',0,0,1,2)", "raw"},
        {"X: ('m', 0,0,1,2)", "raw"},
        {"X: ('m',0, 0.5 ,1,2)", "axis"},
        {"Y[1]: ('_',0,1e+308,0,-1e+308)", "axis"},
        {"traces: 2 {1,0,\"V(a)\"}", "raw"},
        {"traces: 0", "traces"},
        {"traces:", "raw"},
        {"traces: 1 {1,0,\"a\"\"}\"}", "raw"},
        {"Units: V (' ',0,0,0,-1,0.2,1)", "raw"},
        {"Units: \"V\" (' ',0,0,0,-1,0.2,1)", "unitaxis"},
        {"Volts: (' ',0,0,0,-1,0.2,1)", "unitaxis"},
        {"Parametric: \"V(x)\"", "str"},
        {"Parametric: \"V(x)\" 1", "raw"},
        {"Text: \"\" 2 (0.001,1.5) ;", "label"},
        {"Text: \"\" 2 (0.001,1.5)", "raw"},
        {"Line: \"\" 1 0 (0.5,1)  (0.75,2)", "graphic"},
        {"Line: \"\" 1  0 (0.5,1) (0.75,2)", "raw"},
        {"StepLegend: (1,2)", "point"},
        {"Active Pane: 1", "int"},
        {"ActivePane: 1", "raw"},
    };
    for (const auto& c : cases) EXPECT_EQ(kind_of(c.line), c.kind) << c.line;

    EXPECT_EQ(std::get<PltInts>(value_of("Log: 0 0 1")).value, (std::vector<std::int64_t>{0, 0, 1}));
    EXPECT_EQ(std::get<PltAxis>(value_of("X: ('m',0, 0.5 ,1,2)")).value.lo, 0.5);
    // Doubled quotes inside a quoted expression stand for one quote, so the text read is "hi" with
    // its quotes.
    EXPECT_EQ(std::get<PltTraces>(value_of("traces: 1 {5,1,\"\"\"hi\"\"\"}")).value[0].expr, "\"hi\"");
    EXPECT_EQ(*std::get<PltUnitAxis>(value_of("Units: \"V\" (' ',0,0,0,-1,0.2,1)")).unit, "V");
    EXPECT_EQ(std::get<PltLabel>(value_of("Text: \"\" 2 (0.001,1.5) ;peak here")).text, "peak here");
    EXPECT_FALSE(parse_prop("no colon"));
}

TEST(PltReader, StructureAndDiagnostics) {
    // [A] is followed at once by [B], so it becomes a section without an opening brace. The first
    // brace and the extra closing one belong to no section and are kept as stray lines. [Inner]
    // stands inside the View section, so it is an unparsable line there and not a fourth section.
    PlotSettings p = PlotSettings::parse_str(
        "{\n[A]\n[B]\n{\n   {\n   X: 1\n   }\n}\n}\n[View]\n{\n [Inner]\n : 5\n   {\n");
    ASSERT_EQ(p.sections.size(), 3u);
    EXPECT_FALSE(p.sections[0].open_raw.has_value());
    EXPECT_EQ(p.sections[1].panes.size(), 1u);
    EXPECT_EQ(p.stray.size(), 2u);
    // A stray line records how many sections come before it, which gives its place on writing.
    // This one follows A and B, hence 2.
    EXPECT_EQ(p.stray[1].sections, 2u);
    std::vector<std::string> d;
    for (const auto& x : p.diagnostics) d.push_back(std::to_string(x.line) + ": " + x.message);
    // Reading goes on after each problem, so one pass reports them all in input order. The number
    // 0 marks a problem with the end of the file, which has no line of its own.
    EXPECT_EQ(d, (std::vector<std::string>{"1: expected [Section] or {", "6: unknown key \"X\"",
                                           "9: expected [Section] or {", "12: unparsable line",
                                           "13: unknown key \"\"", "0: unbalanced braces at end of file"}));
    EXPECT_TRUE(PlotSettings::parse_str("").sections.empty());
    EXPECT_EQ(*PlotSettings::parse_str("\r\n\r\n").trailing.text(), "\r\n\r\n");
}

TEST(PltWriter, KeepsUnchangedLinesAndRewritesChangedOnes) {
    const std::string bytes = fixture("two_panes.plt");
    PlotSettings p = PlotSettings::parse(bytes);
    EXPECT_EQ(p.to_bytes(), bytes);
    // Dropping the stored bytes on a copy makes the writer build the text from the model, so this
    // comparison cannot pass by returning the input.
    PlotSettings no_bytes = p;
    no_bytes.source_bytes.reset();
    // Rendering moves the stray line after its section's closing, where it
    // already stands, so the text is the same.
    EXPECT_EQ(no_bytes.to_text(), decode(bytes).text);

    // Only this value changes, from 0.005 to 0.01. The rewritten line must keep its six-space
    // indent and CR LF.
    std::get<PltAxis>(p.sections[0].panes[0].props[1].value).value.hi = 0.01;
    const std::string text = p.to_text();
    EXPECT_NE(text.find("\r\n      X: ('m',0,0,0.0005,0.01)\r\n"), std::string::npos);
    // p still holds the bytes it was read from, so this shows that to_bytes does not return them
    // once the model differs.
    EXPECT_EQ(p.to_bytes(), text);

    // Commas separate panes. With the last pane gone, the one before it becomes last and must be
    // closed without a comma, while the stray text stays after the section.
    p.sections[0].panes.pop_back();
    EXPECT_NE(p.to_text().find("\r\n   }\r\n}\r\nstray text"), std::string::npos);

    // A model built in code has empty Raw members, so the layout comes from the writer: three
    // spaces per level, a comma between panes, and braces even for an empty pane or section.
    PlotSettings fresh;
    fresh.source.newline = Newline::Lf;
    PlotSection s;
    s.name = "AC Analysis";
    s.panes.push_back(Pane{});
    s.panes.push_back(Pane{{PltProp{"Npanes", PltInt{1}, Raw()}}, Raw(), Raw()});
    fresh.sections.push_back(s);
    fresh.sections.push_back(PlotSection{"Empty", {}, {}, Raw(), Raw(), Raw()});
    EXPECT_EQ(fresh.to_text(), "[AC Analysis]\n{\n   {\n   },\n   {\n      Npanes: 1\n   }\n}\n[Empty]\n{\n}\n");

    // NaN compares unequal to itself, so a plain equality test would take this untouched line for
    // a changed one. The bytes must come back as read all the same.
    PlotSettings nan = PlotSettings::parse("[S]\n{\n   {\n      X: ('m',0,nan,1,2)\n   }\n}\n");
    EXPECT_EQ(nan.to_bytes(), "[S]\n{\n   {\n      X: ('m',0,nan,1,2)\n   }\n}\n");
}

TEST(PltWriter, FmtValueTemplates) {
    PltGraphic g{"", 1, 0, {0.5, 1}, {0.75, 2}};
    EXPECT_EQ(fmt_value(g), "\"\" 1 0 (0.5,1) (0.75,2)");
    // The count in front comes from the list size, and a quote inside an expression is doubled, as
    // the reader expects.
    EXPECT_EQ(fmt_value(PltTraces{{{1, 0, "a\"b"}, {2, 1, "c"}}}), "2 {1,0,\"a\"\"b\"} {2,1,\"c\"}");
    EXPECT_EQ(fmt_value(PltUnitAxis{std::nullopt, {" ", 0, 0, 0, -1, 0.2, 1}}), "(' ',0,0,0,-1,0.2,1)");
    EXPECT_EQ(fmt_value(PltUnitAxis{"V", {" ", 0, 0, 0, -1, 0.2, 1}}), "\"V\" (' ',0,0,0,-1,0.2,1)");
    EXPECT_EQ(fmt_value(PltInts{}), "");
    // The semicolon is written even when the label text is empty, because the reader takes a Text
    // line without it as raw.
    EXPECT_EQ(fmt_value(PltLabel{"s", 2, {0.001, 1.5}, ""}), "\"s\" 2 (0.001,1.5) ;");
}

TEST(PltJson, RoundTripAndRefusals) {
    PlotSettings p = PlotSettings::parse(fixture("two_panes.plt"));
    Json j = to_json(p);
    // Comparing the dumped string also fixes the key order and the number types: flag stays an
    // integer, while lo is written as 0.0.
    EXPECT_EQ(j["sections"][0]["panes"][0]["props"][1]["value"].dump(),
              R"({"kind":"axis","value":{"prefix":"m","flag":0,"lo":0.0,"step":0.0005,"hi":0.005}})");
    auto back = plot_settings_from_json(j);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == p);
    EXPECT_EQ(to_json(*back), j);
    // The JSON must also carry the raw text and source details, or the original bytes could not be
    // rebuilt from it.
    EXPECT_EQ(back->to_bytes(), fixture("two_panes.plt"));

    // Returns the formatted value on success and the error message otherwise. An expected empty
    // string therefore means an accepted value that formats to nothing, as with an empty ints
    // list.
    auto value = [](const char* text) {
        PltValue v;
        auto s = read(*ostrel::json_map::parse(text), v);
        return s ? fmt_value(v) : s.error().message();
    };
    // Four spellings of one value: keys in either order, the kind as an object holding null, and a
    // two-item array.
    EXPECT_EQ(value(R"({"kind": "int", "value": 5})"), "5");
    EXPECT_EQ(value(R"({"value": 5, "kind": "int"})"), "5");
    EXPECT_EQ(value(R"({"kind": {"int": null}, "value": 5})"), "5");
    EXPECT_EQ(value(R"(["int", 5])"), "5");
    EXPECT_EQ(value(R"({"kind": "int"})"), "missing field `value`");
    EXPECT_EQ(value(R"({"value": 5})"), "missing field `kind`");
    EXPECT_EQ(value(R"({"kind": "Int", "value": 5})"),
              "unknown variant `Int`, expected one of `int`, `ints`, `num`, `axis`, `unitaxis`, `traces`, `str`, "
              "`graphic`, `label`, `point`, `raw`");
    EXPECT_EQ(value(R"({"kind": "num", "value": 2})"), "2");
    EXPECT_EQ(value(R"({"kind": "num", "value": 2.5})"), "2.5");
    EXPECT_EQ(value(R"({"kind": "int", "value": 2.5})"), "invalid type: floating point `2.5`, expected i64");
    EXPECT_EQ(value(R"({"kind": "num", "value": null})"), "invalid type: null, expected f64");
    EXPECT_EQ(value(R"({"kind": "ints", "value": []})"), "");
    // The wording for too many items depends on whether kind comes before or after value, so both
    // orders are checked.
    EXPECT_EQ(value(R"({"kind": "point", "value": [1, 2, 3]})"), "invalid length 3, expected fewer elements in array");
    EXPECT_EQ(value(R"({"value": [1, 2, 3], "kind": "point"})"), "invalid length 3, expected 2 elements in sequence");
    EXPECT_EQ(value(R"({"value": ["m", 0, 0, 1, 2, 3], "kind": "axis"})"),
              "invalid length 6, expected 5 elements in sequence");
    EXPECT_EQ(value(R"({"kind": "point", "value": [1]})"), "invalid length 1, expected a tuple of size 2");
    // An axis may be given as a positional array, but a label must be an object.
    EXPECT_EQ(value(R"({"kind": "label", "value": ["", 1, [0, 0], ""]})"),
              "invalid type: sequence, expected struct variant PltValue::Label");
    EXPECT_EQ(value(R"({"kind": "axis", "value": ["m", 0, 0, 1, 2]})"), "('m',0,0,1,2)");
    EXPECT_EQ(value(R"({"kind": "axis", "value": ["", 0, 0, 1, 2]})"),
              "invalid value: string \"\", expected a character");
    EXPECT_EQ(value(R"({"kind": "axis", "value": ["mm", 0, 0, 1, 2]})"),
              "invalid value: string \"mm\", expected a character");
    EXPECT_EQ(value(R"({"kind": "unitaxis", "value": {"axis": {"prefix": " ", "a": 0, "b": 0, "c": 0, "lo": 0,
                                                                "step": 1, "hi": 2}}})"),
              "(' ',0,0,0,0,1,2)");
    // A raw text becomes one line of the file, so a line break in it would split the record when
    // written.
    EXPECT_EQ(value(R"({"kind": "raw", "value": "x\ny"})"),
              "invalid value: string \"x\\ny\", expected a text without line breaks");

    auto doc = [](const char* text) {
        auto r = plot_settings_from_json(*ostrel::json_map::parse(text));
        return r ? std::string("ok") : r.error().message();
    };
    EXPECT_EQ(doc(R"({"sections": []})"), "ok");
    // Null is refused for stray, which must be a list, but accepted for trailing. Only sections is
    // required.
    EXPECT_EQ(doc(R"({"sections": [], "stray": null})"), "invalid type: null, expected a sequence");
    EXPECT_EQ(doc(R"({"sections": [], "trailing": null})"), "ok");
    EXPECT_EQ(doc(R"({"sections": [], "stray": [[0, "x"]]})"), "invalid length 2, expected a tuple of size 3");
    EXPECT_EQ(doc(R"({"sections": [], "stray": [[0, "x", null]]})"), "ok");
    EXPECT_EQ(doc(R"({"sections": [{"name": "S", "props": [["Npanes"]], "panes": []}]})"),
              "invalid length 1, expected struct PltProp with 3 elements");
    EXPECT_EQ(doc("{}"), "missing field `sections`");

    PlotSettings inf = PlotSettings::parse_str("[S]\n{\n   X: ('m',0,0,1,inf)\n}\n");
    Json ij = to_json(inf);
    // JSON has no infinity, so the bound is written as null, and reading that document back is
    // refused.
    EXPECT_TRUE(ij["sections"][0]["props"][0]["value"]["value"]["hi"].is_null());
    EXPECT_EQ(doc(ij.dump().c_str()), "invalid type: null, expected f64");
    auto only = plot_settings_from_json(*ostrel::json_map::parse(R"({"sections": []})"));
    EXPECT_EQ(only->source, SourceInfo{});
}
