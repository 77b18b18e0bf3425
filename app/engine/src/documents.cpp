/*
 * Answers the document commands: a handler takes its arguments as a struct, works on a parsed
 * document or a file, and returns JSON or an error text. Document saves go through save_bytes,
 * which follows links and replaces the file in one step. Symbols come from the shared library, so
 * a symbol save rereads it and drops the symbol index, and a load that misses a name may rescan
 * the folders and try once more. File stamps travel as text through stamp_json and
 * stamp_from_json. commands() lists the handlers by name for the engine's table.
 */
#include "documents.hpp"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "ostrel_app_engine/args.hpp"
#include "ostrel_app_engine/library.hpp"
#include "ostrel_app_engine/symindex.hpp"
#include "ostrel_schematic/io.hpp"
#include "ostrel_schematic/netlist/connectivity.hpp"
#include "ostrel_schematic/netlist/netlist.hpp"
#include "ostrel_session/outputs.hpp"
#include "ostrel_support/file_stamp.hpp"
#include "ostrel_support/fs.hpp"

namespace ostrel_app_engine::documents {

namespace fs = std::filesystem;
namespace sch = ostrel_schematic;
namespace conn = ostrel_schematic::connectivity;

namespace {

std::string os_text(int code) { return ostrel::fs::os_error_text(code); }

ostrel::Unexpected<EngineError> fail_path(const std::string& path, int code) { return fail(path + ": " + os_text(code)); }

// Where the bytes of path really go: a chain of symbolic links is followed
// (bounded, as the system bounds it) so that saving replaces the target
// and leaves the link in place.
fs::path write_target(const fs::path& path) {
    fs::path target = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        // symlink_status looks at the link itself. A path that does not exist yet ends the walk
        // and is returned as it stands, so a new file can be saved.
        if (!fs::is_symlink(fs::symlink_status(target, ec)) || ec) break;
        fs::path link = fs::read_symlink(target, ec);
        if (ec) break;
        // A relative link counts from the folder of the link: /a/x.asc pointing to ../b/x.asc
        // becomes /a/../b/x.asc.
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    return target;
}

template <class Doc>
Result<Json> open_doc(const std::string& path, bool missing_is_null) {
    auto bytes = sch::read_file(path);
    if (!bytes) {
        // The file is looked up again to tell a missing one from one that cannot be read. Only
        // ENOENT may turn into null; a refused permission stays an error even when missing_is_null
        // is set.
        struct stat st {};
        if (missing_is_null && ::stat(path.c_str(), &st) != 0 && errno == ENOENT) return Json(nullptr);
        return fail(path + ": " + bytes.error().message());
    }
    return sch::to_json(Doc::parse(*bytes));
}

Result<Json> done(const Result<void>& r) {
    if (!r) return ostrel::unexpected(r.error());
    return Json(nullptr);
}

Result<Json> symbol_save(const SymbolSaveArgs& a) {
    // Tested before anything is created, so a refused save leaves no new folders behind.
    if (is_shipped_library_path(a.path))
        return fail(a.path +
                    ": Velmora's bundled library isn't changed in place; save a copy in a folder of your own");
    fs::path parent = fs::path(a.path).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return fail(path_text(parent) + ": " + os_text(ec.value()));
    }
    if (auto r = save_bytes(a.path, a.symbol.to_bytes()); !r) return ostrel::unexpected(r.error());
    // The shared library and the index may still hold the symbol as it was; without these two
    // calls later loads could answer with the old drawing.
    library_reread();
    symindex::invalidate();
    return Json(nullptr);
}

// The page holds what it read of a file with the file's stamp and asks for
// it again before trusting what it holds; "modified" (milliseconds) is for
// showing.
Json file_stat(const std::string& path) {
    auto stamp = ostrel::fs::file_stamp(path);
    if (!stamp) return Json{{"exists", false}, {"modified", nullptr}, {"stamp", nullptr}};
    Json out{{"exists", true}, {"modified", nullptr}};
    // Nanoseconds to milliseconds: 1500000000 becomes 1500. A negative time is taken as unknown,
    // and modified stays null.
    if (stamp->mtime_ns >= 0) out["modified"] = static_cast<double>(stamp->mtime_ns) / 1e6;
    out["stamp"] = stamp_json(*stamp);
    return out;
}

// The per-user folder that holds scratch folders: private to this user, so
// that nobody else can plant or read a design there.
Result<fs::path> private_scratch_root() {
    const char* tmp = std::getenv("TMPDIR");
    fs::path base = (tmp && *tmp) ? fs::path(tmp) : fs::path("/tmp");
    fs::path root = base / ("Velmora-" + std::to_string(::geteuid()));
    std::error_code ec;
    fs::create_directories(base, ec);
    // mkdir gives the folder its mode as it is made, so a new one is at no moment open to others.
    // One that exists is no error yet; the checks below decide whether it can be used.
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return fail_path(path_text(root), errno);
    struct stat st {};
    // lstat does not follow a link, so a link standing here in place of the folder is seen as one.
    if (::lstat(root.c_str(), &st) != 0) return fail_path(path_text(root), errno);
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
        return fail(path_text(root) + ": not a folder of its own (a link or a file); remove it and try again");
    if (st.st_uid != ::geteuid())
        return fail(path_text(root) + ": belongs to another user; remove it or set TMPDIR to a folder of your own");
    // Permission bits for group or others are taken away: 0755 & 077 is 055, not zero, so the mode
    // is set to 0700. By now the owner is known to be this user.
    if ((st.st_mode & 077) != 0 && ::chmod(root.c_str(), 0700) != 0) return fail_path(path_text(root), errno);
    return root;
}

// The key becomes part of a folder name, so only ASCII letters, digits, _ and - are kept: "Sheet
// 1/../x" becomes Sheet1x, with no separator left to lead elsewhere. Keys that differ only in
// dropped characters share a folder.
Result<Json> scratch_dir(const ScratchArgs& a) {
    std::string key;
    for (char c : a.key) {
        unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_' || c == '-')
            key += c;
    }
    if (key.empty()) return fail("bad scratch key");
    auto root = private_scratch_root();
    if (!root) return ostrel::unexpected(root.error());
    // The process id keeps two running engines apart, while the same key in one process gives the
    // same folder again.
    fs::path dir = *root / ("untitled-" + std::to_string(::getpid()) + "-" + key);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail_path(path_text(dir), errno);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail_path(path_text(dir), ENOTDIR);
    return Json(path_text(dir));
}

std::optional<fs::path> dir_of(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    return fs::path(*s);
}

// A rescan for names not found at most once in any three seconds.
bool rescan_allowed() {
    static std::mutex mutex;
    static std::optional<std::chrono::steady_clock::time_point> last;
    std::lock_guard lock(mutex);
    auto now = std::chrono::steady_clock::now();
    // The cast cuts to whole seconds: 2.9 s counts as 2 and is refused, 3.0 s is let through.
    if (last && std::chrono::duration_cast<std::chrono::seconds>(now - *last).count() <= 2) return false;
    last = now;
    return true;
}

Result<Json> symbols_load(const SymbolsArgs& a) {
    auto shared = library(a.lib);
    auto dir = dir_of(a.schematicDir);
    // Runs once or twice. The answer has one entry for each asked name, in the same order, with
    // null where nothing was found; a single miss turns all to false.
    auto load_all = [&](bool& all) {
        Json out = Json::array();
        all = true;
        for (const std::string& name : a.names) {
            auto rs = shared->resolve(name, dir);
            if (!rs || !rs->symbol) {
                all = false;
                out.push_back(nullptr);
                continue;
            }
            // The window treats as blocks what the netlister runs as blocks.
            const auto rule = sch::netlist::block_rule(rs->symbol->attr("Prefix").value_or(""), *rs->symbol, name,
                                                       rs->path, dir);
            out.push_back(Json{{"name", name},
                               {"path", path_text(rs->path)},
                               {"symbol", sch::to_json(*rs->symbol)},
                               {"block", rule.block},
                               {"sheet", rule.sheet ? Json(path_text(*rule.sheet)) : Json(nullptr)}});
        }
        return out;
    };
    bool all = true;
    Json first = load_all(all);
    // With a name still missing, the folders are scanned again and the whole list is rebuilt. A
    // name that exists nowhere would otherwise cost a scan on each call; the time limit lets the
    // first answer stand instead.
    if (all || !rescan_allowed()) return first;
    shared->refresh();
    symindex::invalidate();
    return load_all(all);
}

// A .asc holding a netlist's or a symbol's text is refused in the words the
// command line and the agent use: opened as a sheet it would show empty, and
// a save would write sheet records into the other program's text.
Result<Json> schematic_open(const PathArgs& a) {
    auto bytes = sch::read_file(a.path);
    if (!bytes) return fail(a.path + ": " + bytes.error().message());
    // Parsing reports no failure here, so the refusal test is what turns away a file of the wrong
    // content.
    auto sheet = sch::Schematic::parse(*bytes);
    if (auto refusal = ostrel_session::schematic_file_refusal(fs::path(a.path), sheet)) return fail(*refusal);
    Json out;
    out["schematic"] = sch::to_json(sheet);
    return out;
}

Result<Json> schematic_nets(const NetsArgs& a) {
    auto shared = library(a.lib);
    auto dir = dir_of(a.schematicDir);
    const sch::Schematic& s = a.schematic;
    // Keyed by the item's index in the sheet, with unresolved symbols left out. The shared
    // pointers keep the symbols alive while lookup hands out raw pointers to them.
    std::map<std::size_t, std::shared_ptr<const sch::Symbol>> found;
    for (std::size_t i = 0; i < s.items.size(); ++i) {
        const auto* inst = std::get_if<sch::SymbolInstance>(&s.items[i]);
        if (!inst) continue;
        auto rs = shared->resolve(inst->name, dir);
        if (rs && rs->symbol) found.emplace(i, rs->symbol);
    }
    auto inst_at = [&](std::size_t i) -> const sch::SymbolInstance& { return std::get<sch::SymbolInstance>(s.items[i]); };
    auto lookup = [&](std::size_t i, const sch::SymbolInstance&) -> const sch::Symbol* {
        auto it = found.find(i);
        return it == found.end() ? nullptr : it->second.get();
    };
    auto is_short = [&](std::size_t i) {
        auto it = found.find(i);
        // The found test has to come first: inst_at throws for an item that is not a symbol
        // instance, and found holds only indices of instances.
        return it != found.end() && sch::netlist::is_short_element(inst_at(i), *it->second);
    };
    auto c = conn::Connectivity::build_with_shorts(s, lookup, is_short);
    Json nets = Json::array();
    for (const conn::Net& n : c.nets) {
        Json pins = Json::array();
        for (const conn::PinRef& p : n.pins) pins.push_back(Json::array({p.item, p.pin}));
        nets.push_back(Json{{"name", n.name},
                            {"kind", std::string(conn::to_string(n.kind))},
                            {"wires", n.wires},
                            {"flags", n.flags},
                            {"pins", std::move(pins)}});
    }
    Json elements = Json::array(), pin_names = Json::array();
    // The map is ordered by index, so both lists follow the sheet. An element without a name is
    // missing from elements but still has its entry in pin_names, so the two are matched by index
    // and not by position.
    for (const auto& [i, sym] : found) {
        if (auto name = sch::netlist::element_name(inst_at(i), *sym)) elements.push_back(Json::array({i, *name}));
        Json names = Json::array();
        for (const sch::Pin* p : sym->pins()) names.push_back(std::string(p->name()));
        pin_names.push_back(Json::array({i, std::move(names)}));
    }
    Json out;
    out["nets"] = std::move(nets);
    out["elements"] = std::move(elements);
    out["pin_names"] = std::move(pin_names);
    return out;
}

Result<Json> schematic_netlist(const NetlistArgs& a) {
    auto shared = library(a.lib);
    std::optional<fs::path> path;
    if (a.path) path = fs::path(*a.path);
    // Problems found while netlisting come back as diagnostics beside the text, not as a failed
    // command.
    auto r = sch::netlist::netlist(a.schematic, path, *shared, sch::netlist::NetlistOptions{});
    return Json{{"text", r.text}, {"diagnostics", r.diagnostics}};
}

}  // namespace

}  // namespace ostrel_app_engine::documents

namespace ostrel_app_engine {

// Decimal text keeps every digit. A page that reads JSON numbers as doubles has exact integers
// only up to 2^53, and a present-day time in nanoseconds is beyond that.
Json stamp_json(const ostrel::fs::FileStamp& s) {
    return Json{{"dev", std::to_string(s.dev)},
                {"ino", std::to_string(s.ino)},
                {"size", std::to_string(s.size)},
                {"mtime_ns", std::to_string(s.mtime_ns)}};
}

// Reverses stamp_json; one bad or missing field rejects the whole stamp, so a half-read one is not
// returned.
std::optional<ostrel::fs::FileStamp> stamp_from_json(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    // Reads one field into a number of out's own type. The whole text must be the number: an empty
    // text, 12x or a value too large for the type fails, and so does a JSON number.
    auto field = [&](const char* key, auto& out) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return false;
        const std::string& t = it->template get_ref<const std::string&>();
        using T = std::remove_reference_t<decltype(out)>;
        T v{};
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (ec != std::errc{} || end != t.data() + t.size() || t.empty()) return false;
        out = v;
        return true;
    };
    ostrel::fs::FileStamp s;
    if (!field("dev", s.dev) || !field("ino", s.ino) || !field("size", s.size) || !field("mtime_ns", s.mtime_ns))
        return std::nullopt;
    return s;
}

}  // namespace ostrel_app_engine

namespace ostrel_app_engine::documents {

Result<void> save_bytes(const std::string& path, std::string_view bytes) {
    // The link is resolved for writing only; the error below still names the path that was asked
    // for.
    auto r = ostrel::fs::write_file_atomic(write_target(fs::path(path)).string(), bytes);
    if (!r) return fail_path(path, r.error().code());
    return {};
}

const std::vector<Command>& commands() {
    // Built at the first call and kept, so the returned reference stays valid. Of the readers
    // here, plt_open alone takes a missing file as null.
    static const std::vector<Command> table = {
        command<PathArgs>("schematic_open", schematic_open),
        command<TextArgs>("schematic_parse",
                          [](const TextArgs& a) -> Result<Json> { return sch::to_json(sch::Schematic::parse_str(a.text)); }),
        command<DocArgs>("schematic_text", [](const DocArgs& a) -> Result<Json> { return Json(a.schematic.to_text()); }),
        command<SaveArgs>("schematic_save",
                          [](const SaveArgs& a) { return done(save_bytes(a.path, a.schematic.to_bytes())); }),
        command<NetsArgs>("schematic_nets", schematic_nets),
        command<NetlistArgs>("schematic_netlist", schematic_netlist),
        command<PathArgs>("symbol_read", [](const PathArgs& a) { return open_doc<sch::Symbol>(a.path, false); }),
        command<TextArgs>("symbol_parse",
                          [](const TextArgs& a) -> Result<Json> { return sch::to_json(sch::Symbol::parse_str(a.text)); }),
        command<SymbolArgs>("symbol_text", [](const SymbolArgs& a) -> Result<Json> { return Json(a.symbol.to_text()); }),
        command<SymbolSaveArgs>("symbol_save", symbol_save),
        command<SymbolsArgs>("symbols_load", symbols_load),
        command<PathArgs>("plt_open", [](const PathArgs& a) { return open_doc<sch::PlotSettings>(a.path, true); }),
        command<TextArgs>("plt_parse",
                          [](const TextArgs& a) -> Result<Json> { return sch::to_json(sch::PlotSettings::parse_str(a.text)); }),
        command<PltArgs>("plt_text", [](const PltArgs& a) -> Result<Json> { return Json(a.plt.to_text()); }),
        command<PltSaveArgs>("plt_save", [](const PltSaveArgs& a) { return done(save_bytes(a.path, a.plt.to_bytes())); }),
        command<PathsArgs>("files_stat",
                           [](const PathsArgs& a) -> Result<Json> {
                               Json out = Json::array();
                               // A missing file gets an entry of its own, so the answers line up
                               // with the paths.
                               for (const std::string& p : a.paths) out.push_back(file_stat(p));
                               return out;
                           }),
        command<ScratchArgs>("scratch_dir", scratch_dir),
    };
    return table;
}

}  // namespace ostrel_app_engine::documents
