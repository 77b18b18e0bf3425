// Writes waveform messages exactly as the shell sends them, for the page's
// tests: small .raw files (a stepped transient and an AC sweep) are written,
// read back the way wave_open, wave_open_lazy and wave_column read them, and
// their messages are stored beside the values they must decode to.
//
//   velmora-wave-fixture OUT_DIR
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ostrel_app_engine/engine.hpp"
#include "ostrel_app_engine/wavebin.hpp"
#include "ostrel_wave/lazy.hpp"
#include "ostrel_wave/raw.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = ostrel_app_engine;
using core::Json;
using ostrel_wave::Dataset;
using ostrel_wave::VarKind;

// Replaces any file already at the path, so the tool can run again into the same folder.
bool put(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Reads the four bytes at offset 8, lowest first, whatever the machine's own byte order: 2C 01 00
// 00 gives 300. The cast through unsigned char keeps bytes from 80 up from being sign-extended.
// The message must have at least 12 bytes.
std::uint32_t header_length(const std::string& message) {
    std::uint32_t h = 0;
    for (int k = 0; k < 4; ++k) h |= static_cast<std::uint32_t>(static_cast<unsigned char>(message[8 + k])) << (8 * k);
    return h;
}

// The two runs have 6 and 7 points, so a reader that assumes equal lengths is caught. Values scale
// with the run number, which shows up swapped runs: at i = 3 the current is 0.003 in the first and
// 0.006 in the second.
Dataset transient() {
    Dataset ds;
    ds.analysis = ostrel_wave::AnalysisKind::Transient;
    ds.variables = {{"time", VarKind::Time}, {"V(out)", VarKind::Voltage}, {"I(R1)", VarKind::DeviceCurrent}};
    for (int r = 1; r <= 2; ++r) {
        ostrel_wave::Columns::Real cols;
        cols.cols.resize(3);
        for (int i = 0; i < 5 + r; ++i) {
            cols.cols[0].push_back(i * 1e-3);
            cols.cols[1].push_back(r * std::sin(i * 0.7));
            cols.cols[2].push_back(r * 1e-3 * i);
        }
        ostrel_wave::Run run;
        run.columns = std::move(cols);
        ds.runs.push_back(std::move(run));
    }
    return ds;
}

// A first-order low-pass, 1 / (1 + j f / 10^4), at seven decades from 1 to 10^6. At f = 10^4 both
// parts are easy to check: 0.5 and -0.5. The axis is stored as complex as well, with imaginary
// part 0.
Dataset ac() {
    Dataset ds;
    ds.analysis = ostrel_wave::AnalysisKind::Ac;
    ds.variables = {{"frequency", VarKind::Frequency}, {"V(out)", VarKind::Voltage}};
    ostrel_wave::Columns::Complex cols;
    cols.cols.resize(2);
    for (int i = 0; i < 7; ++i) {
        const double f = std::pow(10.0, i);
        cols.cols[0].emplace_back(f, 0.0);
        cols.cols[1].emplace_back(1.0 / (1.0 + f * f * 1e-8), -f * 1e-4 / (1.0 + f * f * 1e-8));
    }
    ostrel_wave::Run run;
    run.columns = std::move(cols);
    ds.runs.push_back(std::move(run));
    return ds;
}

// Writes name.raw (and name.log for steps) with a title that puts the
// sample block after the given padding, then the messages read from it.
bool fixture(const fs::path& dir, const std::string& name, Dataset ds, std::size_t remainder, const std::string& log) {
    const fs::path raw = dir / (name + ".raw");
    // Written before the loop, so that the log already lies beside the .raw file when it is read.
    if (!log.empty() && !put(dir / (name + ".log"), log)) return false;
    // Each further x makes the JSON header one byte longer, so eight titles in a row reach every
    // remainder modulo 8; sixteen leave some slack. A try overwrites the .raw file of the one
    // before, so the file that remains is the one the messages came from.
    for (int k = 0; k < 16; ++k) {
        ds.title = "* " + name + std::string(static_cast<std::size_t>(k), 'x');
        if (!ostrel_wave::write_raw_file(raw.string(), ds, {})) return false;
        auto read = core::read_waveform(raw.string());
        if (!read) {
            std::fprintf(stderr, "%s: %s\n", raw.string().c_str(), read.error().message().c_str());
            return false;
        }
        const std::string full = core::wavebin::encode(*read);
        // `remainder` is where the JSON ends modulo 8: 4 means four bytes of padding before the
        // samples, and 0 means none.
        if ((12 + header_length(full)) % 8 != remainder) continue;
        auto lazy = log.empty() ? ostrel_wave::LazyRaw::open(raw.string())
                                : ostrel_wave::LazyRaw::open(raw.string(), std::string_view(log));
        if (!lazy) {
            std::fprintf(stderr, "%s: %s\n", raw.string().c_str(), lazy.error().message().c_str());
            return false;
        }
        bool ok = put(dir / (name + ".oswv"), full) &&
                  put(dir / (name + ".lazy.oswv"), core::wavebin::encode_lazy_header(*lazy));
        // `ok` is part of the loop condition, so the first column that cannot be encoded or
        // written ends the loop and no expectation file follows.
        for (std::size_t v = 0; ok && v < read->variables.size(); ++v) {
            auto col = core::wavebin::encode_column(*lazy, v);
            ok = col && put(dir / (name + ".col" + std::to_string(v) + ".bin"), *col);
        }
        Json expect;
        // The expected values come from the dataset as read back, not from the one built in
        // memory, so they include whatever the .raw file did to the numbers.
        expect["title"] = read->title;
        expect["runs"] = Json::array();
        for (const auto& run : read->runs) {
            Json r;
            r["params"] = Json::array();
            for (const auto& [p, value] : run.params) r["params"].push_back(Json::array({p, value}));
            r["re"] = Json::array();
            r["im"] = Json::array();
            for (std::size_t v = 0; v < read->variables.size(); ++v) {
                Json re = Json::array();
                Json im = Json::array();
                // Real runs are read as complex too, so both fixtures have one shape:
                // runs[r].re[v][i] and runs[r].im[v][i].
                for (const auto& z : run.columns.complex(v)) {
                    re.push_back(z.real());
                    im.push_back(z.imag());
                }
                r["re"].push_back(std::move(re));
                r["im"].push_back(std::move(im));
            }
            expect["runs"].push_back(std::move(r));
        }
        return ok && put(dir / (name + ".expect.json"), expect.dump(1));
    }
    std::fprintf(stderr, "%s: no title gives the padding asked for\n", name.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora-wave-fixture OUT_DIR\n");
        return 2;
    }
    const fs::path dir(argv[1]);
    std::error_code ec;
    // A folder that already exists is not an error here.
    fs::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "%s: %s\n", dir.string().c_str(), ec.message().c_str());
        return 1;
    }
    // The log names one step for each of the two transient runs. The paddings 4 and 0 cover a
    // message with a gap before its samples and one without. If the first fixture fails, the
    // second is not attempted.
    const bool ok = fixture(dir, "tran", transient(), 4, ".step r=1k\n.step r=2k\n") && fixture(dir, "ac", ac(), 0, "");
    return ok ? 0 : 1;
}
