// A data set's record (<base>.run), its lock file and the names of the
// temporaries beside it, all arbitrary, asked about through data_set_state
// as every reader asks. In the record "@raw@", "@osw@", "@op.raw@" and
// "@log@" stand for the stamps those files really have, so that records
// naming the files in place are reached too. A record read back is written
// and read again: it must come back the same.
//
// Input: two flag bytes, then the record; after a first NUL the lock file's
// bytes, after a second one the middle of a temporary's name
// ("r.<that>.tmp").
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "ostrel_session/run_state.hpp"
#include "ostrel_support/file_stamp.hpp"

namespace {

namespace fs = std::filesystem;

void put(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void replace_all(std::string& s, std::string_view token, const std::string& by) {
    for (auto at = s.find(token); at != std::string::npos; at = s.find(token, at + by.size()))
        s.replace(at, token.size(), by);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path dir = [] {
        fs::path d = "/tmp/ostrel_run_state_fuzz_" + std::to_string(::getpid());
        fs::create_directories(d);
        return d;
    }();
    if (size < 2) return 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);

    // Which files are in place; which one is asked about, and whether the
    // reader recovers what a killed run left.
    const std::uint8_t flags = data[0], ask = data[1];
    std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    auto cut = [&rest]() {
        const auto nul = rest.find('\0');
        std::string_view part = rest.substr(0, nul);
        rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
        return part;
    };
    std::string record(cut());
    const std::string_view lock = cut();
    const std::string_view temp = cut();

    const fs::path base = dir / "r";
    static constexpr const char* kinds[] = {"raw", "osw", "op.raw", "log", "osw.kept"};
    for (int k = 0; k < 5; ++k)
        if (flags & (1u << k)) put(base.string() + "." + kinds[k], kinds[k]);
    if (flags & 0x20) put(base.string() + ".lock", lock);
    if (!temp.empty() && temp.find('/') == std::string_view::npos) put(base.string() + "." + std::string(temp) + ".tmp", "t");
    for (int k = 0; k < 4; ++k) {
        const auto stamp = ostrel::fs::file_stamp(base.string() + "." + kinds[k]);
        replace_all(record, "@" + std::string(kinds[k]) + "@", stamp ? ostrel::fs::to_string(*stamp) : "0:0:0:0");
    }
    put(ostrel_session::run_record_path(base), record);

    const auto read = ostrel_session::read_run_file(base);
    const fs::path asked = base.string() + "." + kinds[ask % 3];
    const auto st = ostrel_session::data_set_state(asked, (ask & 0x80) != 0);
    if (st.note && st.note->empty()) std::abort();

    if (!read && read.error().empty()) std::abort();
    if (read && *read) {
        // What was read, written and read again, writes the same text.
        const fs::path once = dir / "once", twice = dir / "twice";
        if (ostrel_session::write_run_file(once, **read)) return 0;
        const auto again = ostrel_session::read_run_file(once);
        if (!again || !*again) std::abort();
        if (ostrel_session::write_run_file(twice, **again)) return 0;
        if (bytes_of(ostrel_session::run_record_path(once)) != bytes_of(ostrel_session::run_record_path(twice)))
            std::abort();
        if ((*again)->data) (void)ostrel_session::stopped_words(*(*again)->data);
    }
    return 0;
}
