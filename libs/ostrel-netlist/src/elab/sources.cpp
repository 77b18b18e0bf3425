/*
 * Builds independent voltage and current source elements from their parsed lines. source() walks
 * the arguments once, collects a plain value, an expression, a waveform and extra parameters, and
 * settles which becomes the element's source only after the last argument. Pulse, sine, exp and
 * sffm calls go through waveform(). PWL input is unnested by flatten(), expanded into points by
 * the recursive pwl_seq(), then scaled and checked by pwl(). Diagnostics go to the Builder, which
 * also supplies the transient stop time and value overrides. An empty optional from a helper means
 * there is nothing to use.
 */
#include "sources.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "ostrel_expr/lexer.hpp"
#include "ostrel_units/units.hpp"

namespace ostrel_netlist::elab::sources {

using ast::Arg;
using ast::ArgKind;
using diag::DiagCode;
using ostrel_expr::lexer::fold;

namespace {

// Limits the expanded points of a PWL list. At two doubles, or 16 bytes, a point, the limit
// amounts to about 800 MB.
constexpr std::uint64_t MAX_PWL_POINTS = 50'000'000;
// Marks a repeat count that is not yet known. It is an ordinary integer value, so count_of() has
// to keep finite counts below it.
constexpr std::uint64_t FOREVER = std::numeric_limits<std::uint64_t>::max();

using Points = std::vector<std::pair<double, double>>;

// Only the argument's word is folded here, so the comparand must be given in folded form already.
// An argument that is no word never matches.
bool word_is(const Arg& a, std::string_view folded) {
    auto w = a.word();
    return w && fold(*w) == folded;
}

// Compares the call's name as stored, without folding it, unlike word_is().
bool call_named(const Arg& a, std::string_view name) {
    auto* c = a.kind.as<ArgKind::Call>();
    return c && c->name == name;
}

// Shortest round-trip text in plain decimal form: 0.001, never 1e-03.
std::string plain(double v) {
    // Fixed notation can get long: the largest double has 309 digits before the point, and the
    // smallest ones need over 320 places after it. 400 characters hold either, sign included.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

// Evaluates the arguments in order and maps them by position onto the fields of the named
// function. The first argument that gives no number ends the attempt without a result. Values
// beyond those a function reads are ignored.
std::optional<SourceSpec> waveform(Builder& b, const Inst& inst, const ArgKind::Call& call,
                                   Span span) {
    std::vector<double> vals;
    for (const Arg& a : call.args) {
        // A bare word has to be a number. Parameter names are refused here even if they are
        // defined, and need braces to be evaluated by num() below.
        if (auto w = a.word(); w && !ostrel_units::parse_number_with(*w, false)) {
            b.error(DiagCode::Syntax,
                    "Expected \")\" here. (use {" + std::string(*w) + "} for a parameter)", a.span);
            return std::nullopt;
        }
        if (a.is_assign()) {
            b.error(DiagCode::Syntax, "Unexpected name=value inside a source function", a.span);
            return std::nullopt;
        }
        auto v = inst.frame->num(a);
        if (!v) return std::nullopt;
        vals.push_back(*v);
    }
    std::size_t n = vals.size();
    // Absent trailing values read as 0 through get(), while opt() keeps the difference between an
    // absent value and a given 0.
    auto get = [&](std::size_t i) { return i < n ? vals[i] : 0.0; };
    auto opt = [&](std::size_t i) { return i < n ? std::optional<double>(vals[i]) : std::nullopt; };
    if (call.name == "pulse") {
        if (n < 4) {
            b.error(DiagCode::BadValue,
                    "Minimum of 4 parameters required. Only " + std::to_string(n) + " specified.",
                    span);
            return std::nullopt;
        }
        SourceSpec::Pulse p{get(0), get(1), get(2), get(3), 0.0,
                            std::numeric_limits<double>::infinity(), 0.0, opt(7)};
        // The literals above stand only when exactly four values are given. From the fifth on,
        // these three are taken from the list together: with five values, tfall is the fifth, and
        // ton and tperiod become 0.
        if (n > 4) {
            p.tfall = get(4);
            p.ton = get(5);
            p.tperiod = get(6);
        }
        return SourceSpec{p};
    }
    if (call.name == "sine" || call.name == "sin")
        return SourceSpec{SourceSpec::Sine{get(0), get(1), get(2), get(3), get(4), get(5), opt(6)}};
    if (call.name == "exp")
        return SourceSpec{SourceSpec::Exp{get(0), get(1), get(2), get(3), get(4), get(5)}};
    // Reached for any name not matched above. source() passes only the names it tests for, which
    // leaves sffm; a function added there needs its own branch here.
    return SourceSpec{SourceSpec::Sffm{get(0), get(1), get(2), get(3), get(4)}};
}

// The repeat count of a finite FOR; NaN and negatives are 0.
std::uint64_t count_of(double v) {
    // Written as a negated comparison because NaN fails every comparison and so lands here too.
    if (!(v > 0)) return 0;
    // The literal rounds to 2^64 as a double, and converting a value that large to a 64-bit
    // integer is undefined. The result stays one below FOREVER so that a huge finite count is not
    // taken for an endless one. Smaller counts are truncated: 2.9 gives 2.
    if (v >= 18446744073709551615.0) return FOREVER - 1;
    return static_cast<std::uint64_t>(v);
}

// Appends points read from a PWL data file; false ends the scan.
bool file_points(Builder& b, const Inst& inst, const Arg& value, Points& out) {
    auto text = inst.frame->text(value);
    if (!text) return false;
    auto path = b.resolve_data_file(*text, value.span);
    if (!path) return false;
    auto nums = devices::data_numbers(b, *path, value.span, false);
    if (!nums) return false;
    // The numbers are read as alternating times and values, so an odd count would leave a time
    // without its value and make the loop below read past the end.
    if (nums->size() % 2) {
        b.error(DiagCode::BadValue, path->string() + ": odd number of values", value.span);
        return false;
    }
    if (out.size() + nums->size() / 2 > MAX_PWL_POINTS) {
        b.error(DiagCode::Other, "PWL: too many points after REPEAT expansion", value.span);
        return false;
    }
    // Times from the file are taken as they are, not offset by the last point already in the list.
    // Their order is not looked at here; pwl() does that once the list is complete.
    for (std::size_t i = 0; i < nums->size(); i += 2) out.emplace_back((*nums)[i], (*nums)[i + 1]);
    return true;
}

}  // namespace

// Decides whether an argument can follow DC or AC as its value. A bare parameter name does not
// count, only a number or a braced expression.
bool is_value(const Arg& arg) {
    if (arg.kind.is<ArgKind::Braced>()) return true;
    auto w = arg.word();
    return w && ostrel_units::is_number(*w);
}

// Tells source() where a PWL list ends: the first argument refused here is read as an ordinary
// source argument again. A word such as dc therefore closes the list, while a number never does.
bool pwl_token(const Arg& arg) {
    if (auto w = arg.word()) {
        if (ostrel_units::is_number(*w) || (!w->empty() && w->front() == '+')) return true;
        std::string f = fold(*w);
        return f == "for" || f == "repeat" || f == "forever" || f == "endrepeat";
    }
    if (arg.kind.is<ArgKind::Braced>() || arg.kind.is<ArgKind::Group>()) return true;
    if (auto p = arg.assign())
        return p->first == "file" || p->first == "scopedata" || p->first == "time_scale_factor" ||
               p->first == "value_scale_factor";
    return call_named(arg, "forever");
}

// Replaces groups and pwl calls by their contents, depth first and in order, so that pwl_seq()
// sees one flat list. The output holds pointers into the parsed statement and owns nothing, so the
// statement must outlive it. Calls of other names pass through unopened.
void flatten(const std::vector<const Arg*>& args, std::vector<const Arg*>& out) {
    for (const Arg* a : args) {
        const std::vector<Arg>* inner = nullptr;
        if (auto* g = a->kind.as<ArgKind::Group>()) {
            inner = &g->args;
        } else if (auto* c = a->kind.as<ArgKind::Call>()) {
            if (c->name == "pwl") {
                inner = &c->args;
            } else if (c->name == "forever") {
                // The call itself stays in the list as the marker that pwl_seq() looks for,
                // followed by its contents. REPEAT FOREVER(0 0 1 5) ENDREPEAT thus becomes REPEAT,
                // the call, four numbers and ENDREPEAT.
                out.push_back(a);
                inner = &c->args;
            }
        }
        if (!inner) {
            out.push_back(a);
            continue;
        }
        std::vector<const Arg*> items;
        items.reserve(inner->size());
        for (const Arg& i : *inner) items.push_back(&i);
        flatten(items, out);
    }
}

// Expands a flat token list into points. A REPEAT body is expanded by a recursive call that starts
// with an empty list, so its times count from the start of the block and are shifted when copied
// out. Scale factors must have been removed by pwl() before, since an assignment other than file
// or scopedata is an unexpected token here.
std::optional<Points> pwl_seq(Builder& b, const Inst& inst, const std::vector<const Arg*>& tokens,
                              Span span) {
    Points out;
    // A time waiting for its value.
    bool pending = false;
    double pending_time = 0.0;
    // Set by a lone "+", and makes the next time an offset from the last point.
    bool relative = false;
    auto last_time = [&] { return out.empty() ? 0.0 : out.back().first; };
    std::size_t i = 0;
    while (i < tokens.size()) {
        const Arg& t = *tokens[i];
        bool repeat = word_is(t, "repeat");
        if (repeat || call_named(t, "forever")) {
            std::uint64_t count = FOREVER;
            std::size_t start = i + 1;
            if (repeat) {
                const Arg* next = i + 1 < tokens.size() ? tokens[i + 1] : nullptr;
                // Both spellings, the plain word and the call left by flatten(), take one token
                // after REPEAT, so the body starts two tokens on. FOR and its count take two,
                // which makes it three.
                if (next && (word_is(*next, "forever") || call_named(*next, "forever"))) {
                    start = i + 2;
                } else if (next && word_is(*next, "for")) {
                    std::optional<double> n;
                    if (i + 2 < tokens.size()) n = inst.frame->num(*tokens[i + 2]);
                    if (!n) {
                        b.error(DiagCode::Syntax, "PWL: expected REPEAT FOR <n>", t.span);
                        return std::nullopt;
                    }
                    count = count_of(*n);
                    start = i + 3;
                } else {
                    b.error(DiagCode::Syntax, "PWL: expected FOR <n> or FOREVER after REPEAT",
                            t.span);
                    return std::nullopt;
                }
            }
            // Finds the ENDREPEAT that closes this block. Each inner REPEAT raises the depth, so
            // an inner ENDREPEAT only lowers it again and does not end the outer body.
            std::size_t end = start;
            for (int depth = 1; end < tokens.size(); ++end) {
                if (word_is(*tokens[end], "repeat")) ++depth;
                if (word_is(*tokens[end], "endrepeat") && --depth == 0) break;
            }
            if (end >= tokens.size()) {
                b.error(DiagCode::Syntax, "PWL: missing ENDREPEAT", t.span);
                return std::nullopt;
            }
            std::vector<const Arg*> body(tokens.begin() + static_cast<std::ptrdiff_t>(start),
                                         tokens.begin() + static_cast<std::ptrdiff_t>(end));
            auto block = pwl_seq(b, inst, body, span);
            if (!block) return std::nullopt;
            i = end + 1;
            // A block without points adds nothing. This must come before back() below, which is
            // undefined on an empty vector.
            if (block->empty()) continue;
            // The period runs from time 0 to the block's last point, not from its first point. A
            // block with times 1 and 2 has period 2, so two rounds after an empty list give 1, 2,
            // 3 and 4.
            double period = block->back().first;
            if (!(period > 0)) {
                b.error(DiagCode::BadValue, "PWL: REPEAT block has zero length", t.span);
                return std::nullopt;
            }
            // Taken once before copying, because last_time() moves with each point appended below.
            double base = last_time();
            if (count == FOREVER) {
                if (b.tran_stop) {
                    // Rounds up to whole periods, at least one, and adds a spare. With a stop time
                    // of 10, a base of 0 and a period of 3, the quotient 3.33 becomes 4 and then 5
                    // repetitions.
                    double reps = std::max(std::ceil((*b.tran_stop - base) / period), 1.0) + 1.0;
                    // An estimate too large for the counter stays FOREVER, which the test below
                    // reports as too many points.
                    count = reps >= 18446744073709551615.0 ? FOREVER : count_of(reps);
                } else {
                    b.warn(DiagCode::Other, "PWL: REPEAT FOREVER without .tran; expanded once",
                           t.span);
                    count = 1;
                }
            }
            // The cap covers the whole waveform, so one source cannot exhaust memory.
            std::uint64_t n = block->size(), total = 0;
            if (count == FOREVER || __builtin_mul_overflow(count, n, &total) ||
                total + out.size() > MAX_PWL_POINTS) {
                b.error(DiagCode::Other, "PWL: too many points after REPEAT expansion", t.span);
                return std::nullopt;
            }
            out.reserve(out.size() + total);
            for (std::uint64_t k = 0; k < count; ++k) {
                for (std::size_t j = 0; j < block->size(); ++j) {
                    double time = (*block)[j].first + base + static_cast<double>(k) * period;
                    double value = (*block)[j].second;
                    // Where rounds meet, the last point of one and the first of the next can share
                    // a time. The block (0,0) (1,5) (2,0) repeated twice meets at time 2 with
                    // value 0 on both sides, so the second copy is dropped and five points remain.
                    // Differing values would be a jump at one instant and are refused.
                    if (!out.empty() && out.back().first == time) {
                        if (out.back().second != value) {
                            b.error(DiagCode::BadValue,
                                    k >= 1 ? std::string("Conflict: Last value differs from first "
                                                         "value.")
                                           : "Conflict: This value differs from the previous "
                                             "value (" +
                                                 plain(out.back().second) +
                                                 ") at the same time point.",
                                    t.span);
                            return std::nullopt;
                        }
                        // Only a block's first point is merged. An equal time further inside the
                        // block is kept, and the check in pwl() then rejects it.
                        if (j == 0) continue;
                    }
                    out.emplace_back(time, value);
                }
            }
            continue;
        }
        if (auto p = t.assign(); p && (p->first == "file" || p->first == "scopedata")) {
            if (!file_points(b, inst, *p->second, out)) return std::nullopt;
            ++i;
            continue;
        }
        auto w = t.word();
        if (w && *w == "+") {
            relative = true;
        } else if (w && w->front() == '+' && !pending) {
            // A signed time counts from the last point, or from 0 if there is none: "1 5 +2 7"
            // gives (1,5) and (3,7). The branch needs no time to be pending, so in "0 1 +2 +3" the
            // "+3" is an ordinary value.
            double d;
            if (auto n = ostrel_units::parse_number_with(w->substr(1), false)) {
                d = *n;
            } else {
                auto v = inst.frame->num(t);
                if (!v) return std::nullopt;
                d = *v;
            }
            pending = true;
            pending_time = last_time() + d;
            relative = false;
        } else if (w || t.kind.is<ArgKind::Braced>()) {
            auto v = inst.frame->num(t);
            if (!v) return std::nullopt;
            if (pending) {
                out.emplace_back(pending_time, *v);
                pending = false;
            } else {
                pending = true;
                pending_time = relative ? last_time() + *v : *v;
                relative = false;
            }
        } else {
            b.error(DiagCode::Syntax, "PWL: unexpected token", t.span);
            return std::nullopt;
        }
        ++i;
    }
    // Applies to each REPEAT body as well, because the body is a list of its own: a pair cannot
    // begin inside a block and end after it.
    if (pending) {
        b.error(DiagCode::BadValue, "PWL: odd number of values (time without value)", span);
        return std::nullopt;
    }
    return out;
}

// Runs the PWL steps in their required order: flatten, take out the scale factors, expand, scale,
// check times.
std::optional<SourceSpec> pwl(Builder& b, const Inst& inst, const std::vector<const Arg*>& tokens,
                              Span span) {
    std::vector<const Arg*> flat;
    flatten(tokens, flat);
    double tscale = 1.0, vscale = 1.0;
    std::vector<const Arg*> rest;
    rest.reserve(flat.size());
    for (const Arg* a : flat) {
        auto p = a->assign();
        // The factors may stand anywhere in the list and still apply to the whole of it, points
        // from files included. If one is given twice, the later value holds.
        if (p && (p->first == "time_scale_factor" || p->first == "value_scale_factor")) {
            auto v = inst.frame->num(*p->second);
            if (!v) return std::nullopt;
            (p->first == "time_scale_factor" ? tscale : vscale) = *v;
        } else {
            rest.push_back(a);
        }
    }
    auto points = pwl_seq(b, inst, rest, span);
    if (!points) return std::nullopt;
    for (auto& [t, v] : *points) {
        t *= tscale;
        v *= vscale;
    }
    // Runs after scaling because a factor can change the order: a negative time factor reverses
    // the times, and 0 makes them equal. Equal neighbours are refused too. Writing k + 1 < size()
    // rather than k < size() - 1 avoids unsigned wraparound on an empty list.
    for (std::size_t k = 0; k + 1 < points->size(); ++k) {
        if ((*points)[k].first >= (*points)[k + 1].first) {
            b.error(DiagCode::BadValue, "PWL: Monotonically increasing value expected.", span);
            return std::nullopt;
        }
    }
    return SourceSpec{SourceSpec::Pwl{std::move(*points)}};
}

// Elaborates one source line. Many bad arguments are reported and skipped so that later ones are
// still examined, and the element is built regardless. The early returns leave before push(), so
// those cases hand over no element.
void source(Builder& b, const Inst& inst, const ast::ElementStmt& stmt, Span span) {
    const auto& args = stmt.args;
    auto node_like = [](const Arg& a) {
        return a.kind.is<ArgKind::Word>() || a.kind.is<ArgKind::Braced>() ||
               a.kind.is<ArgKind::Quoted>();
    };
    if (args.size() < 2 || !node_like(args[0]) || !node_like(args[1])) {
        b.error(DiagCode::NodeCount, stmt.name + ": Expected 2 node names here.", stmt.name_span);
        return;
    }
    bool is_v = stmt.letter == U'v';
    auto created = b.new_element(inst, stmt, is_v ? ElementKind::VoltageSource
                                                  : ElementKind::CurrentSource);
    Element& el = created.first;
    auto ids = devices::nodes(b, inst, {&args[0], &args[1]});
    if (!ids) return;
    el.nodes = std::move(*ids);
    frame::Frame& f = *inst.frame;

    // These stay separate until the line has been read, since the value and the waveform can come
    // in either order.
    std::optional<double> dc;
    std::optional<Expr> value_expr;
    std::optional<SourceSpec> wave;
    const Arg* load_r = nullptr;
    // A missing result leaves an earlier waveform in place. A second valid waveform is reported
    // but still replaces the first.
    auto set_wave = [&](std::optional<SourceSpec> w, Span at) {
        if (!w) return;
        if (wave) b.error(DiagCode::Syntax, "Only one waveform specification is allowed", at);
        wave = std::move(w);
    };
    // The PWL tokens from `from` on, consumed; returns the index after them.
    auto take_pwl = [&](std::size_t from, std::vector<const Arg*>& tokens) {
        while (from < args.size() && pwl_token(args[from])) tokens.push_back(&args[from++]);
        return from;
    };

    std::size_t i = 2;
    while (i < args.size()) {
        const Arg& a = args[i];
        // Blocks a second unnamed value. The DC keyword and dc= do not consult it, so a later one
        // of these overwrites dc.
        bool held = dc || value_expr;
        if (auto* br = a.kind.as<ArgKind::Braced>()) {
            if (held) {
                b.error(DiagCode::Syntax, "Unknown parameter", a.span);
            } else if (br->expr.expr) {
                // An expression that dynamic_expr() accepts is kept as an expression; any other is
                // evaluated to a number now.
                if (devices::dynamic_expr(*br->expr.expr, {})) {
                    dc.reset();
                    value_expr = b.behavioral(inst, *br->expr.expr, a.span, {});
                } else {
                    dc = f.num(a);
                }
            }
            ++i;
            continue;
        }
        if (auto w = a.word()) {
            std::string fw = fold(*w);
            if (fw == "dc" || fw == "ac") {
                bool next_value = i + 1 < args.size() && is_value(args[i + 1]);
                if (!next_value) {
                    b.error(DiagCode::BadValue,
                            fw == "dc" ? "Expected a value after DC" : "Expected a value after AC",
                            a.span);
                    // Steps past the keyword alone, so whatever follows it is still read as an
                    // argument in its own right.
                    ++i;
                    continue;
                }
                if (fw == "dc") {
                    dc = f.num(args[i + 1]);
                    i += 2;
                    continue;
                }
                // A second value right after the magnitude is taken as the phase, not as a DC
                // value: "AC 1 90" gives magnitude 1 and phase 90. A value that cannot be
                // evaluated counts as 0.
                double mag = f.num(args[i + 1]).value_or(0.0), phase = 0.0;
                if (i + 2 < args.size() && is_value(args[i + 2])) {
                    phase = f.num(args[i + 2]).value_or(0.0);
                    i += 3;
                } else {
                    i += 2;
                }
                el.ac = circuit::AcSpec{mag, phase};
                continue;
            }
            if (fw == "pwl") {
                std::vector<const Arg*> tokens;
                i = take_pwl(i + 1, tokens);
                set_wave(pwl(b, inst, tokens, a.span), a.span);
                continue;
            }
            const bool wave = fw == "pulse" || fw == "sine" || fw == "sin" || fw == "exp" || fw == "sffm";
            // If a parameter carries the function's name, the word is left to the code below,
            // which reads it as a value.
            if (wave && !f.lookup(fw) && i + 1 < args.size() && is_value(args[i + 1])) {
                // A waveform's values without their parentheses: say how to
                // write them, once for the whole list.
                std::size_t end = i + 1;
                std::string values;
                while (end < args.size() && is_value(args[end])) {
                    values += (values.empty() ? "" : " ") + std::string(b.source_map->snippet(args[end].span));
                    ++end;
                }
                Span whole = a.span;
                whole.end = args[end - 1].span.end;
                b.error(DiagCode::Syntax,
                        "`" + std::string(*w) + "` takes its values in parentheses: write `" + std::string(*w) +
                            "(" + values + ")`",
                        whole);
                i = end;
                continue;
            }
            if (devices::is_flag_word(fw)) {
                el.flags.push_back(fw);
            } else if (!ostrel_units::is_number(*w) && !f.lookup(fw)) {
                b.error(DiagCode::Syntax, "Unknown parameter `" + std::string(*w) + "`", a.span);
            } else if (held) {
                b.error(DiagCode::Syntax, "Unknown parameter", a.span);
            } else {
                dc = f.num(a);
            }
            ++i;
            continue;
        }
        if (auto p = a.assign()) {
            auto [name, value] = *p;
            if (name == "r" && !is_v) {
                // The load is stored as a current expression, the voltage between the two nodes
                // divided by this value. On a voltage source, r goes to apply_named() instead.
                auto r = f.num(*value);
                if (!r) return;
                el.exprs.insert_or_assign(
                    "i", ostrel_expr::bin(ostrel_expr::BinaryOp::Div,
                                          Expr::voltage(b.circuit.node_names[el.nodes[0]],
                                                        b.circuit.node_names[el.nodes[1]]),
                                          Expr::num(*r)));
                load_r = &a;
            } else if (name == "ac") {
                if (auto* l = value->kind.as<ArgKind::List>()) {
                    double mag = l->items.empty() ? 0.0 : f.num(l->items[0]).value_or(0.0);
                    double phase = l->items.size() > 1 ? f.num(l->items[1]).value_or(0.0) : 0.0;
                    el.ac = circuit::AcSpec{mag, phase};
                } else if (auto m = f.num(*value)) {
                    el.ac = circuit::AcSpec{*m, 0.0};
                }
            } else if (name == "dc") {
                dc = f.num(*value);
            } else if ((name == "tbl" || name == "table") && !is_v &&
                       value->kind.is<ArgKind::Group>()) {
                std::vector<Expr> call_args{Expr::voltage(b.circuit.node_names[el.nodes[0]],
                                                          b.circuit.node_names[el.nodes[1]])};
                // The table is stored only if every entry evaluates, since a dropped number would
                // shift those after it into the wrong places.
                bool ok = true;
                for (const Arg& item : value->kind.as<ArgKind::Group>()->args) {
                    auto v = f.num(item);
                    if (!v) {
                        ok = false;
                        break;
                    }
                    call_args.push_back(Expr::num(*v));
                }
                if (ok) el.exprs.insert_or_assign("table", Expr::call("table", std::move(call_args)));
            } else if (name == "trigger") {
                if (!is_v) {
                    b.error(DiagCode::Syntax, "Unknown parameter", a.span);
                } else if (auto* br = value->kind.as<ArgKind::Braced>(); br && br->expr.expr) {
                    if (auto t = b.behavioral(inst, *br->expr.expr, value->span, {}))
                        el.exprs.insert_or_assign("trigger", std::move(*t));
                }
            } else if (name == "wavefile") {
                if (auto text = f.text(*value))
                    if (auto path = b.resolve_data_file(*text, value->span))
                        el.texts.push_back("wavefile=" + path->string());
            } else {
                devices::apply_named(b, inst, el, name, *value);
            }
            ++i;
            continue;
        }
        if (auto* c = a.kind.as<ArgKind::Call>()) {
            if (c->name == "pulse" || c->name == "sine" || c->name == "sin" || c->name == "exp" ||
                c->name == "sffm") {
                set_wave(waveform(b, inst, *c, a.span), a.span);
                ++i;
            } else if (c->name == "pwl") {
                // The call comes first and directly following PWL tokens join it, so a bare number
                // after the closing parenthesis counts as part of the point list, not as a DC
                // value.
                std::vector<const Arg*> tokens{&a};
                i = take_pwl(i + 1, tokens);
                set_wave(pwl(b, inst, tokens, a.span), a.span);
            } else if (c->name == "step") {
                std::vector<double> distinct;
                for (std::size_t k = 0; k < c->args.size(); ++k) {
                    auto v = f.num(c->args[k]);
                    if (!v) continue;
                    // The suffix is the position in the list, so a value that cannot be evaluated
                    // leaves a gap in the numbering. For step(1 1 2), step1 to step3 are stored
                    // and two distinct values are counted, which is enough.
                    el.params.insert_or_assign("step" + std::to_string(k + 1), *v);
                    if (std::find(distinct.begin(), distinct.end(), *v) == distinct.end())
                        distinct.push_back(*v);
                }
                if (distinct.size() < 2)
                    b.error(DiagCode::BadValue,
                            "There must be at least two unique step currents in the step list.",
                            span);
                ++i;
            } else {
                b.error(DiagCode::Syntax, "Unknown source function `" + c->name + "()`", a.span);
                ++i;
            }
            continue;
        }
        b.error(DiagCode::Syntax, "Unknown parameter", a.span);
        ++i;
    }
    // A load resistance already determines the current, so it excludes a value or a waveform. This
    // can only be judged now, as r= may come before or after them.
    if (load_r && (dc || value_expr || wave)) {
        b.error(DiagCode::BadValue, "Current specified with a resistance for load current.",
                load_r->span);
        return;
    }
    // An override replaces the value written on the line, numeric or expression, but leaves a
    // waveform in place. Coming after the load check, it cannot set off that error.
    if (auto it = b.source_values.find(el.name); it != b.source_values.end()) {
        dc = it->second;
        value_expr.reset();
    }
    // A waveform takes precedence, and a number given beside it is kept as the dc parameter.
    // Without a waveform, an expression goes before a number, and a line with neither becomes a DC
    // source of 0.
    if (wave) {
        el.source = std::move(*wave);
        if (dc) el.params.insert_or_assign("dc", *dc);
    } else if (value_expr) {
        el.source = SourceSpec{SourceSpec::Expression{std::move(*value_expr)}};
    } else {
        el.source = SourceSpec{SourceSpec::Dc{dc.value_or(0.0)}};
    }
    b.push(std::move(el), std::move(created.second), span);
}

}  // namespace ostrel_netlist::elab::sources
