/*
 * Reads and writes the small JSON record kept beside a set of results, and judges from it what a
 * results file on disk holds. The record maps file kinds to stamps, and a file counts as the
 * record's own only while its present stamp equals the stored one. data_set_state ties this
 * together: it derives the base name, asks the lock file whether a run is live, recovers a killed
 * run's remains if the caller allows it, and then compares stamps. Recovery comes before the
 * stamps are taken because it can put another results store in place.
 */
#include "ostrel_session/run_state.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ostrel_schematic/library/library.hpp"
#include "ostrel_session/outputs.hpp"
#include "ostrel_session/run.hpp"
#include "ostrel_support/ascii.hpp"
#include "ostrel_support/fs.hpp"
#include "ostrel_wave/cfmt.hpp"

namespace ostrel_session {

namespace {

using Json = nlohmann::ordered_json;
namespace ofs = ostrel::fs;

constexpr std::string_view kFormat = "ostrel-run";
// A record larger than this is no record of ours.
constexpr std::size_t kMostBytes = 64 * 1024;

std::string shown(const fs::path& p) { return ostrel_schematic::library::path_text(p); }

// Only these three ends are read back from disk. A record that says "being written" or "unknown"
// gets nullopt here, and record_from then refuses it whole.
std::optional<RunEnd> end_named(std::string_view s) {
    for (RunEnd e : {RunEnd::Complete, RunEnd::Stopped, RunEnd::Failed})
        if (run_end_name(e) == s) return e;
    return std::nullopt;
}

std::string hex(std::uint64_t v) {
    // Sixteen digits and the terminating null. The zero padding turns 255 into 00000000000000ff,
    // and no 64-bit value needs more room.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

std::optional<std::uint64_t> unhex(const Json& j) {
    if (!j.is_string()) return std::nullopt;
    const std::string s = j.get<std::string>();
    // These checks keep std::stoull from throwing: an empty string holds no number, and sixteen
    // hex digits are the most that fit in 64 bits. They also refuse what stoull alone would
    // accept, such as a sign, leading spaces, a 0x prefix or capitals.
    if (s.empty() || s.size() > 16 || s.find_first_not_of("0123456789abcdef") != std::string::npos)
        return std::nullopt;
    return std::stoull(s, nullptr, 16);
}

std::optional<ofs::FileStamp> stamp_from(const Json& j) {
    if (!j.is_string()) return std::nullopt;
    const std::string s = j.get<std::string>();
    unsigned long long dev = 0, ino = 0, size = 0;
    long long mtime = 0;
    int used = 0;
    // %n stores how many characters were consumed and is not counted in the result, so four fields
    // still give 4. Comparing it with the length refuses trailing text: "1:2:3:4x" fills all four
    // fields but stops at 7 of 8 characters.
    if (std::sscanf(s.c_str(), "%llu:%llu:%llu:%lld%n", &dev, &ino, &size, &mtime, &used) != 4 ||
        static_cast<std::size_t>(used) != s.size())
        return std::nullopt;
    return ofs::FileStamp{dev, ino, size, mtime};
}

Json to_json(const RunRecord& r) {
    Json j;
    j["run"] = r.run_id;
    j["design"] = hex(r.design_hash);
    j["netlist"] = hex(r.netlist_hash);
    j["end"] = std::string(run_end_name(r.end));
    // Optional fields are written only when they hold something, and record_from gives an absent
    // one its default. A stopped_at that is not finite is dumped as null, which reads back as
    // absent.
    if (!r.stopped_by.empty()) j["stopped_by"] = r.stopped_by;
    if (r.stopped_at) j["stopped_at"] = *r.stopped_at;
    if (r.op_not_written) j["op_not_written"] = true;
    if (r.elapsed) j["elapsed"] = *r.elapsed;
    Json files = Json::object();
    // The text written here has to stay in the four-number form that stamp_from parses, or the
    // file drops out of the record on the next read.
    for (const auto& [ext, stamp] : r.files) files[ext] = ofs::to_string(stamp);
    j["files"] = std::move(files);
    return j;
}

// The run id and a known end are required, and without them there is no record. Everything else is
// lenient: a field that is missing or of the wrong type keeps its default, so one bad field
// doesn't cost the rest.
std::optional<RunRecord> record_from(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    RunRecord r;
    const auto run = j.find("run");
    const auto end = j.find("end");
    if (run == j.end() || !run->is_string() || end == j.end() || !end->is_string()) return std::nullopt;
    r.run_id = run->get<std::string>();
    const auto e = end_named(end->get<std::string>());
    if (!e) return std::nullopt;
    r.end = *e;
    // An unreadable hash becomes 0, the same as a missing one.
    if (auto d = j.find("design"); d != j.end()) r.design_hash = unhex(*d).value_or(0);
    if (auto n = j.find("netlist"); n != j.end()) r.netlist_hash = unhex(*n).value_or(0);
    if (auto b = j.find("stopped_by"); b != j.end() && b->is_string()) r.stopped_by = b->get<std::string>();
    if (auto a = j.find("stopped_at"); a != j.end() && a->is_number()) r.stopped_at = a->get<double>();
    if (auto o = j.find("op_not_written"); o != j.end() && o->is_boolean()) r.op_not_written = o->get<bool>();
    if (auto t = j.find("elapsed"); t != j.end() && t->is_number() && t->get<double>() >= 0) r.elapsed = t->get<double>();
    if (auto f = j.find("files"); f != j.end() && f->is_object())
        for (const auto& [ext, stamp] : f->items())
            if (auto s = stamp_from(stamp)) r.files[ext] = *s;
    return r;
}

std::string megabytes(std::uint64_t bytes) {
    if (bytes < 1024 * 1024) return std::to_string(bytes) + " bytes";
    // Adding half a megabyte before the division rounds to the nearest: 1572864 bytes, one and a
    // half, gives 2 MB.
    return std::to_string((bytes + 512 * 1024) / (1024 * 1024)) + " MB";
}

std::string killed_run(std::optional<long> pid) {
    return pid ? "a run killed before its end (process " + std::to_string(*pid) + ")"
               : std::string("a run killed before its end");
}

// The key a results file's stamp goes under in its run's record; its
// extension in any ASCII case, as every file kind is told.
std::string kind_of(const fs::path& file) {
    const std::string name = file.filename().string();
    auto ends = [&](std::string_view suffix) {
        return name.size() > suffix.size() && ostrel::ascii::iends_with(name, suffix);
    };
    // The longer suffix is tested first, since "amp.op.raw" also ends in ".raw" and would be taken
    // for the other kind. The suffix must be shorter than the name, so a file called just ".osw"
    // has no kind.
    if (ends(".op.raw")) return "op.raw";
    if (ends(".osw")) return "osw";
    if (ends(".raw")) return "raw";
    return file.extension().string().empty() ? std::string() : ostrel::ascii::lower(file.extension().string().substr(1));
}

// False when the record doesn't list the kind or the file has no stamp now, so a missing file is
// never named.
bool names(const RunRecord& r, const std::string& kind, const std::optional<ofs::FileStamp>& now) {
    const auto it = r.files.find(kind);
    return it != r.files.end() && now && *now == it->second;
}

}  // namespace

// The first three words are also the values stored in records, written by to_json and matched by
// end_named. Changing one makes records already on disk unreadable.
std::string_view run_end_name(RunEnd end) {
    switch (end) {
        case RunEnd::Complete: return "complete";
        case RunEnd::Stopped: return "stopped";
        case RunEnd::Failed: return "failed";
        case RunEnd::BeingWritten: return "being written";
        case RunEnd::Unknown: break;
    }
    return "unknown";
}

fs::path run_record_path(const fs::path& base) { return with_ext(base, "run"); }

fs::path results_base(const fs::path& file) {
    const std::string kind = kind_of(file);
    std::string name = file.filename().string();
    // Cuts the kind and its dot: "amp.op.raw" has 10 characters and the kind 6, which leaves
    // "amp". Removing only the last extension would leave "amp.op" and lead to the wrong record
    // and lock names.
    if (!kind.empty() && name.size() > kind.size() + 1) name.resize(name.size() - kind.size() - 1);
    return file.parent_path() / name;
}

// Has three outcomes: an empty optional when no record exists, which is no error; an error text
// when one exists but can't be used; otherwise the file's contents. Either record inside may still
// be empty if record_from refused it.
ostrel::Expected<std::optional<RunFile>, std::string> read_run_file(const fs::path& base) {
    const fs::path path = run_record_path(base);
    auto refused = [&](const std::string& why) {
        return ostrel::unexpected("the run record " + shown(path) + " " + why +
                                  ": the results beside it are read as if no record named them; run the simulation "
                                  "again to write a new one");
    };
    auto bytes = ofs::read_input_file(path.string(), kMostBytes);
    if (!bytes) {
        if (bytes.error().code() == ENOENT) return std::optional<RunFile>();
        if (bytes.error().code() == EFBIG) return refused("is larger than " + std::to_string(kMostBytes / 1024) + " KB");
        return refused("cannot be read (" + bytes.error().message() + ")");
    }
    // With exceptions turned off, malformed text gives a discarded value, which is not an object,
    // so the next line refuses it along with valid JSON of another type.
    const Json j = Json::parse(*bytes, nullptr, false);
    if (!j.is_object()) return refused("is not a JSON object");
    const auto format = j.find("format");
    if (format == j.end() || *format != kFormat)
        return refused("is not a record of this program's runs (its \"format\" is not \"" + std::string(kFormat) + "\")");
    RunFile f;
    if (auto d = j.find("data"); d != j.end()) f.data = record_from(*d);
    if (auto l = j.find("last_run"); l != j.end()) f.last_run = record_from(*l);
    return f;
}

// Returns nullopt on success and the message on failure. Publishing comes last, after the write
// and the close have reported no error, so a failure in either returns with nothing published.
std::optional<std::string> write_run_file(const fs::path& base, const RunFile& file) {
    Json j;
    j["format"] = std::string(kFormat);
    if (file.data) j["data"] = to_json(*file.data);
    if (file.last_run) j["last_run"] = to_json(*file.last_run);
    const std::string text = j.dump() + "\n";
    auto f = ofs::PublishedFile::create(run_record_path(base).string());
    if (!f) return f.error().message();
    std::size_t written = 0;
    if (auto w = f->write_at(0, text.data(), text.size(), written); !w) return w.error().message();
    if (auto c = f->close(); !c) return c.error().message();
    if (auto p = f->publish(); !p) return p.error().message();
    return std::nullopt;
}

std::string new_run_id() {
    // Tells apart ids made in one process at the same clock reading. It is atomic because threads
    // may ask at once, and it restarts at 0 in each process, where the process id and time take
    // over.
    static std::atomic<unsigned> counter{0};
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(::getpid()) + "-" +
           std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + "-" +
           std::to_string(counter++);
}

std::string stopped_words(const RunRecord& r) {
    std::string s = "the run was stopped";
    if (!r.stopped_by.empty()) s += " " + r.stopped_by;
    if (r.stopped_at) s += " at " + ostrel_wave::cfmt::g(6, *r.stopped_at);
    return s;
}

// The caller must hold the run's lock, as data_set_state does; otherwise the files moved and
// removed here could belong to a run still working. Returns one sentence for each thing done.
std::vector<std::string> recover_abandoned_run(const fs::path& base, std::optional<long> left_by) {
    std::vector<std::string> said;
    const fs::path osw = with_ext(base, "osw"), kept = kept_store(base);
    std::error_code ec;
    // symlink_status doesn't follow links, so a symbolic link under the kept name is not taken for
    // a store. An error in the query also counts as no store.
    if (fs::is_regular_file(fs::symlink_status(kept, ec))) {
        restore_kept_store(base);
        said.push_back(killed_run(left_by) + " left " + shown(osw) +
                       " unfinished: the earlier results store it had set aside is back in its place");
    }
    const fs::path folder = base.has_parent_path() ? base.parent_path() : fs::path(".");
    // The dot after the base name keeps "amp" from matching the files of "amp2".
    for (const auto& t : ofs::remove_abandoned_temporaries(folder.string(), base.filename().string() + "."))
        said.push_back("removed " + shown(base.parent_path() / fs::path(t.path).filename()) + " (" + megabytes(t.bytes) + "), left half-written by " +
                       killed_run(t.pid));
    // Reached with nothing said when the lock file was the only thing the killed run left.
    if (left_by && said.empty())
        said.push_back("removed " + shown(with_ext(base, "lock")) + ", left by " + killed_run(left_by));
    return said;
}

DataSetState data_set_state(const fs::path& file, bool recover) {
    DataSetState st;
    const fs::path base = results_base(file);
    const std::string kind = kind_of(file);
    const fs::path lock = with_ext(base, "lock");
    const auto holder = ofs::lock_holder(lock.string());
    st.writing = holder == ofs::LockHolder::Live;
    // A killed run leaves its lock file naming a process gone, and perhaps
    // the earlier store set aside; only then is the folder searched.
    st.leftovers = !st.writing && (holder == ofs::LockHolder::Dead || exists_quietly(kept_store(base)));
    if (recover && st.leftovers) {
        // Cleared whether or not the lock is then obtained, so leftovers is reported only to
        // callers that didn't ask for recovery. The lock lives until the end of this if statement
        // and so covers the whole recovery.
        st.leftovers = false;
        if (auto l = ofs::FileLock::acquire(lock.string(), ofs::FileLock::Wait::No))
            st.recovered = recover_abandoned_run(base, l->abandoned_by());
        else if (l.error().code() == EWOULDBLOCK)
            st.writing = true;  // a run took it meanwhile
        // (A folder this reader may not write is left as it is.)
    }
    st.file_stamp = ofs::file_stamp(file.string());
    st.log_stamp = ofs::file_stamp(with_ext(base, "log").string());
    auto record = read_run_file(base);
    if (!record)
        st.record_problem = std::move(record).error();
    else if (*record) {
        st.data = std::move((*record)->data);
        st.last_run = std::move((*record)->last_run);
    }
    // A record speaks for the file only if the stamps agree. A named file keeps its recorded end
    // even while another run is writing.
    const bool named = st.data && names(*st.data, kind, st.file_stamp);
    if (named) {
        st.end = st.data->end;
        const bool log_of_data = names(*st.data, "log", st.log_stamp);
        st.log_of_last_run = !log_of_data && st.last_run && names(*st.last_run, "log", st.log_stamp);
        // The log belongs with the results if either record names it, or if there is no log and
        // the data record lists none. A log neither record names, or a listed one now gone, breaks
        // the pair.
        st.paired = log_of_data || st.log_of_last_run || (!st.log_stamp && !st.data->files.count("log"));
    } else {
        if (st.writing) st.end = RunEnd::BeingWritten;
        // Records name the file of every set they publish: one that names
        // another is of a set being replaced, or the file is of another's.
        st.paired = !st.data || !st.data->files.count(kind);
    }
    if (st.end == RunEnd::BeingWritten)
        st.note = "being written: a run is writing these results now";
    else if (st.end == RunEnd::Stopped || st.end == RunEnd::Failed)
        st.note = "partial: " + stopped_words(*st.data);
    return st;
}

}  // namespace ostrel_session
