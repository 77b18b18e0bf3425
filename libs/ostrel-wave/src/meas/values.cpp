/*
 * Converts finished measurement reports into flat records, JSON and user messages. meas_values
 * flattens the results of the runs into one record per result; to_json and meas_value_from_json
 * write and read such records, with read_field checking one field at a time against the order in
 * FIELDS. The remaining functions explain failures: missing_trace and trace_columns locate an
 * unknown trace in its source line, and per_statement merges the messages of several runs into one
 * warning per statement. Results are matched to statements by name, not by position.
 */
#include "ostrel_wave/meas/values.hpp"

#include <cmath>
#include <unordered_map>

#include "meas/by_name.hpp"
#include "meas/text.hpp"
#include "ostrel_units/unicode.hpp"

namespace ostrel_wave::meas {

namespace {

constexpr double DEG = 57.29577951308232;

}  // namespace

std::vector<MeasValue> meas_values(const MeasReport& rep) {
    std::vector<MeasValue> out;
    for (std::size_t i = 0; i < rep.runs.size(); ++i) {
        std::map<std::string, double> params;
        // Step parameters are attached only when there are several runs; a single run leaves the
        // map empty and to_json then drops the key.
        if (rep.runs.size() > 1 && i < rep.step_params.size())
            for (const auto& [k, v] : rep.step_params[i]) params[k] = v;
        for (const MeasResult& r : rep.runs[i]) {
            MeasValue m;
            m.name = r.name;
            m.step = i;
            m.params = params;
            m.ok = r.ok;
            m.error = r.error;
            m.at = r.at, m.from = r.from, m.to = r.to;
            if (r.ok) {
                std::optional<C> z = r.value;
                // A result that has a position but no value reports the position as its value.
                if (!z && r.at) z = C(*r.at, 0);
                // A complex result fills the parts, magnitude, phase and text and leaves `value`
                // empty, while a real one fills `value` alone. For 3+4i the magnitude is 5, the
                // level about 13.98 dB and the phase about 53.13 degrees.
                if (z && r.is_complex) {
                    m.re = z->real(), m.im = z->imag();
                    double mag = std::hypot(z->real(), z->imag());
                    m.mag = mag;
                    double db = 20 * std::log10(mag);
                    // A zero magnitude gives minus infinity here, so the level is left out.
                    if (std::isfinite(db)) m.mag_db = db;
                    m.phase_deg = std::atan2(z->imag(), z->real()) * DEG;
                    m.text = rep.options.value(r);
                } else if (z) {
                    m.value = z->real();
                }
            }
            out.push_back(std::move(m));
        }
    }
    return out;
}

namespace {

// JSON has no spelling for infinity or NaN, so these are written as null.
nlohmann::ordered_json num(double x) { return std::isfinite(x) ? nlohmann::ordered_json(x) : nullptr; }

// The position in this table is the `idx` that read_field switches on and also the place of the
// field in the array form, so the table, the switch and the array loop must change together.
const char* const FIELDS[15] = {"name",   "step",      "params", "ok", "value", "re",   "im",   "mag",
                                "mag_db", "phase_deg", "text",   "at", "from",  "to",   "error"};

// The words of the record mapping's type errors.
std::string unexpected_form(const nlohmann::json& j) {
    switch (j.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return std::string("boolean `") + (j.get<bool>() ? "true" : "false") + "`";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned: return "integer `" + j.dump() + "`";
        case nlohmann::json::value_t::number_float: return "floating point `" + j.dump() + "`";
        case nlohmann::json::value_t::string: return "string " + text::quote(j.get<std::string>());
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        default: return "value";
    }
}

ostrel::Unexpected<MeasError> type_error(const nlohmann::json& j, std::string_view expected) {
    return ostrel::unexpected(MeasError{"invalid type: " + unexpected_form(j) + ", expected " + std::string(expected)});
}

using Read = ostrel::Expected<void, MeasError>;

// Stores one JSON value in the field numbered `idx`, or returns a type error naming what was found
// and what was expected. Fields read earlier stay set in `v` on failure, and the caller then
// discards the record.
Read read_field(MeasValue& v, int idx, const nlohmann::json& j) {
    auto opt_num = [&](std::optional<double>& out) -> Read {
        // Null leaves the optional empty, the same as an absent key; integers are accepted and
        // widened to double.
        if (j.is_null()) return {};
        if (!j.is_number()) return type_error(j, "f64");
        out = j.get<double>();
        return {};
    };
    auto opt_str = [&](std::optional<std::string>& out) -> Read {
        if (j.is_null()) return {};
        if (!j.is_string()) return type_error(j, "a string");
        out = j.get<std::string>();
        return {};
    };
    switch (idx) {
        case 0:
            if (!j.is_string()) return type_error(j, "a string");
            v.name = j.get<std::string>();
            return {};
        case 1:
            // Negative and fractional numbers are refused. The test looks at the stored JSON type,
            // so an integer held as signed is refused too, even when it is positive.
            if (!j.is_number_unsigned()) return type_error(j, "u64");
            v.step = j.get<std::uint64_t>();
            return {};
        case 2:
            if (!j.is_object()) return type_error(j, "a map");
            for (const auto& [k, x] : j.items()) {
                if (!x.is_number()) return type_error(x, "f64");
                v.params[k] = x.get<double>();
            }
            return {};
        case 3:
            if (!j.is_boolean()) return type_error(j, "a boolean");
            v.ok = j.get<bool>();
            return {};
        case 4: return opt_num(v.value);
        case 5: return opt_num(v.re);
        case 6: return opt_num(v.im);
        case 7: return opt_num(v.mag);
        case 8: return opt_num(v.mag_db);
        case 9: return opt_num(v.phase_deg);
        case 10: return opt_str(v.text);
        case 11: return opt_num(v.at);
        case 12: return opt_num(v.from);
        case 13: return opt_num(v.to);
        default: return opt_str(v.error);
    }
}

}  // namespace

// Writes the keys in the order of FIELDS, which ordered_json preserves. Empty optionals are
// omitted, whereas a present but non-finite number appears as null.
nlohmann::ordered_json to_json(const MeasValue& v) {
    nlohmann::ordered_json j;
    j["name"] = v.name;
    j["step"] = v.step;
    if (!v.params.empty()) {
        nlohmann::ordered_json p = nlohmann::ordered_json::object();
        for (const auto& [k, x] : v.params) p[k] = num(x);
        j["params"] = std::move(p);
    }
    j["ok"] = v.ok;
    auto put = [&](const char* key, const std::optional<double>& x) {
        if (x) j[key] = num(*x);
    };
    put("value", v.value);
    put("re", v.re);
    put("im", v.im);
    put("mag", v.mag);
    put("mag_db", v.mag_db);
    put("phase_deg", v.phase_deg);
    if (v.text) j["text"] = *v.text;
    put("at", v.at);
    put("from", v.from);
    put("to", v.to);
    if (v.error) j["error"] = *v.error;
    return j;
}

ostrel::Expected<MeasValue, MeasError> meas_value_from_json(const nlohmann::json& j) {
    MeasValue v;
    if (j.is_array()) {
        // The array form has no names to go by, so its length must match exactly; a shorter or
        // longer one is rejected before a field is read.
        if (j.size() < 15)
            return ostrel::unexpected(
                MeasError{"invalid length " + std::to_string(j.size()) + ", expected struct MeasValue with 15 elements"});
        if (j.size() > 15)
            return ostrel::unexpected(
                MeasError{"invalid length " + std::to_string(j.size()) + ", expected fewer elements in array"});
        for (int i = 0; i < 15; ++i)
            if (auto r = read_field(v, i, j[i]); !r) return ostrel::unexpected(r.error());
        return v;
    }
    if (!j.is_object()) return type_error(j, "struct MeasValue");
    // Fields are checked in table order and unknown keys are ignored. Since this runs before the
    // test for required keys, a record with both a badly typed field and a missing one reports the
    // type error.
    for (int i = 0; i < 15; ++i) {
        auto it = j.find(FIELDS[i]);
        if (it == j.end()) continue;
        if (auto r = read_field(v, i, *it); !r) return ostrel::unexpected(r.error());
    }
    for (const char* req : {"name", "step", "ok"})
        if (!j.contains(req)) return ostrel::unexpected(MeasError{std::string("missing field `") + req + "`"});
    return v;
}

// Finds the first statement, in statement order, that failed in some run because of an unknown
// trace, and returns its index, the trace name cut from the error text and a short message. The
// result depends on the wording of that error, so the prefix must match the text the evaluation
// produces.
std::optional<MissingTrace> missing_trace(const MeasReport& rep) {
    static constexpr std::string_view PREFIX = "unknown trace ";
    // The first failure of each name in each run.
    std::vector<std::unordered_map<std::string_view, const MeasResult*>> failed(rep.runs.size());
    // try_emplace keeps the earlier entry when a name fails twice in a run. The keys are views
    // into the report's own names, so the report must stay unchanged while the maps are in use.
    for (std::size_t k = 0; k < rep.runs.size(); ++k)
        for (const MeasResult& x : rep.runs[k])
            if (!x.ok) failed[k].try_emplace(std::string_view(x.name), &x);
    for (std::size_t i = 0; i < rep.statements.size(); ++i) {
        for (const auto& run : failed) {
            auto it = run.find(rep.statements[i].name);
            const MeasResult* r = it == run.end() ? nullptr : it->second;
            if (!r || !r->error || !r->error->starts_with(PREFIX)) continue;
            std::string trace = r->error->substr(PREFIX.size());
            bool voltage = text::starts_with_nocase(trace, "v(");
            return MissingTrace{i, trace, voltage ? "Voltage not found." : "Current not found."};
        }
    }
    return std::nullopt;
}

std::optional<std::pair<std::size_t, std::size_t>> trace_columns(std::string_view source_line,
                                                                 std::string_view trace) {
    std::string line = text::ascii_lower(source_line), want = text::ascii_lower(trace);
    std::size_t p = line.find(want);
    if (p == std::string::npos) return std::nullopt;
    // Lowercasing ASCII letters keeps byte positions, so `p` is valid in the original line too.
    // Columns count characters from 1 and the end is exclusive: `v(b)` in `a V(b)` is found at
    // byte 2 and gives 3 and 7.
    std::size_t col = ostrel_units::unicode::char_count(source_line, p) + 1;
    return std::make_pair(col, col + ostrel_units::unicode::char_count(trace, trace.size()));
}

namespace {

// One text per statement that has a message in some run (`message_of` of
// its result): "measurement \"x\" <verb>: ..." or "measurement \"x\" <verb>
// in 2 of 5 steps (1, 4): ...", with the message of the first such run;
// steps are counted from 1, as the log's table of them is.
template <class MessageOf>
std::vector<FailureWarning> per_statement(const MeasReport& rep, std::string_view verb, MessageOf message_of) {
    std::vector<FailureWarning> out;
    if (rep.statements.empty() || rep.runs.empty()) return out;
    std::vector<ByName<MeasResult>> runs;
    runs.reserve(rep.runs.size());
    for (const auto& run : rep.runs) runs.emplace_back(run);
    for (std::size_t i = 0; i < rep.statements.size(); ++i) {
        const std::string& name = rep.statements[i].name;
        // Pairs of run index and message, in run order, so the front one is the message quoted.
        std::vector<std::pair<std::size_t, std::string>> said;
        for (std::size_t k = 0; k < rep.runs.size(); ++k)
            if (const MeasResult* r = runs[k].find(name))
                if (std::optional<std::string> m = message_of(*r)) said.emplace_back(k, std::move(*m));
        if (said.empty()) continue;
        std::string msg = "measurement \"" + name + "\" " + std::string(verb);
        // With one run there is no step to name, so the count and list are left out.
        if (rep.runs.size() >= 2) {
            std::string idx;
            for (std::size_t f = 0; f < said.size(); ++f) idx += (f ? ", " : "") + std::to_string(said[f].first + 1);
            msg += " in " + std::to_string(said.size()) + " of " + std::to_string(rep.runs.size()) + " steps (" + idx +
                   ")";
        }
        out.push_back({i, msg + ": " + said.front().second});
    }
    return out;
}

}  // namespace

std::vector<FailureWarning> failure_warnings(const MeasReport& rep) {
    return per_statement(rep, "failed", [](const MeasResult& r) -> std::optional<std::string> {
        if (r.ok) return std::nullopt;
        // A failure without an error text still yields a warning.
        return r.error.value_or("failed");
    });
}

std::vector<FailureWarning> window_notes(const MeasReport& rep) {
    // Notes of failed results are dropped here, because failure_warnings reports those.
    return per_statement(rep, "was measured on part of its window",
                         [](const MeasResult& r) { return r.ok ? r.note : std::nullopt; });
}

}  // namespace ostrel_wave::meas
