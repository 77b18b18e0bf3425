// The session backend's frame (dispatch, argument helpers, failure results)
// and the tools that open, edit, save and inspect designs.
#include <algorithm>
#include <cmath>
#include <string>
#include <system_error>
#include <vector>

#include "ostrel_mcp/backend.hpp"
#include "ostrel_schematic/geom.hpp"
#include "ostrel_session/outputs.hpp"
#include "ostrel_session/session/ops.hpp"
#include "ostrel_support/ascii.hpp"
#include "ostrel_support/encoding.hpp"

namespace ostrel_mcp::backend {

namespace sess = ostrel_session;
using sess::DocId;

namespace {

// Runs the design, job, result and library tools on one session shared by its clients. call_tool
// restores the caller's active design, call checks path arguments and routes by name to a tool
// group, and the active design is stored again on the way out. Long checks work on copies through
// unlocked(), which lets other clients in meanwhile. Before an answer leaves, source lines from
// files outside the open designs' folders are withheld, long lists are cut with their totals
// given, and an oversized answer from a read-only tool is replaced by advice on asking for less.
constexpr std::string_view INSTRUCTIONS =
    "Velmora: a SPICE circuit simulator. Reads LTspice schematics/netlists and KiCad exports. Typical flow: "
    "open_design (or create_design) -> edit_schematic / set_design_content -> run_simulation -> get_raw_info -> "
    "read_waveforms / get_signal_stats / evaluate_meas / plot_waveforms. Paths are absolute; tools default to the "
    "active design. Edits are undoable. Consult list_reference_docs for directive, element and model syntax. KiCad "
    "designs come in through import_kicad (a hand-off bundle -> dut.sub + testbench.cir).";

// The pins get_connectivity lists of one net.
constexpr std::size_t MAX_NET_PINS = 200;

// These tables decide which group function call() picks; a name in none of them, other than
// edit_schematic, is an unknown tool. design_tool treats whatever its branches do not match as
// get_connectivity, so a name added here needs a branch there too.
constexpr std::string_view DESIGN_TOOLS[] = {
    "list_designs", "open_design", "create_design", "close_design", "get_active_design", "get_design_content",
    "set_design_content", "save_design", "list_schematic_items", "undo", "redo", "get_operation_log",
    "get_netlist", "get_diagnostics", "get_connectivity"};
constexpr std::string_view JOB_TOOLS[] = {"run_simulation", "get_simulation_status", "cancel_simulation",
                                          "get_log"};
constexpr std::string_view RESULT_TOOLS[] = {"get_raw_info",        "read_waveforms",   "export_waveforms_sqlite",
                                             "get_operating_point", "get_signal_stats", "evaluate_meas",
                                             "plot_waveforms"};
constexpr std::string_view LIBRARY_TOOLS[] = {"search_symbols", "get_symbol", "import_kicad", "list_reference_docs",
                                              "get_reference_doc"};

template <std::size_t N>
bool among(std::string_view name, const std::string_view (&names)[N]) {
    for (auto n : names)
        if (n == name) return true;
    return false;
}

// A path may hold bytes that are not UTF-8, which the JSON library refuses to write out by
// default, so paths are converted before they enter an answer.
std::string text_of(const sess::fs::path& p) { return ostrel::encoding::to_valid_utf8(p.string()); }

ostrel::Unexpected<std::string> fail(const sess::SessionError& e) { return ostrel::unexpected(e.message()); }

// An absent value becomes null rather than a missing key, so "saved" is present in the answer even
// when nothing was saved.
Json opt_text(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

}  // namespace

// ---- helpers ----

ToolResult err(std::string_view message) { return ToolResult::failure(message); }

// The extra field marks the failure as a bad call. handle_rpc then answers INVALID_PARAMS, where a
// plain err() becomes a failed tool.
ToolResult argument_fault(std::string_view message) {
    ToolResult r = err(message);
    r.argument_fault = std::string(message);
    return r;
}

// A value of the wrong type counts as absent, just like a missing key, so callers see one "not
// given" case and apply their default or their missing-argument message.
std::optional<std::string> str_arg(const Json& args, std::string_view key) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::string> path_args_refusal(const Json& args) {
    if (!args.is_object()) return std::nullopt;
    // Every argument that names a file or folder. A NUL would cut the name
    // short where the system reads it, so a check made on the whole text
    // would pass a name that opens another file.
    constexpr std::string_view KEYS[] = {"path", "save_as", "db_path", "bundle_path", "out_dir"};
    for (auto key : KEYS) {
        auto value = str_arg(args, key);
        if (!value) continue;
        // The bytes are read as unsigned because, where char is signed, the bytes of a non-ASCII
        // UTF-8 letter would be negative and so pass for control characters below 0x20.
        for (unsigned char c : *value) {
            if (c == 0) return "path contains a NUL byte ('" + std::string(key) + "')";
            if (c < 0x20 || c == 0x7f) return "path contains a control character ('" + std::string(key) + "')";
        }
        // Where the tools say absolute: a relative name would depend on the
        // server's own working folder.
        std::string_view v = *value;
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        // A blank "path", or one starting with '#' such as "#2", is not taken as a file name and
        // skips the absolute test. "out_dir" and "db_path" may be relative.
        bool reference = key == "path" && (v.empty() || v.front() == '#');
        if (key != "out_dir" && key != "db_path" && !reference && v.front() != '/')
            return "'" + std::string(key) + "' must be an absolute path";
    }
    return std::nullopt;
}

std::optional<std::string> save_as_refusal(const std::string& target, const sess::fs::path& current,
                                           sess::FileKind kind, const Json& args) {
    using sess::OutputKind;
    const OutputKind as = kind == sess::FileKind::Schematic ? OutputKind::Schematic : OutputKind::Text;
    // The session's own rule goes first, and replacing a file needs an explicit "overwrite": true,
    // since an absent flag counts as false.
    if (auto refusal = sess::save_as_refusal(target, current, as, bool_arg(args, "overwrite").value_or(false)))
        return refusal;
    // A file is read by its name's kind: a schematic under a netlist's name
    // would be read as a netlist, and fail, at the next run.
    if (kind != sess::FileKind::Results && sess::file_kind_of(target) != kind) {
        std::string fits;
        // Builds the list of endings for the message: extensions "a" and "b" give ".a, .b".
        for (auto ext : sess::extensions_of(kind)) fits += (fits.empty() ? "." : ", .") + std::string(ext);
        std::string refusal = "cannot save a " + std::string(kind_name(kind)) + " as " + target + ": a " +
                              std::string(kind_name(kind)) + " is saved under " + fits;
        if (kind == sess::FileKind::Schematic) refusal += "; get_netlist gives its netlist text";
        return refusal;
    }
    return std::nullopt;
}

// Absent and false stay distinct, so each caller picks its own default: "overwrite" falls back to
// false, while "save" counts as true unless false is given.
std::optional<bool> bool_arg(const Json& args, std::string_view key) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(key);
    if (it == args.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

// The description is added only when the index lies inside the batch, so a failure reported past
// its end still gives a message. The index counts from 0, as in the orientation message of
// edit_schematic.
std::string batch_failure(const std::vector<sess::ops::Operation>& ops, const sess::Session::BatchFailure& f) {
    const std::string what = f.index < ops.size() ? " (" + sess::ops::describe(ops[f.index]) + ")" : "";
    return "operation " + std::to_string(f.index) + what + " failed: " + f.error.message();
}

std::string_view kind_name(sess::FileKind kind) {
    switch (kind) {
        case sess::FileKind::Schematic: return "schematic";
        case sess::FileKind::Netlist: return "netlist";
        case sess::FileKind::Results: return "results";
        default: return "symbol";
    }
}

SessionBackend::SessionBackend(sess::config::SessionConfig config) : session_(std::move(config)) {}

SessionBackend::SessionBackend(sess::config::SessionConfig config, std::shared_ptr<sess::JobKeeper> jobs)
    : session_(std::move(config), std::move(jobs)) {}

namespace {

class SessionEvents final : public EventStream {
public:
    explicit SessionEvents(sess::EventReceiver rx) : rx_(std::move(rx)) {}
    // Waits up to the given time for one event. The ended flag is looked at only when none
    // arrived, so events still queued are delivered before the stream reports its end.
    Next next(std::chrono::milliseconds wait) override {
        if (auto e = rx_.recv_for(wait)) {
            Next n;
            try {
                n.event = sess::to_json(*e);
            } catch (const std::exception&) {
                // A JSON null still counts as an event. Leaving the field empty would look like a
                // timeout to the forwarding loop.
                n.event = nullptr;  // an event that has no JSON form
            }
            return n;
        }
        return Next{std::nullopt, rx_.ended()};
    }

private:
    sess::EventReceiver rx_;
};

}  // namespace

std::unique_ptr<EventStream> event_stream(sess::EventReceiver rx) {
    return std::make_unique<SessionEvents>(std::move(rx));
}

std::unique_ptr<EventStream> SessionBackend::subscribe() { return event_stream(session_.subscribe()); }

std::optional<std::string> SessionBackend::instructions() const { return std::string(INSTRUCTIONS); }

namespace {

// How to read less of waveforms that do not fit: a 'max_points' and an x
// window that would, scaled from this answer (with room to spare, since not
// every value takes as many characters).
std::string fewer_points(const Json& answer, double fits) {
    // Gathers the x arrays of both answer shapes, a single "data" object and a list of "steps"
    // that each have one, so that the advice covers plain and stepped runs alike.
    std::vector<const Json*> axes;
    auto take = [&](const Json* data) {
        if (const Json* x = data ? member(*data, "x") : nullptr; x && x->is_array() && !x->empty()) axes.push_back(x);
    };
    take(member(answer, "data"));
    if (const Json* steps = member(answer, "steps"); steps && steps->is_array())
        for (const auto& step : *steps) take(member(step, "data"));
    std::size_t per_step = 0;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    // The longest step sets the point count. Both ends of an axis go through min and max because a
    // sweep may run downwards.
    for (const Json* x : axes) {
        per_step = std::max(per_step, x->size());
        for (const Json* end : {&x->front(), &x->back()})
            if (end->is_number()) {
                lo = std::min(lo, end->get<double>());
                hi = std::max(hi, end->get<double>());
            }
    }
    std::string hint;
    // With 10000 points in the longest step and fits at 0.45, the advice is at most 4500 points.
    // Below 2 points the suggestion is dropped.
    if (const auto most = static_cast<std::uint64_t>(static_cast<double>(per_step) * fits); most >= 2)
        hint += "ask for at most " + std::to_string(most) + " points per step (\"max_points\": " +
                std::to_string(most) + ", peaks kept), or ";
    // This is false when no axis had a numeric end, since lo and hi then keep their infinite
    // starting values, and also when the data is a single x value. Neither gives a width to scale.
    if (lo < hi)
        hint += "an x window ('x_min', 'x_max') at most " + x_text((hi - lo) * fits) + " wide (the data spans " +
                x_text(lo) + " to " + x_text(hi) + "), or ";
    return hint + "fewer 'signals'";
}

// How to ask a tool for less, when its answer is more than one may hold.
std::string narrower(std::string_view name, const ToolResult& r, std::size_t bytes) {
    // What would fit, as a share of what was asked.
    const double fits = 0.9 * static_cast<double>(MAX_ANSWER_BYTES) / static_cast<double>(std::max<std::size_t>(bytes, 1));
    if (name == "get_raw_info" || name == "get_connectivity" || name == "list_schematic_items")
        return "pass 'filter' (a part of the names wanted) or a smaller 'limit'";
    if (name == "read_waveforms" && r.structured) return fewer_points(*r.structured, fits);
    if (name == "get_operating_point") {
        // Values are summed over all steps, so the advice compares with what the whole answer
        // held: 1000 values at 0.45 reads "about 450 of these 1000 fit".
        std::size_t values = 0;
        if (r.structured)
            if (const Json* steps = member(*r.structured, "steps"); steps && steps->is_array())
                for (const auto& step : *steps)
                    if (const Json* v = member(step, "values"); v && v->is_array()) values += v->size();
        return "name fewer values in 'signals' (about " + std::to_string(static_cast<std::uint64_t>(values * fits)) +
               " of these " + std::to_string(values) + " fit)";
    }
    if (name == "get_signal_stats" || name == "evaluate_meas") return "ask for fewer signals, statements or steps";
    if (name == "get_simulation_status") return "name one 'job', or a design's 'path'";
    if (name == "get_operation_log") return "pass a smaller 'limit' (the newest entries)";
    if (name == "get_design_content" || name == "get_netlist" || name == "get_log")
        return "read the text in parts with 'from_line' and 'lines' (e.g. \"from_line\": 1, \"lines\": 2000; "
               "'n_lines' counts its lines)";
    return "ask for less";
}

// The names are collected from the tool definitions on first use and kept, so the size check
// follows the read-only annotation. A tool without that annotation counts as one that changes
// something.
bool read_only(std::string_view name) {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& t : tool_defs())
            if (t.annotations && t.annotations->read_only_hint.value_or(false)) out.push_back(t.name);
        return out;
    }();
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

ToolResult op_log_reply(const std::deque<sess::OpLogEntry>& log, const Json& args) {
    // The newest entries: the ones an agent asks about. Unless a limit is
    // asked for, as many as an answer may hold: an edit can carry a whole
    // design's text.
    const auto limit = count_arg(args, "limit");
    // A limit above the log's length simply gives the whole log. With 5 entries and a limit of 2,
    // the loop reads the entries at index 4 and 3, the final list holds 3 then 4, and log_omitted
    // is 3.
    std::size_t keep = std::min<std::uint64_t>(log.size(), limit.value_or(LIST_LIMIT));
    std::vector<Json> newest;
    std::size_t bytes = 0;
    for (std::size_t i = log.size(); i > log.size() - keep; --i) {
        Json entry = sess::to_json(log[i - 1]);
        if (!limit) {
            // The extra byte stands for the comma between entries. Measuring happens only without
            // a limit; a caller who names one gets that many entries whatever their size.
            bytes += compact(entry).size() + 1;
            if (bytes > MAX_ANSWER_BYTES - 4096) {
                // keep drops to what was really collected, so that the counts below are right. The
                // break must follow at once, because the loop condition reads keep as well. If the
                // newest entry alone is too large, the list is empty and every entry is reported
                // as omitted.
                keep = newest.size();
                break;
            }
        }
        newest.push_back(std::move(entry));
    }
    Json list = Json::array();
    // Entries were gathered newest first so that the size bound drops the oldest; turning them
    // round gives the log its time order again.
    for (auto it = newest.rbegin(); it != newest.rend(); ++it) list.push_back(std::move(*it));
    Json o = Json{{"log", std::move(list)}};
    if (keep < log.size()) {
        o["n_log"] = log.size();
        o["log_omitted"] = log.size() - keep;
    }
    return ToolResult::json(std::move(o));
}

void text_part(Json& answer, const Json& args) {
    const auto from = count_arg(args, "from_line");
    const auto most = count_arg(args, "lines");
    if ((!from && !most) || !answer.is_object() || !answer.contains("text") || !answer["text"].is_string()) return;
    const std::string& text = answer["text"].get_ref<const std::string&>();
    // Lines count from 1, and a from_line of 0 is taken as 1.
    const std::uint64_t first = std::max<std::uint64_t>(from.value_or(1), 1);
    std::uint64_t n_lines = 0;
    // Both ends start at the end of the text, so a from_line past the last line yields an empty
    // part, and without a matching line count the part runs to the end.
    std::size_t begin = text.size(), end = text.size();
    for (std::size_t at = 0; at < text.size();) {
        ++n_lines;
        if (n_lines == first) begin = at;
        // On a last line without a newline, the search result is clamped to the text's size;
        // adding one then moves past the end and stops the loop. The loop does not stop at the
        // wanted range, because n_lines must count the whole text.
        const std::size_t next = std::min(text.find('\n', at), text.size()) + 1;
        // Counted from the first line wanted, so that no count overflows.
        if (most && n_lines >= first && n_lines - first + 1 == *most) end = std::min(next, text.size());
        at = next;
    }
    // text refers to the string inside answer, so the part is copied out before that string is
    // replaced.
    std::string part = begin < end ? text.substr(begin, end - begin) : std::string();
    answer["text"] = std::move(part);
    answer["from_line"] = first;
    answer["n_lines"] = n_lines;
}

void narrow_list(Json& answer, const std::string& key, const Json& args, std::string_view field) {
    if (!answer.is_object() || !answer.contains(key) || !answer[key].is_array()) return;
    // The array is moved out so that kept entries can be moved rather than copied; its size is
    // taken before that, for the total.
    Json list = std::move(answer[key]);
    const std::size_t total = list.size();
    const std::string filter = str_arg(args, "filter").value_or("");
    const std::uint64_t limit = count_arg(args, "limit").value_or(LIST_LIMIT);
    // Filter and field are both lowered, so the match ignores ASCII case and may fall anywhere in
    // the field. An empty filter keeps entries even if they lack the field.
    const std::string wanted = ostrel::ascii::lower(filter);
    Json kept = Json::array();
    for (auto& entry : list) {
        if (kept.size() >= limit) break;
        const Json* n = member(entry, field);
        const bool matches =
            wanted.empty() ||
            (n && n->is_string() && ostrel::ascii::lower(n->get_ref<const std::string&>()).find(wanted) != std::string::npos);
        if (!matches) continue;
        kept.push_back(std::move(entry));
    }
    // The omitted count covers entries the filter rejected as well as those past the limit. Of 10
    // entries with 4 matching and a limit of 3, it keeps 3, reports 10 as the total and 7 as
    // omitted.
    const std::size_t omitted = total - kept.size();
    answer[key] = std::move(kept);
    answer["n_" + key] = total;
    if (omitted > 0) answer[key + "_omitted"] = omitted;
}

// Unlike narrow_list, this adds counts only when it cuts: 250 pins with a most of 200 leave 200,
// with n_pins 250 and pins_omitted 50, while 200 pins stay without counts.
void cap_list(Json& holder, const std::string& key, std::size_t most) {
    if (!holder.is_object()) return;
    auto list = holder.find(key);
    if (list == holder.end() || !list->is_array() || list->size() <= most) return;
    const std::size_t all = list->size();
    list->erase(list->begin() + static_cast<std::ptrdiff_t>(most), list->end());
    holder["n_" + key] = all;
    holder[key + "_omitted"] = all - most;
}

// Only text content is measured, and an answer of exactly MAX_ANSWER_BYTES passes. The result is
// the refusal text, or nothing when the answer fits.
std::optional<std::string> oversized(std::string_view name, const ToolResult& r) {
    std::size_t bytes = 0;
    for (const auto& c : r.content)
        if (const auto* t = std::get_if<TextContent>(&c)) bytes += t->text.size();
    if (bytes <= MAX_ANSWER_BYTES) return std::nullopt;
    return "the answer would be " + std::to_string(bytes) + " bytes, more than the " +
           std::to_string(MAX_ANSWER_BYTES) + " an answer may hold; " + narrower(name, r, bytes);
}

// The session has one active design, so the caller's own is put in place before its tool runs. If
// it has none, or the stored one can no longer be made active, the active design is cleared rather
// than left as another client's. caller_ is set first, since leave() stores under it.
void SessionBackend::enter(std::uint64_t client) {
    caller_ = client;
    if (!per_client_) return;
    auto it = actives_.find(client);
    if (it == actives_.end() || !session_.set_active(it->second)) session_.clear_active();
}

// Stores what the session now holds as active for this caller, so an open or close during the call
// carries over to its next one. Having no active design removes the entry.
void SessionBackend::leave() {
    if (!per_client_) return;
    if (auto active = session_.active()) actives_[caller_] = *active;
    else actives_.erase(caller_);
}

void SessionBackend::unlocked(const std::function<void()>& work) {
    // Another client's call may run meanwhile, with its own active design.
    leave();
    // caller_ is copied because a call served while the lock is released overwrites it; enter()
    // then brings back this client and its active design. Anything taken from the session before
    // this call must be looked up again afterwards.
    const std::uint64_t me = caller_;
    outside_backend_lock(work);
    enter(me);
}

ToolResult SessionBackend::call_tool(std::string_view name, Json arguments, Notifier& notifier) {
    if (arguments.is_null()) arguments = Json::object();
    enter(notifier.client());
    // Leaving in a destructor stores the active design on each return below, and also when a tool
    // throws.
    struct Leave {
        SessionBackend& b;
        ~Leave() { b.leave(); }
    } leave{*this};
    auto r = call(name, arguments, notifier);
    if (!r) return err(r.error());
    // A tool that changed something has done its work; its answer is kept
    // small by the lists it bounds (diagnostics, effects of the edits sent).
    if (read_only(name))
        if (auto refusal = oversized(name, *r)) return err(*refusal);
    return std::move(*r);
}

// Paths are checked before any routing, so the group functions can use these arguments without
// repeating the character and absolute-path tests.
CallResult SessionBackend::call(std::string_view name, const Json& args, Notifier& notifier) {
    if (auto refusal = path_args_refusal(args)) return argument_fault(*refusal);
    if (name == "edit_schematic") return edit_schematic(args);
    if (among(name, DESIGN_TOOLS)) return design_tool(name, args);
    if (among(name, JOB_TOOLS)) return job_tool(name, args, notifier);
    if (among(name, RESULT_TOOLS)) return results_tool(name, args);
    if (among(name, LIBRARY_TOOLS)) return library_tool(name, args);
    return ostrel::unexpected("unknown tool " + std::string(name));
}

// Without a "path" the session resolves an empty option, which is how a tool falls back to the
// active design.
ostrel::Expected<DocId, std::string> SessionBackend::doc(const Json& args) {
    auto id = session_.resolve(str_arg(args, "path"));
    if (!id) return fail(id.error());
    return *id;
}

ostrel::Expected<std::optional<std::string>, std::string> SessionBackend::maybe_save(DocId id, const Json& args) {
    // An absent "save" compares unequal to false, so edits are saved unless the caller says not
    // to. Success with an empty value means that saving was declined; a failed save is the error
    // case.
    if (bool_arg(args, "save") == false) return std::optional<std::string>();
    auto saved = session_.save(id, std::nullopt);
    if (!saved) return fail(saved.error());
    return std::optional<std::string>(text_of(*saved));
}

namespace {

// A path as the files it names are compared: links resolved, so that a
// name beside the design cannot stand for a file elsewhere.
sess::fs::path resolved(const sess::fs::path& p) {
    std::error_code ec;
    // The weak form accepts a path whose last parts do not exist yet, such as a netlist not
    // written so far. If resolving fails, the path is only tidied as text.
    auto r = sess::fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : r;
}

// Where a rendered diagnostic ("<file>(<line>[:<col>]): <severity>: ...")
// says it is, and whether it names a column; nothing for other lines.
struct RenderedAt {
    std::string file;
    bool col = false;
};

std::optional<RenderedAt> rendered_at(std::string_view line) {
    for (std::string_view tag : {"): error: ", "): warning: ", "): note: "}) {
        const auto close = line.find(tag);
        if (close == std::string_view::npos) continue;
        // Searching backwards from the closing bracket finds the position's own bracket, so
        // "my(1).cir(3): note: x" gives the file "my(1).cir". An empty file name or an empty
        // position is passed over.
        const auto open = line.rfind('(', close);
        if (open == std::string_view::npos || open == 0 || open + 1 == close) continue;
        const std::string_view at = line.substr(open + 1, close - open - 1);
        const auto colon = at.find(':');
        auto digits = [](std::string_view d) {
            return !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos;
        };
        // Line and column must be plain digits, so ordinary text with a similar tag is not taken
        // for a place. "a.cir(12:5): error: bad" gives "a.cir" with a column, and "a.cir(12):
        // error: bad" the same file without one.
        if (!digits(at.substr(0, colon)) || (colon != std::string_view::npos && !digits(at.substr(colon + 1))))
            continue;
        return RenderedAt{std::string(line.substr(0, open)), colon != std::string_view::npos};
    }
    return std::nullopt;
}

// A message with each quoted part (`...`, "...", '...') that is text of the
// withheld line left out.
std::string without_quotes_of(const std::string& message, std::string_view line) {
    std::string out;
    std::size_t i = 0;
    while (i < message.size()) {
        const char q = message[i];
        // A quote mark with no partner, such as an apostrophe, is copied like any other character.
        const auto close = q == '`' || q == '"' || q == '\'' ? message.find(q, i + 1) : std::string::npos;
        if (close == std::string::npos) {
            out += message[i++];
            continue;
        }
        const std::string_view inner = std::string_view(message).substr(i + 1, close - i - 1);
        out += q;
        // Only quotes found in the withheld line are blanked: for the line "R1x a b", the message
        // "unknown `R1x`" becomes "unknown `...`". A single quoted character stays, as does a
        // quote that comes from elsewhere.
        out += inner.size() > 1 && line.find(inner) != std::string_view::npos ? std::string_view("...") : inner;
        out += q;
        i = close + 1;
    }
    return out;
}

// At least one caret is needed and nothing but spaces beside it, so neither a blank line nor one
// with a tab passes.
bool caret_line(std::string_view line) {
    return line.find('^') != std::string_view::npos && line.find_first_not_of(" ^") == std::string_view::npos;
}

}  // namespace

// Collects what may be quoted: the files in also, each open document, its folder, and the netlist
// path derived from it. Only documents contribute folders; a file in also counts by itself.
SessionBackend::Owned SessionBackend::owned(const std::vector<sess::fs::path>& also) const {
    Owned o;
    for (const auto& p : also) o.files_.push_back(resolved(p));
    for (const auto& d : session_.documents()) {
        o.files_.push_back(resolved(d.path));
        // The folder is read from the last file pushed, so this must come before the netlist path
        // is added.
        o.folders_.push_back(o.files_.back().parent_path());
        o.files_.push_back(resolved(sess::netlist_path_for(d.path, std::nullopt)));
    }
    return o;
}

bool SessionBackend::Owned::owns(const sess::fs::path& file) const {
    // Resolving a path reads the file system, and one file can appear in many diagnostics, so the
    // verdict is remembered under the name as given.
    auto [at, fresh] = seen_.try_emplace(file.native(), false);
    if (fresh) {
        const sess::fs::path f = resolved(file);
        // Only the file's direct parent is compared, so a file in a subfolder of a design's folder
        // is not owned unless it is listed itself.
        at->second = std::find(files_.begin(), files_.end(), f) != files_.end() ||
                     std::find(folders_.begin(), folders_.end(), f.parent_path()) != folders_.end();
    }
    return at->second;
}

void SessionBackend::hide_unseen_lines(Json& diagnostics, const std::vector<sess::fs::path>& also,
                                       bool whole_messages) const {
    if (!diagnostics.is_array()) return;
    // A design can hold an error on every line; the first ones say enough,
    // and only they are looked at.
    std::optional<Json> counted;
    if (diagnostics.size() > MAX_DIAGNOSTICS) {
        const std::size_t more = diagnostics.size() - MAX_DIAGNOSTICS;
        // Cutting comes before the loop so that the cost stays bounded. The closing notice is
        // appended after the loop, so it comes last and is not itself examined.
        diagnostics.erase(diagnostics.begin() + MAX_DIAGNOSTICS, diagnostics.end());
        counted = Json::object();
        (*counted)["severity"] = "warning";
        (*counted)["code"] = "too-many";
        (*counted)["message"] = "... and " + std::to_string(more) + " more diagnostics";
    }
    const Owned given = owned(also);
    for (Json& d : diagnostics) {
        if (!d.is_object()) continue;
        auto file = d.find("file");
        if (file == d.end() || !file->is_string()) continue;
        if (given.owns(sess::fs::path(file->get<std::string>()))) continue;
        // Here the whole message is replaced, even for a diagnostic without a "source"; the steps
        // below then do nothing more for such an entry.
        if (whole_messages) d["message"] = NOT_QUOTED;
        if (!d.contains("source")) continue;
        // Where it is and what is wrong stay; the line itself is withheld,
        // and so is any text of it the message quotes.
        if (auto m = d.find("message"); m != d.end() && m->is_string() && d["source"].is_string())
            *m = without_quotes_of(m->get<std::string>(), d["source"].get<std::string>());
        d.erase("source");
        d.erase("source_col");
        // Indexing creates a null "notes" when there is none, and the next line turns it into an
        // array, so existing notes are kept and the reason is added after them.
        Json& notes = d["notes"];
        if (!notes.is_array()) notes = Json::array();
        notes.push_back(NOT_QUOTED);
    }
    if (counted) diagnostics.push_back(std::move(*counted));
}

std::string SessionBackend::hide_unseen_quotes(std::string_view text) const {
    std::vector<std::string_view> lines;
    // The bound includes the end of the text, so text ending in a newline yields a last empty line
    // and joining the lines gives back the same text.
    for (std::size_t start = 0; start <= text.size();) {
        const auto nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    std::string out;
    out.reserve(text.size());
    std::optional<Owned> given;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
        auto at = rendered_at(lines[i]);
        if (!at || i + 1 >= lines.size()) continue;
        // The list of owned files is built only at the first located diagnostic, since text
        // without one needs no path resolving.
        if (!given) given = owned();
        if (given->owns(sess::fs::path(at->file))) continue;
        // The quote is the line after the place, with a line of carets under
        // it when a column is named.
        const std::string_view next = lines[i + 1];
        // Counts the lines to withhold. With a column, the line and its carets go together, and
        // nothing goes if the carets are missing. Without one, the next line goes unless it is
        // empty, a note or another diagnostic. After "x.lib(3): error: bad", the line "R1 a b"
        // would be replaced by the note.
        std::size_t quoted = 0;
        if (at->col)
            quoted = i + 2 < lines.size() && caret_line(lines[i + 2]) ? 2 : 0;
        else
            quoted = !next.empty() && !next.starts_with("  note: ") && !rendered_at(next) ? 1 : 0;
        if (quoted == 0) continue;
        out += "\n  note: ";
        out += NOT_QUOTED;
        // Skips the withheld lines, so they are neither copied nor read as places themselves.
        i += quoted;
    }
    return out;
}

Json SessionBackend::check_json(DocId id) {
    Json out = Json::array();
    // The check works on copies, while other clients are served.
    auto work = session_.check_work(id);
    // The optional gives the lambda a place to put its result, which exists only once the work has
    // run.
    std::optional<sess::Session::CheckWork::result_type> diags;
    if (work) unlocked([&] { diags = (*work)(); });
    else diags.emplace(ostrel::unexpected(work.error()));
    // A check that cannot run is reported as one error diagnostic, so an edit already made still
    // gets a normal answer instead of a failed one.
    if (!*diags) {
        Json d = Json::object();
        d["severity"] = "error";
        d["code"] = "check";
        d["message"] = (*diags).error().message();
        out.push_back(std::move(d));
        return out;
    }
    for (const auto& d : **diags) out.push_back(sess::diag::to_json(d));
    hide_unseen_lines(out);
    return out;
}

// ---- designs ----

CallResult SessionBackend::design_tool(std::string_view name, const Json& args) {
    if (name == "list_designs") {
        Json list = Json::array();
        // Each document as it stands against its file and its results now.
        for (const auto& d : session_.documents()) session_.standing(d.id);
        for (const auto& d : session_.documents()) list.push_back(sess::to_json(d));
        return ToolResult::json(Json{{"designs", std::move(list)}});
    }
    if (name == "open_design") {
        auto path = str_arg(args, "path");
        if (!path) return argument_fault("missing argument 'path'");
        auto opened = session_.open(*path);
        if (!opened) return fail(opened.error());
        auto info = session_.info(opened->first);
        if (!info) return fail(info.error());
        Json o = Json::object();
        o["id"] = opened->first;
        o["path"] = text_of(info->path);
        o["type"] = std::string(kind_name(info->kind));
        o["status"] = "ok";
        o["already_open"] = opened->second;
        return ToolResult::json(std::move(o));
    }
    if (name == "create_design") {
        auto path = str_arg(args, "path");
        if (!path) return argument_fault("missing argument 'path'");
        std::error_code ec;
        // exists() follows links and so is false for a dangling one; is_symlink() catches that
        // case, so a new design is not written through a link to somewhere else.
        if (sess::fs::exists(*path, ec) || sess::fs::is_symlink(*path, ec))
            return ostrel::unexpected(*path + " already exists; use open_design");
        auto id = session_.create(*path, str_arg(args, "text").value_or(""));
        if (!id) return fail(id.error());
        auto saved = session_.save(*id, std::nullopt);
        if (!saved) return fail(saved.error());
        Json o = Json::object();
        o["id"] = *id;
        o["path"] = text_of(*saved);
        o["status"] = "ok";
        return ToolResult::json(std::move(o));
    }
    if (name == "get_active_design") {
        Json o = Json::object();
        // Having no active design is a normal answer with empty strings, not a failure.
        if (auto active = session_.active()) {
            auto info = session_.info(*active);
            if (!info) return fail(info.error());
            o["id"] = *active;
            o["path"] = text_of(info->path);
            o["type"] = std::string(kind_name(info->kind));
            o["dirty"] = info->dirty;
        } else {
            o["path"] = "";
            o["type"] = "";
        }
        return ToolResult::json(std::move(o));
    }
    if (name == "get_operation_log") return op_log_reply(session_.op_log(), args);
    if (name == "set_design_content") {
        auto text = str_arg(args, "text");
        if (!text) return argument_fault("missing argument 'text'");
        auto id = doc(args);
        if (!id) return ostrel::unexpected(id.error());
        auto current = session_.text(*id);
        if (!current) return fail(current.error());
        // Equal text returns early: the document is not set again, nothing is saved and no check
        // runs, so the answer has only a status.
        if (*current == *text) return ToolResult::json(Json{{"status", "unchanged"}});
        if (auto set = session_.set_text(*id, std::move(*text)); !set) return fail(set.error());
        auto saved = maybe_save(*id, args);
        if (!saved) return ostrel::unexpected(saved.error());
        Json o = Json::object();
        o["status"] = "ok";
        o["saved"] = opt_text(*saved);
        o["diagnostics"] = check_json(*id);
        return ToolResult::json(std::move(o));
    }

    // The tools below work on a resolved document. Those that must also run with no design open,
    // such as open_design and list_designs, are handled above this point.
    auto id = doc(args);
    if (!id) return ostrel::unexpected(id.error());
    if (name == "close_design") {
        if (auto c = session_.close(*id); !c) return fail(c.error());
        Json o = Json::object();
        o["status"] = "ok";
        o["closed"] = *id;
        return ToolResult::json(std::move(o));
    }
    if (name == "get_design_content") {
        auto info = session_.info(*id);
        if (!info) return fail(info.error());
        auto text = session_.text(*id);
        if (!text) return fail(text.error());
        Json o = Json::object();
        o["path"] = text_of(info->path);
        o["type"] = std::string(kind_name(info->kind));
        o["text"] = std::move(*text);
        text_part(o, args);
        return ToolResult::json(std::move(o));
    }
    if (name == "save_design") {
        std::optional<sess::fs::path> to;
        if (auto s = str_arg(args, "save_as")) {
            auto info = session_.info(*id);
            if (!info) return fail(info.error());
            // The name rules apply only when "save_as" is given; a plain save leaves the target
            // empty and uses the document's own file.
            if (auto refusal = save_as_refusal(*s, info->path, info->kind, args)) return ostrel::unexpected(*refusal);
            to = *s;
        }
        auto saved = session_.save(*id, to, bool_arg(args, "overwrite").value_or(false));
        if (!saved) return fail(saved.error());
        Json o = Json::object();
        o["status"] = "ok";
        o["path"] = text_of(*saved);
        return ToolResult::json(std::move(o));
    }
    if (name == "list_schematic_items") {
        auto items = session_.items(*id);
        if (!items) return fail(items.error());
        Json list = Json::array();
        for (const auto& i : *items) list.push_back(sess::to_json(i));
        Json o = Json{{"items", std::move(list)}};
        narrow_list(o, "items", args, "summary");
        return ToolResult::json(std::move(o));
    }
    if (name == "undo" || name == "redo") {
        auto message = name == "undo" ? session_.undo(*id) : session_.redo(*id);
        if (!message) return fail(message.error());
        auto saved = maybe_save(*id, args);
        if (!saved) return ostrel::unexpected(saved.error());
        Json o = Json::object();
        o["status"] = "ok";
        o["message"] = std::move(*message);
        o["saved"] = opt_text(*saved);
        return ToolResult::json(std::move(o));
    }
    if (name == "get_netlist") {
        auto netlist = session_.netlist(*id);
        if (!netlist) return fail(netlist.error());
        Json diags = Json::array();
        for (const auto& d : netlist->second) diags.push_back(sess::diag::to_json(d));
        hide_unseen_lines(diags);
        Json o = Json::object();
        o["text"] = std::move(netlist->first);
        // Only the text is cut to the wanted lines; the diagnostics still describe the whole
        // netlist.
        text_part(o, args);
        o["diagnostics"] = std::move(diags);
        return ToolResult::json(std::move(o));
    }
    if (name == "get_diagnostics") {
        // Null means there is no run summary, while an empty array means a run that reported
        // nothing.
        Json last = nullptr;
        // The document is used only inside this block, because check_json below gives up the lock
        // and another client may change or close it meanwhile.
        if (auto d = session_.doc(*id); d && (*d)->summary) {
            last = Json::array();
            for (const auto& diag : (*d)->summary->diagnostics) last.push_back(sess::diag::to_json(diag));
            hide_unseen_lines(last);
        }
        Json o = Json::object();
        o["check"] = check_json(*id);
        o["last_run"] = std::move(last);
        // The last run described may not be of the design as it now stands.
        if (!o["last_run"].is_null()) sess::mark_freshness(o, session_.freshness(*id));
        return ToolResult::json(std::move(o));
    }
    // get_connectivity: elaborated on copies, while other clients are served.
    auto work = session_.connectivity_work(*id);
    if (!work) return fail(work.error());
    std::optional<sess::Session::ConnectivityWork::result_type> nets;
    unlocked([&] { nets = (*work)(); });
    // An elaboration error is plain text that may quote lines of included files, so it goes
    // through the text form of the withholding.
    if (!*nets) return ostrel::unexpected(hide_unseen_quotes(nets->error().message()));
    Json list = Json::array();
    for (const auto& n : **nets) {
        Json net = sess::to_json(n);
        // A ground net can reach every element of a design.
        cap_list(net, "pins", MAX_NET_PINS);
        list.push_back(std::move(net));
    }
    Json o = Json{{"nets", std::move(list)}};
    // Two bounds apply: the pins of each net were capped above, and here the nets themselves are
    // filtered and limited.
    narrow_list(o, "nets", args);
    return ToolResult::json(std::move(o));
}

CallResult SessionBackend::edit_schematic(const Json& args) {
    // A missing "operations" is passed on as null, so the reader of operations words the refusal.
    Json given = args.is_object() && args.contains("operations") ? args["operations"] : Json(nullptr);
    auto ops = sess::ops::read_operations(given);
    if (!ops) return argument_fault("invalid 'operations': " + ops.error().message());
    // An orientation is one of eight names, a fault of the call as any other value outside its names.
    for (std::size_t i = 0; i < ops->size(); ++i)
        if (const auto* place = std::get_if<sess::ops::op::PlaceSymbol>(&(*ops)[i]))
            if (place->orientation && !place->orientation->empty() &&
                !ostrel_schematic::parse_orientation(*place->orientation))
                return argument_fault("operation " + std::to_string(i) +
                                      " (place_symbol): 'orientation' must be one of R0, R90, R180, R270, M0, M90, "
                                      "M180, M270 (got the string " +
                                      Json(*place->orientation).dump(-1, ' ', false, Json::error_handler_t::replace) +
                                      ")");
    auto id = doc(args);
    if (!id) return ostrel::unexpected(id.error());
    Json effects = Json::array();
    Json error = nullptr;
    std::size_t applied = 0;
    // The whole batch is tried first, so a failing operation leaves the design as it was: applied
    // is 0, effects is empty and error names the operation.
    if (auto failure = session_.trial(*id, *ops)) {
        error = batch_failure(*ops, *failure);
    } else {
        for (const auto& op : *ops) {
            auto effect = session_.apply(*id, op);
            if (!effect) return fail(effect.error());
            effects.push_back(sess::ops::to_json(*effect));
            ++applied;
        }
    }
    std::optional<std::string> saved;
    // Nothing is saved when the trial failed or the batch was empty; "saved" is then null.
    if (applied > 0) {
        auto s = maybe_save(*id, args);
        if (!s) return ostrel::unexpected(s.error());
        saved = *s;
    }
    Json o = Json::object();
    o["applied"] = applied;
    o["effects"] = std::move(effects);
    // Read before the move on the next line, since a moved-from JSON value is null and the failure
    // would be lost.
    bool failed = !error.is_null();
    o["error"] = std::move(error);
    o["saved"] = opt_text(saved);
    o["diagnostics"] = check_json(*id);
    auto r = ToolResult::json(std::move(o));
    // The failed answer keeps its full record, diagnostics included. On a socket, tool_failure
    // takes the message from its "error" text and sends the record as data.
    r.is_error = failed;
    return r;
}

}  // namespace ostrel_mcp::backend
