// Times the desktop program's waveform commands on large files:
//   velmora_wave_bench [FOLDER]
// writes a 100 MB and a 1 GB binary .raw into FOLDER (default: the system's
// temporary folder), times wave_open of the first and wave_open_lazy plus
// wave_column of the second, and removes both files.
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "velmora/wave.hpp"

namespace fs = std::filesystem;

namespace {

std::string utf16(const std::string& s) {
    std::string out;
    for (char c : s) out += std::string{c, '\0'};
    return out;
}

// A transient of `vars` double columns (time first) and about `bytes` bytes.
void write_raw(const fs::path& p, std::uint64_t bytes, int vars) {
    const std::size_t points = bytes / (8 * vars);
    std::string h = "Title: bench\nDate: Thu Jan  1 00:00:00 1970\nPlotname: Transient Analysis\nFlags: real double\n"
                    "No. Variables: " + std::to_string(vars) + "\nNo. Points: " + std::to_string(points) +
                    "\nOffset: 0\nCommand: bench\nVariables:\n\t0\ttime\ttime\n";
    for (int v = 1; v < vars; ++v) h += "\t" + std::to_string(v) + "\tV(n" + std::to_string(v) + ")\tvoltage\n";
    h += "Binary:\n";
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << utf16(h);
    std::vector<double> block;
    block.reserve(1 << 20);
    for (std::size_t i = 0; i < points; ++i) {
        block.push_back(double(i) * 1e-9);
        for (int v = 1; v < vars; ++v) block.push_back(double(v) + double(i % 1000) * 1e-3);
        if (block.size() + vars > block.capacity() || i + 1 == points) {
            out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(8 * block.size()));
            block.clear();
        }
    }
}

double cpu_now() { return double(std::clock()) / CLOCKS_PER_SEC; }
double g_cpu = 0;  // processor time of the last timed call

// Wall time; processor time in g_cpu (far below wall time: waiting for disk).
template <class F>
double seconds(F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    double c0 = cpu_now();
    f();
    g_cpu = cpu_now() - c0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const fs::path small = dir / "velmora-bench-100M.raw", big = dir / "velmora-bench-1G.raw";
    // Each file is timed right after it is written, as results are opened
    // right after a run: from the page cache when memory allows.
    write_raw(small, 100'000'000, 8);
    std::size_t bytes = 0;
    double t_open = seconds([&] {
        auto r = velmora::wave::open(small.string());
        if (!r) std::cerr << r.error().message() << "\n";
        bytes = r ? r->size() : 0;
    });
    std::printf("wave_open       100 MB .raw: %.3f s, cpu %.3f s (message %.1f MB; target 1 s)\n", t_open, g_cpu, bytes / 1e6);
    fs::remove(small);
    write_raw(big, 1'000'000'000, 8);
    double t_lazy = seconds([&] {
        auto r = velmora::wave::open_lazy(big.string());
        bytes = r ? r->size() : 0;
    });
    std::printf("wave_open_lazy  1 GB .raw:   %.3f s, cpu %.3f s (header and axis %.1f MB)\n", t_lazy, g_cpu, bytes / 1e6);
    for (int var : {3, 5}) {
        double t_col = seconds([&] {
            auto r = velmora::wave::column(big.string(), var);
            bytes = r ? r->size() : 0;
        });
        std::printf("wave_column     1 GB .raw:   %.3f s, cpu %.3f s (variable %d, %.1f MB; target 0.5 s)\n", t_col, g_cpu, var,
                    bytes / 1e6);
    }
    fs::remove(big);
    return 0;
}
