/*
 * Checks the tool list that tool_defs() returns: its order, its annotations and the JSON schema of
 * each tool's input. The tests look a schema up by tool name with schema_of and compare it either
 * whole, as dumped text, or key by key. Two recursive walkers go through nested schemas, one to
 * see that references resolve and one to see that objects are closed; both report through gtest
 * and return nothing.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ostrel_mcp/backend.hpp"

namespace {

using ostrel_mcp::Json;
using ostrel_mcp::backend::tool_defs;

// Matched by index against tool_defs(), so position counts. Adding a tool needs an entry here as
// well as a new size and loop bound in the first test.
const char* const ORDER[] = {
    "list_designs",      "open_design",          "create_design",       "close_design",
    "get_active_design", "get_design_content",   "set_design_content",  "save_design",
    "edit_schematic",    "list_schematic_items", "undo",                "redo",
    "get_operation_log", "get_netlist",          "get_diagnostics",     "get_connectivity",
    "run_simulation",    "get_simulation_status", "cancel_simulation",  "get_log",
    "get_raw_info",      "read_waveforms",       "export_waveforms_sqlite", "get_operating_point",
    "get_signal_stats",  "evaluate_meas",        "plot_waveforms",      "search_symbols",
    "get_symbol",        "import_kicad",         "list_reference_docs", "get_reference_doc"};

// Returns a reference into `tools`, so the vector has to outlive the result; the tests keep it in
// a local for that reason.
const Json& schema_of(const std::vector<ostrel_mcp::ToolDef>& tools, std::string_view name) {
    for (const auto& t : tools)
        if (t.name == name) return t.input_schema;
    static const Json none;
    ADD_FAILURE() << "no tool " << name;
    return none;
}

// Every "$ref" inside `v` names a member of `defs`.
void expect_refs_resolve(const Json& v, const Json& defs) {
    if (v.is_object()) {
        if (auto it = v.find("$ref"); it != v.end()) {
            std::string ref = it->get<std::string>();
            // The prefix is 8 characters long, so '#/$defs/Operation' leaves 'Operation' for the
            // lookup. A failed assert ends only this call; the caller goes on with the siblings.
            ASSERT_EQ(ref.rfind("#/$defs/", 0), 0u) << ref;
            EXPECT_TRUE(defs.contains(ref.substr(8))) << ref;
        }
        // References are looked up but not followed, so definitions that refer to each other can't
        // make this recurse forever.
        for (const auto& [k, e] : v.items()) expect_refs_resolve(e, defs);
    } else if (v.is_array()) {
        for (const auto& e : v) expect_refs_resolve(e, defs);
    }
}

TEST(Catalogue, ThirtyTwoToolsInOrderWithHints) {
    auto tools = tool_defs();
    ASSERT_EQ(tools.size(), 32u);
    for (std::size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(tools[i].name, ORDER[i]);
        ASSERT_TRUE(tools[i].annotations);
        const auto& a = *tools[i].annotations;
        ASSERT_TRUE(a.title && a.read_only_hint);
        EXPECT_FALSE(a.idempotent_hint);
        // Read-only tools carry no destructive hint; the others say false.
        if (*a.read_only_hint) {
            // An optional converts to true when it holds a value, even false, so this passes only
            // when the hint is absent.
            EXPECT_FALSE(a.destructive_hint) << tools[i].name;
        } else {
            EXPECT_EQ(a.destructive_hint, std::optional<bool>(false)) << tools[i].name;
        }
        const Json& s = tools[i].input_schema;
        EXPECT_EQ(s["type"], "object");
        EXPECT_TRUE(s["properties"].is_object());
        if (s.contains("required")) {
            EXPECT_FALSE(s["required"].empty()) << tools[i].name;
        }
    }
    EXPECT_EQ(*tools[0].annotations->title, "List open designs");
    EXPECT_EQ(*tools[31].annotations->title, "Read a reference doc");
    EXPECT_FALSE(*tools[1].annotations->read_only_hint);
}

TEST(Catalogue, SchemaDetails) {
    auto tools = tool_defs();
    // Comparing the dumped text also pins the key order: type, properties, additionalProperties
    // isn't alphabetical, so Json has to keep insertion order.
    for (auto name : {"list_designs", "get_active_design", "list_reference_docs"})
        EXPECT_EQ(schema_of(tools, name).dump(), R"({"type":"object","properties":{},"additionalProperties":false})")
            << name;
    for (const auto& t : tools) EXPECT_EQ(t.input_schema["additionalProperties"], false) << t.name;
    for (auto name : {"close_design", "run_simulation"}) EXPECT_FALSE(schema_of(tools, name).contains("required"));
    EXPECT_EQ(schema_of(tools, "export_waveforms_sqlite")["required"].dump(), R"(["db_path"])");
    for (auto name : {"read_waveforms", "get_signal_stats", "plot_waveforms"})
        EXPECT_EQ(schema_of(tools, name)["required"].dump(), R"(["signals"])") << name;
    const Json& rw = schema_of(tools, "read_waveforms")["properties"];
    EXPECT_EQ(rw["max_points"]["minimum"], 2);
    EXPECT_TRUE(rw["complex_format"].contains("description"));
    EXPECT_FALSE(schema_of(tools, "export_waveforms_sqlite")["properties"]["complex_format"].contains("description"));
    EXPECT_EQ(schema_of(tools, "undo")["properties"]["save"].dump(), R"({"type":"boolean"})");
    EXPECT_EQ(schema_of(tools, "cancel_simulation")["properties"]["job"].dump(), R"({"type":"integer","minimum":0})");
    std::string keys;
    for (const auto& [k, v] : rw.items()) keys += k + " ";
    EXPECT_EQ(keys, "path signals steps x_min x_max max_points max_values complex_format ");
    EXPECT_EQ(schema_of(tools, "close_design")["properties"]["path"]["description"],
              "Optional path of the document (absolute, or '#<id>' for an open document). Defaults to the active "
              "design.");
    EXPECT_NE(tools[30].description.find("ostrel-doc:///"), std::string::npos);
    EXPECT_EQ(schema_of(tools, "get_symbol")["properties"]["name"]["description"],
              "Symbol name, e.g. 'res' or 'OpAmps\\\\opamp2'.");
}

TEST(Catalogue, EditSchemaCarriesResolvableDefinitions) {
    auto tools = tool_defs();
    const Json& s = schema_of(tools, "edit_schematic");
    ASSERT_TRUE(s.contains("$defs"));
    const Json& defs = s["$defs"];
    ASSERT_TRUE(defs.contains("Operation"));
    for (auto key : {"$schema", "title", "$defs"}) EXPECT_FALSE(defs["Operation"].contains(key)) << key;
    EXPECT_EQ(s["properties"]["operations"]["items"]["$ref"], "#/$defs/Operation");
    // Starts at the whole schema, $defs included, so references from one definition to another are
    // checked too.
    expect_refs_resolve(s, defs);
}

// Every object a schema describes by its fields, at any depth, refuses
// fields it does not list; a map says what its values are.
void expect_closed(const Json& v, const std::string& where) {
    if (v.is_object()) {
        if (v.contains("properties") && v["properties"].is_object()) {
            // A missing additionalProperties reads as true, which is its meaning in JSON Schema,
            // and so counts as open.
            EXPECT_EQ(v.value("additionalProperties", Json(true)), Json(false)) << where;
        }
        // An object with neither fields nor a value schema fails here, and so does one that only
        // says additionalProperties false.
        if (v.value("type", Json()) == "object" && !v.contains("properties")) {
            EXPECT_TRUE(v.contains("additionalProperties") && v["additionalProperties"].is_object()) << where;
        }
        for (const auto& [k, e] : v.items()) {
            // The keys under `properties` are field names, not schema keywords, so the walk steps
            // over that level. Otherwise a field that is itself called 'properties' would be taken
            // for the keyword. The reported path leaves the level out too: the field `save` of
            // undo shows as undo/save.
            if (k != "properties" || !e.is_object()) {
                expect_closed(e, where + "/" + k);
                continue;
            }
            for (const auto& [name, field] : e.items()) expect_closed(field, where + "/" + name);
        }
    } else if (v.is_array()) {
        for (std::size_t i = 0; i < v.size(); ++i) expect_closed(v[i], where + "/" + std::to_string(i));
    }
}

TEST(Catalogue, EveryNestedObjectIsClosed) {
    for (const auto& t : tool_defs()) expect_closed(t.input_schema, t.name);
}

}  // namespace
