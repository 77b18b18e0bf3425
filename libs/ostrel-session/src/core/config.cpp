/*
 * Finds the folders that hold symbols and subcircuits and turns them into settings for the netlist
 * elaborator and the symbol library. The search happens in discover() or builtin_only(), which
 * store the result in a SessionConfig; the other methods start from those stored paths and go back
 * to the file system just to test or list folders near them. A folder that is not found is an
 * unset optional rather than an error, and the later steps do without it.
 */
#include "ostrel_session/config.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include <unistd.h>

#include "ostrel_devices/registry.hpp"

namespace ostrel_session::config {

namespace lib = ostrel_schematic::library;

namespace {

// The error_code overload makes a missing or unreadable path count as "not a folder" instead of
// throwing.
bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::optional<fs::path> program_path() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

}  // namespace

// An empty variable, or one that names no folder, counts as unset, so callers fall through to
// their usual places.
std::optional<fs::path> env_dir(const char* name) {
    auto v = env(name);
    if (!v || v->empty()) return std::nullopt;
    fs::path p(*v);
    if (!is_dir(p)) return std::nullopt;
    return p;
}

std::optional<fs::path> find_builtin_sym() {
    // The variable may name the library or its symbol folder: /a/library gives /a/library/sym when
    // that exists, else /a/library itself.
    if (auto d = env_dir("OSTREL_LIBRARY")) {
        fs::path sym = *d / "sym";
        return is_dir(sym) ? sym : *d;
    }
    std::vector<fs::path> candidates;
    if (auto exe = program_path(); exe && exe->has_parent_path()) {
        fs::path e = exe->parent_path();
        for (const char* rel : {"library/sym", "../share/ostrel/library/sym",
                                "../Resources/library/sym", "../lib/velmora/library/sym",
                                "../../library/sym", "../../../library/sym"})
            candidates.push_back(e / rel);
    }
    // The source tree is tried last, so a library found relative to the program wins over it.
    candidates.push_back(fs::path(OSTREL_SESSION_SOURCE_DIR) / "../../library/sym");
    for (const auto& c : candidates) {
        if (!is_dir(c)) continue;
        std::error_code ec;
        fs::path canon = fs::canonical(c, ec);
        return ec ? c : canon;
    }
    return std::nullopt;
}

std::optional<fs::path> find_ltspice_lib() {
    // Taken without asking for a sym folder inside, unlike the candidates below, so
    // library_config() has to test for one.
    if (auto d = env_dir("OSTREL_LTSPICE_LIB")) return d;
    std::vector<fs::path> candidates;
    if (auto local = env("LOCALAPPDATA")) candidates.push_back(fs::path(*local) / "LTspice/lib");
    if (auto home = env("HOME")) {
        fs::path users =
            fs::path(*home) / "Library/Application Support/LTspice/Bottles/ltspice/drive_c/users";
        std::vector<fs::path> entries;
        std::error_code ec;
        for (fs::directory_iterator it(users, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(it->path());
        // Directory iteration has no fixed order; sorting keeps the choice the same between runs
        // when several users have a library.
        std::sort(entries.begin(), entries.end());
        for (const auto& e : entries) candidates.push_back(e / "AppData/Local/LTspice/lib");
        if (auto user = env("USER"))
            candidates.push_back(fs::path(*home) / ".wine/drive_c/users" / *user /
                                 "AppData/Local/LTspice/lib");
    }
    for (const auto& c : candidates)
        if (is_dir(c / "sym")) return c;
    return std::nullopt;
}

SessionConfig SessionConfig::discover() {
    SessionConfig c;
    c.builtin_sym = find_builtin_sym();
    c.ltspice_lib = find_ltspice_lib();
    return c;
}

SessionConfig SessionConfig::builtin_only() {
    SessionConfig c;
    c.builtin_sym = find_builtin_sym();
    return c;
}

std::optional<fs::path> SessionConfig::builtin_sub() const {
    if (!builtin_sym || !builtin_sym->has_parent_path()) return std::nullopt;
    // The subcircuits sit beside the symbols: /a/library/sym leads to /a/library/sub.
    fs::path sub = builtin_sym->parent_path() / "sub";
    if (!is_dir(sub)) return std::nullopt;
    return sub;
}

std::optional<fs::path> SessionConfig::builtin_subckt_file(std::string_view name) const {
    auto folder = builtin_sub();
    if (!folder) return std::nullopt;
    // Both sides are lowered, so "OpAmp" finds opamp.sub or OPAMP.SUB on a case-sensitive file
    // system too.
    std::string wanted = lib::ascii_lower(name) + ".sub";
    std::error_code ec;
    for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (lib::ascii_lower(lib::path_text(it->path().filename())) == wanted) return it->path();
    }
    return std::nullopt;
}

ostrel_netlist::elab::ElabOptions SessionConfig::elab_options(
    const std::optional<fs::path>& base) const {
    ostrel_netlist::elab::ElabOptions o;
    o.search_dirs = include_paths;
    o.lib_dirs.clear();
    o.base_path = base;
    o.max_step_points = 100000;
    o.seed = 1;
    o.share_steps = true;
    o.reads_instance_param = ostrel_sim::devices::reads_instance_param;
    // Holds a pointer to the schema, not a copy, so the schema must outlive the options.
    o.cards = &ostrel_sim::devices::card_schema();
    if (ltspice_lib) o = std::move(o).with_ltspice_lib(*ltspice_lib);
    // Appended after with_ltspice_lib() has run, so the built-in folder stands last in lib_dirs.
    if (auto sub = builtin_sub()) o.lib_dirs.push_back(*sub);
    return o;
}

lib::LibraryConfig SessionConfig::library_config() const {
    lib::LibraryConfig cfg;
    cfg.dirs = sym_paths;
    if (ltspice_lib) {
        fs::path lt_sym = *ltspice_lib / "sym";
        // The built-in symbols join dirs, after sym_paths, just when a real LTspice sym folder
        // fills ltspice_sym. If that folder is missing, they take the ltspice_sym place
        // themselves.
        if (builtin_sym && is_dir(lt_sym)) {
            cfg.ltspice_sym = lt_sym;
            cfg.dirs.push_back(*builtin_sym);
        } else if (builtin_sym) {
            cfg.ltspice_sym = *builtin_sym;
        } else {
            cfg.ltspice_sym = lt_sym;
        }
    } else if (builtin_sym) {
        cfg.ltspice_sym = *builtin_sym;
    }
    cfg.local_subdirs = true;
    return cfg;
}

lib::SymbolLibrary SessionConfig::symbol_library() const {
    return lib::SymbolLibrary(library_config());
}

}  // namespace ostrel_session::config
