// The freshness record of a design's results.
#include "ostrel_session/current.hpp"

namespace ostrel_session {

// The tests run from the most pressing reason to the least, and the first that holds is the only
// one reported: a design edited while its run is still going is told of the run, not of the edit.
// An empty answer means that none of the reasons applies.
std::optional<Freshness> results_freshness(const ResultsStand& s) {
    if (s.running) {
        Freshness f{Staleness::RunUnderWay, s.job, {}};
        const std::string which = s.job ? " (job " + std::to_string(*s.job) + ")" : "";
        f.note = s.have_results ? "a run of this design is under way" + which +
                                      "; these results are an earlier run's and will be replaced when it ends "
                                      "(get_simulation_status tells when)"
                                : "a run of this design is under way" + which +
                                      "; its results can be read when it ends (get_simulation_status tells when)";
        return f;
    }
    // A failed run is reported even when it left results of its own. The two notes differ because
    // only a run that left nothing makes the results at hand an earlier run's.
    if (s.last_status && *s.last_status != RunStatus::Ok && *s.last_status != RunStatus::Cancelled) {
        Freshness f{Staleness::LastRunFailed, std::nullopt, {}};
        f.note = s.have_results && !s.last_left_results
                     ? "the last run of this design failed; these results are an earlier run's (get_diagnostics "
                       "says why it failed)"
                     : "the last run of this design failed (get_diagnostics says why)";
        return f;
    }
    // A cancelled run that did leave results passes this test and is judged by the edits below.
    if (s.last_status == RunStatus::Cancelled && !s.last_left_results) {
        Freshness f{Staleness::StoppedBeforeResult, std::nullopt, {}};
        f.note = "the last run of this design was stopped before any result; these results are an earlier run's";
        return f;
    }
    if (s.edited_since) {
        Freshness f{Staleness::EditedSince, std::nullopt, {}};
        f.note = "the design was changed since these results were made; run_simulation brings them up to date";
        return f;
    }
    return std::nullopt;
}

std::string_view staleness_tag(Staleness s) {
    switch (s) {
        case Staleness::EditedSince: return "edited_since";
        case Staleness::RunUnderWay: return "run_under_way";
        case Staleness::LastRunFailed: return "last_run_failed";
        case Staleness::StoppedBeforeResult: return "stopped_before_result";
    }
    // Reached only by a value outside the enumerators.
    return "edited_since";
}

// A record exists only when something is out of date, so `current` is fixed at false.
nlohmann::ordered_json to_json(const Freshness& f) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["current"] = false;
    o["reason"] = std::string(staleness_tag(f.why));
    if (f.job) o["job"] = *f.job;
    o["note"] = f.note;
    return o;
}

// An answer that is no JSON object has no place for the key and stays as it is.
void mark_freshness(nlohmann::ordered_json& answer, const std::optional<Freshness>& f) {
    if (f && answer.is_object()) answer["freshness"] = to_json(*f);
}

}  // namespace ostrel_session
