// The analysers of a circuit and the evaluation of a .fra transient into
// frequency responses and stability margins.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "ostrel_devices/fra.hpp"
#include "ostrel_wave/cfmt.hpp"

namespace ostrel_sim::fra {

namespace {

using ostrel_netlist::circuit::ElementKind;
using ostrel_wave::Variable;
using ostrel_wave::VarKind;
using C = std::complex<double>;

// Changes ASCII letters alone, so the result does not depend on the locale.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string node_name(const FlatCircuit& c, std::uint32_t i) { return i < c.node_names.size() ? c.node_names[i] : ""; }

bool has_flag(const Element& el, const char* word) {
    return std::find(el.flags.begin(), el.flags.end(), word) != el.flags.end();
}

std::string fixed(int digits, double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, x);
    return buf;
}

// A probe's gain is the voltage between the first two nodes over the voltage between the last two.
struct Probe {
    std::string name;
    std::string nodes[4];  // o+, o-, i+, i-
};

// The columns of one run that the analysis reads, by node name.
class Voltages {
public:
    // Keeps references to the dataset and the run, which must outlive it. n is the number of time
    // points and sets the length of the ground column.
    Voltages(const ostrel_wave::Dataset& d, const ostrel_wave::Run& r, std::size_t n) : d_(d), r_(r), n_(n) {}

    ostrel::Expected<std::vector<double>, SimError> diff(const std::string& who, const std::string& a,
                                                        const std::string& b) const {
        auto va = column(a), vb = column(b);
        if (!va || !vb)
            return ostrel::unexpected(
                SimError::setup(who + ": node voltages V(" + a + "), V(" + b + ") are not saved"));
        // Columns of unequal length are compared up to the shorter one.
        const std::size_t n = std::min(va->size(), vb->size());
        std::vector<double> out(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = (*va)[i] - (*vb)[i];
        return out;
    }

private:
    std::optional<std::vector<double>> column(const std::string& n) const {
        // Node 0 is the reference and reads as zeros without a lookup, so a difference against
        // ground needs no saved variable for it.
        if (n == "0") return std::vector<double>(n_, 0.0);
        const auto k = d_.var_index("V(" + n + ")");
        if (!k) return std::nullopt;
        return r_.columns.real(*k);
    }
    const ostrel_wave::Dataset& d_;
    const ostrel_wave::Run& r_;
    std::size_t n_;
};

}  // namespace

// "@1" becomes "1"; the variable names and the matching of probes are built on this form.
std::string Analyzer::suffix() const { return !name.empty() && name.front() == '@' ? name.substr(1) : name; }

std::string display(const FlatCircuit& c, const Element& el) {
    const auto it = c.display_names.find(el.name);
    return it != c.display_names.end() ? it->second : el.name;
}

// The first element with bad parameters ends the whole call with its error. Disabled analysers are
// listed as well; results() skips them later but still needs their names.
ostrel::Expected<std::vector<Analyzer>, SimError> analyzers(const FlatCircuit& c) {
    std::vector<Analyzer> out;
    for (const auto& el : c.elements) {
        if (el.kind != ElementKind::Fra) continue;
        auto p = FraParams::from_element(el);
        if (!p) return ostrel::unexpected(std::move(p).error());
        Analyzer a;
        a.params = std::move(*p);
        // The plan is computed again from the parameters and not read from the data, so its times
        // fit a run made with the same parameters.
        a.segments = a.params.schedule();
        a.name = display(c, el);
        a.in_name = el.nodes.size() > 0 ? node_name(c, el.nodes[0]) : "";
        a.out_name = el.nodes.size() > 1 ? node_name(c, el.nodes[1]) : "";
        a.ref_name = el.nodes.size() >= 3 ? node_name(c, el.nodes[2]) : "0";
        // The fourth node counts as the internal node when the intnode flag is set; otherwise
        // int_name stays empty and no extra gain column appears.
        if (has_flag(el, "intnode") && el.nodes.size() >= 4) a.int_name = node_name(c, el.nodes[3]);
        out.push_back(std::move(a));
    }
    return out;
}

// Fourier integral of y at f over t0 to t1, scaled by 2 / (t1 - t0). y is taken as straight lines
// between samples and each piece is integrated exactly, so uneven time steps need no resampling.
// Over whole periods a * sin(2 pi f t) gives -j * a. Needs ascending times, f other than 0 and t1
// > t0.
C phasor(std::span<const double> t, std::span<const double> y, double f, double t0, double t1) {
    const std::size_t n = std::min(t.size(), y.size());
    const auto first = static_cast<std::size_t>(std::upper_bound(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n), t0) - t.begin());
    // Steps back one sample so that the interval containing t0 is included.
    const std::size_t i0 = first > 0 ? first - 1 : 0;
    const C s(0.0, -2.0 * std::numbers::pi * f);
    C acc = 0.0;
    for (std::size_t i = i0 + 1; i < n; ++i) {
        const double ta = t[i - 1], tb = t[i];
        if (ta >= t1) break;
        // Two samples at the same time would make the slope divide by zero.
        if (tb <= ta) continue;
        const double a = std::max(ta, t0), b = std::min(tb, t1);
        if (!(b > a)) continue;
        const double slope = (y[i] - y[i - 1]) / (tb - ta);
        // Values at the clipped ends of the interval: with samples (0, 0) and (4, 8) and t0 = 1,
        // the slope is 2 and ya is 2.
        const double ya = y[i - 1] + slope * (a - ta), yb = y[i - 1] + slope * (b - ta);
        const double m = (yb - ya) / (b - a);
        const C ea = std::exp(s * a), eb = std::exp(s * b);
        // Integration by parts of a straight line times exp(s * t): the first term comes from the
        // end values, the second from the slope m.
        acc += (yb * eb - ya * ea) / s - m * (eb - ea) / (s * s);
    }
    return 2.0 * acc / (t1 - t0);
}

// Time-weighted mean by trapezoids, clipped to the window in the same way as phasor. The divisor
// is the full window, so parts without samples count as 0.
double mean(std::span<const double> t, std::span<const double> y, double t0, double t1) {
    const std::size_t n = std::min(t.size(), y.size());
    const auto first = static_cast<std::size_t>(std::upper_bound(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n), t0) - t.begin());
    double sum = 0.0;
    for (std::size_t i = first > 0 ? first - 1 : 0; i + 1 < n && t[i] < t1; ++i) {
        const double ta = t[i], tb = t[i + 1];
        if (tb <= ta) continue;
        const double a = std::max(ta, t0), b = std::min(tb, t1);
        if (!(b > a)) continue;
        const double slope = (y[i + 1] - y[i]) / (tb - ta);
        sum += ((y[i] + slope * (a - ta)) + (y[i] + slope * (b - ta))) / 2.0 * (b - a);
    }
    return sum / (t1 - t0);
}

// Samples the ideal sine and sends it through phasor(), so that a measured phasor divided by this
// one shares the same window, scaling and phase reference. The sine crosses zero, rising, at
// origin.
C phasor_ideal(double f, double amplitude, double origin, double t0, double t1) {
    constexpr std::size_t N = 4000;
    std::vector<double> t(N + 1), y(N + 1);
    for (std::size_t k = 0; k <= N; ++k) {
        t[k] = t0 + static_cast<double>(k) * (t1 - t0) / static_cast<double>(N);
        y[k] = amplitude * std::sin(2.0 * std::numbers::pi * f * (t[k] - origin));
    }
    return phasor(t, y, f, t0, t1);
}

// Looks at neighbouring points and takes the first crossing of each kind, so the order of f
// decides which one is reported. Results arrive in ascending frequency.
Margins margin_values(std::span<const double> f, std::span<const C> g) {
    const std::size_t n = std::min(f.size(), g.size());
    std::vector<double> mag(n), ph(n);
    for (std::size_t i = 0; i < n; ++i) {
        mag[i] = 20.0 * std::log10(std::hypot(g[i].real(), g[i].imag()));
        ph[i] = std::atan2(g[i].imag(), g[i].real()) * 57.29577951308232;
    }
    // Frequency at fraction c between points i - 1 and i, on a logarithmic axis.
    auto log_at = [&](std::size_t i, double c) {
        return std::exp(std::log(f[i - 1]) + (std::log(f[i]) - std::log(f[i - 1])) * c);
    };
    Margins m;
    // Infinity stands for "no 0 dB crossing found"; the text functions print it as inf.
    m.phase = m.crossover = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < n; ++i) {
        if ((mag[i - 1] > 0) == (mag[i] > 0) || !(f[i - 1] > 0) || !(f[i] > 0)) continue;
        // Linear in dB: from 6 to -2 the crossing is at c = 6 / 8 = 0.75, which between 1000 and
        // 2000 Hz is about 1682 Hz.
        const double c = mag[i - 1] / (mag[i - 1] - mag[i]);
        m.crossover = log_at(i, c);
        double dp = ph[i] - ph[i - 1];
        // Takes the short way round the circle. From 170 to -170 degrees dp is -340 and becomes
        // 20, so the phase passes through 180 and not through 0.
        if (dp > 180) dp -= 360;
        if (dp < -180) dp += 360;
        // The phase itself is the margin, with no 180 degrees added; in this convention the
        // critical phase is 0.
        m.phase = ph[i - 1] + dp * c;
        break;
    }
    for (std::size_t i = 1; i < n; ++i) {
        // The limit of 180 tells a true zero crossing from a wrap: 170 to -170 changes sign but
        // differs by 340 and is passed over.
        if ((ph[i - 1] > 0) == (ph[i] > 0) || !(std::fabs(ph[i - 1] - ph[i]) < 180) || !(f[i - 1] > 0) ||
            !(f[i] > 0))
            continue;
        const double c = ph[i - 1] / (ph[i - 1] - ph[i]);
        // The gain in dB where the phase is 0, with its sign turned. Phase 20 to -10 gives c =
        // 0.667; with -9 dB and -12 dB at the two points the gain there is -11 dB and the margin
        // 11 dB.
        m.gain_margin = Pair{-(mag[i - 1] + (mag[i] - mag[i - 1]) * c), log_at(i, c)};
        break;
    }
    return m;
}

std::string freq_text(double x) {
    if (!std::isfinite(x)) return "inf Megahertz";
    // 12345 prints as "12.345 kHz"; the digits stay at three in every range.
    if (x >= 1e6) return fixed(3, x / 1e6) + " MHz";
    if (x >= 1000) return fixed(3, x / 1000) + " kHz";
    return fixed(3, x) + " Hz";
}

std::string margins(const std::string& name, std::span<const double> f, std::span<const C> g) {
    const Margins m = margin_values(f, g);
    std::string line = "FRA Instance " + name + ": F(0dB) = " + freq_text(m.crossover) +
                       ", Phase Margin = " + (std::isfinite(m.phase) ? fixed(1, m.phase) : "inf") + " degrees, ";
    if (m.gain_margin)
        line += "Gain Margin = " + fixed(1, m.gain_margin->first) + " dB at " + freq_text(m.gain_margin->second);
    else
        line += "Gain Margin not found (phase does not cross 0 degrees).";
    return line;
}

// Makes a name fit into a single file name component: separators and null characters become
// underscores, then each ".." becomes "__". "a/../b" ends up as "a____b".
std::string file_suffix(const std::string& name) {
    std::string s = name;
    for (char& c : s)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    for (std::size_t at = s.find(".."); at != std::string::npos; at = s.find("..", at)) s.replace(at, 2, "__");
    return s;
}

// Gives one AC-style dataset per enabled analyser, with one output run per transient run, plus
// text notes. An unsaved node voltage ends the whole call with an error, while a segment the run
// did not reach costs a note and its own rows.
ostrel::Expected<std::pair<std::vector<FraOutput>, std::vector<std::string>>, SimError> results(
    const FlatCircuit& c, const ostrel_wave::Dataset& d) {
    auto all = analyzers(c);
    if (!all) return ostrel::unexpected(std::move(all).error());
    std::vector<Probe> probes;
    for (const auto& el : c.elements) {
        if (el.kind != ElementKind::FraProbe || el.nodes.size() < 4) continue;
        Probe p;
        p.name = display(c, el);
        if (!p.name.empty() && p.name.front() == '&') p.name.erase(0, 1);
        for (int k = 0; k < 4; ++k) p.nodes[k] = node_name(c, el.nodes[static_cast<std::size_t>(k)]);
        probes.push_back(std::move(p));
    }
    std::vector<std::string> suffixes;
    // Includes disabled analysers, so a probe named after one of them is not handed to the others.
    for (const auto& a : *all) suffixes.push_back(lower(a.suffix()));

    std::vector<FraOutput> outputs;
    std::vector<std::string> notes;
    for (const auto& a : *all) {
        if (!a.params.enabled) continue;
        const std::string s = a.suffix();
        std::vector<const Probe*> mine;
        for (const auto& p : probes) {
            const std::string l = lower(p.name);
            // A probe whose name matches an analyser, ignoring case, belongs to that one; a probe
            // that matches none goes to all. With @1 and @2, &1 is evaluated for @1 and &x for
            // both.
            if (l == lower(s) || std::find(suffixes.begin(), suffixes.end(), l) == suffixes.end()) mine.push_back(&p);
        }
        const bool zm = a.params.zm;
        // The order set here must match the order in which values are pushed for each tone below:
        // main result, stimulus, internal node, probes.
        std::vector<Variable> vars{{"frequency", VarKind::Frequency}};
        if (zm) {
            vars.push_back({"impedance_" + s, VarKind::Impedance});
            vars.push_back({"I(stimulus_" + s + ")", VarKind::Current});
        } else {
            vars.push_back({"gain_" + s, VarKind::Gain});
            vars.push_back({"V(stimulus_" + s + ")", VarKind::Voltage});
        }
        if (a.int_name) vars.push_back({"gain_" + s + "_" + *a.int_name, VarKind::Gain});
        for (const Probe* p : mine) vars.push_back({"probe_" + p->name, VarKind::Gain});

        std::vector<double> last_f;
        std::vector<C> last_g;
        ostrel_wave::Dataset out;
        out.title = d.title;
        out.analysis = ostrel_wave::AnalysisKind::Ac;
        out.meta = {{"Plotname", "Frequency Response Analysis"}, {"Flags", "log"}};
        out.variables = vars;
        for (const auto& run : d.runs) {
            const std::vector<double> time = run.is_empty() ? std::vector<double>{} : run.axis();
            // The tiny allowance keeps a last segment that ends exactly at the final time point
            // from being dropped through rounding.
            const double limit = (time.empty() ? 0.0 : time.back()) * 1.000000000001;
            const Voltages volts(d, run, time.size());
            auto v_in = volts.diff(a.name, a.in_name, a.ref_name);
            if (!v_in) return ostrel::unexpected(std::move(v_in).error());
            auto v_out = volts.diff(a.name, a.out_name, a.ref_name);
            if (!v_out) return ostrel::unexpected(std::move(v_out).error());
            std::optional<std::vector<double>> v_int;
            if (a.int_name) {
                auto v = volts.diff(a.name, *a.int_name, a.ref_name);
                if (!v) return ostrel::unexpected(std::move(v).error());
                v_int = std::move(*v);
            }
            std::vector<std::pair<std::vector<double>, std::vector<double>>> probe_v;
            for (const Probe* p : mine) {
                auto o = volts.diff(a.name, p->nodes[0], p->nodes[1]);
                if (!o) return ostrel::unexpected(std::move(o).error());
                auto i = volts.diff(a.name, p->nodes[2], p->nodes[3]);
                if (!i) return ostrel::unexpected(std::move(i).error());
                probe_v.emplace_back(std::move(*o), std::move(*i));
            }
            const std::vector<double> ones(time.size(), 1.0);
            std::vector<std::pair<double, std::vector<C>>> rows;
            for (std::size_t k = 0; k < a.segments.size(); ++k) {
                const FraSegment& seg = a.segments[k];
                // Whole base periods for every segment: the first one's span
                // from the end of its settling also holds the fade-in and the
                // tail, and a fraction of a period leaks the response's
                // mirror image into the phasor.
                // Plain copies, not structured bindings: the lambda below
                // captures them, which clang refuses for bindings.
                const double t0 = seg.window().first, t1 = seg.window().second;
                for (std::size_t j = 0; j < seg.tones.size(); ++j) {
                    const double f = seg.tones[j].first, amp = seg.tones[j].second;
                    // A run that stopped early leaves out the tones of the segments it did not
                    // complete; the remaining ones are still evaluated.
                    if (seg.end > limit) {
                        notes.push_back("FRA Instance " + a.name + ": Insufficient number of time points for " +
                                        ostrel_wave::cfmt::g(6, f) + " Hz; skipping analysis of this frequency.");
                        continue;
                    }
                    // Phasor of a constant 1 over the first window, which shows how much of an
                    // offset leaks into the result. p() subtracts the signal's mean times this;
                    // later segments are used without the correction.
                    const C p1 = k == 0 ? phasor(time, ones, f, t0, t1) : C(0.0);
                    auto p = [&](const std::vector<double>& y) {
                        C v = phasor(time, y, f, t0, t1);
                        if (k == 0) v -= mean(time, y, t0, t1) * p1;
                        return v;
                    };
                    std::vector<C> values;
                    if (zm)
                        values.push_back(p(*v_in) / phasor_ideal(f, amp, seg.origin, t0, t1));
                    else
                        values.push_back(p(*v_in) / p(*v_out));
                    values.emplace_back(seg.pp[j], 0.0);
                    if (v_int) values.push_back(p(*v_int) / p(*v_out));
                    for (const auto& [o, i] : probe_v) values.push_back(p(o) / p(i));
                    rows.emplace_back(f, std::move(values));
                }
            }
            // Segments run from the highest base down and their tones interleave, so the rows are
            // put into ascending frequency here.
            std::stable_sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
            std::vector<std::vector<C>> cols(vars.size());
            // Cleared for each run, so after the loop these hold the last run, and the margins
            // note describes that run.
            last_f.clear();
            last_g.clear();
            for (const auto& [f, values] : rows) {
                cols[0].emplace_back(f, 0.0);
                for (std::size_t v = 0; v < values.size() && v + 1 < cols.size(); ++v) cols[v + 1].push_back(values[v]);
                last_f.push_back(f);
                // The front value is the main result, the gain that the margins are read from.
                last_g.push_back(values.front());
            }
            ostrel_wave::Run r;
            r.params = run.params;
            r.columns = ostrel_wave::Columns(ostrel_wave::Columns::Complex{std::move(cols)});
            out.runs.push_back(std::move(r));
        }
        // Margins are written for gain mode without probes; an impedance has no 0 dB crossing to
        // judge a loop by.
        if (!zm && mine.empty()) notes.push_back(margins(a.name, last_f, last_g));
        outputs.push_back({s, std::move(out)});
    }
    return std::pair{std::move(outputs), std::move(notes)};
}

}  // namespace ostrel_sim::fra
