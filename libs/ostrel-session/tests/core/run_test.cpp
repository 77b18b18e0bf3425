/*
 * Checks the small helpers around a simulation run: classifying a path by its ending, deriving
 * output, netlist and store paths from an input path, and converting run records to and from JSON.
 * The tests share no state, so their order does not matter. Conversions that can fail return a
 * result object, which is asserted before its value or error is read.
 */
#include "ostrel_session/run.hpp"

#include <gtest/gtest.h>

using namespace ostrel_session;
using Json = nlohmann::ordered_json;

TEST(RunRecords, FileKinds) {
    struct Case {
        const char* path;
        std::optional<FileKind> kind;
    };
    // Letter case is ignored and only the last extension counts, so run.op.raw is Results through
    // raw. A bare cir or net is read as if it were the extension, while Makefile matches nothing.
    const Case cases[] = {
        {"C:/x/AMP.ASC", FileKind::Schematic}, {"amp.asc", FileKind::Schematic},
        {"filter.SpIcE", FileKind::Netlist},   {"run.op.raw", FileKind::Results},
        {"cir", FileKind::Netlist},            {"net", FileKind::Netlist},
        {"x.asy", FileKind::Symbol},           {"Makefile", std::nullopt},
        {"/", std::nullopt},                   {"..", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(file_kind_of(c.path), c.kind) << c.path;
}

TEST(RunRecords, OutputPaths) {
    EXPECT_EQ(output_base("/d/amp.asc", std::nullopt), fs::path("/d/amp"));
    EXPECT_EQ(output_base("/d/amp.asc", fs::path("/out")), fs::path("/out/amp"));
    // A leading dot belongs to the name and starts no extension, so .hidden is kept whole. A path
    // with no usable file name, such as "..", falls back to circuit.
    EXPECT_EQ(output_base("/d/.hidden", std::nullopt), fs::path("/d/.hidden"));
    EXPECT_EQ(output_base("..", std::nullopt), fs::path("circuit"));
    EXPECT_EQ(netlist_path_for("/d/amp.asc", fs::path("/out")), fs::path("/out/amp.net"));
    // A .cir input already is a netlist, so its own path comes back and the output folder plays no
    // part.
    EXPECT_EQ(netlist_path_for("/d/amp.cir", fs::path("/out")), fs::path("/d/amp.cir"));
    EXPECT_EQ(with_ext("/d/amp", "fra_loop.raw"), fs::path("/d/amp.fra_loop.raw"));
    // The extension is appended, not swapped: replacing it would turn a.b into a.raw and could
    // collide with the output of another input.
    EXPECT_EQ(with_ext("a.b", "raw"), fs::path("a.b.raw"));
    EXPECT_EQ(store_path_for("/d/amp.asc", std::nullopt), fs::path("/d/amp.osw"));
    EXPECT_TRUE(store_path_for("amp.cir", std::nullopt).is_absolute());
}

TEST(RunRecords, SummaryJsonLeavesOutAbsentFields) {
    RunSummary s;
    s.input = "/d/amp.cir";
    auto j = to_json(s);
    ASSERT_TRUE(j);
    for (const char* key : {"error", "analysis", "analyses", "selected_analysis", "stopped_at"})
        EXPECT_FALSE(j->contains(key)) << key;
    EXPECT_EQ((*j)["files"].dump(), "{}");
    EXPECT_EQ((*j)["status"], "ok");
    EXPECT_EQ((*j)["precision"], "single");
    EXPECT_EQ(j->begin().key(), "input");

    s.files.raw = "/d/amp.raw";
    // The byte 0xFF cannot occur in UTF-8, so one bad path in the extra files fails the whole
    // conversion.
    s.files.extra.push_back(std::string("/d/\xff.wav"));
    auto bad = to_json(s);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "path contains invalid UTF-8 characters");
}

TEST(RunRecords, StatusAndSaveDefaultsReading) {
    EXPECT_FALSE(run_status_from_json("Ok"));
    ASSERT_TRUE(run_status_from_json("ok"));
    EXPECT_EQ(*run_status_from_json("cancelled"), RunStatus::Cancelled);

    auto d = save_defaults_from_json(Json::parse(R"({"subckt_voltages":true,"other":1})"));
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, (SaveDefaults{true, true, false}));
    EXPECT_FALSE(save_defaults_from_json(Json::parse(R"({"device_currents":1})")));
    EXPECT_FALSE(save_defaults_from_json(Json::parse(R"([true])")));
    // The repeated key survives this parser, which lets the reader see both entries and refuse
    // them.
    auto dup = save_defaults_from_json(
        ostrel::json_map::parse(R"({"device_currents":true,"device_currents":false})").value());
    EXPECT_FALSE(dup);
}
