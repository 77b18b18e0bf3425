/*
 * Opens a results file and queries it, measures on it, converts it to another format or plots it.
 * Each command opens the file first, sends what note_partial has to say to standard error, does
 * its work and answers in text or, under --json, as one document that passes through marked().
 * Failures are returned as a Fail carrying a message and an exit code, and a success returns 0, or
 * 1 from cmd_meas when a measurement failed. Conversion and plotting check that the output may be
 * replaced before anything is written to it. Conversions to CSV and JSON are streamed through
 * write_streamed, so the text of a large file is never held whole.
 */
#include <cmath>
#include <functional>
#include <fstream>
#include <set>
#include <iostream>
#include <iterator>

#include "app.hpp"
#include "ostrel_schematic/library/library.hpp"
#include "ostrel_session/log.hpp"
#include "ostrel_session/outputs.hpp"
#include "ostrel_session/plot.hpp"
#include "ostrel_session/results.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_support/fs.hpp"
#include "ostrel_units/unicode.hpp"
#include "ostrel_wave/raw.hpp"
#include "ostrel_wave/store.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_cli {

namespace res = ostrel_session::results;
namespace ow = ostrel_wave;
using Json = nlohmann::ordered_json;

namespace {

// Rewrites the exponent printf gives without its plus sign and leading zeros, so 1500 with two
// decimals goes from "1.50e+03" to "1.50e3", and "e-09" becomes "e-9". NaN and infinities are
// answered first because their text has no 'e' to cut at. With sign set a positive number gets a
// "+", which lets an imaginary part follow its real part directly.
std::string exp_n(double x, int decimals, bool sign = false) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? (sign ? "+inf" : "inf") : "-inf";
    char buf[64];
    std::snprintf(buf, sizeof buf, sign ? "%+.*e" : "%.*e", decimals, x);
    std::string s = buf;
    auto e = s.find('e');
    return s.substr(0, e + 1) + std::to_string(std::stoi(s.substr(e + 1)));
}

// The non-finite cases matter here: the dB value of a zero sample is minus infinity and is printed
// as "-inf".
std::string fixed_n(double x, int decimals) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    return fixed(x, decimals);
}

// Shortest decimal text that reads back the same, without an exponent.
std::string plain(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    // Tries one significant digit, then two, up to 17, and stops at the first text that strtod
    // turns back into exactly x. Seventeen digits are enough to tell any two doubles apart, so a
    // finite value finds its text within the loop.
    for (int p = 1; p <= 17; ++p) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*g", p, x);
        if (std::strtod(buf, nullptr) == x) {
            std::string s = buf;
            if (s.find('e') == std::string::npos) return s;
            // Write the same digits without an exponent.
            std::snprintf(buf, sizeof buf, "%.*f", std::max(0, p - 1 - int(std::floor(std::log10(std::fabs(x))))), x);
            return buf;
        }
    }
    return fixed(x, 17);
}

// JSON has no NaN or infinity, so those become null and the document stays readable by any parser.
Json num(double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); }

// The width counts bytes, not characters, and text that is already longer is kept whole, so a long
// name pushes its row out instead of being cut.
std::string pad_right(std::string s, std::size_t w) {
    if (s.size() < w) s.append(w - s.size(), ' ');
    return s;
}
std::string pad_left(std::string s, std::size_t w) {
    if (s.size() < w) s.insert(0, w - s.size(), ' ');
    return s;
}

// The text may be binary, as the PNG of cmd_plot is: the string carries its length, so zero bytes
// in it are kept.
Outcome write_text_file(const fs::path& p, const std::string& text) {
    if (auto w = ostrel::fs::write_file_atomic(p.string(), text); !w)
        return Fail::io_text(path_text(p) + ": " + w.error().message());
    return 0;
}

// Results that are not those of a finished run say so on every answer, and
// what the reader noticed in the file is shown too.
void note_partial(const res::Results& r) {
    // These go to standard error, so standard output still holds nothing but the answer when it is
    // piped or parsed as JSON.
    if (r.partial) std::cerr << "note: " << *r.partial << "\n";
    for (const auto& w : r.warnings) std::cerr << "warning: " << w << "\n";
}

// A --json answer, marked when the results are not whole.
Json marked(Json doc, const res::Results& r) {
    // doc is a copy owned by this call, so callers can pass a finished document or a temporary and
    // print the result at once.
    res::mark_partial(doc, r);
    return doc;
}

}  // namespace

// The modes are tried in a fixed order and the first that applies answers: operating point,
// digital changes, the summary when no signal is named, CSV, values at one x, the JSON samples,
// and statistics last. Moving a block changes what a combination of options prints.
Outcome cmd_query(const Cli& cli, const QueryArgs& a) {
    auto opened = res::Results::open(a.results.string());
    if (!opened) return Fail::from(opened.error());
    note_partial(*opened);
    const auto& r = *opened;
    std::vector<std::size_t> steps = a.step;
    // No step asked for means every run in the file. a.step itself is kept as given, because the
    // JSON read further down tells "none given" from a list.
    if (steps.empty())
        for (std::size_t i = 0; i < r.dataset.runs.size(); ++i) steps.push_back(i);
    // With a single step selected its number is left out of the text, even if that step was picked
    // from a file of many. The JSON answers carry the step in either case.
    auto steptext = [&](std::size_t s) { return steps.size() == 1 ? std::string() : " step " + std::to_string(s); };

    if (a.op) {
        auto points = r.op_point();
        // When the results can say why no operating point was written, that reason is told in
        // place of the general message.
        if (!points) return Fail{r.op_not_written().value_or("no operating point in these results"), 1};
        if (!a.signals.empty()) {
            // Only the values named, as the agent's get_operating_point answers.
            std::vector<std::string> names;
            if (!points->empty())
                for (const auto& v : points->front().values) names.push_back(v.name);
            if (auto unknown = res::keep_named(*points, a.signals); !unknown.empty())
                return Fail{res::no_signal_message(unknown, names), 1};
        }
        if (cli.json) {
            Json list = Json::array();
            for (const auto& p : *points) list.push_back(res::to_json(p));
            Json doc;
            doc["steps"] = list;
            print_json(marked(doc, r));
            return 0;
        }
        for (const auto& p : *points) {
            // The line of step parameters is only useful to tell points apart, so a single point
            // is printed without it.
            if (points->size() > 1) std::cout << ostrel_session::pipeline::step_line(p.params) << "\n";
            for (const auto& v : p.values)
                std::cout << pad_right(v.name, 24) << " " << pad_left(exp_n(v.value, 9), 16) << " " << v.unit << "\n";
        }
        return 0;
    }
    if (a.digital) {
        Json list = Json::array();
        std::string text;
        bool any = false;
        for (auto s : steps) {
            // A step number past the last run is passed over here. If nothing else matches, any
            // stays false and the command fails below instead of printing an empty answer.
            if (s >= r.dataset.runs.size()) continue;
            for (const auto& t : r.dataset.runs[s].digital) {
                bool keep = a.signals.empty();
                // A signal can be given bare or in the form the list carries: "clk" matches a list
                // named "D(clk)" as well as one named "clk", in either letter case.
                for (const auto& sig : a.signals)
                    if (ostrel::ascii::ieq(sig, t.name) || ostrel::ascii::ieq("D(" + sig + ")", t.name)) keep = true;
                if (!keep) continue;
                any = true;
                if (cli.json) {
                    Json changes = Json::array();
                    for (const auto& [time, word] : t.changes)
                        changes.push_back(Json::array({num(time), word.to_string_width(t.width)}));
                    Json o;
                    o["step"] = s;
                    o["name"] = t.name;
                    o["width"] = t.width;
                    o["changes"] = changes;
                    list.push_back(o);
                    continue;
                }
                if (steps.size() != 1) text += "# step " + std::to_string(s) + "\n";
                text += t.name + " (" + std::to_string(t.width) + " bit" + (t.width == 1 ? "" : "s") + ")\n";
                for (const auto& [time, word] : t.changes) {
                    std::string note;
                    // A bus also gets its numeric value when the word has one, so a 4-bit word
                    // holding ten ends in " = 10". One bit would only repeat itself, and no more
                    // than 64 bits are asked for.
                    if (t.width >= 2)
                        if (auto v = word.value(std::min<std::uint32_t>(t.width, 64))) note = " = " + std::to_string(*v);
                    text += "  " + pad_left(exp_n(time, 9), 16) + " " + word.to_string_width(t.width) + note + "\n";
                }
            }
        }
        if (!any)
            return Fail{"no digital change lists in these results (they are in the .osw of a run with .digital logic)",
                        1};
        if (cli.json) {
            Json doc;
            doc["digital"] = list;
            print_json(marked(doc, r));
        } else {
            std::cout << text;
        }
        return 0;
    }
    // With no signal named the answer is the summary of the file, also when a.csv, a.at or a.stats
    // is set. The modes below can therefore rely on at least one signal.
    if (a.signals.empty()) {
        auto info = r.info();
        if (cli.json) {
            print_json(marked(res::to_json(info), r));
            return 0;
        }
        std::cout << info.path.value_or("") << ": " << info.analysis << ", " << info.n_points << " points, "
                  << info.n_steps << " step" << (info.n_steps == 1 ? "" : "s") << ", " << info.precision
                  << " precision\n";
        if (info.stepped)
            for (const auto& s : info.steps)
                std::cout << "  step " << s.index << ": " << s.n_points << " points "
                          << ostrel_session::pipeline::step_line(s.params) << "\n";
        std::cout << "x: " << info.x_name << "\n";
        for (const auto& s : info.signals) std::cout << "  " << s.name << " (" << s.kind << ")\n";
        return 0;
    }
    {
        // A name the results do not hold is told once, as every reader tells it.
        std::vector<std::string> missing;
        // vars() answers in the order of the names, with an empty entry for one it does not know,
        // so index i speaks of the same signal in both lists. All missing names are collected and
        // reported in a single message.
        const auto found = r.vars(a.signals);
        for (std::size_t i = 0; i < found.size(); ++i)
            if (!found[i]) missing.push_back(a.signals[i]);
        if (!missing.empty()) return Fail{r.no_signal(missing), 1};
    }
    if (a.csv) {
        // The CSV of all steps is gathered before any of it is printed, so a step that fails
        // leaves no half answer on standard output.
        std::string text;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            auto csv = r.csv(a.signals, steps[i], a.from, a.to);
            if (!csv) return Fail{csv.error(), 1};
            if (steps.size() != 1) {
                text += "# step " + std::to_string(steps[i]) + "\n";
                if (i > 0) text += "\n";
            }
            text += *csv;
        }
        if (cli.json) {
            Json doc;
            doc["csv"] = text;
            print_json(marked(doc, r));
        } else {
            std::cout << text;
        }
        return 0;
    }
    if (a.at) {
        // The first run decides for all of them whether an imaginary part is shown; a file without
        // runs counts as real.
        bool complex = !r.dataset.runs.empty() && r.dataset.runs.front().columns.is_complex();
        Json list = Json::array();
        for (const auto& sig : a.signals) {
            for (auto s : steps) {
                auto v = r.value_at(sig, s, *a.at);
                // In text mode the values are printed as they are found, so lines for earlier
                // signals may already be out when a later one fails. Under --json the list is only
                // printed once it is complete.
                if (!v) return Fail{sig + steptext(s) + " at " + plain(*a.at) + ": " + v.error(), 1};
                Json o;
                o["signal"] = sig;
                o["step"] = s;
                o["x"] = num(*a.at);
                o["value"] = num(v->real());
                if (complex) o["imag"] = num(v->imag());
                list.push_back(o);
                if (cli.json) continue;
                std::cout << sig << steptext(s) << " at " << plain(*a.at) << ": ";
                if (complex) {
                    // Magnitude as a voltage-style ratio and phase in degrees: a value of 0.1 + 0j
                    // reads as -20 dB and 0 deg, and 0 + 1j as 0 dB and 90 deg.
                    double db = 20 * std::log10(std::abs(*v));
                    double deg = std::arg(*v) * 180.0 / M_PI;
                    // The imaginary part is written with its sign, which joins the two numbers: 1
                    // - 0.25j starts as "1.000000000e0-2.500000000e-1j".
                    std::cout << exp_n(v->real(), 9) << exp_n(v->imag(), 9, true) << "j (" << fixed_n(db, 6)
                              << " dB, " << fixed_n(deg, 4) << " deg)\n";
                } else {
                    std::cout << exp_n(v->real(), 9) << "\n";
                }
            }
        }
        if (cli.json) {
            Json doc;
            doc["values"] = list;
            print_json(marked(doc, r));
        }
        return 0;
    }
    // JSON without a.stats returns the samples themselves, while text output without it falls
    // through to the statistics below.
    if (cli.json && !a.stats) {
        res::ReadRequest req;
        req.signals = a.signals;
        // The steps are set only when the user gave some; the list filled in above is not passed
        // on, so read() applies its own default.
        if (!a.step.empty()) req.steps = a.step;
        req.x_min = a.from;
        req.x_max = a.to;
        req.max_points = a.max_points;
        req.max_values = -1;
        req.complex_format = a.polar ? res::ComplexFormat::Polar : res::ComplexFormat::Cartesian;
        auto j = r.read(req);
        if (!j) return Fail{j.error(), 1};
        print_json(marked(*j, r));
        return 0;
    }
    // Statistics for every signal and step are computed before the first is printed, so an error
    // gives a failure alone and not a partial table. The order is by signal, then by step.
    std::vector<res::Stats> all;
    for (const auto& sig : a.signals)
        for (auto s : steps) {
            auto st = r.stats(sig, s, a.from, a.to);
            if (!st) return Fail{st.error(), 1};
            all.push_back(*st);
        }
    if (cli.json) {
        Json list = Json::array();
        for (const auto& st : all) list.push_back(res::to_json(st));
        Json doc;
        doc["stats"] = list;
        print_json(marked(doc, r));
        return 0;
    }
    for (const auto& st : all) {
        if (st.note) std::cerr << "note: " << *st.note << "\n";
        std::cout << st.signal << steptext(st.step) << ": min " << exp_n(st.min, 6) << " max " << exp_n(st.max, 6)
                  << " pp " << exp_n(st.peak_to_peak, 6) << " avg " << exp_n(st.avg, 6) << " rms "
                  << exp_n(st.rms, 6) << " final " << exp_n(st.final, 6) << " " << st.unit << "\n";
        // These figures are present only where the statistics found them, so they go on a second
        // line that is left out when there are none. The two leading blanks come from the space
        // before the loop and the one before the first item.
        std::vector<std::string> extra;
        if (st.rise_time) extra.push_back("rise " + exp_n(*st.rise_time, 4));
        if (st.fall_time) extra.push_back("fall " + exp_n(*st.fall_time, 4));
        if (st.overshoot_pct) extra.push_back("overshoot " + fixed_n(*st.overshoot_pct, 2) + "%");
        if (st.settling_time) extra.push_back("settling " + exp_n(*st.settling_time, 4));
        if (!extra.empty()) {
            std::cout << " ";
            for (std::size_t i = 0; i < extra.size(); ++i) std::cout << (i ? ", " : " ") << extra[i];
            std::cout << "\n";
        }
    }
    return 0;
}

// Statements from the script run first, then those given with -e, all in one measure() call. The
// exit code is 1 if any statement was in error or any measurement failed, even though the answer
// is still printed in full.
Outcome cmd_meas(const Cli& cli, const MeasArgs& a) {
    auto opened = res::Results::open(a.results.string());
    if (!opened) return Fail::from(opened.error());
    note_partial(*opened);
    std::vector<std::string> statements;
    if (a.script) {
        std::ifstream in(*a.script, std::ios::binary);
        if (!in) return Fail{a.script->string() + ": " + std::make_error_code(std::errc::no_such_file_or_directory).message(), 4};
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Made valid UTF-8 before it is split, so that a script in another encoding cannot put
        // broken text into the messages or the JSON answer.
        std::string text = ostrel::encoding::to_valid_utf8(bytes);
        std::size_t start = 0;
        // The bound is inclusive so that a file ending in a newline gives one last empty line,
        // which is dropped like other blank lines. A last line without a newline is taken too.
        // Lines starting with '*' or ';' are comments, and a carriage return before the newline is
        // removed.
        while (start <= text.size()) {
            auto nl = text.find('\n', start);
            std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::string t(ostrel_units::unicode::trim(line));
            if (!t.empty() && t[0] != '*' && t[0] != ';') statements.push_back(t);
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
    }
    for (const auto& e : a.exprs) statements.push_back(e);
    if (statements.empty()) return Fail{"no measurements: use --script FILE or -e STATEMENT", 2};
    auto outcome = opened->measure(statements);
    // Two kinds of failure count: statements that could not be used are in errors, while
    // measurements that ran without a result have ok unset.
    bool failed = !outcome.errors.empty();
    for (const auto& m : outcome.measurements)
        if (!m.ok) failed = true;
    if (cli.json) {
        print_json(marked(res::to_json(outcome), *opened));
    } else {
        for (const auto& e : outcome.errors) std::cerr << "error: " << e << "\n";
        // The log says a measurement failed; why is said here, once per name.
        std::set<std::string> told;
        for (const auto& m : outcome.measurements)
            if (!m.ok && told.insert(m.name).second)
                std::cerr << "warning: measurement \"" << m.name << "\" failed: " << m.error.value_or("failed") << "\n";
        std::string log = outcome.log;
        // Leading blank lines go and a final newline is assured, so "\n\nvmax" is printed as
        // "vmax" with one newline. An empty log still gives one empty line.
        auto b = log.find_first_not_of('\n');
        log = b == std::string::npos ? std::string() : log.substr(b);
        std::cout << log;
        if (log.empty() || log.back() != '\n') std::cout << "\n";
    }
    return failed ? 1 : 0;
}

namespace {

// Characters of the data set's header texts that Latin-1 cannot hold.
std::size_t outside_latin1(const ow::Dataset& ds) {
    std::size_t n = 0;
    auto count = [&n](std::string_view text) {
        for (std::size_t pos = 0; pos < text.size();) {
            auto d = ostrel::encoding::utf8_decode(text, pos);
            pos += d.len;
            // Latin-1 covers code points 0 to 255: a micro sign (181) fits, a Greek capital omega
            // (937) is counted. The step is the length of the decoded character, so one character
            // counts once however many bytes it takes.
            if (d.ch >= 256) ++n;
        }
    };
    count(ds.title);
    for (const auto& v : ds.variables) count(v.name);
    for (const auto& [k, v] : ds.meta) {
        count(k);
        count(v);
    }
    return n;
}

// The axis and the named signals of every run, read alone from the file:
// one signal of a large file costs that signal.
ostrel::Expected<res::Results, std::string> pick_signals(const res::Results& from,
                                                         const std::vector<std::string>& names) {
    const ow::Dataset& shape = from.dataset.shape();
    // Column 0 is the axis and always comes first. Each other column is added once, in the order
    // asked for: names found at 3, 1 and 3 give {0, 3, 1}, and naming the axis itself adds
    // nothing.
    std::vector<std::size_t> keep = {0};
    std::vector<bool> taken(shape.variables.size());
    const auto found = from.vars(names);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!found[i]) return ostrel::unexpected(from.no_signal({names[i]}));
        if (*found[i] != 0 && !taken[*found[i]]) {
            taken[*found[i]] = true;
            keep.push_back(*found[i]);
        }
    }
    ow::Dataset ds;
    ds.title = shape.title;
    ds.analysis = shape.analysis;
    ds.meta = shape.meta;
    for (auto k : keep) ds.variables.push_back(shape.variables[k]);
    for (std::size_t s = 0; s < shape.runs.size(); ++s) {
        // Runs are read one at a time and only for the kept columns. A failed read ends the whole
        // pick, so no run is silently left out.
        auto samples = from.dataset.samples(s, keep);
        if (!samples) return ostrel::unexpected(std::move(samples).error());
        const ow::Run& run = samples->run();
        ow::Run out;
        out.params = run.params;
        out.digital = run.digital;
        if (const auto* rc = run.columns.real_cols()) {
            ow::Columns::Real cols;
            // The columns are still addressed by their place in the full data set, not by their
            // place in keep. One that the run lacks becomes an empty column, which keeps columns
            // and variables in step.
            for (auto k : keep) cols.cols.push_back(k < rc->size() ? (*rc)[k] : std::vector<double>{});
            out.columns = std::move(cols);
        } else if (const auto* cc = run.columns.complex_cols()) {
            ow::Columns::Complex cols;
            for (auto k : keep) cols.cols.push_back(k < cc->size() ? (*cc)[k] : std::vector<ow::Complex>{});
            out.columns = std::move(cols);
        }
        ds.runs.push_back(std::move(out));
    }
    // Only the data, the path and the precision are carried over, not the partial mark or the
    // warnings. That is why cmd_convert marks its answer from the results it opened and not from
    // the picked ones.
    res::Results r;
    r.dataset = res::ResultData(std::move(ds));
    r.path = from.path;
    r.double_precision = from.double_precision;
    return r;
}

// The text make hands its sink written to path as it is made (the text of
// a wide file is larger than its samples), published whole or not at all.
Outcome write_streamed(const fs::path& path,
                       const std::function<ostrel::Expected<void, std::string>(const res::Results::TextSink&)>& make) {
    auto file = ostrel::fs::PublishedFile::create(path.string());
    if (!file) return Fail::io_text(path_text(path) + ": " + file.error().message());
    std::size_t at = 0;
    // The sink can only answer true or false, so the reason for a failed write is kept here for
    // the message at the end.
    std::optional<std::string> write_error;
    auto put = [&](std::string_view bytes) {
        std::size_t written = 0;
        if (auto w = file->write_at(at, bytes.data(), bytes.size(), written); !w) {
            write_error = w.error().message();
            return false;
        }
        at += bytes.size();
        return true;
    };
    // An error from make comes back before close and publish, so nothing appears under the output
    // name. If make stops early but reports success because the sink refused, write_error still
    // turns that into a failure.
    if (auto done = make(put); !done) return Fail{done.error(), 1};
    if (!write_error)
        if (auto c = file->close(); !c) write_error = c.error().message();
    // Publishing comes after a close that succeeded, since a late write error may only show up on
    // closing.
    if (!write_error)
        if (auto p = file->publish(); !p) write_error = p.error().message();
    if (write_error) return Fail::io_text(path_text(path) + ": " + *write_error);
    return 0;
}

}  // namespace

Outcome cmd_convert(const Cli& cli, const ConvertArgs& a) {
    auto opened = res::Results::open(a.input.string());
    if (!opened) return Fail::from(opened.error());
    note_partial(*opened);
    // The format follows from the ending of the output name in any letter case, so "OUT.CSV" is
    // written as CSV.
    std::string lower = ostrel_schematic::library::ascii_lower(path_text(a.output));
    std::optional<res::Results> picked;
    if (!a.signals.empty()) {
        auto p = pick_signals(*opened, a.signals);
        if (!p) return Fail{p.error(), 1};
        picked = std::move(*p);
    }
    const res::Results& src = picked ? *picked : *opened;
    // The texts and runs; the samples are read where they are written.
    const ow::Dataset& shape = src.dataset.shape();
    auto ends = [&](std::string_view ext) {
        return lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0;
    };
    // The results read, with the log beside them, are this command's input.
    std::vector<fs::path> inputs{a.input};
    if (opened->path) {
        inputs.emplace_back(*opened->path);
        inputs.emplace_back(res::sibling(*opened->path, "log"));
        inputs.emplace_back(res::sibling(*opened->path, "op.raw"));
    }
    // An unknown ending leaves kind empty and skips the check below; the last branch then refuses
    // it with exit code 2 before anything is written.
    std::optional<ostrel_session::OutputKind> kind;
    if (ends(".raw")) kind = ostrel_session::OutputKind::Raw;
    else if (ends(".osw")) kind = ostrel_session::OutputKind::Store;
    else if (ends(".csv") || ends(".json")) kind = ostrel_session::OutputKind::Text;
    else if (ends(".sqlite") || ends(".db") || ends(".sqlite3")) kind = ostrel_session::OutputKind::Database;
    // Asked before any writer runs, so a refused output is left as it was. The inputs are passed
    // so that the command does not write over what it is reading.
    if (kind)
        if (auto refusal = ostrel_session::replace_refusal(a.output, *kind, inputs)) return Fail{*refusal, 1};
    std::uint64_t points = src.dataset.total_points();
    // Read here, so that a file changed since it was opened fails instead
    // of converting to an empty data set.
    auto whole = [&]() { return src.dataset.whole(); };
    if (ends(".raw")) {
        auto ds = whole();
        if (!ds) return Fail::io_text(ds.error());
        ow::RawWriteOptions o;
        o.ascii = a.ascii;
        if (a.ascii)
            if (const auto lost = outside_latin1(shape); lost > 0)
                std::cerr << "warning: the ASCII .raw holds Latin-1 text only: " << lost
                          << (lost == 1 ? " character" : " characters")
                          << " of its header became '?' (a binary .raw keeps them)\n";
        o.double_precision = opened->double_precision;
        if (auto w = ow::write_raw_file(a.output.string(), **ds, o); !w)
            return Fail::io_text(path_text(a.output) + ": " + w.error().message());
    } else if (ends(".osw")) {
        auto ds = whole();
        if (!ds) return Fail::io_text(ds.error());
        if (auto w = ow::write_dataset(a.output.string(), **ds); !w)
            return Fail::io_text(path_text(a.output) + ": " + w.error().message());
    } else if (ends(".csv")) {
        // Several runs share one header, "step," first, and each row starts
        // with its run's number.
        const bool stepped = shape.runs.size() > 1;
        std::string buf;
        auto w = write_streamed(a.output, [&](const res::Results::TextSink& put) -> ostrel::Expected<void, std::string> {
            for (std::size_t s = 0; s < shape.runs.size(); ++s) {
                // These start afresh for each run, as each run's CSV begins with its own header.
                // They live outside the callback because a piece may end in the middle of a line,
                // and the next piece has to go on from there.
                bool header = true, line_start = true, ok = true;
                const std::string prefix = std::to_string(s) + ",";
                // Every signal: each by its place, whatever its name.
                auto done = src.csv_each({}, s, [&](std::string_view piece) {
                    if (!stepped) return ok = put(piece);
                    buf.clear();
                    for (std::size_t i = 0; i < piece.size();) {
                        // For two runs that each give "time,v" and "0,1", the first becomes
                        // "step,time,v" and "0,0,1", while the second loses its header and adds
                        // only "1,0,1". The prefix is written once, where a line starts, even if
                        // the line arrives in several pieces.
                        if (line_start) {
                            if (!header) buf += prefix;
                            else if (s == 0) buf += "step,";
                            line_start = false;
                        }
                        const std::size_t nl = piece.find('\n', i);
                        const std::size_t end = nl == std::string_view::npos ? piece.size() : nl + 1;
                        if (!header || s == 0) buf.append(piece.substr(i, end - i));
                        if (nl != std::string_view::npos) {
                            line_start = true;
                            header = false;
                        }
                        i = end;
                    }
                    return ok = put(buf);
                });
                // A refused write may leave done without an error; it is returned as it is, and
                // write_streamed reports the write error it kept.
                if (!done || !ok) return done;
            }
            return {};
        });
        if (std::holds_alternative<Fail>(w)) return w;
    } else if (ends(".sqlite") || ends(".db") || ends(".sqlite3")) {
        std::error_code ec;
        fs::path abs = fs::absolute(a.output, ec);
        res::ExportRequest req;
        req.db_path = (ec ? a.output : abs).string();
        req.signals = a.signals;
        // The export works from the opened results and is given the signal names itself, so the
        // picked copy is not used here.
        auto j = opened->export_sqlite(req);
        if (!j) return Fail{j.error(), 1};
        // The count reported becomes the number of rows the export says it wrote, or 0 if its
        // answer has no such unsigned number.
        points = (j->contains("n_rows") && (*j)["n_rows"].is_number_unsigned()) ? (*j)["n_rows"].get<std::uint64_t>() : 0;
    } else if (ends(".json")) {
        res::ReadRequest req;
        // Starts at 1 because variable 0 is the axis and not a signal to ask for.
        for (std::size_t i = 1; i < shape.variables.size(); ++i) req.signals.push_back(shape.variables[i].name);
        req.max_values = -1;
        auto w = write_streamed(a.output, [&](const res::Results::TextSink& put) { return src.read_each(req, put); });
        if (std::holds_alternative<Fail>(w)) return w;
    } else {
        return Fail{"output must end in .raw, .csv, .sqlite/.db, .osw or .json", 2};
    }
    // The axis is not counted as a signal; the check for an empty list keeps the unsigned
    // subtraction from wrapping around.
    std::uint64_t signals = shape.variables.empty() ? 0 : shape.variables.size() - 1;
    if (cli.json) {
        Json doc;
        doc["input"] = path_text(a.input);
        doc["output"] = path_text(a.output);
        doc["points"] = points;
        doc["signals"] = signals;
        print_json(marked(doc, *opened));
    } else {
        std::cout << a.input.string() << " -> " << a.output.string() << " (" << points << " points)\n";
    }
    return 0;
}

Outcome cmd_plot(const Cli& cli, const PlotArgs& a) {
    auto opened = res::Results::open(a.results.string());
    if (!opened) return Fail::from(opened.error());
    note_partial(*opened);
    ostrel_session::plot::PlotRequest req;
    req.signals = a.signals;
    if (!a.step.empty()) req.steps = a.step;
    req.x_min = a.from;
    req.x_max = a.to;
    req.title = a.title;
    req.width = a.width;
    req.height = a.height;
    // Only the columns the signals can name are read from a file.
    std::optional<ow::Dataset> read;
    // With no signals named the whole data set is loaded. Otherwise read is handed to named() and,
    // being declared outside the call, lives on until the picture is rendered.
    auto data = a.signals.empty() ? opened->dataset.whole() : opened->dataset.named(a.signals, read);
    if (!data) return Fail::io_text(data.error());
    std::vector<fs::path> inputs{a.results};
    if (opened->path) inputs.emplace_back(*opened->path);
    // The check comes before rendering, so a refused output costs no drawing and the existing file
    // stays untouched.
    if (auto refusal = ostrel_session::replace_refusal(a.output, ostrel_session::OutputKind::Png, inputs))
        return Fail{*refusal, 1};
    auto png = ostrel_session::plot::render_png(**data, req);
    if (!png) return Fail{png.error(), 1};
    std::string bytes(png->begin(), png->end());
    // The size is reported only after the file has been written; a failed write returns its own
    // message instead.
    if (auto w = write_text_file(a.output, bytes); std::holds_alternative<Fail>(w)) return w;
    if (cli.json) {
        Json doc;
        doc["output"] = path_text(a.output);
        doc["bytes"] = png->size();
        print_json(marked(doc, *opened));
    } else {
        std::cout << a.output.string() << ": " << png->size() << " bytes\n";
    }
    return 0;
}

}  // namespace ostrel_cli
