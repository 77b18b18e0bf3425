// The texts of the generated files: "testbench.cir" and "dut.sub".
#include <algorithm>

#include "ostrel_session/kicad/import.hpp"
#include "ostrel_units/units.hpp"

namespace ostrel_session::kicad {

namespace {

// Length in characters rather than bytes: a UTF-8 byte of the form 10xxxxxx continues a character
// and is skipped. "µA" takes three bytes and counts as 2.
std::size_t chars(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

// Text already at or past the width comes back uncut, so a long entry shifts its row instead of
// losing letters.
std::string pad(std::string_view s, std::size_t width) {
    std::string out(s);
    for (std::size_t n = chars(s); n < width; ++n) out += ' ';
    return out;
}

// "keyword w1 w2 ..." broken before a word that would pass `width`, with
// continuation lines starting "+".
void wrapped(std::string& out, std::string keyword, const std::vector<std::string>& words, std::size_t width) {
    std::string line = std::move(keyword);
    for (const auto& w : words) {
        // Words are never split: one longer than the width gets a continuation line to itself,
        // after whatever was pending, even the bare keyword, has been written.
        if (line.size() + w.size() > width) {
            out += line + "\n";
            line = "+";
        }
        line += " " + w;
    }
    // The last line is still pending when the loop ends; with no words at all this writes the
    // keyword alone.
    out += line + "\n";
}

std::string joined(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? std::string(sep) : std::string()) + items[i];
    return out;
}

}  // namespace

// A net inside the DUT is reached through the testbench's instance Xdut, hence the prefix: "OUT"
// gives V(xdut:out) inside and V(out) outside. testbench_text tells the two kinds apart by that
// colon.
std::string vector(std::string_view net, bool inside) {
    std::string lower = ascii_lower(net);
    return inside ? "V(xdut:" + lower + ")" : "V(" + lower + ")";
}

// Turns a port's load, a list of words separated by spaces, into elements from the net to node 0.
// The flag says whether one of them is a resistor, which decides if testbench_text adds its leak
// resistor. A word with an unknown key adds a warning and no element, and the rest of the load
// still counts.
std::pair<std::vector<std::string>, bool> load_lines(std::size_t index, std::string_view net,
                                                     std::string_view load, std::vector<diag::Diagnostic>& diags) {
    std::vector<std::string> lines;
    bool resistor = false;
    std::string i = std::to_string(index), n(net);
    for (const auto& word : split_ws(load)) {
        auto eq = word.find('=');
        if (eq == std::string::npos) {
            // A bare word is taken as a resistance: "10k" means the same as "R=10k".
            lines.push_back("Rload" + i + " " + n + " 0 " + word);
            resistor = true;
            continue;
        }
        std::string key = ascii_upper(word.substr(0, eq)), value = word.substr(eq + 1);
        if (key == "R") {
            lines.push_back("Rload" + i + " " + n + " 0 " + value);
            resistor = true;
        } else if (key == "C" || key == "L" || key == "I") {
            // The key doubles as the element letter, by which SPICE knows the type: "c=10p" on net
            // out at index 2 gives "Cload2 out 0 10p".
            lines.push_back(key + "load" + i + " " + n + " 0 " + value);
        } else {
            diags.push_back(warn("port-load", "load `" + word + "` on " + n + " not understood (use R=, C=, L= or I=)"));
        }
    }
    return {lines, resistor};
}

// Must agree with subcircuit_text on the name DUT, the parameter names and the pin order, since
// SPICE matches the nodes of an X line to the pins by position. Both walk the ports in the given
// order and keep those with a pin, so they have to be given the same ports.
std::string testbench_text(const TestbenchInputs& in, std::vector<diag::Diagnostic>& diags) {
    std::string out;
    out += "* ostrel-handoff " + in.bundle.id + "\n";
    out += "* Velmora testbench for " + std::string(in.title) + " (KiCad project " + in.bundle.source.project + ").\n";
    out += "* Created once by `ostrel kicad import` and yours to edit; dut.sub is regenerated\n";
    out += "* on every import. Tunable values are the .param line below, passed to Xdut:\n";
    out += "* change one there, or sweep it (.step param R3 list 470 1k 2.2k).\n";
    out += "*\n";
    out += "* Ports (DUT pin order):\n";
    std::size_t w = 0;
    for (const auto& p : in.ports) w = std::max(w, p.net.size());
    for (const auto& p : in.ports) {
        std::string desc;
        switch (p.role) {
            case PortRole::Ground: desc = "node 0"; break;
            case PortRole::Supply:
            case PortRole::Input:
                desc = p.drive.value_or("");
                if (p.series_r) desc += " through " + *p.series_r;
                break;
            default: desc = p.load.value_or("1G to ground"); break;
        }
        out += "*   " + pad(p.net, w) + "  " + pad(name(p.role), 6) + "  " + desc + "  (" + p.why + ")\n";
    }
    std::vector<std::string> tunable_words;
    for (const auto& t : in.tunables) tunable_words.push_back(t.param + "=" + t.spice_value);
    if (!in.tunables.empty()) out += "* Tunable values: " + joined(tunable_words, " ") + "\n";
    for (const auto& s : in.standins) out += "* Stand-in " + s.ref + ": " + s.standin + " (" + s.note + ")\n";
    for (const auto& s : in.stubs) out += "* Left open: " + s.ref + " (" + s.reason + ")\n";
    if (!in.bundle.probes.empty()) out += "* Signals of interest: " + joined(in.bundle.probes, ", ") + "\n";
    out += "\n.include dut.sub\n";
    if (!in.tunables.empty()) wrapped(out, ".param", tunable_words, 96);
    std::vector<std::string> inst;
    for (const auto& p : in.ports)
        if (p.pin) inst.push_back(p.net);
    // Stands opposite the ostrel_tie pin that subcircuit_text declares when there are no pins;
    // without it the node counts would differ.
    if (inst.empty()) inst.push_back("0");
    inst.push_back("DUT");
    // The braces are evaluated in the testbench, so "R3={R3}" hands the .param value, or the
    // current .step value, to the DUT in place of the default on its .subckt line.
    for (const auto& t : in.tunables) inst.push_back(t.param + "={" + t.param + "}");
    wrapped(out, "Xdut", inst, 96);
    std::size_t index = 0;
    for (const auto& p : in.ports) {
        if (!p.pin) continue;
        // Only ports with a pin take a number, so the elements of the third pin end in 3 whatever
        // its role, and two ports cannot produce the same element name.
        std::string i = std::to_string(++index);
        if (p.role == PortRole::Supply || p.role == PortRole::Input) {
            std::string prefix = p.role == PortRole::Supply ? "sup" : "in";
            std::string value = p.drive.value_or("DC 0");
            bool direct = !p.series_r;
            if (p.series_r) {
                auto r = ostrel_units::parse_number_with(*p.series_r, false);
                // A series value of zero puts the source straight on the net. Text that does not
                // parse as a number keeps its resistor and is written as it stands.
                direct = r && *r == 0;
            }
            if (direct) {
                out += "V" + prefix + i + " " + p.net + " 0 " + value + "\n";
            } else {
                // The source moves to a node of its own with the resistor between it and the net:
                // a supply at pin 1 on vcc with "DC 5" and "10" gives "Vsup1 tb_sup1 0 DC 5" and
                // "Rsup1 tb_sup1 vcc 10".
                out += "V" + prefix + i + " tb_" + prefix + i + " 0 " + value + "\n";
                out += "R" + prefix + i + " tb_" + prefix + i + " " + p.net + " " + *p.series_r + "\n";
            }
        } else if (p.role == PortRole::Output || p.role == PortRole::Bidir) {
            auto [lines, resistor] = p.load ? load_lines(index, p.net, *p.load, diags)
                                            : std::pair<std::vector<std::string>, bool>{};
            for (const auto& l : lines) out += l + "\n";
            // SPICE needs a DC path to ground from every node, which an open output, a capacitor
            // or a current load does not give. 1G provides it and hardly loads the net.
            if (!resistor) out += "Rleak" + i + " " + p.net + " 0 1G\n";
        }
    }
    out += "\n* Internal DUT nets and currents (not saved by default inside a subcircuit)\n";
    std::vector<std::string> saves{"V(*)", "I(*)"};
    for (const auto& n : in.nets)
        if (n.vector && n.vector->find(':') != std::string::npos) saves.push_back(*n.vector);
    for (const auto& [element, part] : in.link_parts) {
        char c = element.empty() ? ' ' : static_cast<char>(ascii_upper(element.substr(0, 1))[0]);
        // For these two-terminal elements a plain I(name) names the current. The letter was
        // upper-cased first, and an empty name became a space, which matches none of them.
        if (c == 'R' || c == 'C' || c == 'D' || c == 'L' || c == 'V' || c == 'I')
            saves.push_back("I(xdut:" + ascii_lower(element) + ")");
    }
    wrapped(out, ".save", saves, 100);
    out += "\n";
    for (const auto& a : in.analyses) out += a + "\n";
    if (!in.kicad_lines.empty()) {
        out += "* From KiCad's netlist\n";
        for (const auto& l : in.kicad_lines) out += l + "\n";
    }
    // Directives have to come before .end, because reading stops there.
    for (const auto& d : in.bundle.directives) out += d + "\n";
    out += ".end\n";
    return out;
}

std::string subcircuit_text(const SubcircuitInputs& in) {
    // Points into in.ports and keeps its order; the header comment and the .subckt line both use
    // this list, so they cannot disagree.
    std::vector<const PortOut*> pins;
    bool ground = false;
    for (const auto& p : in.ports) {
        if (p.pin) pins.push_back(&p);
        ground = ground || p.role == PortRole::Ground;
    }
    std::string out;
    out += "* dut.sub: " + std::string(in.label) + ", from KiCad hand-off " + std::string(in.id) + " (" +
           std::string(in.project) + ")\n";
    out += "* Generated by `ostrel kicad import` and rewritten on every import: edit testbench.cir instead.\n";
    std::string list;
    for (const auto* p : pins) list += (list.empty() ? "" : ", ") + p->net + " " + std::string(name(p->role));
    out += "* Ports (pin order): " + (pins.empty() ? std::string("none") : list) +
           (ground ? "; ground is node 0" : "") + "\n";
    for (const auto& s : in.standins) out += "* Stand-in " + s.ref + ": " + s.standin + " (" + s.note + ")\n";
    for (const auto& s : in.stubs) out += "* Left open: " + s.ref + " (" + s.reason + ")\n";
    if (!in.outside.empty()) {
        out += "\n* From KiCad's netlist\n";
        for (const auto& l : in.outside) out += l + "\n";
    }
    if (!in.models.empty()) {
        out += "\n* Velmora generic stand-ins\n";
        for (const auto& m : in.models) out += m + "\n";
    }
    out += "\n";
    if (pins.empty())
        out += "* No ports: ostrel_tie is a placeholder pin (LTspice rejects a subcircuit without pins); the "
               "testbench ties it to node 0.\n";
    out += ".subckt DUT";
    if (pins.empty()) out += " ostrel_tie";
    for (const auto* p : pins) out += " " + p->net;
    if (!in.tunables.empty()) {
        out += " params:";
        // These are defaults, used for a parameter that an instance does not pass.
        for (const auto& t : in.tunables) out += " " + t.param + "=" + t.spice_value;
    }
    out += "\n";
    for (const auto& l : in.body) out += l + "\n";
    // Replacement elements belong before .ends: only there do their node names mean the DUT's own
    // nets and pins.
    for (const auto& l : in.replacement_elements) out += l + "\n";
    out += ".ends DUT\n";
    return out;
}

}  // namespace ostrel_session::kicad
