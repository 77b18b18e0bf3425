// The SQLite measurement database (.db) beside a run's results: tables
// schema, Parameters, Steps, Measurements and Results in LTspice's layout.
// MeasReport::write_db (report.hpp) writes it; this header adds the one
// naming rule that the layout needs.
#pragma once

#include <string>
#include <string_view>

namespace ostrel_wave::meas {

// A step parameter's name as stored in Parameters: lower-cased, and temp
// written as temperature.
std::string db_param_name(std::string_view name);

}  // namespace ostrel_wave::meas
