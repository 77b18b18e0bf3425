/*
 * Turns a netlist's dot commands (options, analyses, initial conditions, saved traces, file
 * outputs) into records in b.circuit. options, analyses and outputs each walk a statement list,
 * handle the kinds they know and pass over the rest. Numbers are evaluated through the Frame,
 * problems are reported through the Builder, and an empty optional tells a caller to give up on
 * its item. check_analyses looks up source names in the circuit's elements, so it has to run after
 * both the analyses and the elements are in place.
 */
#include "ostrel_netlist/elab/directives.hpp"

#include <algorithm>
#include <cmath>

#include "../text.hpp"
#include "files.hpp"
#include "ostrel_expr/lexer.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_units/units.hpp"
#include "util.hpp"

namespace ostrel_netlist::elab::directives {

using ast::Arg;
using ast::ArgKind;
using ast::StmtKind;
using build::Builder;
using circuit::Analysis;
using circuit::IntegrationMethod;
using circuit::OptKind;
using circuit::Sweep;
using diag::DiagCode;
using frame::Frame;
using ostrel_expr::lexer::fold;
using source::Span;

namespace {

// The negated test sends NaN, zero and negative values to 0. Larger values are clamped, because
// casting a double outside the target range is undefined; 3.9 becomes 3.
std::uint32_t to_u32(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

std::string quoted_name(std::string_view s) {
    return "`" + std::string(s) + "`";
}

// A voltage without a reference node gets reference id 0. Whatever is not a voltage is
// dereferenced as a current, so a further kind of OutputSpec would need its own branch first.
circuit::OutputVar output_var(Builder& b, const ast::OutputSpec& o) {
    if (auto* v = o.as<ast::OutputSpec::Voltage>())
        return {circuit::OutputVar::Voltage{top_node(b, v->node),
                                            v->reference ? top_node(b, *v->reference) : 0u}};
    return {circuit::OutputVar::Current{fold(o.as<ast::OutputSpec::Current>()->device)}};
}

// Reads a data file already found by resolve_data_file; a file that exists
// but cannot be read is an error naming it, never a silent empty list.
std::optional<std::string> read_data(Builder& b, const std::filesystem::path& path, Span span) {
    std::string bytes, err;
    if (!files::read_all(path, bytes, err)) {
        b.error(DiagCode::FileNotFound, "Could not read " + path.string() + ": " + err, span);
        return std::nullopt;
    }
    return source::decode(bytes).text;
}

// Stores one option by its kind: a flag must have no value, and the other kinds must have one. An
// error leaves the option as it was. Since values are assigned or replaced, the last of several
// settings of an option wins.
void option_item(Builder& b, Frame& f, const ast::Stmt& stmt, const std::string& name,
                 const std::optional<Arg>& value) {
    auto& o = b.circuit.options.make();
    auto kind = circuit::option_kind(name);
    if (!kind) {
        b.error(DiagCode::Syntax, "syntax error: unknown option " + quoted_name(name), stmt.span);
        return;
    }
    if (*kind == OptKind::Flag) {
        if (value) {
            b.error(DiagCode::Syntax,
                    "syntax error: option " + quoted_name(name) + " takes no value", value->span);
            return;
        }
        if (name == "noopiter")
            o.noopiter = true;
        else
            o.text.insert_or_assign(name, "1");
        return;
    }
    if (!value) {
        b.error(DiagCode::Syntax, "syntax error: option " + quoted_name(name) + " needs a value",
                stmt.span);
        return;
    }
    if (*kind == OptKind::Text) {
        std::string t = fold(parser::arg_text(*value));
        if (name != "method") {
            o.text.insert_or_assign(name, std::move(t));
            return;
        }
        if (t == "trap" || t == "trapezoidal")
            o.method = IntegrationMethod::Trap;
        else if (t == "modtrap" || t == "modified")
            o.method = IntegrationMethod::ModTrap;
        else if (t == "gear")
            o.method = IntegrationMethod::Gear;
        else
            b.error(DiagCode::BadValue, "Unknown integration method", value->span);
        return;
    }
    // What is left is numeric. The option table names the member to set, either a double or a
    // count; names without such a member are handled below.
    auto v = f.num(*value);
    if (!v) return;
    double x = *v;
    if (const auto* row = circuit::option_row(name)) {
        if (row->real) {
            o.*row->real = x;
            return;
        }
        if (row->count) {
            o.*row->count = to_u32(x);
            return;
        }
    }
    // The two switches are on from 0.5 upwards. Any other number is kept as text with 17
    // significant digits, enough to read the same double back.
    if (name == "maxstep")
        o.maxstep = x;
    else if (name == "thev_induc")
        o.thev_induc = x >= 0.5;
    else if (name == "topologycheck")
        o.topologycheck = x >= 0.5;
    else
        o.text.insert_or_assign(name, ostrel_units::format_g(17, x));
}

// Gathers what one analysis line says about saving state. The file, the time and the save request
// can come as separate items in any order, so nothing is queued until finish_save sees them
// together.
struct StateRequest {
    bool save = false;
    std::optional<double> time;
    std::optional<std::string> file;
};

// loadstate/savestate/savestatetime keyword items of .tran and .fra; false
// when the name is none of them.
bool state_item(Builder& b, Frame& f, std::string_view name, const Arg& value, StateRequest& save) {
    auto quoted = [&]() -> std::optional<std::string> {
        if (auto* q = value.kind.as<ArgKind::Quoted>()) return q->text;
        b.error(DiagCode::Syntax, "Expected quoted string here.", value.span);
        return std::nullopt;
    };
    // Returns true for a known name even if its value is bad, so that the caller does not report
    // it a second time or treat it as another option.
    if (name == "loadstate") {
        if (auto q = quoted()) {
            // The record is created only if absent, so a reset flag set earlier survives the new
            // file name.
            if (!b.circuit.state_load) b.circuit.state_load = circuit::StateLoad{};
            b.circuit.state_load->file = *q;
        }
    } else if (name == "savestate") {
        if (auto q = quoted()) {
            save.save = true;
            save.file = *q;
        }
    } else if (name == "savestatetime") {
        save.time = f.num(value);
    } else {
        return false;
    }
    return true;
}

// The bare words loadstate and savestate; false for any other word.
bool state_word(Builder& b, std::string_view w, StateRequest& save) {
    // The bare word asks for a load with no file named, so it clears a name set before. tran reads
    // its words before its name=value options, so there a quoted file name wins; in fra the later
    // item does.
    if (w == "loadstate") {
        if (!b.circuit.state_load) b.circuit.state_load = circuit::StateLoad{};
        b.circuit.state_load->file.reset();
    } else if (w == "savestate") {
        save.save = true;
    } else {
        return false;
    }
    return true;
}

void finish_save(Builder& b, const StateRequest& save) {
    // A file name alone is enough to request a save, but a time alone queues nothing.
    if (save.save || save.file) b.circuit.state_saves.push_back({save.time, save.file});
}

// The meaning of the first value depends on the count: `.tran 10u` gives only the stop time, while
// `.tran 1n 10u` gives step, then stop. A third value is the start and a fourth the largest step.
// If a value cannot be evaluated, no analysis is added.
void tran(Builder& b, Frame& f, const ast::Stmt& stmt, const ast::AnalysisStmt::Tran& t) {
    auto v = nums(f, t.values);
    if (!v) return;
    Analysis::Tran a;
    switch (v->size()) {
        case 1:
            a.tstop = (*v)[0];
            break;
        case 2:
            a.tstep = (*v)[0], a.tstop = (*v)[1];
            break;
        case 3:
            a.tstep = (*v)[0], a.tstop = (*v)[1], a.tstart = (*v)[2];
            break;
        case 4:
            a.tstep = (*v)[0], a.tstop = (*v)[1], a.tstart = (*v)[2], a.tmaxstep = (*v)[3];
            break;
        default:
            b.error(DiagCode::Syntax, "Expected end of line here. (.tran takes at most 4 values)",
                    stmt.span);
            return;
    }
    StateRequest save;
    for (const auto& w : t.flags) {
        if (w == "uic")
            a.uic = true;
        else if (w == "startup")
            a.startup = true;
        else if (w == "steady")
            a.steady = true;
        else if (w == "step" || w == "nodiscard" || w == "convreport")
            b.circuit.options.make().text.insert_or_assign("tran_" + w, "1");
        else if (!state_word(b, w, save))
            b.error(DiagCode::Syntax, "Unknown .tran modifier " + quoted_name(w), stmt.span);
    }
    // Names other than the state keywords are stored as unevaluated text under a `tran_` prefix,
    // which keeps them apart from .options entries.
    for (const auto& [name, value] : t.options) {
        if (!state_item(b, f, name, value, save))
            b.circuit.options.make().text.insert_or_assign("tran_" + name,
                                                           std::string(parser::arg_text(value)));
    }
    // Has to follow both loops, since the word savestate and the savestatetime option are read in
    // different ones.
    finish_save(b, save);
    b.tran_stop = a.tstop;
    b.circuit.analyses.push_back({a});
}

// Reads items in written order, either name=value or bare words. A bad item is reported and
// skipped, and the analysis is still added with what could be read.
void fra(Builder& b, Frame& f, const ast::AnalysisStmt::Fra& fr) {
    Analysis::Fra a;
    StateRequest save;
    for (const auto& item : fr.args) {
        if (auto p = item.assign()) {
            std::string name = fold(p->first);
            if (state_item(b, f, name, *p->second, save)) continue;
            // Names are checked before the value is evaluated, so an unknown name gives a single
            // syntax error whatever its value is.
            bool known = name == "tstep" || name == "dtstep" || name == "tstop" ||
                         name == "tstart" || name == "dtmax" || name == "tmaxstep";
            if (!known) {
                b.error(DiagCode::Syntax, "syntax error", item.span);
                continue;
            }
            auto v = f.num(*p->second);
            if (!v) {
                b.error(DiagCode::BadValue, "Bad value", item.span);
                continue;
            }
            if (name == "tstep" || name == "dtstep")
                a.tstep = *v;
            else if (name == "tstop")
                a.tstop = *v;
            else if (name == "tstart")
                a.tstart = *v;
            else
                a.tmaxstep = *v;
            continue;
        }
        auto w = item.word_folded();
        if (w && state_word(b, *w, save)) continue;
        if (w && *w == "convreport") {
            b.circuit.options.make().text.insert_or_assign("tran_convreport", "1");
            continue;
        }
        if (w && (*w == "uic" || *w == "startup")) continue;
        b.error(DiagCode::Syntax, "syntax error", item.span);
    }
    // The stop time is optional here; without one, b.tran_stop keeps its earlier value.
    if (a.tstop) b.tran_stop = *a.tstop;
    finish_save(b, save);
    b.circuit.analyses.push_back({a});
}

// Leading numbers and braced expressions are settings, and the first argument of another form
// starts the traces. `.four 1k 9 V(out)` gives frequency 1000, 9 harmonics, the default periods
// and the trace `V(out)`. At least one number and one trace are required.
void four(Builder& b, Frame& f, const ast::Stmt& stmt, const std::vector<Arg>& args) {
    std::vector<double> numbers;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const Arg& a = args[i];
        auto w = a.word();
        bool number = (w && ostrel_units::is_number(*w)) || a.kind.is<ArgKind::Braced>();
        if (!number) break;
        auto v = f.num(a);
        if (!v) return;
        numbers.push_back(*v);
    }
    if (numbers.empty() || i == args.size()) {
        b.error(DiagCode::Syntax, ".four <freq> [Nharmonics] [Nperiods] <trace> ...", stmt.span);
        return;
    }
    circuit::FourierSpec spec;
    spec.freq = numbers[0];
    if (numbers.size() >= 2) spec.harmonics = to_u32(numbers[1]);
    if (numbers.size() >= 3) spec.periods = numbers[2];
    // Traces are kept as source text and are not evaluated here.
    for (; i < args.size(); ++i) spec.traces.emplace_back(b.source_map->snippet(args[i].span));
    b.circuit.fouriers.push_back(std::move(spec));
}

// The optional output port must come before the input source, and each may appear once. Rin and
// Rout may stand anywhere among them. The first error returns before anything is stored, so a
// faulty line leaves the circuit's .net records alone.
void net(Builder& b, Frame& f, const ast::Stmt& stmt, const std::vector<Arg>& args) {
    circuit::NetSpec spec;
    bool have_input = false;
    for (const auto& a : args) {
        // Tested first, so that V(out) or I(Rout) is taken as the port and not as the source name.
        if (auto out = parser::output_spec(a)) {
            if (spec.output || have_input) {
                b.error(DiagCode::Syntax, "Unexpected .net output port", a.span);
                return;
            }
            spec.output = output_var(b, *out);
        } else if (auto w = a.word()) {
            if (have_input) {
                b.error(DiagCode::Syntax, "Expected end of line here.", a.span);
                return;
            }
            spec.input = fold(*w);
            have_input = true;
        } else if (auto p = a.assign()) {
            auto v = f.num(*p->second);
            if (!v) return;
            if (p->first == "rin") {
                spec.rin = *v;
            } else if (p->first == "rout") {
                spec.rout = *v;
            } else {
                b.error(DiagCode::Syntax, "Unknown .net parameter `" + std::string(p->first) + "`",
                        a.span);
                return;
            }
        } else {
            b.error(DiagCode::Syntax, "Unexpected .net argument", a.span);
            return;
        }
    }
    if (!have_input) {
        b.error(DiagCode::Syntax, ".net [V(out[,ref])|I(Rout)] <Vin|Iin> [Rin=<val>] [Rout=<val>]",
                stmt.span);
        return;
    }
    // Copied here before the move below empties spec. `net` holds the latest line, `nets` all of
    // them.
    b.circuit.net = spec;
    b.circuit.nets.push_back(std::move(spec));
}

// The first three arguments are file, bits and sample rate, and the rest are traces. The file name
// may be a bare word, a quoted string or something the frame evaluates to text. The record is
// stored only after every argument has passed.
void wave(Builder& b, Frame& f, const ast::Stmt& stmt, const std::vector<Arg>& args) {
    if (args.size() < 4) {
        b.error(DiagCode::Syntax, ".wave <filename.wav> <Nbits> <SampleRate> V(out) [V(out2) ...]",
                stmt.span);
        return;
    }
    circuit::WaveSpec spec;
    if (args[0].word()) {
        spec.file = std::string(b.source_map->snippet(args[0].span));
    } else if (auto* q = args[0].kind.as<ArgKind::Quoted>()) {
        spec.file = q->text;
    } else {
        auto t = f.text(args[0]);
        if (!t) return;
        spec.file = *t;
    }
    auto bits = f.num(args[1]);
    if (!bits) return;
    auto rate = f.num(args[2]);
    if (!rate) return;
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
    // same holds for the rate. It also makes the cast to an unsigned integer below well defined;
    // 16.7 bits become 16.
    if (!(*bits >= 1.0 && *bits <= 32.0)) {
        b.error(DiagCode::BadValue, ".wave: the number of bits must be 1 to 32", args[1].span);
        return;
    }
    if (!(*rate >= 1.0 && *rate <= 4294967295.0)) {
        b.error(DiagCode::BadValue, ".wave: the sample rate must be 1 to 4294967295", args[2].span);
        return;
    }
    spec.bits = static_cast<std::uint32_t>(*bits);
    spec.rate = *rate;
    for (std::size_t i = 3; i < args.size(); ++i) {
        auto* call = args[i].kind.as<ArgKind::Call>();
        // A trace is a call with one argument, named v or starting with i, so `ib(q1)` passes like
        // `i(r1)`, while `v(a,b)` is refused.
        bool ok = call && call->args.size() == 1 &&
                  (call->name == "v" || (!call->name.empty() && call->name[0] == 'i'));
        if (!ok) {
            b.error(DiagCode::Syntax, "Syntax error.", args[i].span);
            return;
        }
        spec.traces.emplace_back(b.source_map->snippet(args[i].span));
    }
    b.circuit.waves.push_back(std::move(spec));
}

// Serves both .loadstate and .savestate. The first word or quoted string is the file name; `reset`
// belongs to loading and `time=` to saving. Everything not consumed by a `continue` reaches the
// error at the end of the loop, including a second file name, and then nothing is stored.
void state_directive(Builder& b, Frame& f, bool load, const std::vector<Arg>& args) {
    std::optional<std::string> file;
    std::optional<double> time;
    bool reset = false;
    for (const auto& a : args) {
        if (auto w = a.word()) {
            // Checked before the file name, so a file called reset has to be quoted when loading.
            if (load && text::iequals_ascii(*w, "reset")) {
                reset = true;
                continue;
            }
            if (!file) {
                file = std::string(b.source_map->snippet(a.span));
                continue;
            }
        } else if (auto* q = a.kind.as<ArgKind::Quoted>()) {
            if (!file) {
                file = q->text;
                continue;
            }
        } else if (auto p = a.assign(); p && !load && p->first == "time") {
            time = f.num(*p->second);
            continue;
        }
        b.error(DiagCode::Syntax, "Expected end of line here.", a.span);
        return;
    }
    // Loading replaces the whole earlier request, file and reset alike, whereas saves add up. A
    // plain .savestate is queued even with neither file nor time.
    if (load)
        b.circuit.state_load = circuit::StateLoad{file, reset};
    else
        b.circuit.state_saves.push_back({time, file});
}

// Runs the bias file through the netlist parser and applies its .nodeset lines as if they stood in
// the main netlist. Its other statements have no effect. A blank path, or a file that cannot be
// found or read, ends the command with no node sets added.
void loadbias(Builder& b, Frame& f, const ast::Stmt& stmt, const StmtKind::Include& inc) {
    if (text::trim(inc.path).empty()) {
        b.error(DiagCode::Syntax, ".loadbias: expected a file name", stmt.span);
        return;
    }
    auto path = b.resolve_data_file(inc.path, inc.span);
    if (!path) return;
    std::string bytes, err;
    if (!files::read_all(*path, bytes, err)) {
        b.error(DiagCode::FileNotFound, "File not found.", inc.span);
        return;
    }
    // By SPICE custom the first line of a netlist is its title, so a comment line is put in front
    // to keep the file's own first line from being taken for it.
    std::string text = "*\n" + source::decode(bytes).text;
    auto parsed = parser::parse_str(text, path->string());
    // Problems with the bias file's values are reported at the .loadbias line:
    // the file's own positions belong to a source map that is thrown away.
    std::size_t before = b.diags->size();
    for (const auto& s : parsed.stmts)
        if (auto* ns = s.kind.as<StmtKind::Nodeset>()) ic_items(b, f, false, ns->items);
    for (std::size_t i = before; i < b.diags->size(); ++i) (*b.diags)[i].span = inc.span;
}

}  // namespace

// Letter case is ignored and `GND` is the same node as `0`, so both spellings give one id.
std::uint32_t top_node(Builder& b, std::string_view name) {
    std::string n = fold(name);
    if (n == "gnd") n = "0";
    return b.node_id(n);
}

// All or nothing: one argument that cannot be evaluated discards the whole list. No arguments give
// an empty vector, which is not a failure.
std::optional<std::vector<double>> nums(Frame& f, const std::vector<Arg>& args) {
    std::vector<double> out;
    out.reserve(args.size());
    for (const auto& a : args) {
        auto v = f.num(a);
        if (!v) return std::nullopt;
        out.push_back(*v);
    }
    return out;
}

// Items are applied in statement order, so a later .options line overrides an earlier one.
void options(Builder& b, Frame& f, const Stmts& stmts) {
    for (const ast::Stmt* s : stmts)
        if (auto* o = s->kind.as<StmtKind::Options>())
            for (const auto& [name, value] : o->items) option_item(b, f, *s, name, value);
}

namespace {

// A logarithmic sweep that starts at 0 or below runs its first point only.
Sweep logarithmic(Builder& b, Sweep sweep, double start, double stop, Span span) {
    // A sweep whose start equals its stop has one point by design and gets no warning. The sweep
    // itself is returned unchanged.
    if (start <= 0.0 && stop != start && sweep.count() == 1)
        b.warn(DiagCode::BadValue,
               "A logarithmic sweep that starts at " + std::string(start == 0.0 ? "0" : "a negative value") +
                   " has one point only: start it above 0.",
               span);
    return sweep;
}

// Evaluates the four written forms into a Sweep: start and stop with a point count, start and stop
// with a step, a list of values, or a file of numbers. None means that a value or the file could
// not be used.
std::optional<Sweep> read_sweep(Builder& b, Frame& f, const ast::SweepStmt& s, Span span) {
    using ast::SweepScale;
    if (auto* p = s.as<ast::SweepStmt::Points>()) {
        auto n = f.num(p->count);
        if (!n) return std::nullopt;
        auto start = f.num(p->start);
        if (!start) return std::nullopt;
        auto stop = f.num(p->stop);
        if (!stop) return std::nullopt;
        switch (p->scale) {
            case SweepScale::Lin:
                // A linear point count becomes a step: 5 points from 0 to 10 give 10 / 4 = 2.5.
                // With a count of 1 or less the step is 0, which avoids dividing by zero.
                return Sweep{
                    Sweep::Lin{*start, *stop, *n > 1.0 ? (*stop - *start) / (*n - 1.0) : 0.0}};
            case SweepScale::Dec:
                return logarithmic(b, Sweep{Sweep::Dec{*start, *stop, *n}}, *start, *stop, span);
            case SweepScale::Oct:
                return logarithmic(b, Sweep{Sweep::Oct{*start, *stop, *n}}, *start, *stop, span);
        }
    }
    if (auto* r = s.as<ast::SweepStmt::Range>()) {
        auto start = f.num(r->start);
        if (!start) return std::nullopt;
        auto stop = f.num(r->stop);
        if (!stop) return std::nullopt;
        auto step = f.num(r->step);
        if (!step) return std::nullopt;
        // A zero step never reaches the stop value, so it is refused for all three scales.
        if (*step == 0.0) {
            b.error(DiagCode::BadValue, "Increment must not be zero.", span);
            return std::nullopt;
        }
        switch (r->scale) {
            case SweepScale::Lin: {
                double inc = *step;
                // The product is negative when the step points away from the stop value. From 5 to
                // 0 with step 1 it is -5, so the step becomes -1.
                if ((*stop - *start) * inc < 0.0) {
                    b.warn(DiagCode::BadValue, "Corrected wrong sign of increment.", r->step.span);
                    inc = -inc;
                }
                return Sweep{Sweep::Lin{*start, *stop, inc}};
            }
            case SweepScale::Dec:
                return logarithmic(b, Sweep{Sweep::Dec{*start, *stop, *step}}, *start, *stop, span);
            case SweepScale::Oct:
                return logarithmic(b, Sweep{Sweep::Oct{*start, *stop, *step}}, *start, *stop, span);
        }
    }
    if (auto* l = s.as<ast::SweepStmt::List>()) {
        auto v = nums(f, l->values);
        if (!v) return std::nullopt;
        return Sweep{Sweep::List{std::move(*v)}};
    }
    // The last alternative is dereferenced without a test, so a new sweep form must be handled
    // above this line.
    const auto& file = *s.as<ast::SweepStmt::File>();
    auto path = b.resolve_data_file(file.path, span);
    if (!path) return std::nullopt;
    auto text = read_data(b, *path, span);
    if (!text) return std::nullopt;
    auto list = ostrel_units::parse_number_list(*text);
    if (!list) {
        b.error(DiagCode::BadValue, path->string() + ": " + list.error().message(), span);
        return std::nullopt;
    }
    return Sweep{Sweep::List{std::move(*list)}};
}

}  // namespace

// Wraps read_sweep to add the length warning, so .ac, .dc and .noise share it. The sweep is
// returned as it was read, and a failed read passes through as none.
std::optional<Sweep> sweep(Builder& b, Frame& f, const ast::SweepStmt& s, Span span) {
    auto sw = read_sweep(b, f, s, span);
    // A range longer than the cap is cut short; say so rather than run a
    // different sweep than the one written.
    const double n = sw ? sw->described_count() : 0.0;
    // The half point of slack keeps a rounding error in the computed count from raising the
    // warning for a sweep exactly at the limit.
    if (n > static_cast<double>(Sweep::kMaxValues) + 0.5) {
        b.warn(DiagCode::BadValue,
               "The sweep would have " + util::count_text(std::round(n)) + " points, more than the limit of " +
                   std::to_string(Sweep::kMaxValues) + "; it is cut to its first " +
                   std::to_string(Sweep::kMaxValues - 1) + " and its stop value",
               span);
    }
    return sw;
}

// Appends one record for each analysis that can be read. Source names are folded here, because
// check_analyses later compares them exactly with element names.
void analyses(Builder& b, Frame& f, const Stmts& stmts) {
    unsigned count = 0;
    for (const ast::Stmt* s : stmts) {
        auto* an = s->kind.as<StmtKind::Analysis>();
        if (!an) continue;
        // Compares with 2 rather than testing for more than one, so three or more analyses still
        // give a single error, placed at the second. Reading continues after it.
        if (++count == 2) b.error(DiagCode::Syntax,
                                   "More than one analysis specified; keep one, deleting the others or making "
                                   "them comments (ostrel run --analysis picks one, for example --analysis .ac).",
                                   s->span);
        if (an->is<ast::AnalysisStmt::OperatingPoint>()) {
            b.circuit.analyses.push_back({Analysis::Op{}});
        } else if (auto* t = an->as<ast::AnalysisStmt::Tran>()) {
            tran(b, f, *s, *t);
        } else if (auto* ac = an->as<ast::AnalysisStmt::Ac>()) {
            if (auto sw = sweep(b, f, ac->sweep, s->span))
                b.circuit.analyses.push_back({Analysis::Ac{std::move(*sw)}});
        } else if (auto* dc = an->as<ast::AnalysisStmt::Dc>()) {
            Analysis::Dc rec;
            // Nested sweeps keep their written order. The record is added only once every sweep
            // has been read, so a partial .dc never enters the circuit.
            for (const auto& [source, sw] : dc->sweeps) {
                auto v = sweep(b, f, sw, s->span);
                if (!v) return;
                rec.sweeps.push_back({fold(source), std::move(*v)});
            }
            b.circuit.analyses.push_back({std::move(rec)});
        } else if (auto* nz = an->as<ast::AnalysisStmt::Noise>()) {
            auto* v = nz->output.as<ast::OutputSpec::Voltage>();
            if (!v) {
                b.error(DiagCode::Syntax, ".noise output must be V(node[,ref])", s->span);
                return;
            }
            std::uint32_t out = top_node(b, v->node);
            std::uint32_t ref = v->reference ? top_node(b, *v->reference) : 0;
            auto sw = sweep(b, f, nz->sweep, s->span);
            if (!sw) continue;
            b.circuit.analyses.push_back(
                {Analysis::Noise{{out, ref}, fold(nz->source), std::move(*sw)}});
        } else if (auto* tfa = an->as<ast::AnalysisStmt::Tf>()) {
            b.circuit.analyses.push_back(
                {Analysis::Tf{output_var(b, tfa->output), fold(tfa->source)}});
        } else if (auto* fr = an->as<ast::AnalysisStmt::Fra>()) {
            fra(b, f, *fr);
        }
    }
}

// Checks that .dc, .noise and .tf name an independent voltage or current source. It only reports
// and removes nothing. Every error is placed at the first analysis statement.
void check_analyses(Builder& b, const Stmts& stmts) {
    Span where{};
    for (const ast::Stmt* s : stmts)
        if (s->kind.is<StmtKind::Analysis>()) {
            where = s->span;
            break;
        }
    // The first element with the name decides. An unknown name and an element of another kind,
    // such as a resistor, both count as not independent.
    auto independent = [&b](const std::string& name) {
        for (const auto& e : b.circuit.elements)
            if (e.name == name)
                return e.kind == circuit::ElementKind::VoltageSource ||
                       e.kind == circuit::ElementKind::CurrentSource;
        return false;
    };
    for (const auto& a : b.circuit.analyses) {
        if (auto* dc = std::get_if<Analysis::Dc>(&a.v)) {
            // `temp` is let through because it sweeps the temperature and names no element.
            for (const auto& sw : dc->sweeps)
                if (sw.source != "temp" && !independent(sw.source))
                    b.error(DiagCode::BadValue,
                            "DC sweep source must be an independent source. (`" + sw.source + "`)",
                            where);
        } else if (auto* nz = std::get_if<Analysis::Noise>(&a.v)) {
            if (!independent(nz->input_source))
                b.error(DiagCode::BadValue,
                        "`" + nz->input_source + "` is not an independent source", where);
        } else if (auto* t = std::get_if<Analysis::Tf>(&a.v)) {
            if (!independent(t->input_source))
                b.error(DiagCode::BadValue,
                        "`" + t->input_source + "` is not an independent source", where);
        }
    }
}

// Handles .ic when the flag is true and .nodeset when it is false; loadbias uses the second.
// Initial conditions may fix a node, a voltage difference or a branch current, while node sets
// take only single nodes and warn about the rest. An item whose value cannot be evaluated is
// skipped and the others still apply.
void ic_items(Builder& b, Frame& f, bool ic, const std::vector<ast::IcItem>& items) {
    for (const auto& item : items) {
        auto v = f.num(item.value);
        if (!v) continue;
        if (auto* volt = item.target.as<ast::OutputSpec::Voltage>()) {
            if (volt->reference) {
                if (ic)
                    b.circuit.ics.push_back(
                        circuit::InitialCondition::of(circuit::InitialCondition::Differential{
                            top_node(b, volt->node), top_node(b, *volt->reference), *v}));
                else
                    b.warn(DiagCode::Unsupported,
                           "Differential V(a,b) .nodeset is not supported (ignored)", item.span);
            } else if (ic) {
                b.circuit.ics.push_back(circuit::InitialCondition::of(
                    circuit::InitialCondition::Node{top_node(b, volt->node), *v}));
            } else {
                // Node sets go to their own list, apart from the initial conditions. Repeated
                // nodes are appended, not merged.
                b.circuit.nodesets.emplace_back(top_node(b, volt->node), *v);
            }
            continue;
        }
        const auto& cur = *item.target.as<ast::OutputSpec::Current>();
        if (ic)
            b.circuit.ics.push_back(circuit::InitialCondition::of(
                circuit::InitialCondition::Branch{fold(cur.device), *v}));
        else
            b.warn(DiagCode::Unsupported, ".nodeset only accepts V(node)", item.span);
    }
}

// Dispatches the remaining output and state statements in written order, which matters where a
// later one replaces an earlier one, as with .net and .loadstate.
void outputs(Builder& b, Frame& f, const Stmts& stmts) {
    for (const ast::Stmt* s : stmts) {
        const auto& k = s->kind;
        if (auto* ic = k.as<StmtKind::Ic>()) {
            ic_items(b, f, true, ic->items);
        } else if (auto* ns = k.as<StmtKind::Nodeset>()) {
            ic_items(b, f, false, ns->items);
        } else if (auto* sv = k.as<StmtKind::Save>()) {
            b.circuit.saves.insert(b.circuit.saves.end(), sv->traces.begin(), sv->traces.end());
        } else if (auto* m = k.as<StmtKind::Meas>()) {
            // The measurement is stored as text with its position and is not evaluated here.
            b.circuit.measures.push_back({m->name, m->analysis, m->text, s->span});
        } else if (auto* fo = k.as<StmtKind::Four>()) {
            // An include statement is taken only when it is a .loadbias; other includes are passed
            // over.
            four(b, f, *s, fo->args);
        } else if (auto* inc = k.as<StmtKind::Include>(); inc && util::is_loadbias(*s)) {
            loadbias(b, f, *s, *inc);
        } else if (auto* d = k.as<StmtKind::Directive>()) {
            if (d->name == "net")
                net(b, f, *s, d->args);
            else if (d->name == "wave")
                wave(b, f, *s, d->args);
            else if (d->name == "loadstate")
                state_directive(b, f, true, d->args);
            else if (d->name == "savestate")
                state_directive(b, f, false, d->args);
        }
    }
}

}  // namespace ostrel_netlist::elab::directives
