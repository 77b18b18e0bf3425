// Binary .raw data layout, shared by the whole-file and the lazy reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_wave/raw.hpp"

namespace ostrel_wave::detail {

struct RawLayout {
    bool complex = false;
    bool fastaccess = false;             // column after column
    std::vector<std::size_t> widths;     // bytes per value of each variable
    std::vector<std::size_t> offsets;    // byte offset of each variable in a record
    std::size_t record = 0;
};

// Widths from the header's flags; all_double forces 8-byte reals.
RawLayout raw_layout(const RawHeader& h, bool all_double);
// record × points fits in data_len, without wrap-around.
bool data_holds(const RawLayout& l, std::uint64_t points, std::size_t data_len);
// The warnings for data holding fewer points than the header promises (the
// file was cut: readers of results mark them truncated by this text) and more.
std::string fewer_points_than_header(std::uint64_t have, std::uint64_t header);
std::string more_points_than_header(std::uint64_t have, std::uint64_t header);
// The warning for data holding more whole records than the header's
// count, of which only that count is read; nothing when it holds no more.
std::optional<std::string> points_beyond_header(const RawLayout& l, std::uint64_t points, std::size_t data_len);
// Data of this size is read with 8-byte values throughout: real single-
// precision data whose size is not the header's but matches all-double
// records instead.
bool reads_as_all_double(const RawHeader& h, const RawLayout& l, std::uint64_t points, std::size_t data_len);
// Column v of `points` records as reals (real parts in complex data); only
// points [from, to) when given, the first written to out[0]. The caller has
// checked data_holds.
void read_real_column(const RawLayout& l, std::string_view data, std::size_t points, std::size_t v, double* out,
                      std::size_t from = 0, std::size_t to = SIZE_MAX);
void read_complex_column(const RawLayout& l, std::string_view data, std::size_t points, std::size_t v,
                         Complex* out);
// Point 0 and every point whose axis value returns to the first value.
std::vector<std::size_t> run_starts(const double* axis, std::size_t n);

}  // namespace ostrel_wave::detail
