// Readers of the dataset records over the project's JSON record mapping.
// Every field of these records is required, and the array form must hold
// exactly the record's fields.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "ostrel_support/expected.hpp"
#include "ostrel_support/json_map.hpp"
#include "ostrel_wave/dataset.hpp"

namespace ostrel_wave {

// Found by argument-dependent lookup from the record mapping's readers of
// lists and fields, so they live beside the types they read.
ostrel::json_map::Status read(const ostrel::json_map::Json& v, VarKind& out);
ostrel::json_map::Status read(const ostrel::json_map::Json& v, AnalysisKind& out);
ostrel::json_map::Status read(const ostrel::json_map::Json& v, Variable& out);
ostrel::json_map::Status read(const ostrel::json_map::Json& v, LogicWord& out);
ostrel::json_map::Status read(const ostrel::json_map::Json& v, DigitalTrace& out);

namespace detail {

using ostrel::json_map::Json;
using ostrel::json_map::Status;

// An object, or an array of exactly the record's fields.
Status read_record(const Json& v, const ostrel::json_map::Fields& fields);

// A JSON array of exactly two values.
Status read_pair(const Json& v, std::pair<std::string, std::string>& out);

// Any JSON number; null reads as NaN (non-finite values are written as null).
Status read_f64(const Json& v, double& out);

}  // namespace detail

}  // namespace ostrel_wave
