/*
 * Classifies run files by extension, derives output paths from an input path, and converts run
 * results to JSON. The extension table serves both the lookup by path and the listing by kind.
 * Output paths take the input's stem, optionally move it to another folder, and then have a new
 * extension appended. The summary writer calls the writers for timing, measurements, diagnostics
 * and files, and one path that is not valid UTF-8 makes the whole summary fail. The name tables
 * are indexed by enum value, so their order must match the enum declarations.
 */
#include "ostrel_session/run.hpp"

#include <array>
#include <utility>

#include "ostrel_support/encoding.hpp"

namespace ostrel_session {

namespace jm = ostrel::json_map;
using Json = nlohmann::ordered_json;

namespace {

// One table row; `ext` is lower case and has no dot, because file_kind_of folds the name before
// comparing.
struct Ext {
    std::string_view ext;
    FileKind kind;
};

// Row order is visible to callers: extensions_of lists a kind's extensions in this order, so
// netlists start with "sp". The size must equal the number of rows; a spare row would hold an
// empty extension, which matches a name that ends in a dot.
constexpr std::array<Ext, 14> kExtensions = {{
    {"asc", FileKind::Schematic}, {"sp", FileKind::Netlist},   {"spice", FileKind::Netlist},
    {"cir", FileKind::Netlist},   {"net", FileKind::Netlist},  {"spi", FileKind::Netlist},
    {"ckt", FileKind::Netlist},   {"lib", FileKind::Netlist},  {"sub", FileKind::Netlist},
    {"inc", FileKind::Netlist},   {"mod", FileKind::Netlist},  {"raw", FileKind::Results},
    {"osw", FileKind::Results},   {"asy", FileKind::Symbol},
}};

// Used in both directions: run_status_tag indexes it by the enum value, and run_status_from_json
// casts the position found back to the enum.
const std::vector<std::string_view> kStatusTags = {"ok", "invalid", "failed", "unsupported",
                                                   "cancelled"};
const std::vector<std::string_view> kStatusDebug = {"Ok", "Invalid", "Failed", "Unsupported",
                                                    "Cancelled"};

// Path bytes as text with U+FFFD for bytes that are not UTF-8.
std::string lossy(const std::string& bytes) { return ostrel::encoding::to_valid_utf8(bytes); }

// filename() is empty for "runs/" and may be "." or ".."; none of these gives a usable stem or
// extension.
bool plain_name(const fs::path& name) {
    return !name.empty() && name != "." && name != ".." && name.native() != "/";
}

jm::JsonError bad_path() { return jm::custom("path contains invalid UTF-8 characters"); }

// Fails where `lossy` would substitute characters: a path with replaced bytes in the JSON would no
// longer name the file.
ostrel::Expected<std::string, jm::JsonError> path_text(const fs::path& p) {
    if (!ostrel::encoding::is_valid_utf8(p.native())) return ostrel::unexpected(bad_path());
    return p.native();
}

}  // namespace

std::optional<FileKind> file_kind_of(const fs::path& path) {
    fs::path name = path.filename();
    if (!plain_name(name)) return std::nullopt;
    std::string text = lossy(name.native());
    // Folds ASCII letters only, so the bytes of multi-byte UTF-8 characters stay intact.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    auto dot = text.rfind('.');
    // The last dot decides: "Amp.v2.RAW" has become "amp.v2.raw" and gives "raw", hence Results.
    // Without a dot the whole name is looked up, so a file called just "net" is a netlist.
    std::string ext = dot == std::string::npos ? text : text.substr(dot + 1);
    for (const auto& e : kExtensions)
        if (e.ext == ext) return e.kind;
    return std::nullopt;
}

std::vector<std::string_view> extensions_of(FileKind k) {
    std::vector<std::string_view> out;
    for (const auto& e : kExtensions)
        if (e.kind == k) out.push_back(e.ext);
    return out;
}

std::string_view file_kind_tag(FileKind k) {
    static constexpr std::array<std::string_view, 4> tags = {"schematic", "netlist", "results",
                                                             "symbol"};
    // The index is the enum value itself, so a new FileKind needs its tag at the same position.
    return tags[static_cast<std::size_t>(k)];
}

std::string_view run_status_tag(RunStatus s) { return kStatusTags[static_cast<std::size_t>(s)]; }
std::string_view run_status_debug(RunStatus s) {
    return kStatusDebug[static_cast<std::size_t>(s)];
}

ostrel::Expected<RunStatus, jm::JsonError> run_status_from_json(const Json& j) {
    auto idx = jm::read_unit_variant(j, kStatusTags, "enum RunStatus");
    if (!idx) return ostrel::unexpected(idx.error());
    return static_cast<RunStatus>(*idx);
}

ostrel::Expected<SaveDefaults, jm::JsonError> save_defaults_from_json(const Json& j) {
    SaveDefaults d;
    jm::Fields f("struct SaveDefaults");
    f.optional("device_currents", d.device_currents)
        .optional("subckt_voltages", d.subckt_voltages)
        .optional("subckt_currents", d.subckt_currents);
    // Only the object form: a list of switches means nothing to callers.
    if (!j.is_object()) return ostrel::unexpected(jm::invalid_type(j, "struct SaveDefaults"));
    if (auto s = f.read_object(j); !s) return ostrel::unexpected(s.error());
    return d;
}

fs::path output_base(const fs::path& input, const std::optional<fs::path>& out_dir) {
    fs::path name = input.filename();
    // Fallback stem for an input without a usable file name, such as an empty path or "..".
    std::string stem = "circuit";
    if (plain_name(name)) {
        std::string text = lossy(name.native());
        auto dot = text.rfind('.');
        // A name whose only dot comes first, such as ".asc", is kept whole; cutting there would
        // leave an empty stem.
        stem = (dot == std::string::npos || dot == 0) ? text : text.substr(0, dot);
    }
    fs::path folder = out_dir ? *out_dir : input.parent_path();
    return folder.empty() ? fs::path(stem) : folder / stem;
}

// Appends instead of replacing: the base "amp.v2" with "raw" must give "amp.v2.raw", where
// fs::path::replace_extension would give "amp.raw".
fs::path with_ext(const fs::path& base, std::string_view ext) {
    std::string s = base.native();
    s += '.';
    s += ext;
    return fs::path(s);
}

fs::path netlist_path_for(const fs::path& input, const std::optional<fs::path>& out_dir) {
    if (file_kind_of(input) == FileKind::Schematic) return with_ext(output_base(input, out_dir), "net");
    return input;
}

fs::path store_path_for(const fs::path& input, const std::optional<fs::path>& out_dir) {
    fs::path abs = input;
    if (!input.empty()) {
        std::error_code ec;
        // If the path cannot be made absolute, the one given is used. An empty input skips this
        // step and ends as "circuit.osw", in `out_dir` if there is one.
        fs::path a = fs::absolute(input, ec);
        if (!ec) abs = a;
    }
    return with_ext(output_base(abs, out_dir), "osw");
}

Json to_json(FileKind k) { return std::string(file_kind_tag(k)); }
Json to_json(RunStatus s) { return std::string(run_status_tag(s)); }

Json to_json(const Timing& t) {
    Json j = Json::object();
    j["netlist_ms"] = jm::number(t.netlist_ms);
    j["elaborate_ms"] = jm::number(t.elaborate_ms);
    j["simulate_ms"] = jm::number(t.simulate_ms);
    j["meas_ms"] = jm::number(t.meas_ms);
    j["write_ms"] = jm::number(t.write_ms);
    j["total_ms"] = jm::number(t.total_ms);
    return j;
}

JsonResult to_json(const OutputFiles& f) {
    Json j = Json::object();
    const std::pair<const char*, const std::optional<fs::path>*> singles[] = {
        {"net", &f.net}, {"raw", &f.raw},     {"op_raw", &f.op_raw},
        {"log", &f.log}, {"db", &f.db},       {"store", &f.store}};
    for (const auto& [key, value] : singles) {
        // An unset path leaves its key out rather than writing null; `extra` is likewise left out
        // when empty.
        if (!*value) continue;
        auto text = path_text(**value);
        if (!text) return ostrel::unexpected(text.error());
        j[key] = *text;
    }
    if (!f.extra.empty()) {
        Json list = Json::array();
        for (const auto& p : f.extra) {
            auto text = path_text(p);
            if (!text) return ostrel::unexpected(text.error());
            list.push_back(*text);
        }
        j["extra"] = std::move(list);
    }
    return j;
}

// ordered_json keeps insertion order, so the order of these assignments is the order in the
// output. `measurements` and `diagnostics` are written even when empty, unlike `analyses`.
JsonResult to_json(const RunSummary& s) {
    Json j = Json::object();
    auto input = path_text(s.input);
    if (!input) return ostrel::unexpected(input.error());
    j["input"] = *input;
    j["status"] = to_json(s.status);
    if (s.error) j["error"] = *s.error;
    if (s.analysis) j["analysis"] = *s.analysis;
    j["steps"] = s.steps;
    j["points"] = s.points;
    j["variables"] = s.variables;
    j["precision"] = s.precision;
    j["timing"] = to_json(s.timing);
    Json meas = Json::array();
    for (const auto& m : s.measurements) meas.push_back(ostrel_wave::meas::to_json(m));
    j["measurements"] = std::move(meas);
    Json diags = Json::array();
    for (const auto& d : s.diagnostics) diags.push_back(diag::to_json(d));
    j["diagnostics"] = std::move(diags);
    auto files = to_json(s.files);
    if (!files) return ostrel::unexpected(files.error());
    j["files"] = std::move(*files);
    if (!s.analyses.empty()) j["analyses"] = s.analyses;
    if (s.selected_analysis) j["selected_analysis"] = *s.selected_analysis;
    if (s.stopped_at) j["stopped_at"] = jm::number(*s.stopped_at);
    return j;
}

// The keys must stay the same as those in save_defaults_from_json, which reads this object back.
Json to_json(const SaveDefaults& d) {
    Json j = Json::object();
    j["device_currents"] = d.device_currents;
    j["subckt_voltages"] = d.subckt_voltages;
    j["subckt_currents"] = d.subckt_currents;
    return j;
}

}  // namespace ostrel_session
