// The import driver, in stages: the bundle's net names as the export writes
// them; KiCad's SPICE export read and lowered; the bundle's parts, nets and
// ports indexed; the export's statements sorted (analyses, directives, lines
// kept outside the subcircuit, element lines in it); parts without a model
// given stand-ins or left open; the ports settled; then dut.sub, the
// testbench (once) and the link file written, and what was written checked.
#include "ostrel_session/kicad/import.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "ostrel_netlist/kicad.hpp"
#include "ostrel_netlist/source.hpp"
#include "ostrel_schematic/library/library.hpp"
#include "ostrel_session/design.hpp"
#include "ostrel_session/kicad/standins.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_support/fs.hpp"
#include "ostrel_units/units.hpp"

namespace ostrel_session::kicad {

namespace nk = ostrel_netlist::kicad;

namespace {

using Diags = std::vector<diag::Diagnostic>;


// An empty path comes back empty, and one that cannot be resolved comes back as given. The output
// paths built from the result are stored in the link file, where a relative one would depend on
// the working directory.
fs::path absolute_or_given(const fs::path& p) {
    if (p.empty()) return p;
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return ec ? p : a;
}

// The system error number is wrapped in the generic category so that ImportError::message can pass
// its value on as an errno.
ostrel::Expected<std::string, std::error_code> read_bytes(const fs::path& p) {
    auto bytes = ostrel::fs::read_input_file(p.string());
    if (!bytes) return ostrel::unexpected(std::error_code(bytes.error().code(), std::generic_category()));
    return std::move(*bytes);
}

ostrel::Expected<void, ImportError> write_out(const fs::path& p, std::string_view text) {
    auto w = ostrel::fs::write_file_atomic(p.string(), text);
    // io_err(p) yields a function that turns an error code into an ImportError for that path,
    // hence the two calls in a row.
    if (!w) return ostrel::unexpected(io_err(p)(std::error_code(w.error().code(), std::generic_category())));
    return {};
}


// Parts with these statuses are expected to have a usable element line in the export. For the
// others the line is not kept, and replace_models takes care of those that are in scope and not
// Excluded.
bool is_kept_status(PartStatus s) { return s == PartStatus::Inferred || s == PartStatus::Modeled; }

// A ".include"/".lib" line whose file is named relative to KiCad's export
// would be looked up beside dut.sub instead; name it absolutely.
std::string absolute_include(const std::string& text, const fs::path& base) {
    // `k` is the end of the keyword and `b` the start of the file name. With base "/p", ".lib
    // m/d.lib TT" has k = 4 and b = 5, so the file is "m/d.lib" and the rest " TT"; the result is
    // `.lib "/p/m/d.lib" TT`.
    std::size_t k = 0;
    while (k < text.size() && !std::isspace(static_cast<unsigned char>(text[k]))) ++k;
    std::size_t b = k;
    while (b < text.size() && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    if (b >= text.size() || base.empty()) return text;
    std::string file, rest;
    // A quoted name may contain spaces, so it runs to the matching quote. If that quote is
    // missing, the line is returned unchanged.
    if (text[b] == '"' || text[b] == '\'') {
        auto close = text.find(text[b], b + 1);
        if (close == std::string::npos) return text;
        file = text.substr(b + 1, close - b - 1);
        rest = text.substr(close + 1);
    } else {
        std::size_t e = b;
        while (e < text.size() && !std::isspace(static_cast<unsigned char>(text[e]))) ++e;
        file = text.substr(b, e - b);
        rest = text.substr(e);
    }
    fs::path fp(file);
    if (file.empty() || fp.is_absolute()) return text;
    // The result is always quoted, because the base directory may contain spaces even when the
    // name did not. lexically_normal folds ".." by text alone, without looking at the disk.
    return text.substr(0, k) + " \"" + (base / fp).lexically_normal().string() + "\"" + rest;
}

// Tunable parameter names: valid identifiers, one per element (SPICE
// folds case, so names are told apart upper-cased).
struct ParamNames {
    // Holds the upper-cased names, so "r1" and "R1" count as the same name.
    std::set<std::string> used;
    std::map<std::string, std::size_t> next;  // per base: the suffix to try first

    // Assuming sanitize leaves "R1" as it is, three requests for it give "R1", "R1_2" and "R1_3".
    // The suffix counter is kept per base, so many elements of one part do not search from 2 each
    // time.
    std::string take(std::string_view ref) {
        std::string base = sanitize(ref);
        // An identifier cannot start with a digit, so "10A" becomes "p_10A"; an empty result gets
        // the prefix as well.
        if (base.empty() || (base[0] >= '0' && base[0] <= '9')) base = "p_" + base;
        std::string name = base;
        // try_emplace leaves an existing counter alone, and the reference stays valid because
        // std::map does not move its nodes. The loop still tests each candidate, since another
        // part may really be called "R1_2".
        std::size_t& n = next.try_emplace(ascii_upper(base), 2).first->second;
        while (used.count(ascii_upper(name))) name = base + "_" + std::to_string(n++);
        used.insert(ascii_upper(name));
        return name;
    }
};

// The pointers refer to parts and pins inside Import::bundle, so that list must not change once
// the table is filled.
struct NetInfo {
    std::vector<std::pair<const BundlePart*, const BundlePin*>> inside, outside;
};

// Decides whether the part can set the net through this pin. A voltage or current source counts on
// each of its pins, whatever their type. With no device given, a reference such as V1 is enough,
// provided the part is marked Modeled.
bool drives(const BundlePart& part, const BundlePin& pin) {
    std::string type = pin.type.value_or("");
    if (type == "output" || type == "power_out") return true;
    std::string device = part.sim && part.sim->device ? *part.sim->device : "";
    std::string ud = ascii_upper(device);
    if (ud == "V" || ud == "I") return true;
    char first = part.ref.empty() ? ' ' : part.ref[0];
    return device.empty() && (first == 'v' || first == 'V') && part.status == PartStatus::Modeled;
}

std::string joined(const std::vector<std::string>& words) {
    std::string line;
    for (const auto& w : words) line += (line.empty() ? "" : " ") + w;
    return line;
}

std::string labels(const std::vector<std::string>& ls) {
    std::string out;
    for (const auto& l : ls) out += (out.empty() ? "" : ", ") + l;
    return out;
}

// The tests run in a fixed order and the first match wins: ground, supply, input, output. `bnet`
// may be null when the bundle does not list the net; its name then stands in for the missing kind
// and rail.
std::pair<PortOut, Diags> infer_port(const std::string& net, const NetInfo& info, const BundleNet* bnet, bool ground,
                                     const std::string& kicad_name) {
    PortOut p;
    Diags ds;
    p.net = net;
    p.kicad = kicad_name;
    p.origin = "inferred";
    if (ground) {
        p.role = PortRole::Ground;
        p.pin = false;
        p.why = "ground net (node 0)";
        return {p, ds};
    }
    // Something inside that drives the net rules out a supply port. The output of a regulator in
    // the scope thus becomes an output, or an input if a driver outside shares the net, but gets
    // no second supply in the testbench.
    bool driven_inside = false;
    for (const auto& [part, pin] : info.inside) driven_inside = driven_inside || drives(*part, *pin);
    std::optional<double> rail;
    if (bnet && bnet->rail && bnet->rail->voltage) rail = bnet->rail->voltage;
    // The kind in the bundle is final when the net is listed, even if its name looks like a
    // supply; the name is judged only for unlisted nets.
    bool power = bnet ? bnet->kind == NetKind::Power : looks_like_supply(net);
    std::vector<std::string> sources, drivers;
    for (const auto& [part, pin] : info.outside) {
        std::string type = pin->type.value_or("");
        std::string label = part->ref + "." + pin->number;
        if (type == "power_out") sources.push_back(label);
        // A wider set than `sources`: a power_out pin is in both lists. It therefore still makes
        // the net an input when the supply branch was skipped because of a driver inside.
        if (type == "output" || type == "tri_state" || type == "power_out" || type == "open_emitter" ||
            type == "bidirectional" || type == "open_collector")
            drivers.push_back(label);
    }
    if (!driven_inside && (power || rail || !sources.empty())) {
        p.role = PortRole::Supply;
        p.pin = true;
        p.series_r = "10m";
        // The reasons go from the most specific to the least, and only one is given. With no pins
        // outside at all, that fact outranks a known rail voltage.
        if (info.outside.empty()) p.why = "power net with no source in the scope";
        else if (rail) p.why = "supply rail at " + plain(*rail) + " V (from the design's rail intent)";
        else if (sources.empty()) p.why = "supply rail by name";
        else p.why = "powered from outside the scope (" + labels(sources) + ")";
        // The rail voltage from the design comes first, and the net name is only a fallback. Which
        // of the two name readers is used depends on whether the bundle itself declares the net as
        // power.
        std::optional<double> v = rail;
        if (!v) v = (bnet && bnet->kind == NetKind::Power) ? supply_voltage_from_name(net) : rail_voltage_from_name(net);
        if (v) p.drive = "DC " + plain(*v);
        else {
            // The error is recorded, but the port still gets a drive of "DC 0", so the import can
            // go on and write a complete set of files.
            ds.push_back(diag::Diagnostic::error(
                "port-voltage-unknown", "supply port " + net +
                                            ": its voltage is unknown; add a `ports` entry with a drive (e.g. \"DC "
                                            "5\") or a rail voltage"));
            p.drive = "DC 0";
        }
        return {p, ds};
    }
    if (!drivers.empty()) {
        p.role = PortRole::Input;
        p.pin = true;
        // The AC magnitude of 1 lets the result of an .ac analysis be read directly as the
        // transfer function from this port.
        p.drive = "DC 0 AC 1";
        p.why = "driven from outside the scope (" + labels(drivers) + "); default source DC 0 AC 1";
        return {p, ds};
    }
    p.role = PortRole::Output;
    p.pin = true;
    // By now no outside pin drives the net. What is left is a net driven inside, or one that only
    // joins passive or input pins, and both are observed rather than driven.
    p.why = driven_inside ? "driven inside the scope; loaded only by 1 GOhm to ground"
                          : "only passive/input pins outside the scope; loaded only by 1 GOhm to ground";
    return {p, ds};
}

// One import, stage by stage; each stage reads what the ones before it
// settled and adds its findings to `diags`.
struct Import {
    Import(const fs::path& path, const fs::path& dir, const ImportOptions& opts)
        : bundle_path(path), bundle_dir(dir), options(opts) {}

    // The paths and options are held by reference, so the caller's objects must outlive this one;
    // import_bundle passes on its own arguments.
    const fs::path& bundle_path;
    const fs::path& bundle_dir;
    const ImportOptions& options;
    Diags diags;
    // `parts`, `nets`, `ports` and `table` hold pointers into the lists of this object. It is
    // settled by rename_nets and must not be changed or moved from after index_bundle.
    Bundle bundle;
    std::map<std::string, std::string> renamed;  // SPICE name -> the bundle's

    // The export and what lowering it found.
    std::string spice_text;
    fs::path spice_path;
    // Upper-cased names, as in `refs_seen` and `removed`, so that they can be compared with a
    // part's upper-cased reference.
    std::set<std::string> placeholders, xspice;
    std::string lowered;

    // The bundle's parts, nets and ports by upper-cased name.
    PartsLookup parts;
    NetsLookup nets;
    PortsLookup ports;
    std::set<std::string> net_names;
    GroundSet ground;
    bool whole_design = false;

    // The export's statements, sorted.
    std::vector<std::string> analyses_k, directives_k, outside, body;
    std::vector<Tunable> tunables;
    std::map<std::string, LinkPart> link_parts;
    std::set<std::string> refs_seen, kicad_nodes;

    // Stand-ins and stubs for parts without a usable model.
    std::vector<StandinUse> uses;
    std::vector<Stub> stubs;
    std::vector<std::string> models, replacement_elements;
    std::set<std::string> removed;

    std::map<std::string, NetInfo> table;  // net -> pins on kept parts and on the rest
    std::vector<PortOut> port_list;
    std::vector<NetMap> net_list;
    std::map<std::string, std::string> link_nets;
    std::vector<std::string> analyses;

    // Names as KiCad's SPICE export writes them.
    void rename_nets(const Bundle& original) {
        // Works on a copy, and every later stage reads `bundle` instead of the original. This has
        // to come first, because the lookups and the comparison with the export rely on the
        // rewritten names.
        auto named = spice_net_names(original);
        bundle = std::move(named.first);
        renamed = std::move(named.second);
        if (renamed.empty()) return;
        std::string pairs;
        for (const auto& [to, from] : renamed) pairs += (pairs.empty() ? "" : ", ") + from + " -> " + to;
        diags.push_back(note("net-name",
                             "net names rewritten as KiCad's SPICE export writes them (`(`, `)` and spaces become "
                             "`_`): " + pairs));
    }

    // KiCad's SPICE export, inline or beside the bundle.
    ostrel::Expected<void, ImportError> read_export() {
        // Inline text wins when a path is given too. The bundle then stands in for the export's
        // file, so relative include lines resolve beside the bundle and diagnostics name it.
        if (bundle.spice.text) {
            spice_text = *bundle.spice.text;
            spice_path = bundle_path;
        } else if (bundle.spice.path) {
            const std::string& sp = *bundle.spice.path;
            spice_path = (!sp.empty() && sp[0] == '/') ? fs::path(sp) : bundle_dir / sp;
            auto raw = read_bytes(spice_path);
            if (!raw) return ostrel::unexpected(io_err(spice_path)(raw.error()));
            spice_text = ostrel_netlist::source::decode(*raw).text;
        } else {
            return ostrel::unexpected(ImportError::bundle("spice has no path or text"));
        }
        return {};
    }

    // Lowering to our dialect; parts without a model are judged later.
    void lower_export() {
        if (bundle.spice.dialect != "kicad-ngspice")
            diags.push_back(warn("bundle", "spice.dialect is " + quoted_text(bundle.spice.dialect) +
                                               "; reading it as kicad-ngspice"));
        nk::Lowered l = nk::lower(spice_text, true);
        for (auto& d : pipeline::lowering_diagnostics(l.notes, spice_path, spice_text))
            if (d.code != "unmodeled-part" && d.code != "unsupported-xspice") diags.push_back(std::move(d));
        for (const auto& n : l.unmodeled) placeholders.insert(ascii_upper(n));
        for (const auto& n : l.xspice) xspice.insert(ascii_upper(n));
        lowered = std::move(l.text);
    }

    // Parts, nets and ports by name; the ground nets; names that differ
    // only in case.
    void index_bundle() {
        for (const auto& p : bundle.parts) {
            std::string u = ascii_upper(p.ref);
            if (parts.count(u)) diags.push_back(warn("bundle", "part " + p.ref + " is listed twice"));
            // When a reference is listed twice the later entry wins the lookup, while loops over
            // bundle.parts still visit both.
            parts[u] = &p;
        }
        whole_design = ascii_upper(bundle.source.scope) == "DESIGN";
        for (const auto& n : bundle.nets) {
            nets[ascii_upper(n.spice)] = &n;
            net_names.insert(n.spice);
        }
        for (const auto& p : bundle.ports) ports[ascii_upper(p.net)] = &p;
        for (const auto& part : bundle.parts)
            for (const auto& pin : part.pins)
                if (pin.net) net_names.insert(*pin.net);
        // Needs the net names, ports and nets together, so it can only follow the loops above.
        ground = ground_set(net_names, ports, nets);
        // Lower-cased name to the last spelling met. "VOUT" and "Vout" both fold to "vout" and
        // give one error; a third spelling would give another, against the one before it.
        std::map<std::string, std::string> seen;
        for (const auto& n : net_names) {
            std::string l = ascii_lower(n);
            auto it = seen.find(l);
            if (it != seen.end() && it->second != n)
                diags.push_back(diag::Diagnostic::error(
                    "net-case-collision", "nets `" + it->second + "` and `" + n +
                                              "` differ only in case; the simulator folds node names to lower case, "
                                              "so rename one in KiCad"));
            seen[l] = n;
        }
    }

    // A directive of the export: an analysis, a directive for the
    // testbench, or a line kept outside the subcircuit. Returns the index of
    // the last statement it took (a .subckt takes its whole block).
    std::size_t sort_directive(const std::vector<nk::Statement>& stmts, std::size_t si) {
        static const std::set<std::string> ANALYSES{".ac", ".dc", ".op", ".tf", ".tran", ".noise"};
        static const std::set<std::string> DIRECTIVES{".ic",   ".nodeset", ".opt",  ".option",  ".options", ".net",
                                                      ".temp", ".step",    ".meas", ".measure", ".four"};
        // .lib, .inc and .include are listed here too, but the branch above this set's test
        // catches them first, because their file name may have to be made absolute.
        static const std::set<std::string> OUTSIDE{".model", ".lib",    ".inc",  ".include",
                                                   ".param", ".params", ".func", ".global"};
        const auto& st = stmts[si];
        std::string kw = st.keyword();
        if (ANALYSES.count(kw)) analyses_k.push_back(st.text);
        else if (DIRECTIVES.count(kw)) directives_k.push_back(st.text);
        else if (kw == ".lib" || kw == ".inc" || kw == ".include")
            outside.push_back(absolute_include(st.text, spice_path.parent_path()));
        else if (OUTSIDE.count(kw)) outside.push_back(st.text);
        else if (kw == ".subckt") {
            // The block is joined into one string, so its inner lines never reach sort_element,
            // where they would be taken for elements of the design. It ends at the first .ends, or
            // at the end of the export if there is none.
            std::string block = st.text;
            while (si + 1 < stmts.size()) {
                ++si;
                block += "\n" + stmts[si].text;
                if (stmts[si].keyword() == ".ends") break;
            }
            outside.push_back(block);
        } else if (kw == ".end" || kw == ".ends" || kw == ".endc" || kw == ".title") {
        } else {
            diags.push_back(of_export(warn("kicad-directive", "`" + st.text +
                                                                  "` from KiCad's netlist kept in dut.sub outside "
                                                                  "the subcircuit")));
            outside.push_back(st.text);
        }
        return si;
    }

    // A diagnostic that quotes the export names it as its file, so that a
    // reader who was not given the file can leave the quote out.
    diag::Diagnostic of_export(diag::Diagnostic d) const {
        d.file = ostrel_schematic::library::path_text(spice_path);
        return d;
    }

    // An element line of the export: kept in the subcircuit (a plain R, L
    // or C value becomes a tunable parameter), or dropped.
    void sort_element(const std::string& text, ParamNames& params) {
        std::vector<std::string> tokens = split_ws(text);
        if (tokens.empty()) return;
        // Takes in every token after the name, values and models included, because the number of
        // nodes depends on the element. Dropped elements count as well: warn_unnamed_nets only
        // asks whether a net name occurs in the export.
        for (std::size_t i = 1; i < tokens.size(); ++i) kicad_nodes.insert(ascii_upper(tokens[i]));
        const std::string& element = tokens[0];
        const BundlePart* own = owner(element, parts);
        if (!own) {
            // When the whole design is in scope, an element without a part still belongs to the
            // circuit. In a narrower scope nothing tells on which side of the border it lies, so
            // it is dropped.
            if (whole_design) {
                diags.push_back(of_export(warn("unknown-element", element + " is not one of the bundle's parts; kept")));
                body.push_back(joined(rewrite_ground(tokens, ground)));
            } else {
                diags.push_back(
                    of_export(warn("unknown-element", element + " is not one of the bundle's parts; dropped")));
            }
            return;
        }
        // Recorded before the scope and status test, so it means "the export has a line for this
        // part" and not "the part was kept". replace_models and warn_unnamed_nets both depend on
        // that.
        refs_seen.insert(ascii_upper(own->ref));
        if (!own->in_scope || !is_kept_status(own->status)) return;
        auto t = rewrite_ground(tokens, ground);
        std::optional<std::string> param;
        char first = static_cast<char>(ascii_upper(element.substr(0, 1))[0]);
        // Exactly four tokens are name, two nodes and value, as in "R1 in out 10k". A line with a
        // model or further parameters has more and keeps its text, and so does one whose last
        // token is not a number.
        if ((first == 'C' || first == 'L' || first == 'R') && t.size() == 4) {
            if (auto v = ostrel_units::parse_number(t[3])) {
                param = params.take(own->ref);
                Tunable tu;
                tu.param = *param;
                tu.ref = own->ref;
                tu.element = element;
                tu.original = own->value.value_or(t[3]);
                tu.spice_value = t[3];
                tu.value = *v;
                tu.field = own->tunable.value_or("Value");
                tu.locked = own->locked.value_or(false);
                tunables.push_back(std::move(tu));
                // Comes after the tunable has been filled, since that copies the literal from
                // t[3]. "R1 in out 10k" ends as "R1 in out {R1}" if the name R1 was free, with
                // "10k" kept in spice_value.
                t[3] = "{" + *param + "}";
            }
        }
        link_parts[element] = LinkPart{own->ref, own->uuid, own->tunable, own->value, param, std::nullopt};
        body.push_back(joined(t));
    }

    void sort_statements() {
        // One object for the whole export, because parameter names must be unique across all
        // elements.
        ParamNames params;
        auto stmts = nk::statements(lowered);
        for (std::size_t si = 0; si < stmts.size(); ++si) {
            std::string kw = stmts[si].keyword();
            // sort_directive returns the last statement it used, so the loop's increment goes on
            // after a .subckt block and not inside it.
            if (!kw.empty() && kw[0] == '.') si = sort_directive(stmts, si);
            else sort_element(stmts[si].text, params);
        }
    }

    // Nets of kept parts that the export never names.
    void warn_unnamed_nets() {
        std::map<std::string, std::vector<std::string>> missing;
        for (const auto& p : bundle.parts) {
            std::string u = ascii_upper(p.ref);
            // Parts that the export does not mention or for which it has only a placeholder are
            // skipped here: replace_models reports them, and their missing nets would only repeat
            // that.
            if (!p.in_scope || !is_kept_status(p.status) || !refs_seen.count(u) || placeholders.count(u)) continue;
            for (const auto& pin : p.pins)
                if (pin.net && !kicad_nodes.count(ascii_upper(*pin.net)))
                    missing[*pin.net].push_back(p.ref + "." + pin.number);
        }
        // Grouped by net, so a net missing on R1 pin 1 and C3 pin 2 gives one warning listing
        // "R1.1, C3.2".
        for (const auto& [net, entries] : missing)
            diags.push_back(warn("net-name-mismatch",
                                 "net `" + net + "` (on " + labels(entries) +
                                     ") does not appear in KiCad's netlist; the bundle's `pins[].net`/`nets[].spice` "
                                     "must use the names kicad.cir uses, or the DUT is split into two nets"));
    }

    void leave_open(const BundlePart& p, std::string reason) {
        diags.push_back(warn("stubbed-part", p.ref + ": left open (" + reason + ")"));
        stubs.push_back(Stub{p.ref, std::move(reason)});
    }

    // The stand-in a part asked for, or one chosen for it.
    std::optional<std::string> standin_kind(const BundlePart& p) {
        if (p.standin) {
            std::string req = ascii_lower(*p.standin);
            if (std::find(standins::KINDS.begin(), standins::KINDS.end(), req) != standins::KINDS.end()) return req;
            diags.push_back(warn("standin", p.ref + ": unknown stand-in `" + req +
                                                "` (known: led, ldo, opamp, ferrite, remove, stub); choosing one "
                                                "automatically"));
        }
        return standins::classify(p);
    }

    // Parts without a usable model: a stand-in, or left open.
    void replace_models() {
        for (const auto& p : bundle.parts) {
            if (!p.in_scope || p.status == PartStatus::Excluded) continue;
            std::string u = ascii_upper(p.ref);
            bool placeholder = placeholders.count(u) > 0;
            // XSPICE elements start with the letter A in ngspice, so a part U3 may appear in the
            // export as AU3.
            bool is_xspice = xspice.count(u) > 0 || xspice.count("A" + u) > 0;
            if (is_kept_status(p.status)) {
                // A part marked as modeled is finished only if the export has a real line for it.
                // Otherwise it is reported and handled like a part without a model.
                if (!placeholder && !is_xspice && refs_seen.count(u)) continue;
                diags.push_back(warn("bundle", p.ref + " is marked " + capitalized(p.status) +
                                                   " but KiCad's netlist has no model line for it"));
            }
            std::optional<std::string> kind = standin_kind(p);
            std::string reason = (is_xspice || p.status == PartStatus::Unsupported) ? "unsupported model (XSPICE/IBIS)"
                                                                                     : "no SPICE model";
            if (!options.standins && kind != "remove") {
                leave_open(p, reason + "; stand-ins disabled");
                continue;
            }
            if (!kind) {
                leave_open(p, reason + ", and no generic stand-in fits " + p.lib_id.value_or("this part"));
                continue;
            }
            auto built =
                standins::build(*kind, p, [&p, this](const BundlePin& pin) { return pin_node_name(p, pin, ground); });
            if (!built) {
                leave_open(p, reason + "; " + *kind + " stand-in not usable: " + built.error());
                continue;
            }
            // Must be recorded before settle_ports runs, which decides by this set whether the
            // part's pins are still inside the DUT.
            if (*kind == "remove") removed.insert(u);
            std::vector<std::string> names;
            for (const auto& line : built->elements) {
                // The first word of an element line is its name, the key that links it back to the
                // part.
                auto words = split_ws(line);
                if (words.empty()) continue;
                names.push_back(words[0]);
                link_parts[words[0]] = LinkPart{p.ref, p.uuid, std::nullopt, p.value, std::nullopt, *kind};
            }
            diags.push_back(note("standin", p.ref + ": " + *kind + " stand-in, " + built->note));
            for (const auto& e : built->elements) replacement_elements.push_back(e);
            for (const auto& m : built->models)
                if (std::find(models.begin(), models.end(), m) == models.end()) models.push_back(m);
            uses.push_back(StandinUse{p.ref, *kind, built->note, names});
        }
    }

    // The bundle's net list is asked first, then the names changed by rename_nets. A name found in
    // neither is returned as it is.
    std::string kicad_net_name(const std::string& n) const {
        if (auto it = nets.find(ascii_upper(n)); it != nets.end()) return it->second->kicad;
        if (auto it = renamed.find(n); it != renamed.end()) return it->second;
        return n;
    }

    // A port the bundle declares, with a supply's drive settled.
    PortOut declared_port(const BundlePort& bp, const std::map<std::string, bool>& touches_kept,
                          std::set<std::string>& declared_pins) {
        std::string u = ascii_upper(bp.net);
        auto seen = touches_kept.find(u);
        // Tells three cases apart: a net on no pin of any part, a net that only touches parts not
        // kept, and a net on a kept part. The first two are reported, but the port is still
        // declared.
        bool known = seen != touches_kept.end(), touches = known && seen->second;
        if (!known)
            diags.push_back(
                warn("port-net", "port " + bp.net + " is not a net of the bundle's parts; it is still a DUT pin"));
        else if (!touches) diags.push_back(warn("port-net", "port " + bp.net + " does not touch any kept part"));
        PortOut p;
        p.net = bp.net;
        p.kicad = kicad_net_name(bp.net);
        p.role = bp.role;
        p.pin = bp.role != PortRole::Ground;
        p.origin = "bundle";
        p.why = bp.why.value_or("given in the bundle");
        p.drive = bp.drive;
        p.series_r = bp.series_r;
        p.load = bp.load;
        if (p.role == PortRole::Supply) {
            if (!p.series_r) p.series_r = "10m";
            if (!p.drive) {
                std::optional<double> v;
                // A drive in the bundle has priority, then the rail voltage, then the net name. A
                // rail without a voltage leaves `v` empty and falls through to the name.
                if (auto it = nets.find(u); it != nets.end() && it->second->rail) v = it->second->rail->voltage;
                if (!v) v = supply_voltage_from_name(bp.net);
                if (v) p.drive = "DC " + plain(*v);
                else {
                    diags.push_back(diag::Diagnostic::error(
                        "port-voltage-unknown", "supply port " + bp.net +
                                                    " has no voltage: give it a `drive` (e.g. \"DC 5\") or a rail "
                                                    "voltage"));
                    p.drive = "DC 0";
                }
            }
        }
        // One net is one subcircuit pin: a second port on it would put two
        // sources in parallel in the testbench.
        if (p.pin && !ground.count(u) && !declared_pins.insert(u).second) {
            // The second entry stays in the port list, only without a pin. The name is inserted
            // last in the condition, so ground ports do not claim one.
            p.pin = false;
            diags.push_back(warn("port-net", "port " + bp.net + " is declared twice; it stays one DUT pin"));
        }
        return p;
    }

    // The DUT's ports: those the bundle declares, then those inferred from
    // nets between kept parts and the rest; ground nets are no pins.
    void settle_ports() {
        auto kept = [this](const BundlePart& p) {
            return p.in_scope && p.status != PartStatus::Excluded && !removed.count(ascii_upper(p.ref));
        };
        for (const auto& p : bundle.parts)
            for (const auto& pin : p.pins) {
                if (!pin.net) continue;
                auto& info = table[*pin.net];
                (kept(p) ? info.inside : info.outside).emplace_back(&p, &pin);
            }
        // Upper-cased net name: whether any of its spellings touches a kept part.
        std::map<std::string, bool> touches_kept;
        // A new entry starts as false and each spelling can only turn it to true: if "VOUT"
        // touches a kept part and "Vout" does not, the shared key ends as true.
        for (const auto& [n, info] : table) touches_kept[ascii_upper(n)] |= !info.inside.empty();
        std::set<std::string> declared_pins;
        for (const auto& bp : bundle.ports) port_list.push_back(declared_port(bp, touches_kept, declared_pins));
        for (const auto& [n, info] : table) {
            std::string u = ascii_upper(n);
            // Skips nets with nothing kept on them, nets that the bundle already declares as
            // ports, and ground nets that stay entirely within the DUT.
            if (info.inside.empty() || ports.count(u) || (ground.count(u) && info.outside.empty())) continue;
            const BundleNet* bnet = nullptr;
            if (auto it = nets.find(u); it != nets.end()) bnet = it->second;
            auto [port, pds] = infer_port(n, info, bnet, ground.count(u) > 0, kicad_net_name(n));
            // A net without pins outside is internal and needs no port. The exception is a supply:
            // a power net with no source in the scope would otherwise be left without a voltage.
            if (info.outside.empty() && port.role != PortRole::Supply) continue;
            port_list.push_back(std::move(port));
            for (auto& d : pds) diags.push_back(std::move(d));
        }
        // A last pass over declared and inferred ports alike, so a port on a ground net becomes
        // Ground even if the bundle gave it another role.
        for (auto& p : port_list) {
            if (p.role == PortRole::Ground || ground.count(ascii_upper(p.net))) {
                p.role = PortRole::Ground;
                p.pin = false;
                p.vector.reset();
            } else {
                p.vector = vector(p.net, false);
            }
        }
    }

    // The nets the testbench and the link file name.
    void map_nets() {
        std::set<std::string> pin_nets;
        for (const auto& p : port_list)
            if (p.pin) pin_nets.insert(ascii_upper(p.net));
        for (const auto& [n, info] : table) {
            std::string u = ascii_upper(n);
            // A net that touches no kept part is listed only if it is a DUT pin, which happens
            // when the bundle declares a port on it.
            if (info.inside.empty() && !pin_nets.count(u)) continue;
            NetMap m{kicad_net_name(n), n, std::nullopt};
            // The second argument is true for nets that are not DUT pins, that is, nodes found
            // only inside the subcircuit instance. Ground nets get no vector.
            if (!ground.count(u)) m.vector = vector(n, !pin_nets.count(u));
            net_list.push_back(m);
            link_nets[n] = kicad_net_name(n);
        }
    }

    // The bundle's analyses, else the export's, else an operating point.
    void choose_analyses() {
        analyses = bundle.analyses;
        if (analyses.empty()) analyses = analyses_k;
        if (analyses.empty()) {
            analyses.push_back(".op");
            diags.push_back(note("testbench", "no analysis in the bundle or KiCad's netlist; the testbench runs .op"));
        }
    }

    std::string label() const { return bundle.source.scope_label.value_or(bundle.source.scope); }

    ostrel::Expected<void, ImportError> write_dut(const fs::path& dut_path) {
        std::string dut = subcircuit_text(SubcircuitInputs{label(), bundle.id, bundle.source.project, port_list, uses,
                                                           stubs, outside, models, body, replacement_elements,
                                                           tunables});
        return write_out(dut_path, dut);
    }

    // The testbench, written once and then the user's: a kept one is only
    // checked against the ports the last link file recorded. Returns whether
    // it was written.
    ostrel::Expected<bool, ImportError> write_testbench(const fs::path& tb_path, const fs::path& link_path) {
        std::error_code ec;
        bool exists = fs::exists(tb_path, ec) && !ec;
        if (!exists || options.refresh_testbench) {
            std::string tb = testbench_text(TestbenchInputs{bundle, label(), port_list, tunables, uses, stubs,
                                                            analyses, directives_k, net_list, link_parts},
                                            diags);
            if (auto w = write_out(tb_path, tb); !w) return ostrel::unexpected(w.error());
            return true;
        }
        std::optional<LinkFile> previous;
        // Reads the link file of the last import, so write_link must not have run yet. A link file
        // that is missing or cannot be understood leaves `previous` empty, which counts as stale.
        if (auto text = read_bytes(link_path)) previous = read_link(*text);
        bool stale = !previous || previous->ports.size() != port_list.size();
        // Compared position by position, because the nodes on an Xdut line are matched to the
        // subcircuit's pins by position; the same ports in another order are therefore stale. A
        // changed drive or load does not count.
        for (std::size_t i = 0; !stale && i < port_list.size(); ++i) {
            const auto &a = previous->ports[i], &b = port_list[i];
            stale = ascii_upper(a.net) != ascii_upper(b.net) || a.role != b.role || a.pin != b.pin;
        }
        std::string tb_text = ostrel_schematic::library::path_text(tb_path);
        if (stale)
            diags.push_back(warn("testbench-stale",
                                 tb_text + " was kept, but the DUT's ports may have changed; check its Xdut line, or "
                                           "re-import with --refresh-testbench (refresh_testbench) to regenerate it"));
        else
            diags.push_back(note("testbench", tb_text + " already exists and was kept (dut.sub was regenerated)"));
        return false;
    }

    // The link file; one that cannot be written ends the import.
    ostrel::Expected<void, ImportError> write_link(const fs::path& dut_path, const fs::path& tb_path,
                                                   const fs::path& link_path) {
        // Aggregate initialisation, so the values must stay in the order of the members. "DUT" and
        // "Xdut" have to match the names that import_bundle puts in its result.
        LinkFile link{"ostrel.kicad-link/1", bundle.id, bundle_path, dut_path, tb_path, bundle.source, "DUT", "Xdut",
                      port_list, link_parts, tunables, link_nets};
        auto ltext = link_text(link);
        if (!ltext)
            return ostrel::unexpected(io_err(link_path)(std::make_error_code(std::errc::illegal_byte_sequence)));
        return write_out(link_path, *ltext + "\n");
    }

    // What was written, checked as our own netlists are.
    void check_written(const fs::path& tb_path, const config::SessionConfig& config) {
        // A copy, so that the dialect set for this check does not leak into the caller's
        // configuration.
        config::SessionConfig cfg = config;
        cfg.dialect = nk::Dialect::Ltspice;
        auto library = cfg.symbol_library();
        auto checked = pipeline::check(tb_path, std::nullopt, cfg, library);
        if (checked) {
            // Findings are only added to the list. The files are already written at this point and
            // stay in place even if the check reports errors.
            for (auto& d : *checked) diags.push_back(std::move(d));
        } else {
            diags.push_back(diag::Diagnostic::error(
                "io", ostrel_schematic::library::path_text(tb_path) + ": " + checked.error().message()));
        }
    }
};

}  // namespace

ostrel::Expected<ImportResult, ImportError> import(const std::string& bundle_path, const ImportOptions& options,
                                                   const config::SessionConfig& config) {
    fs::path path = absolute_or_given(fs::path(bundle_path));
    auto bytes = read_bytes(path);
    if (!bytes) return ostrel::unexpected(io_err(path)(bytes.error()));
    // JSON text has to be UTF-8, so other bytes are refused before parsing and reported against
    // the file, not as a fault in the bundle's contents.
    if (!ostrel::encoding::is_valid_utf8(*bytes)) return ostrel::unexpected(io_err(path)(std::make_error_code(std::errc::illegal_byte_sequence)));
    auto bundle = parse_bundle(*bytes);
    if (!bundle) return ostrel::unexpected(bundle.error());
    // The bundle's own folder is passed as the base for a relative SPICE path and as the default
    // output folder.
    return import_bundle(*bundle, path, path.parent_path(), options, config);
}

ostrel::Expected<ImportResult, ImportError> import_bundle(const Bundle& original, const fs::path& bundle_path,
                                                          const fs::path& bundle_dir, const ImportOptions& options,
                                                          const config::SessionConfig& config) {
    Import im{bundle_path, bundle_dir, options};
    im.rename_nets(original);
    fs::path out_dir = absolute_or_given(options.out_dir ? *options.out_dir : bundle_dir);
    {
        std::error_code ec;
        // An existing folder is not an error. This runs before the export is read, so an import
        // that fails there may leave a new, empty folder behind.
        fs::create_directories(out_dir, ec);
        if (ec) return ostrel::unexpected(io_err(out_dir)(ec));
    }
    const fs::path dut_path = out_dir / "dut.sub";
    const fs::path tb_path = out_dir / "testbench.cir";
    const fs::path link_path = out_dir / "testbench.ostrel-link.json";
    if (auto r = im.read_export(); !r) return ostrel::unexpected(r.error());
    im.lower_export();
    im.index_bundle();
    im.sort_statements();
    im.warn_unnamed_nets();
    im.replace_models();
    im.settle_ports();
    // From here on files reach the disk one after the other. A failure further down returns an
    // error but leaves those already written.
    if (auto w = im.write_dut(dut_path); !w) return ostrel::unexpected(w.error());
    im.map_nets();
    im.choose_analyses();
    // Must come before write_link, which overwrites the port list that a kept testbench is
    // compared with.
    auto written = im.write_testbench(tb_path, link_path);
    if (!written) return ostrel::unexpected(written.error());
    if (auto w = im.write_link(dut_path, tb_path, link_path); !w) return ostrel::unexpected(w.error());
    im.check_written(tb_path, config);

    ImportResult r;
    r.format = "ostrel.kicad-import/1";
    // Taken once check_written has added its findings and before the diagnostics are moved into
    // the result below; afterwards the list would be empty.
    r.status = status_of(im.diags);
    r.ok = r.status == ImportStatus::Ok;
    r.handoff_id = im.bundle.id;
    r.dut = dut_path;
    r.testbench = tb_path;
    r.link = link_path;
    r.testbench_written = *written;
    r.subckt = "DUT";
    r.instance = "Xdut";
    r.ports = std::move(im.port_list);
    r.standins = std::move(im.uses);
    r.stubbed = std::move(im.stubs);
    r.tunables = std::move(im.tunables);
    r.nets = std::move(im.net_list);
    // Left empty when an existing testbench was kept, because that file may run other analyses
    // than the ones chosen here.
    if (*written) r.analyses = std::move(im.analyses);
    r.diagnostics = std::move(im.diags);
    return r;
}

}  // namespace ostrel_session::kicad
