// The command table and the library folders.
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <mutex>
#include <system_error>

#include "ostrel_app_engine/args.hpp"
#include "ostrel_support/ascii.hpp"
#include "ostrel_app_engine/cmpdb.hpp"
#include "ostrel_app_engine/engine.hpp"
#include "ostrel_app_engine/library.hpp"
#include "documents.hpp"
#include "dialect.hpp"
#include "netlist_tools.hpp"
#include "util.hpp"
#include "ostrel_app_engine/sim.hpp"
#include "ostrel_app_engine/symindex.hpp"
#include "ostrel_schematic/asc.hpp"
#include "ostrel_support/debug_quote.hpp"
#include "ostrel_wave/rpc.hpp"

namespace ostrel_app_engine {

namespace lib = ostrel_schematic::library;

// ---- library folders -------------------------------------------------------

namespace {

using util::is_dir;
using util::trim;

std::once_flag library_dir_once;
fs::path library_dir_value;  // written once, under library_dir_once
// Set after library_dir_value is complete; a reader that sees true with acquire also sees the
// whole path, without going through the once flag.
std::atomic<bool> library_dir_set{false};

// Holds one library, with the folder list it was built from. Callers get a shared pointer, so one
// still at work keeps its library when another list takes the place here.
struct LibCache {
    std::mutex mutex;
    std::optional<std::pair<std::vector<fs::path>, std::shared_ptr<lib::SymbolLibrary>>> held;
};

LibCache& lib_cache() {
    static LibCache c;
    return c;
}

// The components that make a path what it is: empty names (a trailing
// separator) and `.` after the first component do not count.
std::vector<fs::path> components(const fs::path& p) {
    // /a/b/ and /a/./b both come out as /, a, b, while ./a keeps its leading dot and differs from
    // a. A .. stays, since folding it could be wrong across a symbolic link.
    std::vector<fs::path> out;
    bool first = true;
    for (const fs::path& c : p) {
        const std::string& s = c.native();
        if (s.empty() || (s == "." && !first)) {
            first = false;
            continue;
        }
        out.push_back(c);
        first = false;
    }
    return out;
}

// The label of a search folder is its last component, such as parts for /data/parts/. A path that
// ends in .., in a lone dot or at the root has no name of its own, and the text as given is used.
std::string file_name_text(const fs::path& p, std::string_view whole) {
    auto comps = components(p);
    if (comps.empty()) return std::string(whole);
    const fs::path& last = comps.back();
    if (last == ".." || last == "." || last == p.root_directory() || last == p.root_name())
        return std::string(whole);
    return path_text(last);
}

bool is_sym_name(const fs::path& p) {
    auto name = components(p);
    if (name.empty()) return false;
    const std::string& s = name.back().native();
    return ostrel::ascii::ieq(s, "sym");
}

// The path made canonical as far as it exists, the rest appended as given;
// as text with forward slashes.
std::string path_key(const fs::path& path) {
    fs::path current = path;
    std::vector<fs::path> removed;
    fs::path result = path;
    // canonical fails on a path that does not exist, so names are taken off the end until the rest
    // resolves. With only /lib/sym present, /lib/sym/new/a.asy drops a.asy, then new, and gets
    // them back in reverse order behind the resolved folder. Links in the existing part are thus
    // resolved even for a file not yet written.
    for (;;) {
        std::error_code ec;
        fs::path c = fs::canonical(current, ec);
        if (!ec) {
            for (auto it = removed.rbegin(); it != removed.rend(); ++it) c /= *it;
            result = c;
            break;
        }
        fs::path name = current.filename();
        fs::path parent = current.parent_path();
        // Nothing more can be taken off at the root or at a single relative name; result is then
        // still the path as given.
        if (name.empty() || parent.empty() || parent == current) break;
        removed.push_back(name);
        current = parent;
    }
    std::string text = path_text(result);
    for (char& ch : text)
        if (ch == '\\') ch = '/';
    return text;
}

void add_root(std::vector<LibraryRoot>& roots, fs::path path, std::string label) {
    // The first entry for a folder wins with its label, so the order of the calls decides.
    for (const LibraryRoot& r : roots)
        if (same_path(r.path, path)) return;
    roots.push_back({std::move(path), std::move(label)});
}

}  // namespace

// Only the first call counts; later ones change nothing, which is what lets readers use the value
// without a lock.
void set_library_dir(const fs::path& dir) {
    std::call_once(library_dir_once, [&] {
        library_dir_value = dir;
        library_dir_set.store(true, std::memory_order_release);
    });
}

std::optional<fs::path> development_sym_dir() {
#ifdef OSTREL_APP_DEV_SYM_DIR
    fs::path joined = fs::path(OSTREL_APP_DEV_SYM_DIR);
    if (!is_dir(joined)) return std::nullopt;
    std::error_code ec;
    fs::path c = fs::canonical(joined, ec);
    return ec ? joined : c;
#else
    return std::nullopt;
#endif
}

std::optional<fs::path> bundled_sym_dir() {
    // The environment variable comes before the folder given to set_library_dir. When it is set
    // but has no sym folder, that other folder is not tried and the development folder is the next
    // choice.
    if (const char* env = std::getenv("OSTREL_LIBRARY_DIR")) {
        fs::path sym = fs::path(env) / "sym";
        if (is_dir(sym)) return sym;
    } else if (library_dir_set.load(std::memory_order_acquire)) {
        fs::path sym = library_dir_value / "sym";
        if (is_dir(sym)) return sym;
    }
    return development_sym_dir();
}

bool is_shipped_library_path(std::string_view path) {
    auto sym = bundled_sym_dir();
    if (!sym) return false;
    std::string p = path_key(fs::path(std::string(path)));
    // The sibling folder sym-iec counts as shipped too, though it is not one of the library roots
    // added by library_roots.
    for (const fs::path& root : {*sym, sym->parent_path() / "sym-iec"}) {
        std::string r = path_key(root);
        // The slash after the root keeps a neighbour out: for /lib/sym, the path /lib/sym2/a.asy
        // matches in the first 8 characters but has 2 where the slash must be. The folder itself
        // does not count as inside, and the length test makes sure that the index exists.
        if (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/') return true;
    }
    return false;
}

// Compares the text alone and does not look at the disk, so two links to one folder count as
// different.
bool same_path(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

std::vector<LibraryRoot> library_roots(const LibArgs& args) {
    std::vector<LibraryRoot> roots;
    // Search folders come first, then the bundled one, then libRoot; a later repeat is dropped,
    // and library() takes another order as another library. Search folders are not tested for
    // existence here.
    for (const std::string& s : args.searchPaths) {
        fs::path p(s);
        add_root(roots, p, file_name_text(p, s));
    }
    if (auto sym = bundled_sym_dir()) add_root(roots, *sym, "velmora");
    if (args.libRoot) {
        fs::path root(trim(*args.libRoot));
        // libRoot may be the folder above sym or the sym folder itself; one that is neither adds
        // nothing.
        if (is_dir(root / "sym"))
            add_root(roots, root / "sym", "LTspice");
        else if (is_dir(root) && is_sym_name(root))
            add_root(roots, root, "LTspice");
    }
    return roots;
}

std::vector<BrowseRoot> browse_roots(const LibArgs& args, const std::optional<std::string>& folder) {
    std::vector<BrowseRoot> out;
    // The given folder goes first, with its last field false. A library root that is the same
    // folder is then left out, so the folder keeps this label and flag.
    if (folder && !folder->empty()) out.push_back({fs::path(*folder), "This folder", false});
    for (LibraryRoot& r : library_roots(args)) {
        bool seen = false;
        for (const BrowseRoot& b : out) seen = seen || same_path(b.path, r.path);
        if (!seen) out.push_back({std::move(r.path), std::move(r.label), true});
    }
    return out;
}

std::shared_ptr<lib::SymbolLibrary> library(const LibArgs& args) {
    std::vector<fs::path> dirs;
    for (LibraryRoot& r : library_roots(args)) dirs.push_back(std::move(r.path));
    LibCache& cache = lib_cache();
    // Held through comparing and building, so two callers with the same folders don't build two
    // libraries.
    std::lock_guard lock(cache.mutex);
    if (cache.held && cache.held->first.size() == dirs.size()) {
        bool same = true;
        for (std::size_t i = 0; same && i < dirs.size(); ++i) same = same_path(cache.held->first[i], dirs[i]);
        if (same) return cache.held->second;
    }
    lib::LibraryConfig cfg;
    cfg.dirs = dirs;
    cfg.local_subdirs = true;
    auto built = std::make_shared<lib::SymbolLibrary>(std::move(cfg));
    cache.held.emplace(std::move(dirs), built);
    return built;
}

// Drops the held library, so the next library() call builds a new one; callers that still hold the
// old one keep it. library_reread instead refreshes the held one in place, which they see as well.
void library_refresh() {
    LibCache& cache = lib_cache();
    std::lock_guard lock(cache.mutex);
    cache.held.reset();
}

void library_reread() {
    LibCache& cache = lib_cache();
    std::lock_guard lock(cache.mutex);
    if (cache.held) cache.held->second->refresh();
}

// ---- the command table -----------------------------------------------------

namespace {

template <class T>
Result<Json> json_of(const ostrel::Expected<Json, T>& j) {
    if (!j) return fail(j.error().message());
    return *j;
}

Result<Json> library_info(const LibArgs& args) {
    Json roots = Json::array();
    for (const LibraryRoot& r : library_roots(args))
        roots.push_back(Json{{"label", r.label}, {"path", path_text(r.path)}});
    Json out;
    out["roots"] = std::move(roots);
    auto sym = bundled_sym_dir();
    out["bundled"] = sym ? Json(path_text(*sym)) : Json(nullptr);
    return out;
}

Result<Json> symbol_search(const SearchArgs& a) {
    auto shared = library(a.lib);
    Json out = Json::array();
    // A missing limit becomes 200. One entry that cannot be written as JSON fails the whole
    // search.
    for (const lib::SymbolEntry& e : shared->search(a.query, a.limit.value_or(200))) {
        auto j = lib::to_json(e);
        if (!j) return fail(j.error().message());
        out.push_back(std::move(*j));
    }
    return out;
}

// The waveform viewer's computations answer through their own library,
// which reads its arguments itself and names the keys it reads.
Command wave_command(std::string_view name) {
    // The schema stays null, which command_schemas takes as the sign to ask the waveform library
    // for the keys. The lambda captures a view, so the text of name must outlive the command: the
    // literals in own_commands do, and dispatch runs its command at once.
    return {name,
            nullptr,
            [name](const Json& args) -> Result<Json> {
                auto r = ostrel_wave::rpc::call(name, args);
                if (!r) return fail(r.error().message());
                return std::move(*r);
            }};
}

std::vector<Command> own_commands() {
    return {
        command<RunArgs>("sim_run", [](const RunArgs& a) { return sim::run(a); }),
        command_or_default<JobArgs>("sim_progress",
                                    [](const JobArgs& a) -> Result<Json> { return sim::to_json(sim::progress(a.path)); }),
        command_or_default<JobArgs>("sim_stop", [](const JobArgs& a) -> Result<Json> { return Json(sim::stop(a.path)); }),
        command<PauseArgs>("sim_pause", [](const PauseArgs& a) -> Result<Json> { return Json(sim::pause(a.path, a.paused)); }),
        command_without_args("sim_jobs",
                             []() -> Result<Json> {
                                 Json out = Json::array();
                                 for (const sim::ProgressInfo& p : sim::jobs()) out.push_back(sim::to_json(p));
                                 return out;
                             }),
        command<LiveArgs>("sim_live", [](const LiveArgs& a) { return sim::live(a); }),
        command<ListingArgs>("sim_listing", [](const ListingArgs& a) { return sim::expanded_listing(a); }),
        command<MeasArgs>("meas_run", [](const MeasArgs& a) { return sim::meas_run(a); }),
        command<PathArgs>("results_state", [](const PathArgs& a) -> Result<Json> { return sim::results_state(a.path); }),
        command_without_args("dialect", []() -> Result<Json> { return dialect::to_json(); }),
        command<SearchArgs>("symbol_search", symbol_search),
        command<LibArgs>("library_info", library_info),
        command_without_args("library_refresh",
                             []() -> Result<Json> {
                                 // The index is built from the library, so it is dropped along
                                 // with it; otherwise symbol_index could go on answering from the
                                 // old scan.
                                 library_refresh();
                                 symindex::invalidate();
                                 return Json(nullptr);
                             }),
        command<PathArgs>("library_is_shipped",
                          [](const PathArgs& a) -> Result<Json> { return Json(is_shipped_library_path(a.path)); }),
        command<IndexArgs>("symbol_index",
                           [](const IndexArgs& a) -> Result<Json> {
                               auto shared = library(a.lib);
                               return symindex::to_json(*symindex::index(*shared, browse_roots(a.lib, a.schematicDir)));
                           }),
        command<ExamplesArgs>("examples_using",
                              [](const ExamplesArgs& a) -> Result<Json> {
                                  return Json(symindex::examples_using({a.roots, a.symbol, a.value, a.limit}));
                              }),
        command<CmpArgs>("component_db",
                         [](const CmpArgs& a) -> Result<Json> {
                             auto l = cmpdb::load(fs::path(a.libRoot), a.kind);
                             if (!l) return ostrel::unexpected(l.error());
                             return cmpdb::to_json(*l);
                         }),
        command<PartsArgs>("component_parts", [](const PartsArgs& a) { return cmpdb::parts(a.libRoot, a.kind); }),
        command<ScanArgs>("library_scan", [](const ScanArgs& a) -> Result<Json> { return cmpdb::scan(a); }),
        wave_command("wave_windows"),
        wave_command("wave_window"),
        wave_command("wave_fft"),
        wave_command("wave_digital"),
    };
}

// Every command by name; built once, read by any thread.
const std::map<std::string_view, Command>& command_table() {
    static const std::map<std::string_view, Command> table = [] {
        // emplace keeps the first entry of a name, so a document or netlist command wins over one
        // from own_commands. The keys are views, so the text of the names must last as long as the
        // table.
        std::map<std::string_view, Command> t;
        for (const auto* part : {&documents::commands(), &netlist_tools::commands()})
            for (const Command& c : *part) t.emplace(c.name, c);
        for (Command& c : own_commands()) t.emplace(c.name, std::move(c));
        return t;
    }();
    return table;
}

// Names in the table run from there, the four listed wave_ ones included. Another name with that
// prefix still reaches the waveform library, and the rest get an error with the name quoted.
Result<Json> dispatch(std::string_view cmd, const Json& args) {
    const auto& table = command_table();
    if (auto it = table.find(cmd); it != table.end()) return it->second.run(args);
    // The waveform library names its own unknown calls.
    if (cmd.substr(0, 5) == "wave_") return wave_command(cmd).run(args);
    return fail("unknown engine command " + ostrel::debug_quote(cmd));
}

}  // namespace

Json command_schemas() {
    Json out = Json::object();
    for (const auto& [name, c] : command_table()) {
        // A null schema means that the waveform library knows the keys, so the description is
        // built from its list of them.
        out[std::string(name)] = c.schema ? c.schema() : fields_schema(nullptr, ostrel_wave::rpc::request_keys(name));
    }
    return out;
}

Result<Json> call(std::string_view cmd, Json args) {
    // A failure inside one command must not take the caller's thread down;
    // locks and job entries are released by their guards on the way out.
    try {
        return dispatch(cmd, args);
    } catch (const std::exception& e) {
        // The exception becomes an ordinary error, told from a command's own by its opening words.
        return fail(std::string("internal error: ") + e.what());
    }
}

}  // namespace ostrel_app_engine
