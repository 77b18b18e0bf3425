/*
 * Turns an elaborated circuit back into netlist text, and supplies two smaller pieces: a warning
 * for a corrected step sign and the signal patterns that a run's save defaults select. The path
 * overload of expanded_listing takes a file to a netlist, prepares and elaborates it, then passes
 * the resulting step plan to the overload that writes the text. That one reads only the first
 * circuit of the plan and appends to one string in a fixed order: header, elements, models,
 * analyses, saves, options. No state is kept between calls.
 */
#include "ostrel_session/listing.hpp"

#include <set>

#include "ostrel_session/design.hpp"
#include "ostrel_session/log.hpp"
#include "ostrel_units/unicode.hpp"
#include "ostrel_wave/cfmt.hpp"

namespace ostrel_session {

namespace circ = ostrel_netlist::circuit;

namespace {

// Element parameters, .tran times and options share this precision, so a change here shows in all
// of them.
std::string g(double x) { return ostrel_wave::cfmt::g(6, x); }

// A colon marks a name as lying inside a subcircuit; save_patterns sorts nodes, elements and pin
// instances by this test alone.
bool nested(const std::string& name) { return name.find(':') != std::string::npos; }

// Collapses each run of whitespace to one space and drops it at both ends: " a \n b " becomes "a
// b". Debug strings need this, since a line break would split a listing line.
std::string one_line(const std::string& text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            space = true;
            continue;
        }
        if (space && !out.empty()) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

}  // namespace

// The fix's line must count within the netlist passed here, because the quoted source line is
// looked up in that text.
diag::Diagnostic prep::step_fix_diagnostic(std::string_view file,
                                           const ostrel_netlist::elab::prep::StepFix& fix,
                                           std::string_view netlist) {
    auto d = diag::Diagnostic::warning("step-sign", "Corrected wrong sign of increment.");
    d.file = std::string(file);
    d.line = fix.line;
    d.end_line = fix.line;
    d.col = fix.col;
    d.end_col = fix.end_col;
    ostrel_netlist::source::SourceFile src{"", std::string(netlist),
                                           ostrel_netlist::source::Encoding::Utf8};
    d.source = std::string(src.line_text(fix.line));
    return d;
}

// No value means the defaults are untouched, which differs from an empty list: there the settings
// were changed but select nothing.
std::optional<std::vector<std::string>> prep::save_patterns(const circ::FlatCircuit& c,
                                                            const SaveDefaults& d) {
    if (d == SaveDefaults{}) return std::nullopt;
    std::vector<std::string> out;
    // Index 0 is skipped, as in the node count of the listing.
    for (std::size_t i = 1; i < c.node_names.size(); ++i)
        if (d.subckt_voltages || !nested(c.node_names[i])) out.push_back("V(" + c.node_names[i] + ")");
    if (d.device_currents || d.subckt_currents) {
        auto keep = [&](const std::string& name) {
            return nested(name) ? d.subckt_currents : d.device_currents;
        };
        for (const auto& e : c.elements)
            if (e.kind != circ::ElementKind::MutualInductance && keep(e.name))
                out.push_back("I*(" + e.name + ")");
        // Pins repeat their instance, so the set leaves one pattern for each, in sorted order.
        std::set<std::string> instances;
        for (const auto& p : c.pins)
            if (keep(p.instance)) instances.insert(p.instance);
        for (const auto& i : instances) out.push_back("Ix(" + i + ":*)");
    }
    return out;
}

std::string prep::expanded_listing(const circ::StepPlan& circuits) {
    if (circuits.empty()) return {};
    const auto& c = circuits.front();
    std::string out = "* Expanded listing: " + std::string(ostrel_units::unicode::trim(c.title)) + "\n";
    // Five node names are reported as 4 nodes; the check for an empty list keeps the subtraction
    // from wrapping around.
    out += "* " + std::to_string(c.node_names.empty() ? 0 : c.node_names.size() - 1) + " nodes, " +
           std::to_string(c.elements.size()) + " elements, " + std::to_string(c.models.size()) +
           " models";
    if (circuits.size() > 1)
        out += ", " + std::to_string(circuits.size()) + " step points (first shown)";
    out += "\n";
    if (!c.step_values.empty()) out += pipeline::step_line(c.step_values) + "\n";
    out += "\n";
    for (const auto& e : c.elements) {
        auto shown = c.display_names.find(e.name);
        out += shown != c.display_names.end() ? shown->second : e.name;
        // A node index beyond the name table prints as "?" rather than reading past its end.
        for (auto n : e.nodes) out += " " + (n < c.node_names.size() ? c.node_names[n] : "?");
        if (e.model) out += " " + *e.model;
        for (const auto& [k, v] : e.params) out += " " + k + "=" + g(v);
        // Other kinds get theirs as a trailing comment.
        if (e.kind != circ::ElementKind::Resistor && e.kind != circ::ElementKind::Capacitor &&
            e.kind != circ::ElementKind::Inductor)
            out += "    ; " + std::string(circ::debug_string(e.kind));
        out += "\n";
    }
    if (!c.models.empty()) {
        out += "\n";
        for (const auto& [name, m] : c.models) out += ".model " + name + " " + one_line(circ::debug_string(m)) + "\n";
    }
    out += "\n";
    for (const auto& a : c.analyses) {
        if (std::holds_alternative<circ::Analysis::Op>(a.v)) {
            out += ".op\n";
        } else if (auto* t = std::get_if<circ::Analysis::Tran>(&a.v)) {
            // The start time is written even when zero, since the optional maximum step is read by
            // position after it.
            out += ".tran " + g(t->tstep) + " " + g(t->tstop) + " " + g(t->tstart);
            if (t->tmaxstep) out += " " + g(*t->tmaxstep);
            if (t->uic) out += " uic";
            if (t->startup) out += " startup";
            if (t->steady) out += " steady";
            out += "\n";
        } else {
            // Indexed by the variant's position, so the entries must follow the order of its
            // alternatives and grow with them. The .op and .tran entries only hold their places,
            // both being handled above.
            static constexpr const char* commands[] = {".op", ".dc", ".tran", ".ac", ".noise", ".tf", ".fra"};
            out += std::string(commands[a.v.index()]) + " ; " + one_line(circ::debug_string(a)) + "\n";
        }
    }
    if (!c.saves.empty()) {
        out += ".save";
        for (const auto& s : c.saves) out += " " + s;
        out += "\n";
    }
    const auto& o = c.options.get();
    out += "* options: reltol=" + g(o.reltol) + " abstol=" + g(o.abstol) + " vntol=" + g(o.vntol) +
           " gmin=" + g(o.gmin) + " method=" + std::string(circ::debug_string(o.method)) +
           " temp=" + g(o.temp) + " tnom=" + g(o.tnom) + "\n";
    out += ".end\n";
    return out;
}

ostrel::Expected<pipeline::Listing, SessionError> pipeline::expanded_listing(
    const fs::path& path, const std::optional<std::string>& text, const config::SessionConfig& cfg,
    ostrel_schematic::library::SymbolLibrary& lib) {
    auto net = netlist_for_dialect(path, text, lib, cfg.dialect);
    if (!net) return ostrel::unexpected(net.error());
    auto prepared = ostrel_netlist::elab::prepare_text(net->text, {});
    auto e = elaborate_text(prepared.text, netlist_path_for(path, std::nullopt), cfg, nullptr, net->ngspice);
    Listing out;
    // Netlisting messages come before those of elaboration. When elaboration gives no result, the
    // listing still carries both, with its text left empty.
    out.diagnostics = std::move(net->diagnostics);
    out.diagnostics.insert(out.diagnostics.end(), e.diagnostics.begin(), e.diagnostics.end());
    if (e.result) out.text = prep::expanded_listing(e.result->circuits);
    return out;
}

}  // namespace ostrel_session
