#include "velmora/wave.hpp"

#include <sys/stat.h>

#include <map>
#include <mutex>

#include "ostrel_app_engine/wavebin.hpp"
#include "ostrel_wave/raw.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_support/file_stamp.hpp"
#include "ostrel_support/fs.hpp"

namespace velmora::wave {

namespace core = ostrel_app_engine;
using ostrel_wave::LazyRaw;

namespace {

// What a mapping was made of. A file rewritten in place keeps its inode but
// not its size or time, and reading a mapping past a shortened file's end
// would fault, so any other version means opening the file again.
struct Entry {
    std::shared_ptr<const LazyRaw> reader;
    ostrel::fs::FileStamp stamp;
};

struct Cache {
    std::mutex mu;
    std::map<std::string, Entry> entries;
    std::uint64_t opens = 0;
};

Cache& cache() {
    static Cache c;
    return c;
}

// The .log beside a file named *.raw, as text.
std::optional<std::string> log_text(const std::string& path) {
    std::filesystem::path p(path);
    std::string name = ostrel::encoding::to_valid_utf8(p.filename().native());
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".raw") != 0) return std::nullopt;
    auto log = p;
    log.replace_filename(p.filename().native().substr(0, p.filename().native().size() - 4) + ".log");
    auto bytes = ostrel::fs::read_input_file(log.string());
    if (!bytes) return std::nullopt;
    return core::decode_log(*bytes);
}

}  // namespace

Result<std::shared_ptr<const LazyRaw>> lazy_get(const std::string& path) {
    Cache& c = cache();
    std::lock_guard lock(c.mu);
    // Taken before opening: a file changed while it is read is seen as
    // changed at the next hit rather than never.
    auto stamp = ostrel::fs::file_stamp(path);
    if (auto it = c.entries.find(path); it != c.entries.end()) {
        if (ostrel::fs::same_file_version(it->second.stamp, stamp)) return it->second.reader;
        c.entries.erase(it);
    }
    auto log = log_text(path);
    auto opened = log ? LazyRaw::open(path, std::string_view(*log)) : LazyRaw::open(path);
    if (!opened) return core::fail(opened.error().message());
    ++c.opens;
    auto reader = std::make_shared<const LazyRaw>(std::move(*opened));
    if (c.entries.size() >= CACHE_LIMIT) c.entries.clear();
    if (stamp) c.entries[path] = Entry{reader, *stamp};
    return reader;
}

std::size_t cache_size() {
    std::lock_guard lock(cache().mu);
    return cache().entries.size();
}

std::uint64_t opens_so_far() {
    std::lock_guard lock(cache().mu);
    return cache().opens;
}

namespace {

// The stamp is taken before the file is read: a change while it is read
// shows at the next look rather than never.
Result<std::string> open_stamped(const std::string& path, const std::optional<ostrel::fs::FileStamp>& stamp) {
    std::vector<std::string> warnings;
    auto ds = core::read_waveform(path, warnings);
    if (!ds) return core::fail(ds.error().message());
    return core::wavebin::encode(*ds, warnings, stamp);
}

std::optional<std::string> refused_as_changed(const std::string& path, const std::optional<ostrel::fs::FileStamp>& held) {
    if (!held || ostrel::fs::same_file_version(held, ostrel::fs::file_stamp(path))) return std::nullopt;
    return path + ": " + CHANGED_SINCE_HEADER + "; open it again";
}

}  // namespace

Result<std::string> open(const std::string& path) { return open_stamped(path, ostrel::fs::file_stamp(path)); }

Result<std::string> live(const std::string& design, const std::vector<std::uint64_t>& have) {
    return core::wavebin::encode_live(core::store_path_for(design).string(), have);
}

Result<std::string> open_lazy(const std::string& path, bool with_axis) {
    const auto stamp = ostrel::fs::file_stamp(path);
    if (stamp && stamp->size >= LAZY_FROM) {
        // A file the column reader refuses (ASCII, operating point, a size
        // that doesn't match its header) is still sent whole below.
        if (auto r = lazy_get(path)) return core::wavebin::encode_lazy_header(**r, with_axis, stamp);
    }
    return open_stamped(path, stamp);
}

// The reader lazy_get gives is of the file as it is now; a request made
// with the stamp of an earlier version is refused rather than answered
// with the new version's column.
Result<std::string> column(const std::string& path, std::uint64_t var, const std::optional<ostrel::fs::FileStamp>& held) {
    auto r = lazy_get(path);
    if (!r) return core::fail(r.error().message());
    if (auto refused = refused_as_changed(path, held)) return core::fail(*refused);
    return core::wavebin::encode_column(**r, var);
}

Result<std::string> column(const std::string& path, std::uint64_t var, std::uint64_t from, std::uint64_t count,
                           const std::optional<ostrel::fs::FileStamp>& held) {
    auto r = lazy_get(path);
    if (!r) return core::fail(r.error().message());
    if (auto refused = refused_as_changed(path, held)) return core::fail(*refused);
    return core::wavebin::encode_column(**r, var, from, count);
}

Result<std::string> to_fastaccess(const std::string& path) {
    auto raw = ostrel_wave::read_raw_file(path);
    if (!raw) return core::fail(raw.error().message());
    if (raw->header.has_flag("fastaccess")) return std::string("already");
    if (!raw->header.binary) return core::fail("an ASCII waveform file has no fast-access layout; only binary files do");
    if (raw->dataset.is_complex()) return core::fail("a complex waveform file has no fast-access layout; only real ones do");
    // What the reader could not take (a cut-off tail, points beyond the
    // header's count) would be gone from the rewritten file.
    if (!raw->warnings.empty())
        return core::fail(raw->warnings.front() + "; converting would drop what the file holds beyond that, so it is left as it is");
    ostrel_wave::RawWriteOptions opts;
    opts.fastaccess = true;
    // Written beside the file and renamed over it, so a failure leaves the old one whole.
    auto w = ostrel_wave::write_raw_file(path, raw->dataset, opts);
    if (!w) return core::fail(w.error().message());
    return std::string("converted");
}

}  // namespace velmora::wave
