// Read-only questions about a document: its items, its netlist, its nets
// with their pins, and the library's symbols.
#include "ostrel_netlist/circuit.hpp"
#include "ostrel_schematic/netlist/connectivity.hpp"
#include "ostrel_session/design.hpp"
#include "ostrel_session/session/session.hpp"

namespace ostrel_session {

namespace sch = ostrel_schematic;
namespace lib = ostrel_schematic::library;
namespace circ = ostrel_netlist::circuit;
using ops::Json;

namespace {

std::string pt_text(sch::Point p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

// The index is the item's place in the sheet's item list, so it can be used to find the item
// again. The branch for each record type is chosen at compile time; bus taps and shapes get a kind
// but no summary.
ItemInfo item_info(std::size_t index, const sch::AscItem& item) {
    ItemInfo out;
    out.index = index;
    std::visit(
        [&](const auto& r) {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, sch::Wire>) {
                out.kind = "wire";
                out.summary = pt_text(r.a) + "-" + pt_text(r.b);
            } else if constexpr (std::is_same_v<T, sch::Flag>) {
                out.kind = "flag";
                out.summary = r.name + " at " + pt_text(r.pos);
            } else if constexpr (std::is_same_v<T, sch::DataFlag>) {
                out.kind = "dataflag";
                out.summary = r.expr;
            } else if constexpr (std::is_same_v<T, sch::BusTap>) {
                out.kind = "bustap";
            } else if constexpr (std::is_same_v<T, sch::SymbolInstance>) {
                out.kind = "symbol";
                // With an orientation that prints as R0, a symbol res placed as R1 at 96, 64 with
                // Value=1k reads "R1 res at (96, 64) R0 Value=1k". The space after the orientation
                // is there for the attributes; when none follow, the trim below takes it off.
                std::string s = std::string(r.inst_name()) + " " + r.name + " at " + pt_text(r.pos) + " " +
                                std::string(sch::as_str(r.orientation)) + " ";
                bool first = true;
                for (const auto& a : r.attrs) {
                    // InstName already opens the summary. Skipping it before the separator is
                    // added keeps a double space from appearing where it stood.
                    if (sch::iequals_ascii(a.key, "InstName")) continue;
                    if (!first) s += ' ';
                    first = false;
                    s += a.key + "=" + a.value;
                }
                while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
                out.summary = std::move(s);
            } else if constexpr (std::is_same_v<T, sch::Text>) {
                out.kind = "text";
                out.summary = r.text;
            } else if constexpr (std::is_same_v<T, sch::Shape>) {
                out.kind = "shape";
            } else {
                // Every record type not named above lands here and must have a line member, or
                // this visitor does not compile.
                out.kind = "unknown";
                out.summary = r.line;
            }
        },
        item);
    return out;
}

// Terminal names of an element kind, in terminal order.
std::string pin_role(circ::ElementKind kind, std::size_t terminals, std::size_t k) {
    using K = circ::ElementKind;
    // Stays empty for a kind with no known terminal names; each terminal is then shown by its
    // number.
    std::vector<const char*> names;
    switch (kind) {
        case K::Vcvs:
        case K::Vccs:
        case K::VSwitch: names = {"+", "-", "c+", "c-"}; break;
        case K::Diode: names = {"a", "k"}; break;
        // A transistor given with three terminals uses only the first three names, since k never
        // reaches the fourth.
        case K::Bjt: names = {"c", "b", "e", "s"}; break;
        case K::Jfet:
        case K::Mesfet: names = {"d", "g", "s"}; break;
        case K::Mosfet: names = {"d", "g", "s", "b"}; break;
        case K::TLine: names = {"a+", "a-", "b+", "b-"}; break;
        default:
            // Other kinds get polarity names only when they have exactly two terminals. One with
            // five shows "1" to "5".
            if (terminals == 2) names = {"+", "-"};
            break;
    }
    // k counts from 0 but the fallback counts from 1, so terminal 4 of a four-name kind reads "5".
    if (k < names.size()) return names[k];
    return std::to_string(k + 1);
}

}  // namespace

// Each symbol is resolved once, up front, and both the connectivity builder and the pin loop read
// it from the same slot. Nets keep the builder's order, and a net none of whose pins can be placed
// is still listed, with an empty pin list.
std::vector<NetInfo> schematic_nets(const sch::Schematic& s, const fs::path& path, lib::SymbolLibrary& library) {
    std::optional<fs::path> folder;
    // A bare file name has no parent; the library is then asked without a sheet folder.
    if (path.has_parent_path()) folder = path.parent_path();
    // Runs parallel to s.items: slot i belongs to item i and stays null for items that are not
    // symbols and for symbols the library did not find. The shared pointers keep the symbols alive
    // while the builder works with raw ones.
    std::vector<std::shared_ptr<const sch::Symbol>> symbols(s.items.size());
    for (std::size_t i = 0; i < s.items.size(); ++i)
        if (const auto* inst = std::get_if<sch::SymbolInstance>(&s.items[i]))
            if (auto r = library.resolve(inst->name, folder)) symbols[i] = r->symbol;
    auto conn = sch::connectivity::Connectivity::build(
        s, [&](std::size_t item, const sch::SymbolInstance&) -> const sch::Symbol* {
            return item < symbols.size() ? symbols[item].get() : nullptr;
        });
    std::vector<NetInfo> out;
    out.reserve(conn.nets.size());
    for (const auto& net : conn.nets) {
        NetInfo n{net.name, std::string(sch::connectivity::to_string(net.kind)), {}};
        for (const auto& ref : net.pins) {
            // A pin reference is used only if its item exists, has a symbol and is an instance;
            // the pin number is checked next, before it indexes the pin list.
            if (ref.item >= s.items.size() || !symbols[ref.item]) continue;
            const auto* inst = std::get_if<sch::SymbolInstance>(&s.items[ref.item]);
            if (!inst) continue;
            // The pin number indexes pins(), not pins_in_order(), which symbol_info lists; the two
            // must not be swapped here.
            auto pins = symbols[ref.item]->pins();
            if (ref.pin >= pins.size()) continue;
            // Pin positions are stored relative to the symbol. The instance's place and
            // orientation turn them into sheet coordinates, and a pin for which that gives no
            // point is left out.
            auto at = sch::Transform{inst->pos, inst->orientation}.apply(pins[ref.pin]->pos);
            if (!at) continue;
            n.pins.push_back(PinInfo{std::string(inst->inst_name()), std::string(pins[ref.pin]->name()),
                                     ops::Pt{at->x, at->y}});
        }
        out.push_back(std::move(n));
    }
    return out;
}

// Elaborates the text and reports the nodes of its first circuit as nets. An elaboration that
// fails, runs out of time or gives no result becomes an error; a result without circuits is an
// empty list.
ostrel::Expected<std::vector<NetInfo>, SessionError> netlist_nets(std::string_view text, const fs::path& path,
                                                                  const config::SessionConfig& cfg) {
    // Bounded as a check is: the nets come from the same elaboration.
    auto limited = pipeline::elaborate_within(text, path, cfg, pipeline::CHECK_TIME_LIMIT);
    if (!limited) return ostrel::unexpected(limited.error());
    if (limited->timed_out)
        return ostrel::unexpected(
            SessionError::message_only("the connectivity was " + pipeline::stopped_after(pipeline::CHECK_TIME_LIMIT, "elaborate")));
    const pipeline::Elaborated& e = limited->elaborated;
    // With no result, the rendered diagnostics are the error message, one after another on
    // separate lines.
    if (!e.result) {
        std::string msg;
        for (const auto& d : e.diagnostics) {
            if (!msg.empty()) msg += '\n';
            msg += d.render();
        }
        return ostrel::unexpected(SessionError::message_only(std::move(msg)));
    }
    std::vector<NetInfo> out;
    if (e.result->circuits.empty()) return out;
    const auto& c = e.result->circuits.front();
    // One net is added per node without skipping any, so out[n] is node n and the loop below can
    // index by node number. Node 0 is the ground.
    for (std::size_t i = 0; i < c.node_names.size(); ++i)
        out.push_back(NetInfo{c.node_names[i], i == 0 ? "ground" : "node", {}});
    for (const auto& el : c.elements) {
        // The display name is preferred where the circuit has one; otherwise the element's own
        // name is shown.
        auto shown = c.display_names.find(el.name);
        const std::string& name = shown != c.display_names.end() ? shown->second : el.name;
        // A two-terminal element on nodes 1 and 0 adds its first pin to out[1] and its second to
        // out[0]; with both ends on one node it appears there twice. A netlist has no drawing, so
        // these pins carry no position.
        for (std::size_t k = 0; k < el.nodes.size(); ++k)
            if (el.nodes[k] < out.size())
                out[el.nodes[k]].pins.push_back(PinInfo{name, pin_role(el.kind, el.nodes.size(), k), std::nullopt});
    }
    return out;
}

ostrel::Expected<std::vector<ItemInfo>, SessionError> Session::items(DocId id) const {
    auto d = doc(id);
    if (!d) return ostrel::unexpected(d.error());
    const auto* s = std::get_if<sch::Schematic>(&(*d)->content);
    if (!s) return ostrel::unexpected(SessionError::message_only("not a schematic"));
    std::vector<ItemInfo> out;
    out.reserve(s->items.size());
    for (std::size_t i = 0; i < s->items.size(); ++i) out.push_back(item_info(i, s->items[i]));
    return out;
}

// A schematic is netlisted afresh from the content held in memory, unsaved edits included. A
// netlist document gives back its own text with no diagnostics.
ostrel::Expected<std::pair<std::string, std::vector<diag::Diagnostic>>, SessionError> Session::netlist(DocId id) const {
    auto d = doc(id);
    if (!d) return ostrel::unexpected(d.error());
    if (const auto* s = std::get_if<sch::Schematic>(&(*d)->content)) {
        library_->look_again();
        auto n = pipeline::netlist_from_schematic(*s, (*d)->path, *library_);
        return std::make_pair(std::move(n.text), std::move(n.diagnostics));
    }
    if (const auto* n = std::get_if<NetlistContent>(&(*d)->content))
        return std::make_pair(n->text, std::vector<diag::Diagnostic>{});
    return ostrel::unexpected(SessionError::message_only("results documents have no netlist"));
}

ostrel::Expected<std::vector<NetInfo>, SessionError> Session::connectivity(DocId id) const {
    auto work = connectivity_work(id);
    if (!work) return ostrel::unexpected(work.error());
    return (*work)();
}

// The returned work owns copies of the content, path and configuration and a share of the library,
// and does not refer to the session. It can therefore run later, after the document was edited or
// closed, and describes the document as it was at this call.
ostrel::Expected<Session::ConnectivityWork, SessionError> Session::connectivity_work(DocId id) const {
    auto d = doc(id);
    if (!d) return ostrel::unexpected(d.error());
    // The library is shared by design: it guards its own caches.
    library_->look_again();
    if (const auto* s = std::get_if<sch::Schematic>(&(*d)->content))
        return ConnectivityWork([sheet = *s, path = (*d)->path, library = library_]()
                                    -> ostrel::Expected<std::vector<NetInfo>, SessionError> {
            return schematic_nets(sheet, path, *library);
        });
    if (const auto* n = std::get_if<NetlistContent>(&(*d)->content))
        return ConnectivityWork([text = n->text, path = (*d)->path, cfg = config_] {
            return netlist_nets(text, path, cfg);
        });
    return ostrel::unexpected(SessionError::message_only("results documents have no circuit"));
}

ostrel::Expected<SymbolInfo, SessionError> Session::symbol_info(std::string_view name) const {
    library_->look_again();
    // No sheet folder is passed, unlike in schematic_nets, so the answer does not depend on any
    // open document.
    auto r = library_->resolve(name, std::nullopt);
    if (!r || !r->symbol) return ostrel::unexpected(SessionError::not_found("symbol " + std::string(name)));
    SymbolInfo out;
    // The name a schematic's SYMBOL record and the search give it.
    out.name = lib::record_name(r->rel);
    out.path = r->path;
    const auto& sym = *r->symbol;
    if (auto p = sym.attr("Prefix")) out.prefix = std::string(*p);
    if (auto p = sym.attr("Description")) out.description = std::string(*p);
    // Taken in item order, with repeated keys kept.
    for (const auto& item : sym.items)
        if (const auto* a = std::get_if<sch::Attr>(&item)) out.attributes.emplace_back(a->key, a->value);
    // These positions are in the symbol's own coordinates, not those of a sheet.
    for (const auto* p : sym.pins_in_order()) out.pins.emplace_back(std::string(p->name()), p->pos.x, p->pos.y);
    return out;
}

std::vector<lib::SymbolEntry> Session::search_symbols(std::string_view query, std::size_t limit) const {
    return library_->search(query, limit);
}

std::vector<lib::SymbolProblem> Session::symbol_problems() const { return library_->take_problems(); }

Json to_json(const PinInfo& p) {
    Json o = Json::object();
    o["instance"] = p.instance;
    o["pin"] = p.pin;
    // Left out for pins that come from a netlist, which have no position.
    if (p.at) o["at"] = ops::to_json(*p.at);
    return o;
}

Json to_json(const NetInfo& n) {
    Json pins = Json::array();
    for (const auto& p : n.pins) pins.push_back(to_json(p));
    Json o = Json::object();
    o["name"] = n.name;
    o["kind"] = n.kind;
    o["pins"] = std::move(pins);
    return o;
}

Json to_json(const ItemInfo& i) {
    Json o = Json::object();
    o["index"] = i.index;
    o["kind"] = i.kind;
    o["summary"] = i.summary;
    return o;
}

Json to_json(const SymbolInfo& s) {
    Json o = Json::object();
    o["name"] = s.name;
    o["path"] = lib::path_text(s.path);
    if (s.prefix) o["prefix"] = *s.prefix;
    if (s.description) o["description"] = *s.description;
    Json attrs = Json::array();
    // Key and value go out as a pair in an array rather than as an object member, so order and
    // repeated keys survive.
    for (const auto& [k, v] : s.attributes) attrs.push_back(Json::array({k, v}));
    o["attributes"] = std::move(attrs);
    Json pins = Json::array();
    for (const auto& [name, x, y] : s.pins) pins.push_back(Json::array({name, x, y}));
    o["pins"] = std::move(pins);
    return o;
}

}  // namespace ostrel_session
