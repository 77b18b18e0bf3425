/*
 * Finds symbol files under a list of root folders, parses and caches them, and answers lookups,
 * searches and near-miss suggestions. A root is walked once into an index of relative paths;
 * resolve() goes from that index through load() to a parsed symbol, while search() and closest()
 * start from the flat list entries() builds. Names are compared in lower-case ASCII. Overlay text,
 * where present, takes the place of the file on disk. The caches have a mutex apiece, and no
 * method here holds two at once. Files search() cannot use wait until take_problems() hands them
 * out.
 */
#include "ostrel_schematic/library/library.hpp"

#include <algorithm>
#include <system_error>
#include <tuple>

#include "ostrel_schematic/io.hpp"
#include "ostrel_support/file_stamp.hpp"
#include "ostrel_support/nearest.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_support/utf8_case.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_schematic::library {

namespace {

std::size_t slashes(std::string_view s) {
    return static_cast<std::size_t>(std::count(s.begin(), s.end(), '/'));
}

bool ends_with_asy(std::string_view s) {
    // For a shorter name s.size() - 4 would wrap around and substr would throw, so the length is
    // tested first.
    return s.size() >= 4 && ascii_lower(s.substr(s.size() - 4)) == ".asy";
}

std::string valid_text(std::string_view bytes) { return ostrel::encoding::to_valid_utf8(bytes); }

// Identity of a folder for the loop check: its canonical path, or nothing
// when it cannot be found out (then the folder is simply walked).
std::optional<fs::path> identity(const fs::path& folder) {
    std::error_code ec;
    fs::path c = fs::canonical(folder, ec);
    if (ec) return std::nullopt;
    return c;
}

// A folder still to be walked. The prefix is its path below the root with '/' between the parts,
// empty for the root itself.
struct Pending {
    fs::path folder;
    std::string prefix;
    std::shared_ptr<const std::vector<fs::path>> ancestors;  // canonical paths, root first
};

}  // namespace

std::string ascii_lower(std::string_view s) { return ostrel::ascii::lower(s); }

std::string path_text(const fs::path& p) {
    return valid_text(p.native());
}

// Walks the tree with an explicit stack instead of recursion. Values keep the case found on disk,
// keys are lower case without the ending: Misc/Bat.asy is filed in by_path under misc/bat and in
// by_name under bat. A folder that cannot be opened is skipped, so a missing root gives an empty
// index.
RootIndex RootIndex::build(const fs::path& root, bool subdirs) {
    RootIndex idx;
    std::vector<Pending> stack;
    {
        auto anc = std::make_shared<std::vector<fs::path>>();
        if (auto id = identity(root)) anc->push_back(*id);
        stack.push_back({root, "", std::move(anc)});
    }
    while (!stack.empty()) {
        Pending cur = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
        fs::directory_iterator it(cur.folder, ec);
        if (ec) continue;
        std::vector<fs::directory_entry> listed;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            listed.push_back(*it);
        }
        // The file system lists entries in no promised order, and the order matters: when two
        // names in a folder differ just in case, the later one keeps the by_path key. Res.asy
        // sorts before res.asy, so res.asy stays.
        std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
            return a.path().filename().native() < b.path().filename().native();
        });
        for (const auto& entry : listed) {
            const std::string name = valid_text(entry.path().filename().native());
            std::string rel = cur.prefix.empty() ? name : cur.prefix + "/" + name;
            // Follows links; an entry whose kind cannot be told is no folder.
            std::error_code kind_ec;
            const bool is_dir = entry.is_directory(kind_ec) && !kind_ec;
            if (is_dir) {
                if (!subdirs) continue;
                auto id = identity(entry.path());
                // The comparison is with the folder's own ancestors, so a link back up the tree is
                // cut, while a folder linked from two places is indexed under both paths.
                if (id && std::find(cur.ancestors->begin(), cur.ancestors->end(), *id) !=
                              cur.ancestors->end())
                    continue;
                // The child gets its own copy of the chain, because cur.ancestors is shared and
                // serves the other children of this folder unchanged.
                auto anc = std::make_shared<std::vector<fs::path>>(*cur.ancestors);
                if (id) anc->push_back(*id);
                stack.push_back({entry.path(), std::move(rel), std::move(anc)});
            } else if (ends_with_asy(name)) {
                std::string key = ascii_lower(std::string_view(rel).substr(0, rel.size() - 4));
                // Must be taken before key is moved from on the next line; rel is likewise copied
                // into by_path first and moved into by_name last.
                std::string bare = bare_name(key);
                idx.by_path[std::move(key)] = rel;
                idx.by_name[std::move(bare)].push_back(std::move(rel));
            }
        }
    }
    // Fewest folders first, then byte order, because resolve() takes the front of the list: for
    // bat, Misc/bat.asy with one slash comes before A/Old/bat.asy with two.
    for (auto& [bare, list] : idx.by_name)
        std::sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
            const auto sa = slashes(a), sb = slashes(b);
            return sa != sb ? sa < sb : a < b;
        });
    return idx;
}

ostrel::Expected<Json, SchematicError> to_json(const SymbolEntry& e) {
    const std::string& p = e.path.native();
    // JSON text has to be UTF-8, so both strings are checked before an object is built, and a bad
    // one becomes an error instead of altered text.
    if (!ostrel::encoding::is_valid_utf8(e.name) || !ostrel::encoding::is_valid_utf8(p))
        return ostrel::unexpected(SchematicError("invalid UTF-8 in symbol entry path"));
    Json j = Json::object();
    j["name"] = e.name;
    j["path"] = p;
    return j;
}

// Brings a symbol name to the form the index keys are made from, apart from case: runs of either
// slash become one '/', leading ones vanish and a final .asy is cut off. For example
// \\Misc//bat.asy gives Misc/bat.
std::string normalize_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    bool in_sep = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        // Old schematics write a space in a symbol path as backslash-space
        // ("C:\\Program\\ Files\\..."): that is a space, not a separator.
        if (c == '\\' && i + 1 < name.size() && name[i + 1] == ' ') {
            c = ' ';
            ++i;
        } else if (c == '/' || c == '\\') {
            in_sep = true;
            continue;
        }
        // A separator is written only once a further character follows, which is what folds a run
        // into one and drops those at the start.
        if (in_sep && !out.empty()) out += '/';
        in_sep = false;
        out += c;
    }
    if (in_sep && !out.empty()) out += '/';
    if (ends_with_asy(out)) out.resize(out.size() - 4);
    return out;
}

// Splits at '/' alone, so a name with backslashes has to go through normalize_name() first.
std::string bare_name(std::string_view name) {
    const auto slash = name.rfind('/');
    return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// Turns a relative path into the spelling used for SymbolEntry names: the ending goes and each '/'
// becomes two backslashes, so Misc/bat.asy gives Misc\\bat. normalize_name() folds the pair back
// into one '/'.
std::string record_name(std::string_view rel) {
    if (rel.size() >= 4 && ascii_lower(rel.substr(rel.size() - 4)) == ".asy") rel.remove_suffix(4);
    std::string name;
    name.reserve(rel.size() + 8);
    for (char c : rel) {
        if (c == '/') name += "\\\\";
        else name += c;
    }
    return name;
}

std::string display_name(std::string_view name) {
    std::string out = normalize_name(name);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

// Tries the exact spelling first, which spares the folder scan in the common case. The scan then
// returns the first entry, in directory order, whose name equals the wanted one apart from ASCII
// case.
std::optional<fs::path> find_file_ci(const fs::path& folder, std::string_view name) {
    std::error_code ec;
    fs::path direct = folder / fs::path(std::string(name));
    if (fs::is_regular_file(direct, ec)) return direct;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    const std::string want = ascii_lower(name);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (ascii_lower(valid_text(it->path().filename().native())) == want) return it->path();
    }
    return std::nullopt;
}

// Makes one key for different spellings of a path by working on its text: links are not followed
// and the file need not exist. /a/b/../C.asy becomes /a/c.asy.
fs::path overlay_key(const fs::path& path) {
    std::error_code ec;
    fs::path abs = path.empty() ? path : fs::absolute(path, ec);
    if (ec) abs = path;
    fs::path rebuilt;
    std::size_t kept = 0;  // normal components appended after the root
    for (const auto& comp : abs) {
        const auto& s = comp.native();
        if (s.empty() || s == ".") continue;
        if (s == "..") {
            // A ".." with nothing left to remove is dropped, so /../x gives /x and the root itself
            // is never popped.
            if (kept > 0) {
                rebuilt = rebuilt.parent_path();
                --kept;
            }
            continue;
        }
        if (comp == abs.root_directory() || comp == abs.root_name()) {
            rebuilt /= comp;
            continue;
        }
        rebuilt /= comp;
        ++kept;
    }
    std::string text = path_text(rebuilt);
    std::replace(text.begin(), text.end(), '\\', '/');
    return fs::path(ostrel::utf8::lower(text));
}

// The order is the search priority: the schematic's own folder, then the configured folders, then
// the LTspice library. Only the local folder has a setting for whether subfolders are walked.
std::vector<std::pair<fs::path, bool>> SymbolLibrary::roots(
    const std::optional<fs::path>& local) const {
    std::vector<std::pair<fs::path, bool>> out;
    if (local) out.emplace_back(*local, config.local_subdirs);
    for (const auto& d : config.dirs) out.emplace_back(d, true);
    if (config.ltspice_sym) out.emplace_back(*config.ltspice_sym, true);
    return out;
}

// The index is built with the lock held, so threads asking for the same root wait for one walk
// instead of each doing their own. The shared pointer keeps an index usable for a caller after
// refresh() has emptied the map.
std::shared_ptr<const RootIndex> SymbolLibrary::index(const fs::path& root, bool subdirs) {
    std::lock_guard lock(indexes.mutex);
    auto it = indexes.map.find(root);
    if (it != indexes.map.end()) return it->second;
    auto built = std::make_shared<const RootIndex>(RootIndex::build(root, subdirs));
    indexes.map.emplace(root, built);
    return built;
}

std::optional<std::string> SymbolLibrary::overlay(const fs::path& path) const {
    std::lock_guard lock(overlays.mutex);
    // Without overlays this returns before overlay_key() does its path work.
    if (overlays.map.empty()) return std::nullopt;
    auto it = overlays.map.find(overlay_key(path));
    if (it == overlays.map.end()) return std::nullopt;
    return it->second;
}

// Returns the cached symbol while it is still current, otherwise parses the overlay or the file.
// The lock is let go while reading and parsing, so two threads may parse the same path; both
// results are valid and the later one stays in the cache.
std::shared_ptr<const Symbol> SymbolLibrary::load(const fs::path& path) {
    const std::uint64_t look = look_.load();
    {
        std::lock_guard lock(symbols.mutex);
        auto it = symbols.map.find(path);
        if (it != symbols.map.end()) {
            CachedSymbol& held = it->second;
            // Symbols from overlays are served without a check. Those from files are compared with
            // the disk at most once per value of look_, so repeated loads within one look cost no
            // file access.
            if (!held.from_file || held.checked == look) return held.symbol;
            if (ostrel::fs::same_file_version(held.stamp, ostrel::fs::file_stamp(path.string()))) {
                held.checked = look;
                return held.symbol;
            }
        }
    }
    CachedSymbol c;
    c.checked = look;
    if (auto text = overlay(path)) {
        c.symbol = std::make_shared<const Symbol>(Symbol::parse_str(*text));
    } else {
        // Taken before reading: a change while it is read is seen next time.
        c.stamp = ostrel::fs::file_stamp(path.string());
        c.from_file = true;
        auto bytes = read_file(path.string());
        // A failed read leaves the cache as it was, so the next call tries the file again.
        if (!bytes) return nullptr;
        c.symbol = std::make_shared<const Symbol>(Symbol::parse(*bytes));
    }
    auto sym = c.symbol;
    std::lock_guard lock(symbols.mutex);
    symbols.map.insert_or_assign(path, std::move(c));
    return sym;
}

// Drops the indexes and parsed symbols so that they are rebuilt on demand. Overlays and recorded
// problems stay.
void SymbolLibrary::refresh() {
    {
        std::lock_guard lock(indexes.mutex);
        indexes.map.clear();
    }
    std::lock_guard lock(symbols.mutex);
    symbols.map.clear();
}

// Lists the symbols of the configured roots without the local folder. A path found in an earlier
// root hides the same path, ignoring case, in later ones.
std::vector<SymbolEntry> SymbolLibrary::entries() {
    std::vector<SymbolEntry> out;
    std::unordered_map<std::string, bool> seen;
    for (const auto& [root, subdirs] : roots(std::nullopt)) {
        auto idx = index(root, subdirs);
        std::vector<std::string> rels;
        rels.reserve(idx->by_path.size());
        for (const auto& [key, rel] : idx->by_path) rels.push_back(rel);
        // Sorting gives a listing that does not depend on the order of the index map.
        std::sort(rels.begin(), rels.end());
        for (const auto& rel : rels) {
            // The index takes in only names ending in .asy, so there are always four characters to
            // cut.
            std::string stem = rel.substr(0, rel.size() - 4);
            if (!seen.emplace(ascii_lower(stem), true).second) continue;
            out.push_back({record_name(rel), root / fs::path(rel)});
        }
    }
    return out;
}

// Looks in the roots one by one, by full path first and then by bare name. Both are tried before
// the next root, so a bare-name match in an early root beats an exact path in a later one.
std::optional<ResolvedSymbol> SymbolLibrary::resolve(std::string_view name,
                                                     const std::optional<fs::path>& local) {
    const std::string key = ascii_lower(normalize_name(name));
    const std::string bare = bare_name(key);
    for (const auto& [root, subdirs] : roots(local)) {
        auto idx = index(root, subdirs);
        const std::string* rel = nullptr;
        ResolutionKind kind = ResolutionKind::Exact;
        if (auto it = idx->by_path.find(key); it != idx->by_path.end()) {
            rel = &it->second;
        } else if (auto bn = idx->by_name.find(bare);
                   bn != idx->by_name.end() && !bn->second.empty()) {
            rel = &bn->second.front();
            kind = ResolutionKind::ByName;
        }
        if (!rel) continue;
        fs::path path = root / fs::path(*rel);
        // load() gives null only when the file cannot be read; the search then moves on to the
        // next root. A symbol with parse diagnostics is still returned.
        if (auto sym = load(path))
            return ResolvedSymbol{std::move(path), root, *rel, std::move(sym), kind};
    }
    return std::nullopt;
}

ostrel::Expected<Schematic, SchematicError> SymbolLibrary::read_schematic(
    const fs::path& path) const {
    if (auto text = overlay(path)) return Schematic::parse_str(*text);
    return Schematic::read(path.string());
}

namespace {

// Why a symbol file is no symbol the search can offer, or nothing.
std::optional<std::string> parse_failure(const Symbol* sym) {
    if (!sym) return "cannot be read";
    // Diagnostics without a line number do not count as a failure.
    for (const auto& d : sym->diagnostics)
        if (d.line > 0) return "line " + std::to_string(d.line) + ": " + d.message;
    if (!sym->version) return "no Version line: not a symbol file";
    return std::nullopt;
}

}  // namespace

// Scores name matches from 0 (equal) to 3 (found in the folder part), and description matches 4.
// An empty query is a prefix of each name, so it lists everything, shortest names first.
std::vector<SymbolEntry> SymbolLibrary::search(std::string_view query, std::size_t limit) {
    if (limit == 0) return {};
    const std::string q = ascii_lower(query);
    const auto all = entries();
    struct Candidate {
        int score;
        const SymbolEntry* entry;
    };
    // A file that fails to parse is recorded once and never offered.
    auto usable = [&](const SymbolEntry& e, std::shared_ptr<const Symbol>& sym) {
        sym = load(e.path);
        auto failure = parse_failure(sym.get());
        if (!failure) return true;
        std::lock_guard lock(problems.mutex);
        problems.map.try_emplace(e.path, std::move(*failure), false);
        return false;
    };
    std::vector<Candidate> found;
    std::unordered_map<std::string, bool> matched;
    for (const auto& e : all) {
        const std::string n = ascii_lower(e.name);
        const auto bs = n.rfind('\\');
        const std::string_view bare =
            bs == std::string::npos ? std::string_view(n) : std::string_view(n).substr(bs + 1);
        int score = -1;
        if (bare == q)
            score = 0;
        else if (bare.substr(0, q.size()) == q)
            score = 1;
        else if (bare.find(q) != std::string_view::npos)
            score = 2;
        else if (n.find(q) != std::string::npos)
            score = 3;
        if (score < 0) continue;
        // Candidates point into all, which therefore must not change or go away before the results
        // are copied out.
        found.push_back({score, &e});
        matched.emplace(e.path.native(), true);
    }
    // Looking at descriptions loads each file not yet matched, so it is done only if the name
    // matches cannot fill the limit.
    if (found.size() < limit) {
        for (const auto& e : all) {
            if (matched.count(e.path.native())) continue;
            std::shared_ptr<const Symbol> sym;
            if (!usable(e, sym)) continue;
            auto desc = sym->attr("Description");
            if (desc && ascii_lower(*desc).find(q) != std::string::npos) found.push_back({4, &e});
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        if (a.score != b.score) return a.score < b.score;
        if (a.entry->name.size() != b.entry->name.size())
            return a.entry->name.size() < b.entry->name.size();
        return a.entry->name < b.entry->name;
    });
    std::vector<SymbolEntry> out;
    // Name matches are loaded only here, best first, until the limit is reached. A file that fails
    // takes up no place in the result.
    for (std::size_t i = 0; i < found.size() && out.size() < limit; ++i) {
        std::shared_ptr<const Symbol> sym;
        if (usable(*found[i].entry, sym)) out.push_back(*found[i].entry);
    }
    return out;
}

// Suggests the entry nearest to a name, passing over an entry equal to the name itself. The text
// of the name ends the rank, so ties do not depend on listing order.
std::optional<SymbolEntry> SymbolLibrary::closest(std::string_view name) {
    const std::string want = ascii_lower(normalize_name(name));
    const std::string bare = bare_name(want);
    const std::string folder = want.substr(0, want.size() - bare.size());
    // One edit is allowed per three characters and at least one: res allows 1, opamp2 allows 2.
    const std::size_t typos = std::max<std::size_t>(1, bare.size() / 3);
    // Lower is nearer: the fewest edits, then the same folder, then the
    // shorter name.
    using Rank = std::tuple<std::size_t, bool, std::size_t, std::string>;
    std::optional<std::pair<Rank, SymbolEntry>> best;
    for (auto& e : entries()) {
        const std::string n = ascii_lower(normalize_name(e.name));
        const std::string b = bare_name(n);
        if (n == want || b.empty() || bare.empty()) continue;
        // A prefix either way passes whatever its distance: res and res_high are five edits apart
        // and still compared, but rank behind closer names.
        const bool extends = b.starts_with(bare) || bare.starts_with(b);
        const std::size_t d = ostrel::nearest::edit_distance(bare, b);
        if (!extends && d > typos) continue;
        Rank rank{d, n.substr(0, n.size() - b.size()) != folder, n.size(), n};
        if (!best || rank < best->first) best.emplace(std::move(rank), std::move(e));
    }
    if (!best) return std::nullopt;
    return std::move(best->second);
}

std::vector<SymbolProblem> SymbolLibrary::take_problems() {
    std::vector<SymbolProblem> out;
    std::lock_guard lock(problems.mutex);
    for (auto& [path, problem] : problems.map) {
        if (problem.second) continue;
        // The entry is marked and kept, not erased, so a later search() that meets the same file
        // does not report it again.
        problem.second = true;
        out.push_back({path, problem.first});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return out;
}

}  // namespace ostrel_schematic::library
