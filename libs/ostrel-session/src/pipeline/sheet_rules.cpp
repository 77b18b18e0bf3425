// The connectivity rules a schematic's Problems panel applies as one edits,
// applied by the check as well: a wire end that touches nothing, a net
// label on a net without a pin, a labelled net that reaches one pin, and a
// sheet without ground.
#include <atomic>
#include <map>
#include <set>

#include "ostrel_schematic/netlist/connectivity.hpp"
#include "ostrel_session/design.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_session::pipeline {

namespace sch = ostrel_schematic;
namespace conn = sch::connectivity;
namespace lib = sch::library;

namespace {

diag::Diagnostic at_line(diag::Diagnostic d, const std::string& file, std::uint64_t line) {
    d.file = file;
    if (line) d.line = static_cast<std::uint32_t>(line);
    return d;
}

// Nets a directive or an attribute names as a voltage, V(x) or V(x,y): a
// label there is probed, not left over.
void add_probed(std::string_view text, std::set<std::string>& out) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if ((text[i] != 'v' && text[i] != 'V') || text[i + 1] != '(') continue;
        if (i > 0 && (std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_')) continue;
        std::size_t b = i + 2;
        while (b < text.size() && text[b] == ' ') ++b;
        std::size_t e = b;
        while (e < text.size() && text[e] != ',' && text[e] != ')' && text[e] != ' ') ++e;
        if (e > b) out.insert(ostrel::ascii::lower(text.substr(b, e - b)));
    }
}

}  // namespace

std::vector<diag::Diagnostic> sheet_problems(const sch::Schematic& sheet, const fs::path& path,
                                             lib::SymbolLibrary& library, const std::atomic<bool>* stop) {
    auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    std::vector<diag::Diagnostic> out;
    const std::string file = lib::path_text(path);
    // Symbols beside the sheet are found from wherever it is named.
    std::error_code ec;
    const fs::path whole = fs::absolute(path, ec);
    std::optional<fs::path> folder;
    if (!ec && whole.has_parent_path()) folder = whole.parent_path();

    std::vector<std::shared_ptr<const sch::Symbol>> kept;
    std::map<std::size_t, const sch::Symbol*> symbol_of;
    bool any_symbol = false;
    // A symbol that was not found has pins no one knows of: what touches
    // them would read as open. Its own error is the message then.
    bool unresolved = false;
    for (std::size_t i = 0; i < sheet.items.size(); ++i) {
        const auto* inst = std::get_if<sch::SymbolInstance>(&sheet.items[i]);
        if (!inst) continue;
        if (stopped()) return out;
        any_symbol = true;
        auto r = library.resolve(inst->name, folder);
        if (!r || !r->symbol) {
            unresolved = true;
            continue;
        }
        kept.push_back(r->symbol);
        symbol_of[i] = r->symbol.get();
    }
    auto c = conn::Connectivity::build(
        sheet,
        [&](std::size_t item, const sch::SymbolInstance&) -> const sch::Symbol* {
            auto it = symbol_of.find(item);
            return it == symbol_of.end() ? nullptr : it->second;
        },
        stop);

    if (stopped()) return out;

    std::vector<const sch::Wire*> wires;
    std::vector<const sch::Flag*> flags;
    std::set<std::string> probed;
    for (const auto& item : sheet.items) {
        if (const auto* w = std::get_if<sch::Wire>(&item)) wires.push_back(w);
        if (const auto* f = std::get_if<sch::Flag>(&item)) flags.push_back(f);
        if (const auto* t = std::get_if<sch::Text>(&item); t && t->kind() == sch::TextKind::Directive)
            add_probed(t->text, probed);
        if (const auto* s = std::get_if<sch::SymbolInstance>(&item))
            for (const auto& a : s->attrs) add_probed(a.value, probed);
    }

    // A wire end counts what meets it: other wire ends, pins, and twice a
    // wire that runs through it, as the nets were built.
    if (unresolved || stopped()) wires.clear();
    std::set<std::pair<std::int32_t, std::int32_t>> flagged;
    for (const auto* f : flags) flagged.insert({f->pos.x, f->pos.y});
    for (const auto* w : wires)
        for (sch::Point p : {w->a, w->b})
            if (c.degree_at(p) == 1 && !flagged.count({p.x, p.y}))
                out.push_back(at_line(diag::Diagnostic::warning("dangling-wire",
                                                                "Wire end (" + std::to_string(p.x) + ", " +
                                                                    std::to_string(p.y) +
                                                                    ") isn't connected to anything"),
                                      file, w->raw.number()));

    bool ground = false, port = false;
    for (const auto* f : flags) {
        ground = ground || f->name == "0";
        port = port || f->iopin.has_value();
    }
    if (any_symbol && !ground && !port)
        out.push_back(at_line(diag::Diagnostic::warning(
                                  "no-ground", "The schematic has no ground (node 0); every circuit needs a reference node"),
                              file, 0));

    for (const auto& net : c.nets) {
        if (unresolved) break;
        if (net.flags.empty() || net.name == "0") continue;
        bool has_port = false;
        for (std::size_t k : net.flags)
            if (const auto* f = std::get_if<sch::Flag>(&sheet.items[k]); f && f->iopin) has_port = true;
        const auto* first = std::get_if<sch::Flag>(&sheet.items[net.flags.front()]);
        const std::uint64_t line = first ? first->raw.number() : 0;
        if (net.pins.empty())
            out.push_back(at_line(
                diag::Diagnostic::warning("floating-net", "Net " + net.name + " has no component connected to it"),
                file, line));
        else if (net.pins.size() == 1 && !has_port && !probed.count(ostrel::ascii::lower(net.name)))
            out.push_back(at_line(diag::Diagnostic::make(diag::Severity::Note, "single-pin-net",
                                                         "Net " + net.name + " reaches only one pin"),
                                  file, line));
    }
    diag::bound(out);
    return out;
}

}  // namespace ostrel_session::pipeline
