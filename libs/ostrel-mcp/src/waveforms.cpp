// Tools that read finished results: description, samples, SQLite export,
// operating point, statistics, measurements and plots.
#include <limits>
#include <string>

#include "ostrel_mcp/backend.hpp"
#include "ostrel_session/plot.hpp"
#include "ostrel_support/ascii.hpp"
#include "ostrel_wave/dataset.hpp"

namespace ostrel_mcp::backend {

namespace sess = ostrel_session;
namespace res = ostrel_session::results;

namespace {

// Gives null both when args is no object and when the key is absent. A key that holds JSON null
// still yields a pointer, so callers test is_null themselves. The pointer looks into args and
// lasts no longer than it does.
const Json* arg(const Json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

// A value of another type, such as the string "1m", reads as absent here and not as a fault.
// Integers are widened to double.
std::optional<double> number_arg(const Json& args, std::string_view key) {
    const Json* v = arg(args, key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

}  // namespace

// Items that are not strings are dropped, so ["V(out)", 3, null] gives one name. An empty result
// may mean a missing key, a value that is no array, or an array without strings; the callers
// decide whether that is a fault.
std::vector<std::string> signals_arg(const Json& args) {
    std::vector<std::string> out;
    const Json* v = arg(args, "signals");
    if (!v || !v->is_array()) return out;
    for (const auto& e : *v)
        if (e.is_string()) out.push_back(e.get<std::string>());
    return out;
}

// There are three outcomes to keep apart. Absent or null gives an empty optional, which callers
// take as no choice of steps; an array gives a list, and [] gives an empty list rather than an
// empty optional; anything else is an error.
ostrel::Expected<std::optional<std::vector<std::size_t>>, std::string> steps_arg(const Json& args) {
    const Json* v = arg(args, "steps");
    if (!v || v->is_null()) return std::optional<std::vector<std::size_t>>();
    auto bad = [] { return ostrel::unexpected(std::string("'steps' must be an array of non-negative step indices")); };
    if (!v->is_array()) return bad();
    std::vector<std::size_t> steps;
    for (const auto& e : *v) {
        // A parsed 3 is stored as unsigned, but a Json built from a C++ int holds a signed number,
        // so both kinds are accepted. The float 1.0 matches neither test and is refused.
        if (e.is_number_unsigned()) steps.push_back(e.get<std::size_t>());
        else if (e.is_number_integer() && e.get<std::int64_t>() >= 0) steps.push_back(e.get<std::size_t>());
        else return bad();
    }
    return std::optional<std::vector<std::size_t>>(std::move(steps));
}

// Absent or non-string values fall back to Cartesian, while a string that names neither format is
// an error. ASCII capitals are lowered first, so "Polar" matches.
ostrel::Expected<res::ComplexFormat, std::string> complex_format(const Json& args) {
    const Json* v = arg(args, "complex_format");
    if (!v || !v->is_string()) return res::ComplexFormat::Cartesian;
    std::string s = v->get<std::string>();
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (s == "cartesian") return res::ComplexFormat::Cartesian;
    if (s == "polar") return res::ComplexFormat::Polar;
    return ostrel::unexpected(std::string("'complex_format' must be 'polar' or 'cartesian'"));
}

namespace {

// Declared ahead because results_tool calls it and is defined outside this unnamed namespace,
// before the body. Both unnamed blocks are one namespace within this source, so this is the same
// function.
CallResult results_reply(std::string_view name, const Json& args, const res::Results& r);

// "max_values": absent or null leaves the reader's cap; -1 lifts it.
ostrel::Expected<std::optional<std::int64_t>, std::string> max_values_arg(const Json& args) {
    const Json* mv = arg(args, "max_values");
    if (!mv || mv->is_null()) return std::optional<std::int64_t>();
    // A value of 0, or one above the int64 maximum, fails the inner test and drops past the else
    // branch to the error at the end, so the narrowing cast never wraps to a negative.
    if (mv->is_number_unsigned()) {
        auto u = mv->get<std::uint64_t>();
        if (u > 0 && u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::optional<std::int64_t>(static_cast<std::int64_t>(u));
    } else if (mv->is_number_integer()) {
        auto i = mv->get<std::int64_t>();
        if (i > 0 || i == -1) return std::optional<std::int64_t>(i);
    }
    return ostrel::unexpected(std::string("'max_values' must be a positive integer, or -1 for unlimited"));
}

// The operating point, only the values asked for, within the value cap
// that bounds a waveform read.
CallResult operating_point(const Json& args, std::vector<res::OpPoint> op) {
    auto cap = max_values_arg(args);
    if (!cap) return argument_fault(cap.error());
    // An absent cap becomes 10000 values here, while -1 is kept as it is and switches off the size
    // test below.
    const std::int64_t limit = cap->value_or(10000);
    const auto wanted = signals_arg(args);
    Json unknown = Json::array();
    if (!wanted.empty()) {
        // Cuts op down to the wanted values and hands back the names it did not find. It has to
        // run before the totals are taken, so that the cap counts just what will be sent. Some
        // unknown names are reported beside the answer; if none was found, the call fails.
        for (auto& name : res::keep_named(op, wanted)) unknown.push_back(std::move(name));
        if (unknown.size() == wanted.size())
            return ostrel::unexpected(std::string("none of the requested values are in the operating point; "
                                                  "get_raw_info lists the names"));
    }
    // Serves the wording of the message alone, and is guarded because front() on an empty vector
    // is undefined. The limit is tested against the true sum over the steps: 3 steps of 4000
    // values make 12000, which exceeds the default 10000.
    const std::size_t per_step = op.empty() ? 0 : op.front().values.size();
    std::size_t total = 0;
    for (const auto& p : op) total += p.values.size();
    // The sign test comes first, so -1 never reaches the cast, where it would turn into a huge
    // unsigned number.
    if (limit >= 0 && total > static_cast<std::uint64_t>(limit))
        return ostrel::unexpected("the operating point holds " + std::to_string(total) + " values (" +
                                  std::to_string(per_step) + " per step x " + std::to_string(op.size()) +
                                  " step(s)) but max_values is " + std::to_string(limit) +
                                  "; name the values wanted in 'signals' (e.g. 'V(out)', 'I(R1)'), or raise "
                                  "'max_values' (-1 for unlimited)");
    Json list = Json::array();
    for (const auto& p : op) list.push_back(res::to_json(p));
    Json o = Json{{"steps", std::move(list)}};
    // Present whenever signals were named, even as an empty array, which tells the caller that
    // each name was found.
    if (!wanted.empty()) o["unknown_signals"] = std::move(unknown);
    return ToolResult::json(std::move(o));
}

}  // namespace

namespace {

// The faults of a results tool's arguments that need no results to see, so
// that they are named before a missing run is.
std::optional<std::string> request_fault(std::string_view name, const Json& args) {
    // The order of the two ends can be judged just when both are given; equal ends are accepted,
    // and one end alone leaves the window open on the other side.
    auto lo = number_arg(args, "x_min");
    auto hi = number_arg(args, "x_max");
    if (lo && hi && *lo > *hi) return std::string("x_min and x_max must be finite with x_min <= x_max");
    if (name == "read_waveforms" || name == "get_operating_point")
        if (auto cap = max_values_arg(args); !cap) return cap.error();
    // An empty list is a fault for the three tools named here. The SQLite export and the operating
    // point let it through, and the latter then keeps all its values.
    if (signals_arg(args).empty()) {
        if (name == "read_waveforms") return std::string("'signals' must be a non-empty array of signal names");
        if (name == "plot_waveforms" || name == "get_signal_stats")
            return std::string("'signals' must name at least one signal");
    }
    return std::nullopt;
}

}  // namespace

// Checks the arguments, finds the document and its results, lets results_reply build the answer,
// then marks that answer if the results are partial, carry warnings or have a freshness note. A
// failed reply goes back unmarked.
CallResult SessionBackend::results_tool(std::string_view name, const Json& args) {
    if (auto fault = request_fault(name, args)) return argument_fault(*fault);
    auto id = doc(args);
    if (!id) return ostrel::unexpected(id.error());
    auto handle = session_.results(*id);
    if (!handle) return ostrel::unexpected(handle.error().message());
    // The reference reaches through handle, so handle must stay in scope until the reply has been
    // marked.
    const res::Results& r = **handle;
    auto reply = results_reply(name, args, r);
    const auto fresh = session_.freshness(*id);
    if (!reply || (!r.partial && r.warnings.empty() && !fresh)) return reply;
    // Answers from results that are not whole, or not of the design as it
    // now stands, say so.
    auto mark = [&](Json& o) {
        res::mark_partial(o, r);
        sess::mark_freshness(o, fresh);
    };
    if (reply->structured) {
        // The assignment below replaces the whole result, so the members are moved out first and
        // the error flag is saved and put back afterwards.
        Json o = std::move(*reply->structured);
        mark(o);
        bool failed = reply->is_error;
        *reply = ToolResult::json(std::move(o));
        reply->is_error = failed;
    } else {
        // A plot has no structured part, so the marks travel as one more text item holding a JSON
        // object, after the image and its label.
        Json o = Json::object();
        mark(o);
        reply->content.emplace_back(TextContent{compact(o)});
    }
    return reply;
}

namespace {

// Picks the tool by name, and a name that matches no branch is handled as plot_waveforms. Faults
// in arguments go through argument_fault; failures of the results themselves are plain unexpected
// errors.
CallResult results_reply(std::string_view name, const Json& args, const res::Results& r) {
    if (name == "get_raw_info") {
        auto steps = steps_arg(args);
        if (!steps) return argument_fault(steps.error());
        Json o = res::to_json(r.info());
        narrow_list(o, "signals", args);
        // A run may have tens of thousands of steps: the first ones, or those named.
        const std::uint64_t most = count_arg(args, "limit").value_or(LIST_LIMIT);
        if (!*steps) {
            cap_list(o, "steps", most);
        } else if (o["steps"].is_array()) {
            // The full list is moved out so that "steps" can be filled anew with the named
            // entries, in the order asked and with repeats kept.
            const Json all = std::move(o["steps"]);
            const auto& named = **steps;
            // Each index is checked before any entry is copied, also those past the limit, so a
            // bad one fails the call instead of being cut off unnoticed.
            for (std::size_t k = 0; k < named.size(); ++k)
                if (named[k] >= all.size())
                    return argument_fault("'steps' item " + std::to_string(k) + " is no step (there are " +
                                          std::to_string(all.size()) + ")");
            Json kept = Json::array();
            for (std::size_t k = 0; k < named.size() && kept.size() < most; ++k) kept.push_back(all[named[k]]);
            // Repeats can make kept as long as all or longer, and the comparison keeps the
            // unsigned subtraction from wrapping. With 10 steps and [2, 5] named, 8 are omitted;
            // with 3 steps and [0, 0, 0, 0] the member is left out.
            if (kept.size() < all.size()) o["steps_omitted"] = all.size() - kept.size();
            o["steps"] = std::move(kept);
        }
        return ToolResult::json(std::move(o));
    }

    if (name == "read_waveforms") {
        res::ReadRequest req;
        req.signals = signals_arg(args);
        auto steps = steps_arg(args);
        if (!steps) return argument_fault(steps.error());
        req.steps = std::move(*steps);
        req.x_min = number_arg(args, "x_min");
        req.x_max = number_arg(args, "x_max");
        // A value that is not a non-negative integer leaves the request's own default in place and
        // raises no fault here.
        if (const Json* mp = arg(args, "max_points")) {
            if (mp->is_number_unsigned()) req.max_points = mp->get<std::size_t>();
            else if (mp->is_number_integer() && mp->get<std::int64_t>() >= 0) req.max_points = mp->get<std::size_t>();
        }
        auto cap = max_values_arg(args);
        if (!cap) return argument_fault(cap.error());
        req.max_values = *cap;
        auto format = complex_format(args);
        if (!format) return argument_fault(format.error());
        req.complex_format = *format;
        auto out = r.read(req);
        if (!out) return ostrel::unexpected(out.error());
        return ToolResult::json(std::move(*out));
    }

    if (name == "export_waveforms_sqlite") {
        res::ExportRequest req;
        auto db = str_arg(args, "db_path");
        if (!db || db->empty() || (*db)[0] != '/')
            return argument_fault("'db_path' is required and must be an absolute path");
        req.db_path = *db;
        // An empty list passes request_fault for this tool and is handed to the exporter as it is.
        req.signals = signals_arg(args);
        req.no_overwrite = bool_arg(args, "no_overwrite").value_or(false);
        auto steps = steps_arg(args);
        if (!steps) return argument_fault(steps.error());
        req.steps = std::move(*steps);
        req.x_min = number_arg(args, "x_min");
        req.x_max = number_arg(args, "x_max");
        auto format = complex_format(args);
        if (!format) return argument_fault(format.error());
        req.complex_format = *format;
        auto out = r.export_sqlite(req);
        if (!out) return ostrel::unexpected(out.error());
        return ToolResult::json(std::move(*out));
    }

    if (name == "get_operating_point") {
        auto op = r.op_point();
        if (!op)
            return ostrel::unexpected(
                r.op_not_written().value_or("these results have no operating point (.op, or .tran/.ac without uic)"));
        auto reply = operating_point(args, std::move(*op));
        // Runs after operating_point so that the note is added to the narrowed answer. An error or
        // a result without a structured part is returned untouched.
        if (auto note = r.op_point_note(); reply && note && reply->structured) {
            Json o = std::move(*reply->structured);
            o["n_steps"] = r.dataset.runs.size();
            o["note"] = *note;
            reply = ToolResult::json(std::move(o));
        }
        return reply;
    }

    if (name == "get_signal_stats") {
        auto steps = steps_arg(args);
        if (!steps) return argument_fault(steps.error());
        std::vector<std::size_t> list;
        // With no 'steps' each run of the dataset is taken in order. A given list is used as it
        // stands, including an empty one.
        if (*steps) list = **steps;
        else
            for (std::size_t i = 0; i < r.dataset.runs.size(); ++i) list.push_back(i);
        auto lo = number_arg(args, "x_min");
        auto hi = number_arg(args, "x_max");
        Json stats = Json::array();
        // Rows are grouped by signal: signals A and B over steps 0 and 1 give A0, A1, B0, B1. The
        // first signal or step that fails ends the call and the rows gathered so far are dropped.
        for (const auto& signal : signals_arg(args))
            for (std::size_t step : list) {
                auto st = r.stats(signal, step, lo, hi);
                if (!st) return ostrel::unexpected(st.error());
                stats.push_back(res::to_json(*st));
            }
        // Reached when 'steps' is an explicit empty array: request_fault has seen a signal, yet
        // the inner loop had nothing to visit.
        if (stats.empty()) return argument_fault("'signals' must name at least one signal");
        return ToolResult::json(Json{{"stats", std::move(stats)}});
    }

    if (name == "evaluate_meas") {
        const Json* v = arg(args, "statements");
        if (!v || !v->is_array()) return argument_fault("'statements' must be an array of .meas statements");
        std::vector<std::string> texts;
        bool any = false;
        for (const auto& e : *v)
            if (e.is_string()) {
                texts.push_back(e.get<std::string>());
                // Blank strings stay in the list passed to measure; one statement with a visible
                // character is enough for the call to go on.
                any = any || texts.back().find_first_not_of(" \t\r\n") != std::string::npos;
            }
        // Nothing to measure is no measurement made.
        if (!any) return argument_fault("'statements' must hold at least one .meas statement");
        return ToolResult::json(res::to_json(r.measure(texts)));
    }

    // plot_waveforms
    auto signals = signals_arg(args);
    auto steps = steps_arg(args);
    if (!steps) return argument_fault(steps.error());
    // The request is rebuilt from chosen keys, each always present and null when not given, so the
    // parser judges the raw values of the window, title and log_x itself.
    Json req_json = Json::object();
    req_json["signals"] = signals;
    req_json["steps"] = *steps ? Json(**steps) : Json(nullptr);
    for (auto key : {"x_min", "x_max", "title", "log_x"}) {
        const Json* v = arg(args, key);
        req_json[key] = v ? *v : Json(nullptr);
    }
    auto req = sess::plot::plot_request_from_json(req_json);
    if (!req) return argument_fault(req.error().message());
    // These two are not part of req_json and are written over the parsed request. A value such as
    // "wide" leaves the field as the parser set it.
    for (auto [key, field] : {std::pair{"width", &req->width}, std::pair{"height", &req->height}}) {
        const Json* v = arg(args, key);
        if (v && v->is_number_unsigned()) *field = static_cast<std::uint32_t>(v->get<std::uint64_t>());
        else if (v && v->is_number_integer() && v->get<std::int64_t>() >= 0)
            *field = static_cast<std::uint32_t>(v->get<std::int64_t>());
    }
    if (const Json* part = arg(args, "complex_part"); part && part->is_string()) {
        auto p = sess::plot::complex_part_from_json(*part);
        if (!p) return argument_fault(p.error().message());
        req->complex_part = *p;
    }
    auto whole = r.dataset.whole();
    if (!whole) return ostrel::unexpected(whole.error());
    // The size test that follows works from the raw bytes, before any encoding is done. Base64
    // writes 4 characters for each 3 bytes begun, so 10 bytes give (10 + 2) / 3 * 4 = 16.
    auto png = sess::plot::render_png(**whole, *req);
    if (!png) return ostrel::unexpected(png.error());
    // The image is held to the cap every answer keeps (its base64 text).
    if (const std::size_t encoded = (png->size() + 2) / 3 * 4; encoded > MAX_ANSWER_BYTES)
        return ostrel::unexpected("the image would be " + std::to_string(encoded) + " bytes of base64, more than the " +
                                  std::to_string(MAX_ANSWER_BYTES) +
                                  " an answer may hold; ask for a smaller width and height");
    std::string label = std::string(ostrel_wave::plotname((*whole)->analysis)) + " plot of ";
    for (std::size_t i = 0; i < req->signals.size(); ++i) label += (i ? ", " : "") + req->signals[i];
    label += " (" + std::to_string(png->size()) + " bytes)";
    ToolResult out;
    // The image comes first and its label second, and structured stays unset, which is what sends
    // results_tool down its text branch when it has marks to add.
    out.content.emplace_back(ImageContent{sess::plot::base64(*png), "image/png"});
    out.content.emplace_back(TextContent{std::move(label)});
    return out;
}

}  // namespace

}  // namespace ostrel_mcp::backend
