#include "ostrel_session/kicad/standins.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "ostrel_session/kicad/names.hpp"
#include "ostrel_support/encoding.hpp"

namespace ostrel_session::kicad::standins {

const std::vector<std::string_view> VIN_NAMES{"VI", "VIN", "IN", "INPUT", "VIN+"};
const std::vector<std::string_view> VOUT_NAMES{"VO", "VOUT", "OUT", "OUTPUT"};
// The combined GND/ADJ names also appear in ADJ_NAMES, because such a pin is the ground of a fixed
// regulator and the adjust pin of an adjustable one. build_ldo decides which before it looks the
// pin up.
const std::vector<std::string_view> GND_NAMES{"GND", "VSS", "GND/ADJ", "ADJ/GND", "COM", "COMMON", "PGND", "AGND"};
// Any of these pins keeps classify from taking a part for a regulator on the strength of its IN,
// OUT and GND pins.
const std::vector<std::string_view> OPAMP_MARK_NAMES{"+", "-", "IN+", "IN-"};
const std::vector<std::string_view> NONINV_NAMES{"+", "IN+", "+IN", "NI", "INP", "V_IN+"};
const std::vector<std::string_view> INV_NAMES{"-", "IN-", "-IN", "INV", "INN", "V_IN-"};
const std::vector<std::string_view> VPLUS_NAMES{"V+", "VCC", "VDD", "VS+", "+VS", "V+/VCC"};
// GND and VSS are included so that a single-supply op-amp finds its negative rail.
const std::vector<std::string_view> VMINUS_NAMES{"V-", "VEE", "VSS", "VS-", "-VS", "GND"};
const std::vector<std::string_view> ADJ_NAMES{"FB", "ADJ", "ADJUST", "GND/ADJ", "ADJ/GND"};
const std::vector<std::string_view> ANODE_NAMES{"A", "ANODE"};
const std::vector<std::string_view> CATHODE_NAMES{"K", "C", "CATHODE"};

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool contains(std::string_view s, std::string_view t) { return s.find(t) != std::string_view::npos; }
bool starts(std::string_view s, std::string_view t) { return s.substr(0, t.size()) == t; }

// The temporary from value_or lives until the end of the full expression, so the view from trim_ws
// is still valid when it is upper-cased. A missing name becomes empty and matches none of the
// lists.
std::string pin_name(const BundlePin& p) { return ascii_upper(trim_ws(p.name.value_or(""))); }

// Compares whole names without regard to case, so VIN1 does not match VIN.
bool name_in(const BundlePin& p, const std::vector<std::string_view>& names) {
    std::string n = pin_name(p);
    for (auto e : names)
        if (n == ascii_upper(e)) return true;
    return false;
}

// Standard decimal syntax only, nothing around it.
std::optional<double> read_decimal(std::string_view s) {
    // strtod would also take hexadecimal, leading blanks and trailing text. The scan below
    // therefore checks the whole string first, and strtod only converts what has passed. Forms
    // such as .5 and 5. are accepted, while 1e is not.
    std::string t(s);
    if (t.empty()) return std::nullopt;
    std::string l = ascii_lower(t);
    std::string body = (l[0] == '+' || l[0] == '-') ? l.substr(1) : l;
    if (body == "inf" || body == "infinity" || body == "nan") {
        double v = body == "nan" ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
        return l[0] == '-' ? -v : v;
    }
    std::size_t i = 0, digits = 0;
    if (t[i] == '+' || t[i] == '-') ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_digit(t[i])) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t ed = 0;
        while (i < t.size() && is_digit(t[i])) ++i, ++ed;
        if (ed == 0) return std::nullopt;
    }
    if (i != t.size()) return std::nullopt;
    return std::strtod(t.c_str(), nullptr);
}

// The suffix must not be empty, since an empty one would match forever without shortening s.
std::string strip_suffix_all(std::string s, std::string_view suf) {
    while (s.size() >= suf.size() && s.compare(s.size() - suf.size(), suf.size(), suf) == 0)
        s.erase(s.size() - suf.size());
    return s;
}

// Reads component notation: 4R7 gives 4.7, R47 gives 0.47 and 100MHz gives 1e8. The text is
// lower-cased first, so m and M both mean 1e6 here. Text that is not a plain number once the units
// are gone gives nothing.
std::optional<double> read_amount(std::string_view text) {
    std::string s = ascii_lower(trim_ws(text));
    s = strip_suffix_all(s, "ohms");
    s = strip_suffix_all(s, "ohm");
    s = strip_suffix_all(s, "\xce\xa9");
    s = strip_suffix_all(s, "hz");
    s = std::string(trim_ws(s));
    // The r stands in for the decimal point. With nothing after it, as in 120R, it is simply
    // dropped.
    if (auto r = s.find('r'); r != std::string::npos) {
        std::string before = s.substr(0, r), after = s.substr(r + 1);
        s = after.empty() ? before : before + "." + after;
    }
    double factor = 1;
    if (!s.empty()) {
        char last = s.back();
        if (last == 'g') factor = 1e9;
        else if (last == 'm') factor = 1e6;
        else if (last == 'k') factor = 1e3;
        if (factor != 1) s.pop_back();
    }
    auto v = read_decimal(trim_ws(s));
    if (!v) return std::nullopt;
    return *v * factor;
}

// Shortens the exponent that printf pads: 1.5915e-07 becomes 1.5915e-7 and e+00 becomes e0.
std::string sci4(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4e", x);
    std::string s = buf;
    auto e = s.find('e');
    if (e == std::string::npos) return s;
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    bool neg = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) exp.erase(0, 1);
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    return mant + "e" + (neg ? "-" : "") + exp;
}

std::string fixed3(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", x);
    return buf;
}

// B1 sets the internal ref node, so with vout=3.3 a 5 V input gives 3.3 V and a 4 V input gives 3
// V. B1 returns to gnd, so B2 must repeat the load current at the input. Its max with 0 keeps
// current flowing back into the output from being credited to the input.
const char* LDO_MODEL =
    ".subckt OSTREL_LDO in out gnd params: vout=3.3 vdrop=1 rout=10m iq=5m\n"
    "* stand-in linear regulator: Vout = min(vout, Vin - vdrop), load current drawn from in\n"
    "B1 ref gnd V=min(vout, max(V(in,gnd)-vdrop, 0))\n"
    "R1 ref out {rout}\n"
    "B2 in gnd I=iq+max(V(ref,out)/rout, 0)\n"
    ".ends OSTREL_LDO";

// There is no ground terminal, so the sources refer to global node 0. I1 feeds iadj into the
// adjust node, where it adds to the current in the external divider.
const char* LDO_ADJ_MODEL =
    ".subckt OSTREL_LDO_ADJ in out adj params: vref=1.25 vdrop=1 rout=10m iadj=50u\n"
    "* stand-in adjustable regulator: V(out) = min(V(adj) + vref, Vin - vdrop)\n"
    "B1 ref 0 V=max(min(V(adj)+vref, V(in)-vdrop), 0)\n"
    "R1 ref out {rout}\n"
    "B2 in 0 I=max(V(ref,out)/rout, 0)\n"
    "I1 in adj {iadj}\n"
    ".ends OSTREL_LDO_ADJ";

// G1 drives 1 S into R1, which makes the DC gain equal to aol. C1 then puts the pole at gbw/aol,
// 10 Hz with the defaults. B1 centres the output between the rails before clamping it to them.
const char* OPAMP_MODEL =
    ".subckt OSTREL_OPAMP inp inn vp vn out params: aol=100k gbw=1meg rout=50\n"
    "* stand-in op-amp: one pole (Aol, GBW), output clamped to the rails\n"
    "G1 0 n1 inp inn 1\n"
    "R1 n1 0 {aol}\n"
    "C1 n1 0 {1/(6.283185307*gbw)}\n"
    "B1 n2 0 V=min(max(V(n1)+(V(vp)+V(vn))/2, V(vn)), V(vp))\n"
    "R2 n2 out {rout}\n"
    ".ends OSTREL_OPAMP";

using Result = ostrel::Expected<ReplacementModel, std::string>;

Result fail(std::string text) { return ostrel::unexpected(std::move(text)); }

Result build_led(const BundlePart& part, const NodeOf& node) {
    if (part.pins.size() != 2)
        return fail("LED stand-in needs a 2-pin LED, " + part.ref + " has " + std::to_string(part.pins.size()) + " pins");
    // Names are tried first. If either end is missing, both results are dropped and the pin
    // numbers decide, with 1 as cathode and 2 as anode, so the two schemes are never mixed.
    const BundlePin* a = pin_named(part.pins, ANODE_NAMES);
    const BundlePin* k = pin_named(part.pins, CATHODE_NAMES);
    if (!a || !k) {
        a = k = nullptr;
        for (const auto& p : part.pins) {
            if (!a && p.number == "2") a = &p;
            if (!k && p.number == "1") k = &p;
        }
        if (!a || !k) return fail("cannot tell the LED's anode from its cathode");
    }
    LedColour c = led_vf(lib_and_value(part));
    // Solves the diode equation for Is at 10 mA. The 0.02 V is the drop across Rs=2, and 0.05173 V
    // is N=2 times the thermal voltage near room temperature. Vf 2.0 gives about 2.4e-19 A.
    // Changing N or Rs in the model line means changing these constants too.
    double is = 0.01 / std::exp((c.vf - 0.02) / 0.05173);
    // The name comes from Vf alone, as does the model line, so LEDs with equal Vf produce
    // identical models. Rounding matters because 2.05 * 100 can land just below 205 in binary.
    std::string model = "OSTREL_LED_" + std::to_string(std::llround(c.vf * 100));
    ReplacementModel m;
    m.elements.push_back(elem('D', part.ref, "") + " " + node(*a) + " " + node(*k) + " " + model);
    m.models.push_back(".model " + model + " D(Is=" + sci4(is) + " N=2 Rs=2 Cjo=20p BV=5 IBV=10u) ; stand-in LED, Vf " +
                       plain(c.vf) + " V at 10 mA");
    m.note = c.found ? "generic " + c.label + " LED: Vf " + plain(c.vf) + " V at 10 mA"
                     : "generic LED (colour not in the value, assumed Vf " + plain(c.vf) + " V at 10 mA)";
    m.kind = "led";
    return m;
}

Result build_ldo(const BundlePart& part, const NodeOf& node) {
    const BundlePin* in = pin_named(part.pins, VIN_NAMES);
    if (!in) return fail("no input pin (VI/VIN/IN)");
    const BundlePin* out = pin_named(part.pins, VOUT_NAMES);
    if (!out) return fail("no output pin (VO/VOUT/OUT)");
    std::string d = part.value.value_or("") + " " + part.lib_id.value_or("");
    // Text naming ADJ settles the matter. Otherwise a separate adjust pin without a plain GND pin
    // marks the part as adjustable. A combined GND/ADJ pin counts as neither, so AMS1117-3.3 with
    // such a pin stays fixed.
    bool adj = contains(ascii_upper(d), "ADJ");
    if (!adj) {
        bool adj_pin = false, gnd_pin = false;
        for (const auto& p : part.pins) {
            std::string n = pin_name(p);
            adj_pin = adj_pin || n == "ADJ" || n == "ADJUST";
            gnd_pin = gnd_pin || n == "GND";
        }
        adj = adj_pin && !gnd_pin;
    }
    std::string suffix;
    // These pins only add a remark to the note, as the models have no terminal for them.
    for (const auto& p : part.pins) {
        std::string n = ascii_upper(p.name.value_or(""));
        if (contains(n, "EN") || contains(n, "SHDN") || contains(n, "SHUTDOWN"))
            suffix = "; enable/shutdown pins ignored (always on)";
    }
    std::string name = elem('X', part.ref, "");
    ReplacementModel m;
    m.kind = "ldo";
    if (adj) {
        const BundlePin* a = pin_named(part.pins, ADJ_NAMES);
        if (!a) return fail("adjustable regulator without an ADJ pin");
        // Node order must follow the .subckt header: in, out, adj. The fixed variant below uses
        // in, out, gnd.
        m.elements.push_back(name + " " + node(*in) + " " + node(*out) + " " + node(*a) + " OSTREL_LDO_ADJ");
        m.models.push_back(LDO_ADJ_MODEL);
        m.note = "generic adjustable regulator: Vout = V(ADJ) + 1.25 V, dropout 1 V, 50 uA ADJ current" + suffix;
        return m;
    }
    const BundlePin* g = pin_named(part.pins, GND_NAMES);
    if (!g) return fail("no ground pin (GND)");
    auto v = regulator_vout(d);
    if (!v) return fail("output voltage not found in \"" + std::string(trim_ws(d)) + "\" (expected e.g. AMS1117-3.3)");
    m.elements.push_back(name + " " + node(*in) + " " + node(*out) + " " + node(*g) + " OSTREL_LDO vout=" + plain(*v));
    m.models.push_back(LDO_MODEL);
    m.note = "generic linear regulator: Vout " + plain(*v) + " V, dropout 1 V, 10 mOhm output, 5 mA quiescent" + suffix;
    return m;
}

// Orders by numeric pin number, so pin 10 comes after pin 2.
void sort_pins(std::vector<const BundlePin*>& pins) {
    std::stable_sort(pins.begin(), pins.end(),
                     [](const BundlePin* a, const BundlePin* b) { return pin_num_key(a->number) < pin_num_key(b->number); });
}

// Collects pins by role, sorts each group by pin number, then joins the i-th entries into one
// section. In a dual with outputs 1 and 7, inverting inputs 2 and 6 and non-inverting inputs 3 and
// 5, section A gets 3, 2, 1 and section B gets 5, 6, 7.
Result build_opamp(const BundlePart& part, const NodeOf& node) {
    std::vector<const BundlePin*> inp, inn, outs, vp, vn;
    for (const auto& p : part.pins) {
        if (name_in(p, NONINV_NAMES)) inp.push_back(&p);
        if (name_in(p, INV_NAMES)) inn.push_back(&p);
        std::string n = pin_name(p);
        // KiCad uses ~ for a pin without a name, so such a pin is taken as an output here.
        if (p.type.value_or("") == "output" || n == "~" || starts(n, "OUT")) outs.push_back(&p);
        if (name_in(p, VPLUS_NAMES)) vp.push_back(&p);
        if (name_in(p, VMINUS_NAMES)) vn.push_back(&p);
    }
    for (auto* g : {&inp, &inn, &outs, &vp, &vn}) sort_pins(*g);
    std::size_t n = inp.size();
    // Pairing by position only works when the three groups are the same size, so a mismatch is an
    // error rather than a guess.
    if (n == 0 || inn.size() != n || outs.size() != n)
        return fail("cannot pair op-amp pins (" + std::to_string(inp.size()) + " +, " + std::to_string(inn.size()) +
                    " -, " + std::to_string(outs.size()) + " outputs)");
    if (vp.empty() || vn.empty()) return fail("op-amp supply pins (V+/V-) not found");
    ReplacementModel m;
    std::vector<std::string> unused;
    for (std::size_t i = 0; i < n; ++i) {
        std::string letter(1, static_cast<char>('A' + std::min<std::size_t>(i, 25)));
        // A section is left out only if both inputs are open. With one input connected it is still
        // emitted.
        if (!inp[i]->net && !inn[i]->net) {
            unused.push_back(n == 1 ? "the only section" : "section " + letter);
            continue;
        }
        std::string suffix = n == 1 ? "" : "_" + letter;
        // All sections share the first supply pin of each polarity, and the nodes follow the
        // .subckt header.
        m.elements.push_back(elem('X', part.ref, suffix) + " " + node(*inp[i]) + " " + node(*inn[i]) + " " +
                             node(*vp[0]) + " " + node(*vn[0]) + " " + node(*outs[i]) + " OSTREL_OPAMP");
    }
    m.models.push_back(OPAMP_MODEL);
    std::string joined;
    for (const auto& u : unused) joined += (joined.empty() ? "" : ", ") + u;
    m.note = "generic op-amp" + (n > 1 ? " x" + std::to_string(n) : std::string()) +
             ": Aol 100 dB, GBW 1 MHz, rail-to-rail output, 50 Ohm, no slew limit or supply current" +
             (unused.empty() ? std::string() : "; " + joined + " unused (inputs not connected), left out");
    m.kind = "opamp";
    return m;
}

Result build_ferrite(const BundlePart& part, const NodeOf& node) {
    if (part.pins.size() != 2) return fail("ferrite bead with " + std::to_string(part.pins.size()) + " pins");
    std::vector<const BundlePin*> ends{&part.pins[0], &part.pins[1]};
    sort_pins(ends);
    auto rating = bead_rating(part.value.value_or(""));
    double r = 100, f = 1e8;
    if (rating) std::tie(r, f) = *rating;
    // Picks the inductance whose reactance at f equals r: 100 Ohm at 100 MHz gives about 0.159 uH.
    double l = r / (2 * M_PI * f);
    std::string s;
    for (char c : part.ref) s += (is_letter(c) || is_digit(c)) ? c : '_';
    // Internal node between the DC resistance and the parallel pair of L and R. It carries the
    // reference so that two beads do not share it.
    std::string mid = s + "_m";
    ReplacementModel m;
    m.elements.push_back("R" + s + "_dc " + node(*ends[0]) + " " + mid + " 50m");
    m.elements.push_back("L" + s + " " + mid + " " + node(*ends[1]) + " " + sci4(l));
    m.elements.push_back("R" + s + "_p " + mid + " " + node(*ends[1]) + " " + plain(r));
    m.note = rating ? "generic ferrite bead: 50 mOhm DC, " + plain(r) + " Ohm at " + plain(f / 1e6) + " MHz (L " +
                          fixed3(l * 1e6) + " uH parallel " + plain(r) + " Ohm)"
                    : "generic ferrite bead (rating not in the value \"" + part.value.value_or("") +
                          "\", assumed 100 Ohm at 100 MHz)";
    m.kind = "ferrite";
    return m;
}

}  // namespace

// The space keeps the last word of the library id apart from the first word of the value, which
// led_vf needs for whole-word matches.
std::string lib_and_value(const BundlePart& part) {
    return ascii_lower(part.lib_id.value_or("")) + " " + ascii_lower(part.value.value_or(""));
}

std::string ref_prefix(std::string_view ref) {
    std::size_t n = 0;
    while (n < ref.size() && is_letter(ref[n])) ++n;
    return ascii_upper(ref.substr(0, n));
}

// Returns the first match in pin order, not in the order of the names. The pointer refers into
// pins, so that vector must stay alive and unchanged while it is used.
const BundlePin* pin_named(const std::vector<BundlePin>& pins, const std::vector<std::string_view>& names) {
    for (const auto& p : pins)
        if (name_in(p, names)) return &p;
    return nullptr;
}

// The first matching rule wins, so the order matters: connectors go before anything is judged by
// pin names, and regulators before op-amps. For Device:LED, nick is device and sym is led. Nothing
// is returned for a part that fits no kind.
std::optional<std::string> classify(const BundlePart& part) {
    std::string l = ascii_lower(part.lib_id.value_or(""));
    std::string nick = l.substr(0, l.find(':'));
    std::string sym;
    if (auto c = l.find(':'); c != std::string::npos) {
        auto c2 = l.find(':', c + 1);
        sym = l.substr(c + 1, c2 == std::string::npos ? std::string::npos : c2 - c - 1);
    }
    std::string p = ref_prefix(part.ref);
    std::string t = lib_and_value(part);
    auto has = [&part](const std::vector<std::string_view>& names) { return pin_named(part.pins, names) != nullptr; };
    if (starts(nick, "connector") || contains(l, "testpoint") || contains(l, "mountinghole") || nick == "mechanical")
        return "remove";
    if (p == "CN" || p == "TP" || p == "MH" || p == "H" || p == "J" || p == "P") return "remove";
    // The loose search for led applies only to D references, since words such as controlled
    // contain it too.
    if (nick == "led" || starts(sym, "led") || contains(sym, "_led") || (p == "D" && contains(t, "led"))) return "led";
    if (nick == "regulator_linear") return "ldo";
    if (has(VIN_NAMES) && has(VOUT_NAMES) && has(GND_NAMES) && !has(OPAMP_MARK_NAMES)) return "ldo";
    if (nick == "amplifier_operational" || contains(l, "opamp") || (has(NONINV_NAMES) && has(INV_NAMES)))
        return "opamp";
    if (contains(l, "ferrite") || p == "FB") return "ferrite";
    return std::nullopt;
}

// Expects lower-case text, as lib_and_value supplies. Longer colour names may also be found inside
// other text, while red, ir and uv must stand as whole words because such short strings turn up by
// chance.
LedColour led_vf(std::string_view text) {
    std::vector<std::string> words;
    std::string cur;
    for (char c : text) {
        if (is_letter(c) || is_digit(c)) cur += c;
        else if (!cur.empty()) words.push_back(std::move(cur)), cur.clear();
    }
    if (!cur.empty()) words.push_back(cur);
    auto word = [&words](std::string_view w) { return std::find(words.begin(), words.end(), w) != words.end(); };
    auto any = [&](std::string_view w) { return word(w) || contains(text, w); };
    if (any("infrared") || word("ir")) return {"IR", 1.3, true};
    if (word("red")) return {"red", 1.9, true};
    if (any("orange") || any("amber")) return {"orange", 2.0, true};
    if (any("yellow")) return {"yellow", 2.05, true};
    if (any("green")) return {"green", 2.1, true};
    if (any("blue") || any("white") || any("violet") || any("purple") || any("pink") || word("uv"))
        return {"blue/white", 3.0, true};
    return {"unknown colour", 2.0, false};
}

// 600R@100MHz gives 600 and 1e8. Without an @ the whole value is the resistance and 100 MHz is
// assumed.
std::optional<std::pair<double, double>> bead_rating(std::string_view value) {
    std::string v(trim_ws(value));
    std::optional<double> r, f;
    if (auto at = v.find('@'); at != std::string::npos) {
        r = read_amount(v.substr(0, at));
        f = read_amount(v.substr(at + 1));
    } else {
        r = read_amount(v);
        f = 1e8;
    }
    // Writing the test as not greater than zero also rejects NaN, which read_decimal can return.
    if (!r || !f || !(*r > 0) || !(*f > 0)) return std::nullopt;
    return std::make_pair(*r, *f);
}

// Tries three notations in turn: the 78xx number, digits around a V, and digits after a hyphen.
// LM7805 gives 5, 3V3 gives 3.3 and AMS1117-3.3 gives 3.3. The hyphen is a separator, so the
// result carries no minus sign.
std::optional<double> regulator_vout(std::string_view text) {
    std::string u = ascii_upper(text);
    // 78xx series: only the first "78" is looked at.
    if (auto p = u.find("78"); p != std::string::npos) {
        std::size_t i = p + 2;
        if (i < u.size() && (u[i] == 'L' || u[i] == 'M' || u[i] == 'S')) ++i;
        // Exactly two digits must follow, and no digit may come before. In TPS78633 three digits
        // follow, so the number is not read as a 78xx type.
        bool ok = i + 1 < u.size() && is_digit(u[i]) && is_digit(u[i + 1]) &&
                  (i + 2 >= u.size() || !is_digit(u[i + 2])) && (p == 0 || !is_digit(u[p - 1]));
        if (ok) return (u[i] - '0') * 10.0 + (u[i + 1] - '0');
    }
    for (std::size_t v = 1; v < u.size(); ++v) {
        if (u[v] != 'V' || !is_digit(u[v - 1])) continue;
        // Walks back over digits and points to the start of the number. Digits after the V become
        // the decimals, so 1V8 reads as 1.8 and 12V as 12.
        std::size_t b = v;
        while (b > 0 && (is_digit(u[b - 1]) || u[b - 1] == '.')) --b;
        std::string num = u.substr(b, v - b);
        std::size_t e = v + 1;
        while (e < u.size() && is_digit(u[e])) ++e;
        if (e > v + 1) num += "." + u.substr(v + 1, e - v - 1);
        auto x = read_decimal(num);
        // A value out of range is passed over, and the search goes on to the next V.
        if (x && *x > 0 && *x < 100) return *x;
    }
    for (std::size_t m = 0; m + 1 < u.size(); ++m) {
        if (u[m] != '-' || !is_digit(u[m + 1])) continue;
        std::size_t e = m + 1;
        while (e < u.size() && is_digit(u[e])) ++e;
        std::string d = u.substr(m + 1, e - m - 1);
        if (e + 1 < u.size() && u[e] == '.' && is_digit(u[e + 1])) {
            std::size_t f = e + 1;
            while (f < u.size() && is_digit(u[f])) ++f;
            return std::strtod((d + "." + u.substr(e + 1, f - e - 1)).c_str(), nullptr);
        }
        // With three or four digits, the first two are volts and tenths: 330 gives 3.3 and 1800
        // gives 1.8.
        if (d.size() == 3 || d.size() == 4) return std::strtod(d.substr(0, 2).c_str(), nullptr) / 10;
        if (d.size() == 2) {
            double x = std::strtod(d.c_str(), nullptr);
            // Two digits mean tenths, so 33 gives 3.3, except for these four, which are taken as
            // whole volts.
            return (x == 10 || x == 12 || x == 15 || x == 24) ? x : x / 10;
        }
        if (d.size() == 1) return static_cast<double>(d[0] - '0');
    }
    return std::nullopt;
}

// SPICE tells the element type from the first letter, so it is added unless the reference already
// starts with it in either case: U1 with X gives XU1, and D5 with D stays D5.
std::string elem(char letter, std::string_view ref, std::string_view suffix) {
    std::string r;
    for (std::size_t i = 0; i < ref.size();) {
        std::size_t n = ostrel::encoding::utf8_decode(ref, i).len;
        r += (n == 1 && (is_letter(ref[i]) || is_digit(ref[i]) || ref[i] == '_')) ? ref[i] : '_';
        i += n;
    }
    char lower = static_cast<char>(letter >= 'A' && letter <= 'Z' ? letter + 32 : letter);
    if (!r.empty() && (r[0] == letter || r[0] == lower)) return r + std::string(suffix);
    return std::string(1, letter) + r + std::string(suffix);
}

// Numbers sort by value. Anything else, such as A1 or a number too large for 64 bits, gets the
// maximum and so sorts last, ordered by its text.
std::pair<std::uint64_t, std::string> pin_num_key(std::string_view number) {
    std::string_view s = number;
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    std::uint64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || !is_digit(s[0]))
        v = std::numeric_limits<std::uint64_t>::max();
    return {v, std::string(number)};
}

ostrel::Expected<ReplacementModel, std::string> build(std::string_view kind, const BundlePart& part,
                                                       const NodeOf& node) {
    if (kind == "led") return build_led(part, node);
    if (kind == "ldo") return build_ldo(part, node);
    if (kind == "opamp") return build_opamp(part, node);
    if (kind == "ferrite") return build_ferrite(part, node);
    // Succeeds without elements or models, so the note is the only trace of the part in the
    // result.
    if (kind == "remove") {
        ReplacementModel m;
        m.note = "removed (connector, test point or mechanical part); its nets become ports";
        m.kind = "remove";
        return m;
    }
    return fail("unknown stand-in `" + std::string(kind) + "`");
}

}  // namespace ostrel_session::kicad::standins
