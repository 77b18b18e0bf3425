// Waveform files for the page: whole files, the growing store of a running
// simulation, and large files sent as their axis first and one column at a
// time after, from a small cache of files opened column by column.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ostrel_app_engine/engine.hpp"
#include "ostrel_wave/lazy.hpp"

namespace velmora::wave {

using ostrel_app_engine::Result;

// Files of this size or more are sent lazily (64 MiB).
inline constexpr std::uint64_t LAZY_FROM = 67'108'864;
// The cache is emptied before a new file would make it hold more than this.
inline constexpr std::size_t CACHE_LIMIT = 9;

Result<std::string> open(const std::string& path);
Result<std::string> live(const std::string& design, const std::vector<std::uint64_t>& have);
// A large file's header; with_axis false leaves its axis to be asked for
// as column 0.
Result<std::string> open_lazy(const std::string& path, bool with_axis = true);
// A column of path; with `held`, the stamp of the header the page read, a
// file now of another version is refused with a message holding
// CHANGED_SINCE_HEADER, so one plot never mixes columns of two runs.
Result<std::string> column(const std::string& path, std::uint64_t var,
                           const std::optional<ostrel::fs::FileStamp>& held = std::nullopt);
// Points [from, from + count) of the column, all runs one after another.
Result<std::string> column(const std::string& path, std::uint64_t var, std::uint64_t from, std::uint64_t count,
                           const std::optional<ostrel::fs::FileStamp>& held = std::nullopt);
inline constexpr const char* CHANGED_SINCE_HEADER = "the file changed since its header was read";
// Rewrites a real binary .raw column after column ("fastaccess"), so large
// files open quickly column by column; "converted", or "already" when it was.
Result<std::string> to_fastaccess(const std::string& path);

// The cached reader of path, opened (with its .log) when not cached or when
// the file changed since it was opened.
Result<std::shared_ptr<const ostrel_wave::LazyRaw>> lazy_get(const std::string& path);

// For tests: the number of cached files and how many files were opened.
std::size_t cache_size();
std::uint64_t opens_so_far();

}  // namespace velmora::wave
