/*
 * Answers the editors' netlist commands, each a free function that takes parsed arguments and
 * returns JSON, bound to its command name in the table at the end. The library check and the
 * subcircuit list both parse through parse_untitled, and names and defaults are then cut from the
 * source text again by span, so the source map has to live as long as the parse result is read.
 * Finding a file builds an ordered list of candidate paths and takes the first that exists. Apart
 * from the static command table, no state is kept here between calls.
 */
#include "netlist_tools.hpp"

#include <filesystem>

#include "ostrel_app_engine/args.hpp"
#include "ostrel_app_engine/library.hpp"
#include "ostrel_app_engine/sim.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_netlist/source.hpp"
#include "ostrel_schematic/io.hpp"
#include "ostrel_schematic/netlist/netlist.hpp"
#include "ostrel_session/design.hpp"
#include "ostrel_session/diag.hpp"
#include "ostrel_support/encoding.hpp"
#include "util.hpp"

namespace ostrel_app_engine::netlist_tools {

namespace fs = std::filesystem;
namespace ast = ostrel_netlist::ast;
namespace src = ostrel_netlist::source;
namespace ss = ostrel_session;

namespace {

// Spans in the statements and diagnostics only mean something together with the map that holds
// their text, so the two are returned as one value.
struct Parsed {
    src::SourceMap map;
    ostrel_netlist::parser::ParsedSource parsed;
};

// A text parsed as one file whose first line is a statement like any other
// (library files have no title line).
Parsed parse_untitled(std::string text, std::string name) {
    Parsed p;
    src::FileId id = p.map.add(src::SourceFile(std::move(name), std::move(text), src::Encoding::Utf8));
    p.parsed = ostrel_netlist::parser::parse_source(p.map, id, false);
    return p;
}

// The name as the user spelled it, when the source still shows it.
std::string as_written(const src::SourceMap& map, src::Span span, const std::string& name) {
    // The source text is used only if it equals the parsed name apart from ASCII case: "OpAmp" is
    // kept for a name held as "opamp". A span that covers anything else falls back to the parsed
    // name.
    std::string text = util::trim(map.snippet(span));
    return ostrel_schematic::library::ascii_lower(text) == ostrel_schematic::library::ascii_lower(name) ? text : name;
}

// Completes a relative path from the working directory without following links. An empty path, or
// one that cannot be completed, comes back as given.
fs::path absolute_lexical(const std::string& p) {
    if (p.empty()) return fs::path(p);
    std::error_code ec;
    fs::path a = fs::absolute(fs::path(p), ec);
    return ec ? fs::path(p) : a;
}

// Both sides are made absolute first, so that "a.cir" can match "/work/a.cir" when the working
// directory is "/work".
bool same_file(const std::string& a, const std::string& b) { return same_path(absolute_lexical(a), absolute_lexical(b)); }

// A library text is only parsed; a netlist goes through the session's check, which is also given
// the configuration and the symbol library.
Json check(const CheckArgs& a) {
    std::string file = a.path.value_or("untitled.cir");
    Json out = Json::array();
    if (a.library) {
        Parsed p = parse_untitled(a.text, file);
        for (const auto& d : ss::diag::from_netlist_all(p.parsed.diagnostics, p.map)) out.push_back(ss::diag::to_json(d));
        return out;
    }
    auto cfg = sim::session_config(a.lib);
    auto lib = cfg.symbol_library();
    auto r = ss::pipeline::check(fs::path(file), a.text, cfg, lib);
    // A check that could not be carried out still answers with a list: its error becomes a single
    // "io" diagnostic, read by the caller like any finding.
    if (!r) {
        out.push_back(ss::diag::to_json(ss::diag::Diagnostic::error("io", r.error().message())));
        return out;
    }
    // Findings placed in another file are left out, since their positions do not refer to the text
    // being checked. Those that name no file are kept.
    for (const auto& d : *r)
        if (!d.file || same_file(*d.file, file)) out.push_back(ss::diag::to_json(d));
    return out;
}

// The comment lines just above a definition, nearest six, top first.
std::string description(const std::vector<std::string_view>& lines, std::size_t line) {
    std::vector<std::string> found;
    for (std::size_t i = line - 1; i >= 1 && found.size() < 6; --i) {
        std::string t = util::trim(lines[i - 1]);
        if (t.empty() || t[0] != '*') break;
        // Cuts asterisks and blanks from both ends: "* Dual op amp **" gives "Dual op amp". A line
        // of asterisks alone adds nothing, but it neither ends the walk nor counts towards the
        // six.
        std::size_t b = 0, e = t.size();
        auto strip = [](char c) { return c == '*' || c == ' ' || c == '\t'; };
        while (b < e && strip(t[b])) ++b;
        while (e > b && strip(t[e - 1])) --e;
        if (e > b) found.push_back(t.substr(b, e - b));
    }
    std::string out;
    // The lines were gathered from the bottom up, so going through them backwards restores reading
    // order.
    for (auto it = found.rbegin(); it != found.rend(); ++it) out += (out.empty() ? "" : " ") + *it;
    return out;
}

// Adds one object for each subcircuit, in source order. A library section is entered by recursion
// with its own name, so a definition carries the name of the innermost section around it. Bodies
// of subcircuits are not searched for further definitions.
void collect(const std::vector<ast::Stmt>& stmts, const std::optional<std::string>& section, const src::SourceMap& map,
             const std::vector<std::string_view>& lines, Json& out) {
    for (const ast::Stmt& st : stmts) {
        if (const auto* def = st.kind.as<ast::StmtKind::Subckt>()) {
            const src::SourceFile& f = map.file(st.span.file);
            std::size_t line = f.line_col(st.span.start).first;
            Json ports = Json::array();
            for (const auto& [pin, span] : def->pins) ports.push_back(as_written(map, span, pin));
            Json params = Json::array();
            for (const ast::ParamDef& pd : def->params) {
                std::string_view whole = map.snippet(pd.span);
                // "Gain = 10" gives "Gain". Without an equals sign find returns npos and the whole
                // snippet is the name; an empty snippet falls back to the parsed name.
                std::string name = whole.empty() ? pd.name : util::trim(whole.substr(0, whole.find('=')));
                // The default is passed on as source text, so an expression is not evaluated.
                params.push_back(Json{{"name", name}, {"default", util::trim(map.snippet(pd.value.span))}});
            }
            Json info{{"name", as_written(map, def->span, def->name)}, {"ports", std::move(ports)},
                      {"params", std::move(params)}, {"line", line}};
            if (section) info["section"] = *section;
            // description indexes lines with this number, so the range is tested before the call.
            if (line <= lines.size())
                if (std::string d = description(lines, line); !d.empty()) info["description"] = d;
            out.push_back(std::move(info));
        } else if (const auto* sec = st.kind.as<ast::StmtKind::LibSection>()) {
            collect(sec->body, sec->name, map, lines, out);
        }
    }
}

// Given text wins over the path, which then only names the source and is not read.
Result<Json> subckts(const SubcktsArgs& a) {
    std::string text;
    if (a.text) {
        text = *a.text;
    } else if (a.path) {
        auto bytes = ostrel_schematic::read_file(*a.path);
        if (!bytes) return fail(*a.path + ": " + bytes.error().message());
        // The test works on the raw bytes and has to come before they are decoded to text.
        if (src::detect_protected(*bytes)) return fail(*a.path + " is a protected (encrypted or binary) model file");
        text = src::decode(*bytes).text;
    } else {
        return fail("netlist_subckts needs a path or text");
    }
    Parsed p = parse_untitled(text, a.path.value_or("untitled.lib"));
    // Splitting the map's own text keeps the line numbers in step with the spans. The lines are
    // views into it, so p must stay in place until collect is done.
    const std::string& held = p.map.file(0).text;
    std::vector<std::string_view> lines;
    // A final newline yields one more, empty line, so even an empty text has one line.
    for (std::size_t at = 0;;) {
        std::size_t nl = held.find('\n', at);
        lines.push_back(std::string_view(held).substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    Json out = Json::array();
    collect(p.parsed.stmts, std::nullopt, p.map, lines, out);
    return out;
}

// Tries the path exactly as given, then asks for the same file name in its parent folder with case
// ignored. A path without a parent or a file name, or with a name that is not valid UTF-8, gets no
// second try.
std::optional<fs::path> existing(const fs::path& p) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p;
    if (!p.has_parent_path() || !p.has_filename()) return std::nullopt;
    std::string name = p.filename().string();
    if (!ostrel::encoding::is_valid_utf8(name)) return std::nullopt;
    return ostrel_schematic::library::find_file_ci(p.parent_path(), name);
}

// The order in which candidates are added is the order of precedence: the netlist's own folder,
// the include folders, then the library folders. Null means that none of them exists.
Json resolve(const ResolveArgs& a) {
    auto cfg = sim::session_config(a.lib);
    std::optional<fs::path> base;
    if (a.path && fs::path(*a.path).has_parent_path()) base = fs::path(*a.path).parent_path();
    // The elaborator's folders, split as the editor looks: the include
    // folders first, then the library folders (the LTspice library's model
    // folders, then the program's own subcircuits).
    auto opts = cfg.elab_options(base);
    std::vector<fs::path> lib_dirs;
    if (cfg.ltspice_lib) lib_dirs = {*cfg.ltspice_lib / "cmp", *cfg.ltspice_lib / "sub"};
    std::vector<fs::path> include_dirs;
    // The search folders may also hold the library's cmp and sub folders. Those are taken out here
    // because they are tried later, under the rules for library folders.
    for (const fs::path& d : opts.search_dirs) {
        bool is_lib = false;
        for (const fs::path& l : lib_dirs) is_lib = is_lib || same_path(d, l);
        if (!is_lib) include_dirs.push_back(d);
    }
    for (const fs::path& d : opts.lib_dirs) lib_dirs.push_back(d);
    std::string name = util::trim(a.file);
    std::size_t b = 0, e = name.size();
    auto quote = [](char c) { return c == '"' || c == '\''; };
    while (b < e && quote(name[b])) ++b;
    while (e > b && quote(name[e - 1])) --e;
    name = name.substr(b, e - b);
    if (name.empty()) return nullptr;
    // Paths written on Windows are read without their drive: "C:\lib\amp.lib" becomes
    // "/lib/amp.lib". A drive with no slash after it, as in "C:amp.lib", is left alone.
    for (char& c : name)
        if (c == '\\') c = '/';
    if (name.size() > 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])) && name[2] == '/')
        name = name.substr(2);
    fs::path n(name);
    std::vector<fs::path> candidates;
    if (n.is_absolute())
        candidates.push_back(n);
    else if (base)
        candidates.push_back(*base / n);
    // Joining an absolute path to a folder gives the absolute path again, so for such a name it is
    // the bare file name that makes the folder count: "/lib/amp.lib" is also tried as "amp.lib" in
    // each one.
    for (const fs::path& d : include_dirs) {
        candidates.push_back(d / n);
        if (n.has_filename()) candidates.push_back(d / n.filename());
    }
    // The bare file name is tried here only with lib_line set. Otherwise "amps/x.lib" must exist
    // under the library folder with its "amps" part.
    for (const fs::path& d : lib_dirs) {
        candidates.push_back(d / n);
        if (a.lib_line && n.has_filename()) candidates.push_back(d / n.filename());
    }
    for (const fs::path& c : candidates)
        if (auto found = existing(c)) return path_text(*found);
    return nullptr;
}

// The subcircuit takes the given name unless that is blank, then the file's stem, then "sheet".
Json schematic_subckt(const SchematicSubcktArgs& a) {
    auto shared = library(a.lib);
    std::string name = "sheet";
    std::optional<fs::path> path;
    if (a.path) path = fs::path(*a.path);
    if (a.subckt_name && !util::trim(*a.subckt_name).empty())
        name = *a.subckt_name;
    else if (path && path->has_stem())
        name = path_text(path->stem());
    auto r = ostrel_schematic::netlist::netlist_subckt(a.schematic, path, *shared,
                                                      ostrel_schematic::netlist::NetlistOptions{}, name, std::nullopt);
    return Json{{"text", r.text}, {"diagnostics", r.diagnostics}};
}

}  // namespace

// The table is built on the first call and lives to the end of the program, so the reference may
// be kept. The lambdas wrap functions that return plain Json into ones that return a Result.
const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        command<CheckArgs>("netlist_check", [](const CheckArgs& a) -> Result<Json> { return check(a); }),
        command<SubcktsArgs>("netlist_subckts", subckts),
        command<ResolveArgs>("netlist_resolve", [](const ResolveArgs& a) -> Result<Json> { return resolve(a); }),
        command<SchematicSubcktArgs>("schematic_subckt",
                                     [](const SchematicSubcktArgs& a) -> Result<Json> { return schematic_subckt(a); }),
    };
    return table;
}

}  // namespace ostrel_app_engine::netlist_tools
