// The netlister driver, the sheet walk and hierarchical blocks.
#include <algorithm>
#include <map>

#include "ctx.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_units/unicode.hpp"

namespace ostrel_schematic::netlist {

using library::ascii_lower;
using library::normalize_name;
using library::ResolvedSymbol;

std::string display(const fs::path& p) {
    return library::path_text(p);
}

// Micro has two UTF-8 spellings, U+00B5 (C2 B5) and U+03BC (CE BC), and both become a plain u:
// 10µF goes from five bytes to four. Line feeds are not touched, so line numbers taken before the
// call still hold after it.
void replace_micro(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i + 1 < text.size() && ((text[i] == '\xC2' && text[i + 1] == '\xB5') ||
                                    (text[i] == '\xCE' && text[i + 1] == '\xBC'))) {
            out += 'u';
            ++i;
        } else {
            out += text[i];
        }
    }
    text = std::move(out);
}

std::optional<fs::path> parent_of(const std::optional<fs::path>& path) {
    if (!path) return std::nullopt;
    fs::path parent = path->parent_path();
    // A bare file name lives in the working folder: its neighbours must be
    // found as they are for ./name.
    if (parent.empty()) return fs::path(".");
    return parent;
}

namespace {

// One instance left out, as the user finds it: U1 (symbol MyOpAmp) line 12,
// with the sheet named when it is not the sheet the message is charged to.
std::string instance_text(const Origin& o, std::string_view symbol, const Origin& charged) {
    std::string out = o.instance.empty() ? std::string("an unnamed instance") : o.instance;
    out += " (symbol " + std::string(symbol) + ")";
    if (o.sheet && o.sheet != charged.sheet) out += " in " + display(*o.sheet);
    if (o.line) out += " line " + std::to_string(o.line);
    return out;
}

// The instances left out for one symbol, the message charged to the first.
// A sheet with thousands of them names the first few and counts the rest.
constexpr std::size_t max_named_instances = 20;
std::string instances_text(const std::vector<Origin>& users, std::string_view symbol) {
    std::string out;
    for (std::size_t k = 0; k < users.size() && k < max_named_instances; ++k)
        out += std::string(k ? ", " : "") + instance_text(users[k], symbol, users.front());
    if (users.size() > max_named_instances)
        out += " and " + std::to_string(users.size() - max_named_instances) + " more";
    return out;
}

// A searched folder as the user can find it, whatever the working folder.
std::string folder_text(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (ec) return display(p);
    abs = abs.lexically_normal();
    // A path such as /lib/sym/ keeps its trailing slash after normalising and so has no file name;
    // taking the parent drops the slash. A bare root has no relative part and is left as it is.
    if (!abs.has_filename() && abs.has_relative_path()) abs = abs.parent_path();
    return display(abs);
}

bool is_port(const Flag& f) {
    return f.iopin.has_value();
}

// Names unnamed instances so that no two element lines share a name: the
// first "noname<k>" that no instance of the sheet already uses.
class NameMaker {
public:
    // Names are kept in lower case so that the clash test ignores case: with an instance called
    // NONAME1 on the sheet, next() passes over noname1 and gives noname2.
    explicit NameMaker(const Schematic& sch) {
        for (const auto* s : sch.symbols()) taken_.insert(ascii_lower(s->inst_name()));
    }
    std::string next() {
        for (;;) {
            std::string n = "noname" + std::to_string(++k_);
            if (taken_.insert(ascii_lower(n)).second) return n;
        }
    }

private:
    std::set<std::string> taken_;
    std::uint64_t k_ = 0;
};

const std::vector<std::string_view> LEFT_OUT{
    ".tran",   ".ac",       ".dc",   ".op",   ".noise",    ".tf",       ".four",
    ".fra",    ".net",      ".step", ".meas", ".measure",  ".save",     ".options",
    ".option", ".backanno", ".temp", ".wave", ".savebias", ".loadbias", ".end"};

bool analysis_line(std::string_view line) {
    const std::string t = ascii_lower(trim_start(line));
    for (auto kw : LEFT_OUT) {
        if (t.compare(0, kw.size(), kw) != 0) continue;
        if (t.size() == kw.size()) return true;
        auto c = ostrel_units::unicode::decode(t, kw.size());
        if (ostrel_units::unicode::is_whitespace(c.ch)) return true;
    }
    return false;
}

}  // namespace

Json to_json(const NetlistResult& r) {
    Json j = Json::object();
    j["text"] = r.text;
    j["diagnostics"] = r.diagnostics;
    return j;
}

// Works in passes: resolve the symbols, decide which are blocks, build the nets, write the element
// lines, then the directives and comments. The nets need the resolved symbols, and the lines need
// the nets. block() calls this again for the sheet inside a block, so current and the left-out
// lists are shared between levels, while resolved, names and counter belong to one call.
SheetOut Ctx::sheet(const Schematic& sch, const std::optional<fs::path>& file) {
    const auto folder = parent_of(file);
    auto inst_at = [&](std::size_t i) -> const SymbolInstance& {
        return std::get<SymbolInstance>(sch.items[i]);
    };
    auto origin_of = [&](std::size_t i) {
        const auto& inst = inst_at(i);
        return Origin{file, inst.raw.number(), std::string(inst.inst_name())};
    };
    // Keyed by position in sch.items, so walking it gives sheet order. An instance whose symbol
    // cannot be opened has no entry: it gets no element line, and lookup answers null for it.
    std::map<std::size_t, ResolvedSymbol> resolved;
    for (std::size_t i = 0; i < sch.items.size(); ++i) {
        const auto* inst = std::get_if<SymbolInstance>(&sch.items[i]);
        if (!inst) continue;
        if (auto rs = lib.resolve(inst->name, folder))
            resolved.emplace(i, std::move(*rs));
        else
            leave_out(inst->name, true, true, origin_of(i), folder);
    }
    // A symbol without a Prefix stands for the sheet of its name whatever
    // its SymbolType: real projects draw blocks as CELL symbols.
    std::set<std::size_t> blocks;
    std::map<std::string, bool> has_sheet;  // by symbol file, looked up once
    for (const auto& [i, rs] : resolved) {
        const auto& inst = inst_at(i);
        if (!Attrs(inst, *rs.symbol).prefix().empty()) continue;
        const std::string bare = library::bare_name(normalize_name(inst.name));
        // The line feed keeps path and name apart in the key. Many instances of one symbol then
        // cost one call of block_rule, which searches folders for the sheet.
        auto known = has_sheet.find(display(rs.path) + "\n" + ascii_lower(bare));
        if (known == has_sheet.end())
            known = has_sheet
                        .emplace(display(rs.path) + "\n" + ascii_lower(bare),
                                 block_rule("", *rs.symbol, inst.name, rs.path, folder).block)
                        .first;
        // An instance that is neither element nor block is reported but stays in resolved, so the
        // nets are still built with its symbol. Whether it has pins decides if the message counts
        // as something left out.
        if (known->second)
            blocks.insert(i);
        else
            leave_out(inst.name, false, !rs.symbol->pins().empty(), origin_of(i), folder);
    }
    auto is_short = [&](std::size_t i) {
        auto it = resolved.find(i);
        return it != resolved.end() && is_short_element(inst_at(i), *it->second.symbol);
    };
    auto lookup = [&](std::size_t i, const SymbolInstance&) -> const Symbol* {
        auto it = resolved.find(i);
        return it == resolved.end() ? nullptr : it->second.symbol.get();
    };
    auto stopped = [&] { return opts.stop && opts.stop->load(std::memory_order_relaxed); };
    // The same is_short goes to the net build and to the element loop below, so an instance
    // treated as a short there gets no line of its own.
    const auto conn =
        connectivity::Connectivity::build_with_shorts(sch, lookup, is_short, opts.stop);
    if (stopped()) return {};

    std::uint64_t counter = 0;
    std::vector<std::size_t> order;
    for (const auto& [i, rs] : resolved) order.push_back(i);
    if (opts.reverse_order) std::reverse(order.begin(), order.end());

    SheetOut out;
    NameMaker names(sch);
    for (std::size_t i : order) {
        if (stopped()) return {};
        if (is_short(i)) continue;
        const auto& inst = inst_at(i);
        const auto& rs = resolved.at(i);
        const bool as_block = blocks.count(i) > 0;
        std::string made;
        std::string_view name = inst.inst_name();
        if (name.empty()) {
            auto e = as_block ? std::optional<std::string>("X§") : element_name(inst, *rs.symbol);
            if (e) {
                made = names.next();
                name = made;
                note("Instance of symbol " + inst.name + " has no name; netlisted as " + *e + made,
                     origin_of(i));
            }
        }
        Origin origin = origin_of(i);
        origin.instance = std::string(name);
        // block() reads current to charge its messages to this instance, so it is set before
        // element() runs.
        current = origin;
        for (auto& line : element(inst, i, rs, conn, folder, counter, name, as_block)) {
            out.lines.push_back(std::move(line));
            out.line_origins.push_back(origin);
        }
    }

    for (const auto& item : sch.items) {
        const auto* t = std::get_if<Text>(&item);
        if (!t || t->text.empty()) continue;
        // The first character decides: ! marks a directive, ; a comment, and other text stays out
        // of the netlist.
        if (t->text[0] == '!') {
            for (auto piece : t->lines()) {
                std::string p;
                for (std::size_t k = 0; k < piece.size(); ++k) {
                    p += piece[k];
                    // A doubled backslash becomes one, so C:\\models turns into C:\models; a
                    // single backslash is kept.
                    if (piece[k] == '\\' && k + 1 < piece.size() && piece[k + 1] == '\\') ++k;
                }
                std::string_view tp = trim(p);
                if (!tp.empty()) {
                    out.texts.emplace_back(tp);
                    out.text_origins.push_back(Origin{file, t->raw.number(), {}});
                }
            }
        } else if (t->text[0] == ';') {
            std::string line = "* " + std::string(t->body());
            out.texts.push_back(trim_end_ws(line));
            out.text_origins.push_back(Origin{file, t->raw.number(), {}});
        }
    }
    return out;
}

// The symbol's own folder is searched first, so a sheet beside the symbol wins over one of the
// same name in the folder of the sheet that uses it.
std::optional<fs::path> block_sheet(std::string_view bare_name, const fs::path& symbol_path,
                                    const std::optional<fs::path>& folder) {
    const std::string file_name = std::string(bare_name) + ".asc";
    std::optional<fs::path> found = library::find_file_ci(symbol_path.parent_path(), file_name);
    if (!found && folder) found = library::find_file_ci(*folder, file_name);
    return found;
}

// A block symbol counts as a block even with no sheet, which lets block() report the missing file;
// another symbol needs a sheet of its name. A Prefix of blanks counts as none.
BlockRule block_rule(std::string_view prefix, const Symbol& sym, std::string_view name,
                     const fs::path& symbol_path, const std::optional<fs::path>& folder) {
    if (!trim(prefix).empty()) return {};
    auto sheet = block_sheet(library::bare_name(library::normalize_name(name)), symbol_path, folder);
    return {sym.is_block() || sheet.has_value(), std::move(sheet)};
}

std::optional<fs::path> Ctx::block_sheet(std::string_view name, const ResolvedSymbol& rs,
                                         const std::optional<fs::path>& folder) const {
    return netlist::block_sheet(name, rs.path, folder);
}

// Writes the block's .subckt once and returns the name to call it by. Nothing is returned just for
// a block nested too deep; a sheet that cannot be found or read is noted and the name returned all
// the same.
std::optional<std::string> Ctx::block(std::string_view normal_name, const ResolvedSymbol& rs,
                                      const std::optional<fs::path>& folder) {
    // A copy, since sheet() below overwrites current with the instances of the inner sheet.
    const Origin at = current;
    const std::string name = library::bare_name(normal_name);
    const std::string key = ascii_lower(name);
    if (done_blocks.count(key)) return name;
    // This comes before the insert into done_blocks, so a block refused here can still be written
    // when a shallower instance asks for it.
    if (depth > max_block_depth) {
        // Naming a block whose definition is never written would only fail
        // later in the simulator; say here which block nests too deep.
        if (too_deep.insert(key).second)
            note("Block " + name + ": hierarchy deeper than " + std::to_string(max_block_depth + 1) +
                     " levels is not supported",
                 at);
        return std::nullopt;
    }
    // Marked before its sheet is walked: a block that contains itself finds the key on the way
    // down and gets the name back instead of descending again. It also keeps the messages below to
    // one round per block.
    done_blocks.insert(key);

    const std::string file_name = name + ".asc";
    const std::optional<fs::path> found = block_sheet(name, rs, folder);
    if (!found) {
        note("Couldn't find schematic for symbol: " + name, at);
        return name;
    }
    auto sheet_sch = lib.read_schematic(*found);
    if (!sheet_sch) {
        note("Couldn't read " + display(*found), at);
        return name;
    }

    // Problems inside the block belong to the block's own sheet.
    const Origin child{found, 0, {}};
    std::vector<std::string> ports;
    // SPICE matches the nodes of a subcircuit by position, so the pin order of the symbol fixes
    // the order on the .subckt line.
    for (const Pin* p : rs.symbol->pins_in_order()) ports.emplace_back(p->name());

    std::set<std::string> net_names;
    for (const Flag* f : sheet_sch->flags()) net_names.insert(ascii_lower(f->name));
    for (const auto& port : ports)
        if (!port.empty() && !net_names.count(ascii_lower(port)))
            note("Block " + name + ": pin " + port + " has no net named " + port + " in " + file_name,
                 child);
    std::set<std::string> pin_set, reported;
    for (const auto& port : ports) pin_set.insert(ascii_lower(port));
    for (const Flag* f : sheet_sch->flags()) {
        if (!is_port(*f) || f->name == "0") continue;
        const std::string lower = ascii_lower(f->name);
        if (pin_set.count(lower) || !reported.insert(lower).second) continue;
        note("Block " + name + ": port " + f->name + " in " + file_name + " has no pin on the symbol",
             Origin{found, f->raw.number(), {}});
    }

    // The slot is taken before the walk so that an outer block stands ahead of the blocks first
    // met inside it: if the first block uses a second, they get slots 0 and 1. It is an index and
    // not a reference because inner blocks make the vector grow.
    const std::size_t slot = subckts.size();
    subckts.emplace_back();
    subckt_origins.emplace_back();
    ++depth;
    SheetOut out = sheet(*sheet_sch, found);
    --depth;
    // The block's own lines moved the origin into its sheet; what the
    // instance's line says next (its open pins) is about the sheet above.
    current = at;

    // Lines, then texts, must keep this order: origins below is joined the same way, and
    // TextOut::block counts on one entry per line after the .subckt line.
    std::string def = ".subckt " + name;
    for (const auto& p : ports) def += " " + p;
    def += "\n";
    for (const auto& l : out.lines) def += l + "\n";
    for (const auto& t : out.texts) def += t + "\n";
    def += ".ends " + name + "\n";
    subckts[slot] = std::move(def);
    std::vector<Origin> origins = std::move(out.line_origins);
    origins.insert(origins.end(), out.text_origins.begin(), out.text_origins.end());
    subckt_origins[slot] = std::move(origins);
    return name;
}

// diagnostics and about are parallel, with one entry each per message, so new messages must go
// through here.
void Ctx::note(std::string message, Origin origin, bool leaves_out) {
    diagnostics.push_back(std::move(message));
    about.push_back(MessageInfo{leaves_out, std::move(origin), {}});
}

// Gathers instead of reporting, so a symbol used 500 times makes one message. The mark ? or - in
// the key keeps symbols that could not be opened apart from those with no Prefix and no sheet.
void Ctx::leave_out(std::string_view name, bool unresolved, bool pins, Origin origin,
                    const std::optional<fs::path>& folder) {
    // Names that differ only in folder or case are one symbol for the user.
    const std::string key =
        std::string(unresolved ? "?" : "-") + library::bare_name(ascii_lower(normalize_name(name)));
    // size() is the place the new entry is about to take; on a known key emplace changes nothing
    // and at gives the old place.
    auto [at, added] = left_out_index.emplace(key, left_out.size());
    if (added) left_out.push_back({std::string(name), unresolved, pins, {}, {}});
    auto& l = left_out[at->second];
    l.users.push_back(std::move(origin));
    if (!unresolved) return;
    // The folders can differ from sheet to sheet, so the lists of several users are merged, each
    // folder once, in the order first met.
    for (const auto& [root, subdirs] : lib.roots(folder))
        if (std::find(l.searched.begin(), l.searched.end(), root) == l.searched.end())
            l.searched.push_back(root);
}

// Runs after the top sheet() has returned, when the instances from the blocks have been gathered
// too. users has at least one entry, because leave_out adds one with each symbol, so front() is
// valid.
void Ctx::report_left_out() {
    for (const auto& l : left_out) {
        // Written in the library's form (OpAmps\\opamp), as every other
        // message and the symbol search write a symbol's name.
        const std::string shown = library::record_name(normalize_name(l.name));
        const std::string users = instances_text(l.users, shown);
        if (!l.unresolved) {
            // Without pins the symbol is a drawing and the circuit stays whole.
            const std::string bare = library::bare_name(normalize_name(l.name));
            note("Symbol " + shown + " has no Prefix and no schematic " + bare +
                     ".asc beside it: left out " + users,
                 l.users.front(), l.pins);
            continue;
        }
        std::string roots;
        for (const auto& r : l.searched) roots += std::string(roots.empty() ? "" : ", ") + folder_text(r);
        std::string nearest;
        if (auto c = lib.closest(l.name)) nearest = " (the closest we have is " + library::record_name(normalize_name(c->name)) + ")";
        note("Could not open symbol: " + shown + nearest + "; left out " + users + "; searched " +
                 (roots.empty() ? std::string("no folder") : roots),
             l.users.front(), true);
        about.back().searched = l.searched;
    }
    left_out.clear();
    left_out_index.clear();
}

namespace {

// Assembles the finished text line by line, keeping where each line came
// from.
struct TextOut {
    std::string text;
    // Lines written so far, which makes it the 1-based number of the last line; origins uses the
    // same numbers.
    std::size_t lines = 0;
    std::map<std::size_t, Origin> origins;

    // l must hold no line feed, or lines falls behind the text.
    void line(std::string_view l, const Origin* origin = nullptr) {
        text.append(l);
        text += '\n';
        ++lines;
        if (origin) origins[lines] = *origin;
    }
    // Text made of whole lines, each ending in a line feed.
    void block(std::string_view t, const std::vector<Origin>* body = nullptr) {
        const std::size_t first = lines + 1;
        text.append(t);
        lines += static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n'));
        if (body)
            for (std::size_t k = 0; k < body->size(); ++k) origins[first + 1 + k] = (*body)[k];
    }
};

}  // namespace

// The order is title, elements, blocks, default models, directives, libraries and .end. What has
// an origin goes through TextOut so that its line number is counted; the libraries and the end are
// added straight to the text, as no origin follows them.
NetlistResult netlist(const Schematic& sch, const std::optional<fs::path>& path,
                      library::SymbolLibrary& lib, const NetlistOptions& opts) {
    Ctx ctx(lib, opts);
    const SheetOut top = ctx.sheet(sch, path);
    // A stop can leave sheets half walked and blocks with empty bodies, so nothing gathered is
    // used.
    if (opts.stop && opts.stop->load()) {
        NetlistResult stopped;
        stopped.stopped = true;
        return stopped;
    }
    ctx.report_left_out();

    TextOut out;
    std::string title;
    if (opts.title)
        title = *opts.title;
    else if (path)
        title = display(*path);
    out.block("* " + title + "\n");
    if (opts.generator) out.block("* " + *opts.generator + "\n");
    for (std::size_t k = 0; k < top.lines.size(); ++k) out.line(top.lines[k], &top.line_origins[k]);
    if (!ctx.subckts.empty()) {
        out.block("\n* block symbol definitions\n");
        for (std::size_t k = 0; k < ctx.subckts.size(); ++k) {
            out.block(ctx.subckts[k], &ctx.subckt_origins[k]);
            out.line("");
        }
    }
    out.block(ctx.default_models());
    for (std::size_t k = 0; k < top.texts.size(); ++k) out.line(top.texts[k], &top.text_origins[k]);
    std::string& text = out.text;

    auto files = ctx.model_files;
    std::stable_sort(files.begin(), files.end(),
                     [](const ModelFileUse& a, const ModelFileUse& b) { return a.file < b.file; });
    for (const auto& use : files) {
        // Users of one file are gathered by their second member: (U1, a), (U2, b), (U3, a) read
        // U1, U3 (a), U2 (b).
        std::vector<std::pair<std::string, std::vector<std::string>>> groups;
        for (const auto& user : use.users) {
            auto it = std::find_if(groups.begin(), groups.end(),
                                   [&](const auto& g) { return g.first == user.second; });
            if (it == groups.end())
                groups.push_back({user.second, {user.first}});
            else
                it->second.push_back(user.first);
        }
        std::stable_sort(groups.begin(), groups.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string joined;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (g) joined += ", ";
            for (std::size_t e = 0; e < groups[g].second.size(); ++e) {
                if (e) joined += ", ";
                joined += groups[g].second[e];
            }
            joined += " (" + groups[g].first + ")";
        }
        text +=
            "* Library below included based on ModelFile attribute of instance " + joined + "\n";
        text += ".lib " + use.file + "\n";
    }
    text += ".backanno\n.end\n";
    if (opts.micro_to_u) replace_micro(text);
    return {std::move(text), std::move(ctx.diagnostics), std::move(ctx.about), std::move(out.origins),
            std::move(ctx.open_pins)};
}

// The pins of a block symbol without a Prefix are preferred, in pin order, so the export fits
// instances drawn with that symbol. Otherwise the port flags are used in the order flags() gives
// them, the first spelling kept when names differ only in case.
std::vector<std::string> sheet_ports(const Schematic& sch, std::string_view name,
                                     const std::optional<fs::path>& folder,
                                     library::SymbolLibrary& lib) {
    std::vector<std::string> out;
    if (auto rs = lib.resolve(name, folder); rs && rs->symbol->is_block()) {
        bool prefixed = false;
        for (const auto& item : rs->symbol->items)
            if (const auto* a = std::get_if<Attr>(&item);
                a && iequals_ascii(a->key, "Prefix") && !is_blank(a->value))
                prefixed = true;
        if (!prefixed) {
            for (const Pin* p : rs->symbol->pins_in_order()) out.emplace_back(p->name());
            return out;
        }
    }
    std::set<std::string> seen;
    for (const Flag* f : sch.flags()) {
        if (!is_port(*f) || f->name.empty() || f->name == "0") continue;
        if (seen.insert(ascii_lower(f->name)).second) out.push_back(f->name);
    }
    return out;
}

// Like netlist(), but the result is one .subckt: blocks, models, directives and .lib lines go
// before .ends, and there is no .end. No line origins are returned.
NetlistResult netlist_subckt(const Schematic& sch, const std::optional<fs::path>& path,
                             library::SymbolLibrary& lib, const NetlistOptions& opts,
                             std::string_view name,
                             const std::optional<std::vector<std::string>>& ports) {
    const auto folder = parent_of(path);
    Ctx ctx(lib, opts);
    // The sheet may use the symbol of its own name; marked as done, that name is not defined a
    // second time by block().
    ctx.done_blocks.insert(ascii_lower(name));
    const SheetOut out = ctx.sheet(sch, path);
    ctx.report_left_out();
    const std::vector<std::string> port_list = ports ? *ports : sheet_ports(sch, name, folder, lib);
    const std::string source = path ? display(*path) : std::string(name) + ".asc";

    std::string text = "* " + std::string(name) + " subcircuit, exported from " + source + "\n";
    if (opts.generator) text += "* " + *opts.generator + "\n";
    if (port_list.empty())
        ctx.note(std::string(name) +
                 " has no ports: label nets as input, output or bidirectional ports");
    text += ".subckt " + std::string(name);
    for (const auto& p : port_list) text += " " + p;
    text += "\n";
    for (const auto& l : out.lines) text += l + "\n";
    for (const auto& d : ctx.subckts) text += d;
    text += ctx.default_models();
    for (const auto& t : out.texts) {
        // Directives that run or steer a simulation belong to the circuit that uses the export, so
        // .tran 10m is left out with a note while .param R=1k stays. Comment lines are not tested.
        if (!t.starts_with("*") && analysis_line(t)) {
            ctx.note("Left out of the subcircuit: " + t);
            continue;
        }
        text += t + "\n";
    }
    auto files = ctx.model_files;
    std::stable_sort(files.begin(), files.end(),
                     [](const ModelFileUse& a, const ModelFileUse& b) { return a.file < b.file; });
    for (const auto& use : files) text += ".lib " + use.file + "\n";
    text += ".ends " + std::string(name) + "\n";
    if (opts.micro_to_u) replace_micro(text);
    return {std::move(text), std::move(ctx.diagnostics), std::move(ctx.about), {}, std::move(ctx.open_pins)};
}

}  // namespace ostrel_schematic::netlist
