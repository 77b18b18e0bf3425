// Symbols, the KiCad import and the reference documents.
#include <string>

#include "ostrel_mcp/backend.hpp"
#include "ostrel_schematic/io.hpp"
#include "ostrel_session/kicad/import.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_mcp::backend {

namespace sess = ostrel_session;

// Each uri is the prefix joined to the document's name, and read_resource and get_reference_doc
// take the same prefix off again, so the three must change together.
std::vector<ResourceDef> SessionBackend::resources() const {
    std::vector<ResourceDef> out;
    for (const auto& d : reference_docs())
        out.push_back(ResourceDef{std::string(DOC_URI_PREFIX) + std::string(d.name), std::string(d.name),
                                  std::string(d.description), std::string("text/markdown")});
    return out;
}

// Finds a document by the exact name left after the prefix, case included. A uri without the
// prefix and a name no document has both give nullopt, which the message layer answers as a
// resource not found.
std::optional<std::pair<std::string, std::string>> SessionBackend::read_resource(std::string_view uri) const {
    if (!uri.starts_with(DOC_URI_PREFIX)) return std::nullopt;
    auto name = uri.substr(DOC_URI_PREFIX.size());
    for (const auto& d : reference_docs())
        if (d.name == name) return std::pair{std::string("text/markdown"), std::string(d.text)};
    return std::nullopt;
}

// Runs the library tool of the given name. The last block has no test of its own: a name that
// matches none of the branches is treated as get_reference_doc, so a new tool needs its branch
// above that block.
CallResult SessionBackend::library_tool(std::string_view name, const Json& args) {
    if (name == "search_symbols") {
        auto query = str_arg(args, "query");
        if (!query) return argument_fault("missing argument 'query'");
        std::size_t limit = 20;
        if (args.is_object())
            if (auto it = args.find("limit"); it != args.end()) {
                // A limit that is negative, fractional or no number leaves the default of 20,
                // while 0 is passed on as 0. The second test is for a non-negative number held as
                // a signed integer.
                if (it->is_number_unsigned()) limit = it->get<std::size_t>();
                else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) limit = it->get<std::size_t>();
            }
        Json list = Json::array();
        for (const auto& e : session_.search_symbols(*query, limit)) {
            auto j = ostrel_schematic::library::to_json(e);
            // An entry that cannot be turned into JSON becomes null, so the list keeps one element
            // for each match.
            list.push_back(j ? std::move(*j) : Json(nullptr));
        }
        return ToolResult::json(Json{{"symbols", std::move(list)}});
    }
    if (name == "get_symbol") {
        auto sym = str_arg(args, "name");
        if (!sym) return argument_fault("missing argument 'name'");
        auto info = session_.symbol_info(*sym);
        if (!info) return ostrel::unexpected(info.error().message());
        return ToolResult::json(sess::to_json(*info));
    }
    if (name == "import_kicad") return import_kicad(args);
    if (name == "list_reference_docs") {
        Json docs = Json::array();
        for (const auto& d : reference_docs()) {
            Json o = Json::object();
            o["docname"] = std::string(d.name);
            o["summary"] = std::string(d.description);
            o["uri"] = std::string(DOC_URI_PREFIX) + std::string(d.name);
            docs.push_back(std::move(o));
        }
        return ToolResult::json(Json{{"docs", std::move(docs)}});
    }
    // get_reference_doc
    auto wanted = str_arg(args, "name");
    if (!wanted) return argument_fault("missing argument 'name'");
    std::string_view rest = *wanted;
    // Takes both the bare name and the uri that list_reference_docs gives. substr cuts at the end
    // of a short name, so one shorter than the prefix just compares unequal. The match below
    // ignores ASCII case, unlike read_resource.
    if (rest.substr(0, DOC_URI_PREFIX.size()) == DOC_URI_PREFIX) rest.remove_prefix(DOC_URI_PREFIX.size());
    for (const auto& d : reference_docs())
        if (ostrel::ascii::ieq(d.name, rest)) {
            Json o = Json::object();
            o["docname"] = std::string(d.name);
            o["text"] = std::string(d.text);
            return ToolResult::json(std::move(o));
        }
    return ostrel::unexpected("no reference doc named " + std::string(rest) + "; see list_reference_docs");
}

// Imports the bundle, opens the resulting testbench, brings a copy that was already open up to
// date, makes it the active design and answers with the import's record and the design's id. A
// failure at one of these steps returns its error at once, and the steps before it are not undone.
CallResult SessionBackend::import_kicad(const Json& args) {
    auto bundle = str_arg(args, "bundle_path");
    if (!bundle) return argument_fault("missing argument 'bundle_path'");
    sess::kicad::ImportOptions options;
    if (auto out = str_arg(args, "out_dir")) {
        // An out_dir of nothing but white space counts as not given; another is passed on as it
        // came, outer spaces included.
        auto first = out->find_first_not_of(" \t\n\r\f\v");
        if (first != std::string::npos) options.out_dir = *out;
    }
    options.standins = bool_arg(args, "standins").value_or(true);
    options.refresh_testbench = bool_arg(args, "refresh_testbench").value_or(false);
    auto result = sess::kicad::import(*bundle, options, session_.config());
    if (!result) return ostrel::unexpected(result.error().message());
    auto opened = session_.open(result->testbench);
    if (!opened) return ostrel::unexpected(opened.error().message());
    auto [id, already_open] = *opened;
    // A design open before the import still holds its earlier text, which may differ from the
    // testbench just written. One with unsaved changes is left alone, so the user's edits are not
    // replaced by the file.
    if (already_open && result->testbench_written) {
        auto info = session_.info(id);
        if (!info) return ostrel::unexpected(info.error().message());
        if (!info->dirty) {
            // A testbench that cannot be read back is no error here: the import goes on with the
            // text the session holds.
            if (auto file = ostrel_schematic::read_file(result->testbench.string())) {
                auto current = session_.text(id);
                if (!current) return ostrel::unexpected(current.error().message());
                // Equal texts need neither an edit nor a save.
                if (*current != *file) {
                    if (auto set = session_.set_text(id, std::move(*file)); !set)
                        return ostrel::unexpected(set.error().message());
                    if (auto saved = session_.save(id, std::nullopt); !saved)
                        return ostrel::unexpected(saved.error().message());
                }
            }
        }
    }
    if (auto a = session_.set_active(id); !a) return ostrel::unexpected(a.error().message());
    auto j = sess::kicad::to_json(*result);
    // If the record cannot be converted, the reply starts from an empty object, so that design_id
    // can still be added below.
    Json o = j && j->is_object() ? std::move(*j) : Json::object();
    // The bundle and what the import wrote are the agent's; a netlist the
    // bundle names outside its own folder is not.
    std::vector<sess::fs::path> given{*bundle, result->dut, result->testbench, result->link};
    // Both sides are compared as normalised text, without asking the file system. For the bundle
    // "kit/a.zip" the folder is "kit": a diagnostic for "kit/x/../n.net" becomes "kit/n.net" and
    // is counted as given, one for "kit/sub/n.net" is not, as its parent is "kit/sub".
    const auto bundle_dir = sess::fs::path(*bundle).parent_path().lexically_normal();
    for (const auto& d : o.value("diagnostics", Json::array()))
        if (d.is_object() && d.contains("file") && d["file"].is_string()) {
            const auto f = sess::fs::path(d["file"].get<std::string>()).lexically_normal();
            if (f.parent_path() == bundle_dir) given.push_back(f);
        }
    // The import's messages about its export quote the export's lines
    // themselves: of one outside the bundle, only where and which code.
    if (o.contains("diagnostics")) hide_unseen_lines(o["diagnostics"], given, true);
    o["design_id"] = id;
    return ToolResult::json(std::move(o));
}

}  // namespace ostrel_mcp::backend
