// The tool catalogue: what an agent sees in answer to "tools/list", and the
// argument names the tool arms read. Rebuilt on every request; it is small.
#include <string>

#include "ostrel_mcp/backend.hpp"
#include "ostrel_session/session/ops.hpp"

namespace ostrel_mcp::backend {

namespace {

// The most text one answer holds, in words.
const std::string ANSWER_CAP = "1 MiB (" + std::to_string(MAX_ANSWER_BYTES) + " bytes)";

// The base of most property schemas here. An empty description leaves the key out instead of
// sending an empty string.
Json typed(std::string_view type, std::string_view description = {}) {
    Json o = Json::object();
    o["type"] = std::string(type);
    if (!description.empty()) o["description"] = std::string(description);
    return o;
}

// Builds the name-to-schema map that obj takes as its properties. The values are copied, since
// elements of an initializer list are const. A name given twice keeps the later schema.
Json props(std::initializer_list<std::pair<std::string_view, Json>> items) {
    Json o = Json::object();
    for (const auto& [k, v] : items) o[std::string(k)] = v;
    return o;
}

// For tools whose one argument is an optional path: the required list is empty, so a call without
// arguments is valid and means the active design.
Json only_path(std::string_view what) { return obj(props({{"path", path_prop(what)}}), {}); }
// For tools without arguments. The schema is still a closed object, so a call that passes any
// argument does not conform to it.
Json none() { return obj(Json::object(), {}); }

// A whole number from `lo` (to `hi` when given).
Json bounded(std::string_view description, std::int64_t lo, std::optional<std::int64_t> hi = std::nullopt) {
    // Both ends are inclusive: with 160 and 4096, those two values pass while 159 and 4097 do not.
    // Without hi there is no "maximum" key and the range is open upwards.
    Json o = typed("integer", description);
    o["minimum"] = lo;
    if (hi) o["maximum"] = *hi;
    return o;
}

// A string limited to the listed names, which are matched exactly, letter case included. The tool
// that reads the value must know the same names.
Json enum_prop(std::initializer_list<std::string_view> names, std::string_view description = {}) {
    Json o = Json::object();
    o["type"] = "string";
    Json e = Json::array();
    for (auto n : names) e.push_back(std::string(n));
    o["enum"] = std::move(e);
    if (!description.empty()) o["description"] = std::string(description);
    return o;
}

Json job_props() {
    // Shared by the status and cancel tools. Neither path nor job is required, so the tool itself
    // must settle what a call with both or with none refers to. Job 0 is a valid id here.
    Json job = typed("integer");
    job["minimum"] = 0;
    return obj(props({{"path", path_prop("schematic or netlist")}, {"job", std::move(job)}}), {});
}

// Shared by undo and redo. Here save has no description of its own; its default is told in the
// text of the two tools, so a change of default must be made there.
Json undo_props() { return obj(props({{"path", path_prop("document")}, {"save", typed("boolean")}}), {}); }

Json edit_schema() {
    Json items = Json::object();
    // The reference is resolved from the root of the finished schema, so it depends on the "$defs"
    // set below and on operation_schema using exactly the name "Operation".
    items["$ref"] = "#/$defs/Operation";
    Json ops = Json::object();
    ops["type"] = "array";
    ops["items"] = std::move(items);
    ops["description"] =
        "Edits applied in order. Each is undoable. Coordinates are schematic units (grid 16, y grows downward).";
    Json p = props({{"path", path_prop("schematic or netlist")},
                    {"operations", ops},
                    {"save", typed("boolean", "Write the document to disk afterwards (default true).")}});
    // The same closed shape that obj makes, with "$defs" added at the root. Only operations is
    // required; without a path the edits go to the active design.
    Json schema = Json::object();
    schema["type"] = "object";
    schema["properties"] = std::move(p);
    schema["required"] = Json::array({"operations"});
    schema["additionalProperties"] = false;
    schema["$defs"] = operation_schema();
    return schema;
}

Json positive(std::string_view description) {
    Json o = typed("number", description);
    // Zero itself is refused, while any fraction above it, such as 0.5, passes. A plain "minimum"
    // of 0 would let zero through.
    o["exclusiveMinimum"] = 0;
    return o;
}

// A document's or log's text, read whole or a part of its lines at a time,
// as text_part reads them.
Json text_props(std::string_view what) {
    // Line numbers count from 1, so 0 is outside the schema for both. They are independent:
    // from_line alone reads to the end, lines alone starts at the first line.
    return obj(props({{"path", path_prop(what)},
                      {"from_line", bounded("Read the text from this line on (1 = the first).", 1)},
                      {"lines", bounded("Read at most this many lines.", 1)}}),
               {});
}
// Starts with a space because it is appended straight after the last sentence of a tool's
// description. Tools that use text_props add it, so the two should change together.
constexpr std::string_view IN_PARTS = " 'from_line' and 'lines' read a part of a long text ('n_lines' counts its lines).";

// A listing narrowed by name, as narrow_list reads it.
Json listing(std::string_view what, std::string_view items, std::string_view by = "names") {
    // The words are put together from the arguments: "items" and "summaries" give "Only items
    // whose summaries contain this". A limit of 0 is allowed. The default of 1000 is stated in
    // prose only, so it must be kept equal to the one that the code reading the argument applies.
    return obj(props({{"path", path_prop(what)},
                      {"filter", s("Only " + std::string(items) + " whose " + std::string(by) +
                                   " contain this (letter case ignored).")},
                      {"limit", bounded("At most this many " + std::string(items) + " (default 1000).", 0)}}),
               {});
}

Json raw_info_props() {
    // A listing of signals with a steps argument added. The shape of steps is taken from
    // signal_read_props, but its description is replaced, since here it picks the steps to
    // describe, and leaving it out means the first 'limit' of them and not all.
    Json o = listing("results or design", "signals");
    o["properties"]["steps"] = signal_read_props()["steps"];
    o["properties"]["steps"]["description"] = "0-based .step indices to describe (default: the first 'limit').";
    return o;
}

// Takes only the signals schema from signal_read_props and rewords it, because here the list may
// be left out. The steps and x window arguments are not offered, and as obj closes the object, a
// call that passes them does not fit the schema.
Json op_props() {
    Json p = Json::object();
    p["path"] = path_prop("results or design");
    Json signals = signal_read_props()["signals"];
    signals["description"] = "Only these values (names as listed by get_raw_info, e.g. 'V(out)', 'I(R1)'; a bare "
                             "node name means its voltage). Default: all.";
    p["signals"] = std::move(signals);
    // No "minimum" is set, as -1 has a meaning of its own. ANSWER_CAP is a string built during
    // start-up, so these functions must not be called from the initializer of a global in another
    // source file, where it might not exist yet.
    p["max_values"] = typed("integer", "Size cap in values over all steps (default 10000; -1 lifts it, but no "
                                       "answer holds more than " + ANSWER_CAP + ").");
    return obj(std::move(p), {});
}

Json with_signals(std::initializer_list<std::pair<std::string_view, Json>> extra,
                  const std::vector<std::string_view>& required) {
    // Starts from the common reading arguments (path, signals, steps, x_min, x_max) and adds the
    // tool's own. An extra of the same name replaces the common one. Whether signals is required
    // is left to each caller through required.
    Json p = signal_read_props();
    for (const auto& [k, v] : extra) p[std::string(k)] = v;
    return obj(std::move(p), required);
}

}  // namespace

ToolDef tool(std::string_view name, std::string_view title, bool read_only, std::string_view description,
             Json input_schema) {
    // The annotations are hints for the client and enforce nothing. MCP clients take a missing
    // destructiveHint as true, so tools that are not read-only state false. For read-only tools
    // the hint has no meaning and stays unset.
    ToolAnnotations a;
    a.title = std::string(title);
    a.read_only_hint = read_only;
    if (!read_only) a.destructive_hint = false;
    return ToolDef{std::string(name), std::string(description), std::move(input_schema), std::move(a)};
}

// The shorthand for a string property, used throughout the tool list. It sets no length or
// pattern, so an empty string passes the schema.
Json s(std::string_view description) { return typed("string", description); }

// Wraps a properties map into the closed object schema of a tool. Names in required are not
// compared with the properties, so a misspelt one would demand an argument that the schema at the
// same time refuses.
Json obj(Json properties, const std::vector<std::string_view>& required) {
    Json o = Json::object();
    o["type"] = "object";
    o["properties"] = std::move(properties);
    // With nothing required the key is left out, as older JSON Schema drafts do not allow an empty
    // "required" array.
    if (!required.empty()) {
        Json r = Json::array();
        for (auto n : required) r.push_back(std::string(n));
        o["required"] = std::move(r);
    }
    // Names other than these are refused, not ignored.
    o["additionalProperties"] = false;
    return o;
}

// For paths that may be left out: no tool that uses it lists path as required. Where a path must
// be given, as in open_design, the property is made with s directly, so that the text does not
// promise a default.
Json path_prop(std::string_view what) {
    return s("Optional path of the " + std::string(what) +
             " (absolute, or '#<id>' for an open document). Defaults to the active design.");
}

// Turns the session's schema into the "$defs" of edit_schema. References of the form "#/$defs/X"
// are resolved from the document root, so the inner definitions are moved up beside "Operation";
// nested inside it they would no longer be found. A root {"$defs": {"A": ...}, "oneOf": ...}
// becomes {"A": ..., "Operation": {"oneOf": ...}}.
Json operation_schema() {
    Json root = ostrel_session::ops::operation_schema();
    Json defs = Json::object();
    // Looking up and erasing by key is valid on an object only; on another kind of value the erase
    // would throw.
    if (root.is_object()) {
        // The definitions are copied out before the erase below, which destroys them and
        // invalidates the iterator.
        if (auto it = root.find("$defs"); it != root.end() && it->is_object()) defs = *it;
        root.erase("$defs");
        root.erase("$schema");
        root.erase("title");
    }
    // Set last, so it replaces any inner definition that is itself called "Operation".
    defs["Operation"] = std::move(root);
    return defs;
}

// Returns the bare properties map and not a finished schema: callers add to it or take parts from
// it, then pass the result through obj. A change here reaches every tool built on with_signals,
// and get_raw_info and get_operating_point in part.
Json signal_read_props() {
    Json p = Json::object();
    p["path"] = path_prop("results (.raw/.osw) or design whose results to use");
    Json signals = Json::object();
    signals["type"] = "array";
    signals["items"] = typed("string");
    signals["description"] =
        "Signal names exactly as listed by get_raw_info (e.g. 'V(out)', 'I(R1)'); a bare node name means its "
        "voltage.";
    p["signals"] = std::move(signals);
    Json item = typed("integer");
    // Steps are counted from 0, unlike the lines of text_props, which are counted from 1.
    item["minimum"] = 0;
    Json steps = Json::object();
    steps["type"] = "array";
    steps["items"] = std::move(item);
    steps["description"] = "0-based .step indices to include (default: all).";
    p["steps"] = std::move(steps);
    // Each end of the window can be given alone. The schema does not compare the two, so an x_min
    // above x_max passes it and is left to the tool.
    p["x_min"] = typed("number", "Start of the x-axis window (seconds, hertz, or sweep units).");
    p["x_max"] = typed("number", "End of the x-axis window.");
    return p;
}

// Each entry pairs the text an agent reads with the schema of its arguments. Defaults are written
// in the descriptions only, with no "default" key in the schemas, so changing a default in a tool
// means changing its words here too.
std::vector<ToolDef> tool_defs() {
    std::vector<ToolDef> t;
    // Room for the 32 tools below, which spares moving entries as the vector grows. It is no
    // limit: a further tool works without changing it.
    t.reserve(32);
    t.push_back(tool("list_designs", "List open designs", true,
                     "Lists every open document (schematics, netlists, results) with its id, path, type, whether it "
                     "has unsaved edits, undo/redo availability and whether results are loaded. The active design "
                     "is marked.",
                     none()));
    // Not marked read-only although the file is left alone, since the call changes which design is
    // active, and with it what later calls without a path refer to.
    t.push_back(tool("open_design", "Open a design", false,
                     "Opens a schematic (.asc), netlist (.cir/.net/.sp/.lib/.sub) or results file (.raw/.osw) and "
                     "makes it the active design. Returns its id, type and whether it was already open. A headless "
                     "session starts with nothing open.",
                     obj(props({{"path", s("Absolute path of the file to open.")}}), {"path"})));
    t.push_back(tool("create_design", "Create a design", false,
                     "Creates a new schematic (.asc, empty unless 'text' is given) or netlist (.cir/.net) at 'path', "
                     "writes it to disk and makes it active. Use edit_schematic to draw a schematic.",
                     obj(props({{"path", s("Absolute path of the new file (.asc or netlist extension).")},
                                {"text", s("Optional initial content.")}}),
                         {"path"})));
    // Without a path this closes the active design, and unsaved edits are not written.
    t.push_back(tool("close_design", "Close a design", false, "Closes an open document without saving.",
                     only_path("document")));
    t.push_back(tool("get_active_design", "Get the active design", true,
                     "Returns the active document's id, path and type, or an empty path when nothing is open.",
                     none()));
    // IN_PARTS is turned into a std::string because a literal and a string_view cannot be joined
    // with +. The joined text is a temporary that lives until the call ends, which is long enough,
    // as tool copies it.
    t.push_back(tool("get_design_content", "Get design text", true,
                     "Returns the full text of a schematic (.asc records) or netlist, including unsaved edits." +
                         std::string(IN_PARTS),
                     text_props("schematic or netlist")));
    // Only text is required, so a call without a path replaces the content of the active design.
    t.push_back(tool("set_design_content", "Replace design text", false,
                     "Replaces the whole text of a schematic or netlist (undoable) and saves it unless save=false. "
                     "Prefer edit_schematic for schematics. Returns diagnostics from checking the new content.",
                     obj(props({{"path", path_prop("schematic or netlist")},
                                {"text", s("The new content.")},
                                {"save", typed("boolean", "Write to disk (default true).")}}),
                         {"text"})));
    // Nothing is required: an empty call writes the active document to its own file. The overwrite
    // flag covers two cases, an existing file at save_as and an own file that has changed on disk.
    t.push_back(tool("save_design", "Save a design", false,
                     "Writes a document to disk, optionally under a new path ('save_as').",
                     obj(props({{"path", path_prop("document")},
                                {"save_as", s("Optional new absolute path.")},
                                {"overwrite", typed("boolean", "Replace an existing file at 'save_as', or the "
                                                               "document's own file changed on disk since it was "
                                                               "read (default false; a file of another kind is "
                                                               "never replaced).")}}),
                         {})));
    t.push_back(tool("edit_schematic", "Edit a schematic", false,
                     "Applies structured edits: place_symbol, add_wire, add_flag (net label, '0' = ground), add_text "
                     "(SPICE directive or comment), edit_text, move, rotate, mirror, set_attribute, delete, "
                     "replace_text, set_text. Targets name symbols by instance name, wires by endpoints, texts by "
                     "index or content. Returns what each edit changed (assigned instance names, item indices) and "
                     "diagnostics of the resulting circuit. A batch is applied whole or not at all: when one edit fails, none is "
                     "applied. Every edit can be undone with undo.",
                     edit_schema()));
    // The filter is described as matching summaries because wires have no name to match.
    t.push_back(tool("list_schematic_items", "List schematic items", true,
                     "Lists the items of a schematic in file order (symbols with instance names, positions, "
                     "orientation and attributes; wires; flags; texts) with indices usable as edit targets. "
                     "'n_items' counts them all; 'filter' and 'limit' (default 1000) narrow the list.",
                     listing("schematic", "items", "summaries")));
    t.push_back(tool("undo", "Undo", false,
                     "Undoes the last edit of a document (saves the result unless save=false).", undo_props()));
    t.push_back(tool("redo", "Redo", false,
                     "Redoes the last undone edit of a document (saves the result unless save=false).", undo_props()));
    // Takes no path, since the log belongs to the whole session. Its limit keeps the newest
    // entries, so it is written out here instead of being taken from listing.
    t.push_back(tool("get_operation_log", "Get the edit history", true,
                     "Returns the session's operation log: every edit, undo and redo with its document and time. "
                     "'limit' (default 1000) keeps the newest entries; 'n_log' then counts them all.",
                     obj(props({{"limit", bounded("At most this many of the newest entries (default 1000).", 0)}}),
                         {})));
    t.push_back(tool("get_netlist", "Get the SPICE netlist", true,
                     "Returns the SPICE netlist of a design (generated from a schematic in the LTspice dialect) and "
                     "any netlisting problems." + std::string(IN_PARTS),
                     text_props("schematic or netlist")));
    // Offers no filter or line range, just the path.
    t.push_back(tool("get_diagnostics", "Get diagnostics", true,
                     "Parses and elaborates a design without simulating and returns structured diagnostics (file, "
                     "line, column, severity, code, message), plus the diagnostics of its last simulation run.",
                     only_path("schematic or netlist")));
    // Uses the default wording of listing, so the filter text speaks of the names of nets.
    t.push_back(tool("get_connectivity", "Get nets and pins", true,
                     "Returns every net of a design with the component pins on it (schematics: symbol pins with "
                     "positions; netlists: flattened element terminals). 'n_nets' counts them all; 'filter' and "
                     "'limit' (default 1000) narrow the list.",
                     listing("schematic or netlist", "nets")));
    // The longest wait is put into the text from LONGEST_WAIT, so the two cannot drift apart. The
    // count is divided by 1000 and shown in seconds: 45000 would read as 45 s, and a remainder
    // below a full second is dropped. No argument is required, so an empty call simulates the
    // active design and waits. A timeout_s of 0 is refused by the schema and cannot serve as "no
    // limit".
    t.push_back(tool(
        "run_simulation", "Run a simulation", false,
        "Simulates a design. Writes <name>.raw, <name>.log (with .meas results), <name>.op.raw and <name>.db next "
        "to it. By default waits for completion and returns a summary: status, analysis, steps, points, timings, "
        ".meas values, warnings and errors. Without a progressToken a wait lasts at most " +
            std::to_string(LONGEST_WAIT.count() / 1000) +
            " s, less than clients give a request: a longer run is then answered with its job still running "
            "(status 'running' and the job id, as wait=false answers at once); poll get_simulation_status with the "
            "job. With a progressToken it waits to the end, sending progress notifications. A cancelled request "
            "stops its run (what was computed is kept, marked partial). With wait=false it returns a job id "
            "immediately; poll get_simulation_status.",
        obj(props({{"path", path_prop("schematic or netlist")},
                   {"wait", typed("boolean", "Wait for the run to finish (default true).")},
                   {"timeout_s", positive("Cancel the simulation after this many seconds (default 300).")},
                   {"ascii", typed("boolean", "Write an ASCII .raw file instead of binary.")}}),
            {})));
    // Has the same arguments as cancel_simulation but is read-only, so a client may poll it
    // freely.
    t.push_back(tool("get_simulation_status", "Simulation status", true,
                     "Reports whether a simulation is running (for a design, a job id, or the whole session), its "
                     "progress fraction and current x value, and the summary once finished.",
                     job_props()));
    t.push_back(tool("cancel_simulation", "Cancel a simulation", false,
                     "Stops a running simulation (by design path or job id).", job_props()));
    // The path may also name a log file itself, hence the different wording passed to text_props.
    t.push_back(tool("get_log", "Get the simulation log", true,
                     "Returns the .log text of a design's last simulation (header, options, .step lines, warnings, "
                     "elapsed time, .meas results, .four). A '.log' path is read directly." + std::string(IN_PARTS),
                     text_props("design or .log file")));
    // Comes before the reading tools in use: the names it lists are the ones their signals
    // argument expects.
    t.push_back(tool("get_raw_info", "Describe results", true,
                     "Describes simulation results without sample data: analysis, complex or real, x-axis name, "
                     "total points, precision, signal names and types, and for .step runs each step's parameters "
                     "and point count. 'path' may be a .raw/.osw file or a design whose results are used. Call this "
                     "before read_waveforms. 'n_signals' counts the signals; 'filter' and 'limit' (default 1000) "
                     "narrow their list. 'n_steps' counts the steps; 'limit' bounds their list too, and 'steps' "
                     "names the ones to describe.",
                     raw_info_props()));
    // Built apart because it needs a minimum of 2: a value of 1 is refused by the schema. There is
    // no maximum, as the size of the answer is held by max_values and the cap.
    Json max_points = typed("integer");
    max_points["minimum"] = 2;
    max_points["description"] = "Decimate each step to at most this many points.";
    // Requires signals, so that reading everything must be asked for by name. By the stated
    // measure, 4000 points of 3 series are 12000 values, above the default of 10000. Lifting that
    // with -1 still leaves the cap on the text, which is why both limits are named.
    t.push_back(tool(
        "read_waveforms", "Read waveform data", true,
        "Returns sample data for the named signals (the x axis is always included). Stepped runs come back as "
        "'steps' (index, params, n_points, data per step), otherwise as 'data' {x, <signal>...}. Complex (AC) data "
        "is {real, imag} or, with complex_format='polar', {mag_db20, phase_deg}. 'max_points' decimates each step "
        "with per-bucket min/max so peaks survive. Reads larger than 'max_values' (points x series, default 10000; "
        "-1 lifts it) or than the answer cap (" + ANSWER_CAP + " of text, whatever 'max_values') fail with an error "
        "explaining how to narrow them.",
        with_signals({{"max_points", max_points},
                      {"max_values", typed("integer", "Size cap in values (default 10000; -1 lifts it, but no answer "
                                                      "holds more than " + ANSWER_CAP + ").")},
                      {"complex_format",
                       enum_prop({"cartesian", "polar"}, "Complex data shape (default cartesian).")}},
                     {"signals"})));
    // Requires db_path alone: unlike in read_waveforms, signals may be left out. There is no
    // max_values either, as the data goes to a file and the answer holds just counts. An existing
    // file is replaced unless no_overwrite is set.
    t.push_back(tool(
        "export_waveforms_sqlite", "Export waveforms to SQLite", false,
        "Writes signals to a SQLite file instead of returning them: table 'samples' (step, point, x column named "
        "after the x axis, one column per signal; complex signals as '<name>|real'/'<name>|imag' or "
        "'|mag_db20'/'|phase_deg'), plus 'signals', 'run', 'steps' and 'step_params'. Non-finite values become "
        "NULL. Overwrites 'db_path' unless no_overwrite=true. Returns row and signal counts.",
        with_signals({{"db_path", s("Absolute path of the SQLite file to write.")},
                      {"no_overwrite", typed("boolean", "Fail if db_path exists.")},
                      {"complex_format", enum_prop({"cartesian", "polar"})}},
                     {"db_path"})));
    t.push_back(tool("get_operating_point", "Get the operating point", true,
                     "Returns DC operating-point values (node voltages, device currents) of a design's last run: "
                     "the .op analysis itself, or the initial operating point before a .tran/.ac. One entry per "
                     ".step. Answers holding more than 'max_values' values (default 10000; -1 lifts it) or "
                     "more than " + ANSWER_CAP + " of text fail with an error explaining how to narrow them.",
                     op_props()));
    // Adds nothing to the common reading arguments, but makes signals required.
    t.push_back(tool("get_signal_stats", "Signal statistics", true,
                     "Summary statistics per signal and step over an optional x window: min/max (and where), "
                     "peak-to-peak, average, RMS, initial and final value, 10-90% rise or fall time, overshoot (% of "
                     "the step) and 2% settling time. AC data is analysed in dB.",
                     with_signals({}, {"signals"})));
    // The items are plain strings, so the schema cannot tell a malformed statement from a good
    // one; that is left to the evaluation.
    Json statements = Json::object();
    statements["type"] = "array";
    statements["items"] = typed("string");
    statements["description"] = ".meas statements; the leading '.meas' is optional.";
    // Read-only because it works on results that already exist; path names those results or the
    // design they belong to.
    t.push_back(tool("evaluate_meas", "Evaluate .meas statements", true,
                     "Evaluates .meas statements against existing results without re-simulating (e.g. 'tran vpk MAX "
                     "V(out)', 'tran tr TRIG V(out) VAL=0.1 RISE=1 TARG V(out) VAL=0.9 RISE=1', 'ac f3db WHEN "
                     "mag(V(out))=0.707'). Returns values per step and the LTspice-formatted log lines.",
                     obj(props({{"path", path_prop("results or design")}, {"statements", statements}}),
                         {"statements"})));
    // The pixel ranges are given both in the text and as bounds, so a change must touch both. A
    // size within the bounds can still be refused, because the limit on the answer applies to the
    // encoded image, whose size depends on what is drawn.
    t.push_back(tool("plot_waveforms", "Plot waveforms", true,
                     "Renders the named signals as a PNG line plot (image content) so you can look at waveform "
                     "shape. AC data plots magnitude in dB on a log frequency axis by default ('complex_part' "
                     "selects db, mag, phase, real or imag). The image, as base64, is held to the 1 MiB an "
                     "answer may hold: a plot that would be larger is refused, asking for fewer pixels.",
                     with_signals({{"width", bounded("Pixels, 160 to 4096 (default 800).", 160, 4096)},
                                   {"height", bounded("Pixels, 120 to 4096 (default 480).", 120, 4096)},
                                   {"title", s("Optional plot title.")},
                                   {"complex_part", enum_prop({"db", "mag", "phase", "real", "imag"})},
                                   {"log_x", typed("boolean", "Logarithmic x axis.")}},
                                  {"signals"})));
    // Only query is required. The default of 20 differs from the 1000 of the listings, so listing
    // is not used here.
    t.push_back(tool("search_symbols", "Search the symbol library", true,
                     "Finds schematic symbols by name or description (built-in library, plus an LTspice library if "
                     "configured). Returns names usable with place_symbol.",
                     obj(props({{"query", s("Name fragment, e.g. 'res', 'opamp', 'nmos'.")},
                                {"limit", bounded("Maximum results (default 20).", 0)}}),
                         {"query"})));
    // The name is a free string and not an enum, so an unknown symbol passes the schema and has to
    // be answered by the tool.
    t.push_back(tool("get_symbol", "Describe a symbol", true,
                     "Returns a library symbol's prefix, description, default attributes and pins (name and position "
                     "in symbol coordinates, in SPICE order), for wiring place_symbol results.",
                     obj(props({{"name", s("Symbol name, e.g. 'res' or 'OpAmps\\\\opamp2'.")}}), {"name"})));
    // Only the bundle is required; the folder, and both flags, have defaults told in their
    // descriptions. Since the testbench becomes the active design, later calls without a path,
    // such as run_simulation, act on it. An existing testbench.cir is kept unless
    // refresh_testbench is set, so hand edits in it survive a repeated import.
    t.push_back(tool(
        "import_kicad", "Import from KiCad", false,
        "Builds a simulation from a KiCad/Brisel hand-off bundle (ostrel.kicad-handoff/1): writes dut.sub (the "
        "in-scope circuit as a subcircuit whose ports are the cut nets and whose simple R/C/L values are parameters "
        "named after their references), a testbench.cir that drives the ports (created once; never overwritten "
        "unless refresh_testbench), and testbench.ostrel-link.json (the map back to KiCad refs and nets). "
        "Unmodeled parts get generic stand-ins (led, ldo, opamp, ferrite; connectors removed) or are left open, all "
        "listed in the result with the ports (net, role, drive, why), tunables, net-to-vector map (internal nets "
        "read as V(xdut:<net>)) and diagnostics from checking the testbench. Opens the testbench as the active "
        "design.",
        obj(props({{"bundle_path", s("Absolute path of handoff.json.")},
                   {"out_dir", s("Folder for dut.sub/testbench.cir (default: the bundle's).")},
                   {"standins", typed("boolean", "Use generic stand-ins for unmodeled parts (default true).")},
                   {"refresh_testbench",
                    typed("boolean", "Regenerate testbench.cir even if it exists (default false).")}}),
            {"bundle_path"})));
    // The names it lists are the ones get_reference_doc takes.
    t.push_back(tool("list_reference_docs", "List reference docs", true,
                     "Lists Velmora's reference documents (directives, elements, models, expressions, options, file "
                     "formats) with summaries. The same documents are exposed as resources (ostrel-doc:///<name>). "
                     "Consult them for syntax questions.",
                     none()));
    t.push_back(tool("get_reference_doc", "Read a reference doc", true,
                     "Returns the markdown text of a reference document listed by list_reference_docs.",
                     obj(props({{"name", s("Document name from list_reference_docs.")}}), {"name"})));
    // Entries keep the order in which they were added. Nothing here checks for two tools of the
    // same name, so a new one needs a name not used above.
    return t;
}

}  // namespace ostrel_mcp::backend
