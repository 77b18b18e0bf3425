/*
 * Builds an index of the symbol files under a list of root folders, and searches folders of
 * schematics for sheets that place a given symbol. A build scans the roots in order, drops names
 * already seen, loads the symbols in chunks on several threads and sorts the result. The latest
 * index is cached with the roots it was built from and handed out as a shared pointer to const, so
 * a holder keeps it even after the cache is cleared. Changes on disk are not noticed: invalidate
 * has to be called before the same roots are scanned again. The sheet search uses no cache.
 */
#include "ostrel_app_engine/symindex.hpp"

#include <algorithm>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "ostrel_schematic/asc.hpp"
#include "ostrel_schematic/io.hpp"

namespace ostrel_app_engine::symindex {

namespace lib = ostrel_schematic::library;
using lib::ascii_lower;

namespace {

// key lists the path and label of each root that held was built from, so the two are replaced
// together under the mutex.
struct Cache {
    std::mutex mutex;
    std::vector<std::pair<fs::path, std::string>> key;
    std::shared_ptr<const SymbolIndex> held;
};

Cache& cache() {
    static Cache c;
    return c;
}

// root is the position in the list of roots, and path is the full path with its extension.
struct Candidate {
    std::string rel;  // without extension, '/' between folders
    std::uint64_t root;
    fs::path path;
};

std::string replace_all(std::string_view s, char from, std::string_view to) {
    std::string out;
    for (char c : s) {
        if (c == from)
            out += to;
        else
            out += c;
    }
    return out;
}

// Case is ignored, so "Res.ASY" counts as a symbol file.
bool ends_with_asy(const std::string& name) {
    std::string l = ascii_lower(name);
    return l.size() >= 4 && l.compare(l.size() - 4, 4, ".asy") == 0;
}

// The symbol files under one root, as relative paths; folders and entries
// that cannot be read are passed over.
std::vector<std::string> scan(const BrowseRoot& root) {
    std::vector<std::string> kept;
    // Each item pairs a folder still to be read with its path relative to the root, so a file
    // "x.asy" found under prefix "amps" becomes "amps/x.asy".
    std::vector<std::pair<fs::path, std::string>> stack{{root.path, ""}};
    while (!stack.empty()) {
        // The item is moved out before the pop destroys it, and the pushes below may reallocate
        // the stack.
        auto [folder, prefix] = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
        fs::directory_iterator it(folder, ec), end;
        // An error while opening or stepping ends this folder only; files found so far are kept
        // and the walk goes on.
        for (; !ec && it != end; it.increment(ec)) {
            const fs::directory_entry& e = *it;
            std::string name = path_text(e.path().filename());
            std::string rel = prefix.empty() ? name : prefix + "/" + name;
            std::error_code tec;
            fs::file_status st = e.symlink_status(tec);
            if (tec) continue;
            bool is_folder = fs::is_directory(st);
            // The type read above is that of the link itself, so a second lookup finds out whether
            // it leads to a folder.
            if (fs::is_symlink(st)) is_folder = fs::is_directory(e.path(), tec) && !tec;
            if (is_folder) {
                if (root.descend) stack.emplace_back(e.path(), rel);
            } else if (ends_with_asy(name)) {
                kept.push_back(std::move(rel));
            }
        }
    }
    // Directory iteration has no set order. Names that differ only in case stay in the order they
    // were found.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const std::string& a, const std::string& b) { return ascii_lower(a) < ascii_lower(b); });
    return kept;
}

// A symbol that does not load still gets an entry with its name and path, the kind "CELL" and
// empty attributes.
IndexEntry entry(lib::SymbolLibrary& library, std::uint64_t root, const std::string& rel, const fs::path& path) {
    IndexEntry e;
    std::size_t slash = rel.rfind('/');
    // The folder takes single backslashes and the name doubled ones: "amps/fast/op1" gives the
    // folder "amps\fast" and the name "amps\\fast\\op1". normal_form accepts either spelling.
    e.folder = slash == std::string::npos ? "" : replace_all(rel.substr(0, slash), '/', "\\");
    e.name = replace_all(rel, '/', "\\\\");
    e.root = root;
    e.path = path_text(path);
    e.kind = "CELL";
    if (auto sym = library.load(path)) {
        auto attr = [&](std::string_view key) { return std::string(sym->attr(key).value_or("")); };
        e.description = attr("Description");
        e.prefix = attr("Prefix");
        e.value = attr("Value");
        e.spiceModel = attr("SpiceModel");
        e.kind = std::string(sym->kind().as_str());
        // Only ASCII letters are raised, so the locale plays no part.
        for (char& c : e.kind)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        e.pins = sym->pins().size();
    }
    return e;
}

std::shared_ptr<const SymbolIndex> build(lib::SymbolLibrary& library, const std::vector<BrowseRoot>& roots) {
    auto out = std::make_shared<SymbolIndex>();
    std::vector<Candidate> candidates;
    std::unordered_set<std::string> seen;
    for (std::size_t r = 0; r < roots.size(); ++r) {
        out->roots.push_back({roots[r].path, roots[r].label});
        for (const std::string& rel : scan(roots[r])) {
            // Cuts the four characters of the extension, which scan has already checked for.
            std::string name = rel.substr(0, rel.size() - 4);
            // seen covers all roots, so their order is the precedence: "Res" in the first root
            // hides "res" in the second.
            if (!seen.insert(ascii_lower(name)).second) continue;
            candidates.push_back({std::move(name), r, roots[r].path / rel});
        }
    }
    unsigned hw = std::thread::hardware_concurrency();
    // The hardware count may be reported as 0 when it is unknown, and 4 is used then.
    std::size_t workers = hw == 0 ? 4 : std::min<std::size_t>(hw, 16);
    // Both divisions round up. With 100 candidates and 8 workers a chunk is 107 / 8 = 13 and there
    // are 112 / 13 = 8 chunks, the last with 9 symbols. With no candidates the chunk is 1 and the
    // number of chunks 0, so no thread starts.
    std::size_t chunk = std::max<std::size_t>(1, (candidates.size() + workers - 1) / workers);
    std::size_t chunks = (candidates.size() + chunk - 1) / chunk;
    // Sized before any thread starts, and each chunk writes only to its own element, so the
    // results need no lock. The library is shared by the workers, so its load has to allow calls
    // at the same time.
    std::vector<std::vector<IndexEntry>> results(chunks);
    auto work = [&](std::size_t c) {
        // An exception that left a thread's function would end the program, so it is caught
        // inside.
        try {
            std::size_t end = std::min(candidates.size(), (c + 1) * chunk);
            for (std::size_t i = c * chunk; i < end; ++i)
                results[c].push_back(entry(library, candidates[i].root, candidates[i].rel, candidates[i].path));
        } catch (...) {
            results[c].clear();  // a failed worker loses only its own chunk
        }
    };
    {
        // The threads join when this block closes, so the results are complete before they are
        // gathered.
        std::vector<std::jthread> threads;
        for (std::size_t c = 0; c < chunks; ++c) {
            try {
                threads.emplace_back(work, c);
            } catch (const std::system_error&) {
                work(c);  // no thread to be had: load the chunk here
            }
        }
    }
    for (auto& r : results)
        for (auto& e : r) out->entries.push_back(std::move(e));
    // The scan sorted by whole path, which mixes files with folders: "amps/op1" came before "cap".
    // Comparing the folder first puts "cap", with its empty folder, ahead.
    std::stable_sort(out->entries.begin(), out->entries.end(), [](const IndexEntry& a, const IndexEntry& b) {
        if (a.root != b.root) return a.root < b.root;
        std::string fa = ascii_lower(a.folder), fb = ascii_lower(b.folder);
        if (fa != fb) return fa < fb;
        return ascii_lower(a.name) < ascii_lower(b.name);
    });
    return out;
}

// The order counts as well, since it decides which of two equal names is kept and what root number
// an entry has.
bool same_key(const std::vector<std::pair<fs::path, std::string>>& a,
              const std::vector<std::pair<fs::path, std::string>>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_path(a[i].first, b[i].first) || a[i].second != b[i].second) return false;
    return true;
}

// A symbol name as schematics may write it, in one spelling.
std::string normal_form(std::string_view name) {
    // "amps\\OP1", "amps\op1" and "amps/op1" all become "amps\op1": of a doubled backslash only
    // the second is kept, and a slash turns into a backslash.
    std::string s;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 1 < name.size() && name[i + 1] == '\\') ++i;
        s += name[i] == '/' ? '\\' : name[i];
    }
    return ascii_lower(s);
}

std::string after_last_backslash(const std::string& s) {
    std::size_t b = s.rfind('\\');
    return b == std::string::npos ? s : s.substr(b + 1);
}

// The cast to unsigned char is needed because isspace is undefined for negative values, which
// bytes beyond ASCII can have.
std::string trim_ws(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return std::string(s.substr(a, b - a));
}

// Goes through a sheet's text line by line. Without a value, a matching SYMBOL line is enough;
// with one, a Value attribute equal to it must follow before the next SYMBOL line. key, base and
// value have to arrive in lower case.
bool places(const std::string& text, const std::string& key, const std::string& base,
            const std::optional<std::string>& value) {
    // True while the latest SYMBOL line was a match, so that the attribute lines after it are
    // taken as that symbol's.
    bool pending = false;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t nl = text.find('\n', at);
        std::string_view line(text.data() + at, (nl == std::string::npos ? text.size() : nl) - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.substr(0, 7) == "SYMBOL ") {
            std::string_view rest = line.substr(7);
            std::size_t b = 0;
            while (b < rest.size() && std::isspace(static_cast<unsigned char>(rest[b]))) ++b;
            std::size_t e = b;
            while (e < rest.size() && !std::isspace(static_cast<unsigned char>(rest[e]))) ++e;
            std::string token = normal_form(rest.substr(b, e - b));
            // A key without a folder matches in any folder: "res" finds "misc\res". A key with a
            // folder has to match as a whole.
            pending = token == key || (key == base && after_last_backslash(token) == base);
            if (pending && !value) return true;
        } else if (pending && value && line.substr(0, 14) == "SYMATTR Value ") {
            if (ascii_lower(trim_ws(line.substr(14))) == *value) return true;
        }
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    return false;
}

}  // namespace

// An entry's root is an index into the roots array, so that array must keep its order.
Json to_json(const SymbolIndex& index) {
    Json roots = Json::array();
    for (const LibraryRoot& r : index.roots) roots.push_back(Json{{"label", r.label}, {"path", path_text(r.path)}});
    Json entries = Json::array();
    for (const IndexEntry& e : index.entries)
        entries.push_back(Json{{"name", e.name},     {"folder", e.folder},           {"root", e.root},
                               {"path", e.path},     {"description", e.description}, {"prefix", e.prefix},
                               {"value", e.value},   {"spiceModel", e.spiceModel},   {"kind", e.kind},
                               {"pins", e.pins}});
    Json out;
    out["roots"] = std::move(roots);
    out["entries"] = std::move(entries);
    return out;
}

std::shared_ptr<const SymbolIndex> index(lib::SymbolLibrary& library, const std::vector<BrowseRoot>& roots) {
    std::vector<std::pair<fs::path, std::string>> key;
    for (const BrowseRoot& r : roots) key.emplace_back(r.path, r.label);
    Cache& c = cache();
    {
        std::lock_guard lock(c.mutex);
        if (c.held && same_key(c.key, key)) return c.held;
    }
    // Built with the lock released, so loading symbols does not block other callers. Two callers
    // may therefore build at the same time, and the cache keeps the one that finishes last.
    auto built = build(library, roots);
    std::lock_guard lock(c.mutex);
    c.key = std::move(key);
    c.held = built;
    return built;
}

// The next call of index finds nothing held and builds afresh.
void invalidate() {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    c.held.reset();
    c.key.clear();
}

std::vector<std::string> examples_using(const ExamplesQuery& q) {
    // Bounds on the walk: sheets read, folders opened and entries looked at,
    // so a tree of any size (or /proc) answers in bounded time.
    constexpr std::size_t kMaxFiles = 20000, kMaxFolders = 20000, kMaxEntries = 500000;
    std::vector<std::string> out;
    const std::size_t limit = q.limit.value_or(50);
    if (limit == 0) return out;
    const std::string key = normal_form(q.symbol);
    const std::string base = after_last_backslash(key);
    std::optional<std::string> value;
    if (q.value) value = ascii_lower(*q.value);
    // Taken from the back, so the last root given is opened first.
    std::vector<fs::path> stack(q.roots.begin(), q.roots.end());
    std::size_t files = 0, folders = 0, entries = 0;
    while (!stack.empty()) {
        // Reaching a bound is no error: the sheets found so far are returned.
        if (++folders > kMaxFolders) return out;
        fs::path folder = std::move(stack.back());
        stack.pop_back();
        std::vector<fs::path> sheets;
        std::error_code ec;
        fs::directory_iterator it(folder, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            if (++entries > kMaxEntries) return out;
            // A link to a folder is not followed: it may lead back up the
            // tree (or into /proc) for ever.
            std::error_code tec;
            if (fs::is_directory(it->symlink_status(tec)))
                stack.push_back(it->path());
            else if (ascii_lower(it->path().extension().string()) == ".asc")
                sheets.push_back(it->path());
        }
        // With the sheets of a folder in path order, it does not depend on the directory's own
        // order which of them fit under the limit.
        std::sort(sheets.begin(), sheets.end());
        for (const fs::path& p : sheets) {
            if (++files > kMaxFiles || out.size() >= limit) return out;
            auto bytes = ostrel_schematic::read_file(p.string());
            // A sheet that cannot be read is passed over, though it has already counted towards
            // the file bound.
            if (!bytes) continue;
            // The sheet is parsed and written out again because places looks for SYMBOL and
            // SYMATTR lines in text, not in the raw bytes of the file.
            if (places(ostrel_schematic::Schematic::parse(*bytes).to_text(), key, base, value)) out.push_back(path_text(p));
        }
    }
    return out;
}

}  // namespace ostrel_app_engine::symindex
