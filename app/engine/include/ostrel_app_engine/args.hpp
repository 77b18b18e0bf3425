// Argument records of the engine commands. The record names reach the user
// in reading errors ("expected struct PathArgs"), so they are fixed, and so
// is the order of their fields (the array form takes values in that order).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_app_engine/engine.hpp"
#include "ostrel_schematic/asc.hpp"
#include "ostrel_schematic/asy.hpp"
#include "ostrel_schematic/plt.hpp"
#include "ostrel_session/run.hpp"
#include "ostrel_support/json_map.hpp"

namespace ostrel_app_engine {

namespace jm = ostrel::json_map;

// Library fields, read at the top level of many commands' arguments.
struct LibArgs {
    // Handed to jm::Fields by parse and record_schema, so it is the type name a caller sees in
    // reading errors and the "record" value in the printed schema.
    static constexpr std::string_view name = "struct LibArgs";
    // Says whether a record embeds LibArgs, not whether it is one. It is therefore false here:
    // read on its own, this record goes through the plain f.read branch of parse.
    static constexpr bool with_lib = false;
    std::vector<std::string> searchPaths;
    std::optional<std::string> libRoot;
    // Registers the members by reference; they are filled only when the Fields object reads a
    // value later. The record must stay where it is between the two steps. Embedding records call
    // this on their own Fields, which puts both keys beside theirs.
    void fields(jm::Fields& f) { f.optional("searchPaths", searchPaths).optional("libRoot", libRoot); }
};

struct PathArgs {
    static constexpr std::string_view name = "struct PathArgs";
    static constexpr bool with_lib = false;
    std::string path;
    void fields(jm::Fields& f) { f.required("path", path); }
};

struct JobArgs {
    static constexpr std::string_view name = "struct JobArgs";
    static constexpr bool with_lib = false;
    std::optional<std::string> path;
    void fields(jm::Fields& f) { f.optional("path", path); }
};

struct PauseArgs {
    static constexpr std::string_view name = "struct PauseArgs";
    static constexpr bool with_lib = false;
    std::optional<std::string> path;
    bool paused = false;
    // A pause request has to say which way it goes, so paused is required, and the false above is
    // only the value before reading. path may be absent, and the operation then gets an empty
    // optional.
    void fields(jm::Fields& f) { f.optional("path", path).required("paused", paused); }
};

struct SearchArgs {
    static constexpr std::string_view name = "struct SearchArgs";
    static constexpr bool with_lib = true;
    std::string query;
    std::optional<std::uint64_t> limit;
    LibArgs lib;
    void fields(jm::Fields& f) {
        f.required("query", query).optional("limit", limit);
        // Adds the library keys to the same flat key list, after the record's own. The JSON is
        // {"query": "opamp", "libRoot": "/lib"}, with no nested "lib" object. Leaving this call
        // out would drop both keys from reading and from the schema.
        lib.fields(f);
    }
};

struct RunArgs {
    static constexpr std::string_view name = "struct RunArgs";
    static constexpr bool with_lib = true;
    std::string path;
    std::optional<std::string> text;
    // The sheet as the window holds it, netlisted as it is (never written out
    // and parsed again); `text` wins.
    std::optional<ostrel_schematic::Schematic> schematic;
    std::map<std::string, std::string> overlays;
    std::optional<std::string> analysis;
    std::vector<std::string> defaultLines;
    std::optional<ostrel_session::SaveDefaults> saveDefaults;
    bool ascii = false;
    std::optional<std::string> outDir;
    LibArgs lib;
    // Runs on a default-constructed record for the schema as well as for reading, so the keys it
    // registers must not depend on the values of the members.
    void fields(jm::Fields& f);
};

struct LiveArgs {
    static constexpr std::string_view name = "struct LiveArgs";
    static constexpr bool with_lib = false;
    std::string path;
    // A plain list and not an optional, so an operation sees an absent key as an empty list and
    // cannot tell the two apart.
    std::vector<std::uint64_t> have;
    void fields(jm::Fields& f) { f.required("path", path).optional("have", have); }
};

struct ListingArgs {
    static constexpr std::string_view name = "struct ListingArgs";
    static constexpr bool with_lib = true;
    std::string path;
    std::optional<std::string> text;
    LibArgs lib;
    void fields(jm::Fields& f) {
        f.required("path", path).optional("text", text);
        lib.fields(f);
    }
};

struct MeasArgs {
    static constexpr std::string_view name = "struct MeasArgs";
    static constexpr bool with_lib = false;
    std::string raw;
    std::string script;
    void fields(jm::Fields& f) { f.required("raw", raw).required("script", script); }
};

// ---- document commands -------------------------------------------------------

struct PathsArgs {
    static constexpr std::string_view name = "struct PathsArgs";
    static constexpr bool with_lib = false;
    std::vector<std::string> paths;
    void fields(jm::Fields& f) { f.required("paths", paths); }
};

struct ScratchArgs {
    static constexpr std::string_view name = "struct ScratchArgs";
    static constexpr bool with_lib = false;
    std::string key;
    void fields(jm::Fields& f) { f.required("key", key); }
};

struct TextArgs {
    static constexpr std::string_view name = "struct TextArgs";
    static constexpr bool with_lib = false;
    std::string text;
    void fields(jm::Fields& f) { f.required("text", text); }
};

struct SaveArgs {
    static constexpr std::string_view name = "struct SaveArgs";
    static constexpr bool with_lib = false;
    std::string path;
    ostrel_schematic::Schematic schematic;
    void fields(jm::Fields& f) { f.required("path", path).required("schematic", schematic); }
};

struct DocArgs {
    static constexpr std::string_view name = "struct DocArgs";
    static constexpr bool with_lib = false;
    ostrel_schematic::Schematic schematic;
    void fields(jm::Fields& f) { f.required("schematic", schematic); }
};

struct PltSaveArgs {
    static constexpr std::string_view name = "struct PltSaveArgs";
    static constexpr bool with_lib = false;
    std::string path;
    ostrel_schematic::PlotSettings plt;
    void fields(jm::Fields& f) { f.required("path", path).required("plt", plt); }
};

struct PltArgs {
    static constexpr std::string_view name = "struct PltArgs";
    static constexpr bool with_lib = false;
    ostrel_schematic::PlotSettings plt;
    void fields(jm::Fields& f) { f.required("plt", plt); }
};

struct SymbolSaveArgs {
    static constexpr std::string_view name = "struct SymbolSaveArgs";
    static constexpr bool with_lib = false;
    std::string path;
    ostrel_schematic::Symbol symbol;
    void fields(jm::Fields& f) { f.required("path", path).required("symbol", symbol); }
};

struct SymbolArgs {
    static constexpr std::string_view name = "struct SymbolArgs";
    static constexpr bool with_lib = false;
    ostrel_schematic::Symbol symbol;
    void fields(jm::Fields& f) { f.required("symbol", symbol); }
};

struct SymbolsArgs {
    static constexpr std::string_view name = "struct SymbolsArgs";
    static constexpr bool with_lib = true;
    std::vector<std::string> names;
    std::optional<std::string> schematicDir;
    LibArgs lib;
    void fields(jm::Fields& f) {
        f.required("names", names).optional("schematicDir", schematicDir);
        lib.fields(f);
    }
};

struct NetlistArgs {
    static constexpr std::string_view name = "struct NetlistArgs";
    static constexpr bool with_lib = true;
    std::optional<std::string> path;
    ostrel_schematic::Schematic schematic;
    LibArgs lib;
    void fields(jm::Fields& f) {
        f.optional("path", path).required("schematic", schematic);
        lib.fields(f);
    }
};

struct NetsArgs {
    static constexpr std::string_view name = "struct NetsArgs";
    static constexpr bool with_lib = true;
    ostrel_schematic::Schematic schematic;
    std::optional<std::string> schematicDir;
    LibArgs lib;
    void fields(jm::Fields& f) {
        f.required("schematic", schematic).optional("schematicDir", schematicDir);
        lib.fields(f);
    }
};

// ---- netlist tools -------------------------------------------------------------

struct CheckArgs {
    static constexpr std::string_view name = "struct CheckArgs";
    static constexpr bool with_lib = true;
    std::optional<std::string> path;
    std::string text;
    // A key of its own, "library", unrelated to the lib member below, whose keys are searchPaths
    // and libRoot.
    bool library = false;
    LibArgs lib;
    void fields(jm::Fields& f) {
        f.optional("path", path).required("text", text).optional("library", library);
        lib.fields(f);
    }
};

struct SubcktsArgs {
    static constexpr std::string_view name = "struct SubcktsArgs";
    static constexpr bool with_lib = false;
    std::optional<std::string> path;
    std::optional<std::string> text;
    // Both keys are optional, so reading succeeds with neither given. The operation has to deal
    // with path and text both being empty.
    void fields(jm::Fields& f) { f.optional("path", path).optional("text", text); }
};

struct ResolveArgs {
    static constexpr std::string_view name = "struct ResolveArgs";
    static constexpr bool with_lib = true;
    std::optional<std::string> path;
    std::string file;
    // Read from the key "lib". The member has another name because lib already holds the embedded
    // library fields, which appear in the JSON only under their own keys.
    bool lib_line = false;
    LibArgs lib;
    void fields(jm::Fields& f) {
        f.optional("path", path).required("file", file).optional("lib", lib_line);
        lib.fields(f);
    }
};

struct SchematicSubcktArgs {
    static constexpr std::string_view name = "struct SchematicSubcktArgs";
    static constexpr bool with_lib = true;
    std::optional<std::string> path;
    ostrel_schematic::Schematic schematic;
    // Read from the key "name". The member cannot be called name, since the static record name
    // above already uses it.
    std::optional<std::string> subckt_name;
    LibArgs lib;
    void fields(jm::Fields& f) {
        f.optional("path", path).required("schematic", schematic).optional("name", subckt_name);
        lib.fields(f);
    }
};

// ---- symbol index --------------------------------------------------------------

struct IndexArgs {
    static constexpr std::string_view name = "struct IndexArgs";
    static constexpr bool with_lib = true;
    std::optional<std::string> schematicDir;
    LibArgs lib;
    void fields(jm::Fields& f) {
        // No key is required here, so {} reads as a record with every field absent. Null is still
        // refused by parse, because with_lib demands an object.
        f.optional("schematicDir", schematicDir);
        lib.fields(f);
    }
};

struct ExamplesArgs {
    static constexpr std::string_view name = "struct ExamplesArgs";
    static constexpr bool with_lib = false;
    std::vector<std::string> roots;
    std::string symbol;
    std::optional<std::string> value;
    // Optional so that an absent limit stays distinct from a limit of 0; the operation decides
    // what absence means.
    std::optional<std::uint64_t> limit;
    void fields(jm::Fields& f) {
        f.required("roots", roots).required("symbol", symbol).optional("value", value).optional("limit", limit);
    }
};

// ---- component database ----------------------------------------------------------

struct CmpArgs {
    static constexpr std::string_view name = "struct CmpArgs";
    static constexpr bool with_lib = false;
    // Required here but optional in PartsArgs, in step with cmpdb::load, which takes a definite
    // folder, and cmpdb::parts, which can go on without one.
    std::string libRoot;
    std::string kind;
    void fields(jm::Fields& f) { f.required("libRoot", libRoot).required("kind", kind); }
};

struct PartsArgs {
    static constexpr std::string_view name = "struct PartsArgs";
    static constexpr bool with_lib = false;
    std::optional<std::string> libRoot;
    std::string kind;
    void fields(jm::Fields& f) { f.optional("libRoot", libRoot).required("kind", kind); }
};

struct ScanArgs {
    static constexpr std::string_view name = "struct ScanArgs";
    static constexpr bool with_lib = true;
    std::vector<std::string> files;
    std::optional<std::string> schematicDir;
    bool bundled = false;
    LibArgs lib;
    void fields(jm::Fields& f) {
        f.required("files", files).optional("schematicDir", schematicDir).optional("bundled", bundled);
        lib.fields(f);
    }
};

// Reads a record; any failure is "bad arguments: " and the reader's text.
// Records with library fields take only the object form.
template <class R>
Result<R> parse(const Json& v) {
    // Value-initialised, so optional keys missing from the input leave the member defaults in
    // place.
    R r{};
    jm::Fields f(R::name);
    // Must come before the read: it tells f which keys exist and which members of r receive them.
    r.fields(f);
    jm::Status s;
    if constexpr (R::with_lib) {
        // An array is turned away here before any field is read. SearchArgs given ["opamp"] fails
        // as an invalid type, while PathArgs, without library fields, may take ["/a.asc"] through
        // f.read below. The error is built by hand so that it still names the record.
        if (v.is_object())
            s = f.read_object(v);
        else
            s = ostrel::unexpected(jm::invalid_type(v, R::name));
    } else {
        s = f.read(v);
    }
    // A failed read may have filled some members already; r is dropped with them, so a caller gets
    // a whole record or an error.
    if (!s) return fail("bad arguments: " + s.error().message());
    return r;
}

// As parse, with null read as the record with every field absent.
template <class R>
Result<R> parse_or_default(const Json& v) {
    // Skips the reader altogether, so required fields are not checked either: PauseArgs read from
    // null would give paused = false without an error. It suits records whose keys are all
    // optional, such as JobArgs.
    if (v.is_null()) return R{};
    return parse<R>(v);
}

// Reads the record, then runs the operation.
template <class R, class F>
Result<Json> with(const Json& args, F&& op) {
    auto r = parse<R>(args);
    // The error goes on unchanged, since parse has already put "bad arguments: " in front of it.
    if (!r) return ostrel::unexpected(r.error());
    // The record lives in this frame, so op must not keep references into it after returning.
    return op(*r);
}

// The fields a record reads, as the command list gives them:
// {"record": "struct PathArgs", "fields": [{"key": "path", "required": true}]}.
inline Json fields_schema(Json record, const std::vector<std::pair<std::string_view, bool>>& keys) {
    // Starts as an explicit array so that a command without keys prints "fields": []; a default
    // Json would print null.
    Json fields = Json::array();
    // Json is the ordered kind, so "key" stays ahead of "required" in the output.
    for (const auto& [key, required] : keys) fields.push_back(Json{{"key", key}, {"required", required}});
    return Json{{"record", std::move(record)}, {"fields", std::move(fields)}};
}

// Gets the keys by running the record's own fields() on a throwaway instance, with no value read.
// A key added there shows up in the schema by itself. For SearchArgs the list holds query as
// required, then limit, searchPaths and libRoot as optional.
template <class R>
Json record_schema() {
    R r{};
    jm::Fields f(R::name);
    r.fields(f);
    return fields_schema(R::name, f.keys());
}

// One engine command: its name, what its arguments may hold, and how it
// runs. The command table is the one list of both, so the schema printed
// for other programs' checks is the one the commands read.
struct Command {
    // A view that owns nothing: the text must outlive the command, as a string literal does.
    std::string_view name;
    // Null where the library that answers the command names its keys itself.
    Json (*schema)();
    // A std::function where schema is a plain pointer, because it carries the captured operation.
    std::function<Result<Json>(const Json&)> run;
};

// A command whose arguments are record R.
template <class R, class F>
Command command(std::string_view name, F op) {
    // Only the address of record_schema is stored, so the schema is built when asked for. The
    // operation is copied into the closure and called as const, so it must be copyable and
    // callable without changing its own state.
    return {name, &record_schema<R>, [op](const Json& args) { return with<R>(args, op); }};
}

// As command, with null arguments read as the record with every field absent.
template <class R, class F>
Command command_or_default(std::string_view name, F op) {
    // Does the work of with() by hand, because with() reads through parse, which refuses null for
    // these records. The return type is spelled out since the two returns have different types.
    // With JobArgs, null reaches the operation as a record with an empty path.
    return {name, &record_schema<R>, [op](const Json& args) -> Result<Json> {
                auto r = parse_or_default<R>(args);
                if (!r) return ostrel::unexpected(r.error());
                return op(*r);
            }};
}

// A command that reads no arguments.
template <class F>
Command command_without_args(std::string_view name, F op) {
    // The schema has a null record and an empty field list. The lambda captures nothing, which
    // lets it convert to the plain function pointer. Whatever arguments arrive are ignored, so
    // malformed ones cause no error here.
    return {name, [] { return fields_schema(nullptr, {}); },
            [op](const Json&) -> Result<Json> { return op(); }};
}

// Every engine command with its argument schema, by name.
Json command_schemas();

}  // namespace ostrel_app_engine
