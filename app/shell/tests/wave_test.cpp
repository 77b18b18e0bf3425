/*
 * Drives the waveform commands as the page does: tests write .raw files into a temporary folder,
 * send commands to an App on a FakeShell and compare the reply with numbers that follow from the
 * point index. The helpers at the top build the files and take replies apart, so a change to the
 * file or message layout has to be made there first. The file cache and its open counter belong to
 * the process and outlive a single test. Tests that look at them therefore measure differences or
 * first bring the cache to a known size.
 */
#include <cmath>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "fake_shell.hpp"
#include "ostrel_app_engine/wavebin.hpp"
#include "velmora/wave.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::FakeShell;
using testing::TempDir;

// Follows each character with a zero byte, which is UTF-16 little endian for ASCII text only. The
// braces build a two-character string, so the zero is kept; a "\0" literal would append nothing.
std::string utf16(const std::string& s) {
    std::string out;
    for (char c : s) out += std::string{c, '\0'};
    return out;
}

// The point count is written in decimal, so the header's length depends on its number of digits.
// write_raw_of_size relies on that when it sizes a file.
std::string header_text(const std::string& title, bool cplx, std::size_t points) {
    return "Title: " + title + "\nDate: Thu Jan  1 00:00:00 1970\nPlotname: " +
           (cplx ? "AC Analysis" : "Transient Analysis") + "\nFlags: " + (cplx ? "complex" : "real double") +
           "\nNo. Variables: 2\nNo. Points: " + std::to_string(points) + "\nOffset: 0\nCommand: test\nVariables:\n" +
           (cplx ? "\t0\tfrequency\tfrequency\n" : "\t0\ttime\ttime\n") + "\t1\tV(a)\tvoltage\nBinary:\n";
}

// A binary .raw of two variables; point i holds axis i+1 and value 2(i+1)
// (complex: imaginary part -(i+1)). `extra` bytes follow the data.
void write_raw(const fs::path& p, std::size_t points, bool cplx = false, const std::string& title = "t",
               std::size_t extra = 0) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << utf16(header_text(title, cplx, points));
    std::vector<double> row;
    std::vector<double> block;
    // Room for 262,144 doubles, or 2 MiB. A real point adds two and a complex one four, both
    // divisors of that number, so a block fills exactly and never grows past the reserve.
    block.reserve(4 * 65536);
    for (std::size_t i = 0; i < points; ++i) {
        double x = double(i + 1);
        if (cplx)
            block.insert(block.end(), {x, 0.0, 2 * x, -x});
        else
            block.insert(block.end(), {x, 2 * x});
        // The second condition writes the last, partly filled block; without it a file of 5 points
        // would hold a header and no data.
        if (block.size() >= 4 * 65536 || i + 1 == points) {
            out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(8 * block.size()));
            block.clear();
        }
    }
    out << std::string(extra, '\0');
}

// A real file of exactly `size` bytes (an odd size gets one trailing byte).
void write_raw_of_size(const fs::path& p, std::uint64_t size) {
    // The UTF-16 header and the 16-byte points can only add up to an even number, so the odd byte
    // is split off here and comes back as `extra` in the write_raw call.
    const std::uint64_t even = size & ~std::uint64_t{1};
    // Header bytes are twice its characters; the title pads them so that
    // header + 16 bytes per point meet the size.
    std::size_t points = (even - 2 * header_text("t", false, 4'000'000).size()) / 16;
    // The estimate above used a seven-digit count, and so has the result for sizes near 64 MiB.
    // For 67,108,864 the header takes 394 bytes, which leaves 4,194,279 points and 6 bytes over,
    // so three x's are added at two bytes each.
    std::string title(1, 't');
    while (2 * header_text(title, false, points).size() + 16 * points < even) title += 'x';
    // An ASSERT in a helper leaves only the helper; the calling test runs on with the failure
    // recorded.
    ASSERT_EQ(2 * header_text(title, false, points).size() + 16 * points, even);
    write_raw(p, points, false, title, size - even);
    ASSERT_EQ(fs::file_size(p), size);
}

// Copies with memcpy because the bytes at `from` need not be aligned for double. A tail shorter
// than 8 bytes is dropped, so tests that care about the exact length check it separately.
std::vector<double> doubles(const std::string& bytes, std::size_t from = 0) {
    std::vector<double> v((bytes.size() - from) / 8);
    std::memcpy(v.data(), bytes.data() + from, 8 * v.size());
    return v;
}

// The JSON header of a waveform message and where its values start.
std::pair<Json, std::size_t> header_of(const std::string& msg) {
    std::uint32_t len = 0;
    // The length is a 32-bit number at offset 8, with the JSON right behind it at 12. Values begin
    // at the next multiple of 8: a JSON text of 21 bytes ends at 33, so they start at 40.
    std::memcpy(&len, msg.data() + 8, 4);
    std::size_t at = 12 + len;
    return {Json::parse(msg.substr(12, len)), (at + 7) / 8 * 8};
}

TEST(Wave, LazyFromSixtyFourMebibytes) {
    TempDir d;
    FakeShell shell;
    App app(shell);
    // One byte under 64 MiB and exactly 64 MiB, to pin the limit on both sides: the smaller file
    // must come whole and the larger one lazily.
    write_raw_of_size(d / "below.raw", 67'108'863);
    write_raw_of_size(d / "at.raw", 67'108'864);

    Reply whole = call(app, "wave_open_lazy", {{"path", (d / "below.raw").string()}});
    ASSERT_EQ(whole.kind, Reply::Kind::Bytes) << whole.data;
    EXPECT_FALSE(header_of(whole.data).first.contains("lazy"));
    EXPECT_EQ(whole.data, call(app, "wave_open", {{"path", (d / "below.raw").string()}}).data);

    Reply lazy = call(app, "wave_open_lazy", {{"path", (d / "at.raw").string()}});
    ASSERT_EQ(lazy.kind, Reply::Kind::Bytes) << lazy.data;
    auto [h, at] = header_of(lazy.data);
    EXPECT_EQ(h["lazy"], true);
    const std::size_t points = h["runs"][0]["points"].get<std::size_t>();
    // Only the axis follows the lazy header, 8 bytes for each point. V(a) would double that, so
    // the exact size shows that it was left out.
    EXPECT_EQ(lazy.data.size(), at + 8 * points);
    // Axis values count from 1, so the last one equals the number of points; a shifted or
    // shortened axis fails here.
    EXPECT_EQ(doubles(lazy.data, at).back(), double(points));
    fs::remove(d / "below.raw");

    Reply col = call(app, "wave_column", {{"path", (d / "at.raw").string()}, {"var", 1}});
    auto v = doubles(col.data);
    ASSERT_EQ(v.size(), points);
    // Every point, so that no piece of a column read in pieces is lost.
    for (std::size_t i = 0; i < points; ++i) ASSERT_EQ(v[i], 2.0 * double(i + 1)) << i;
    Reply axis = call(app, "wave_column", {{"path", (d / "at.raw").string()}, {"var", 0}});
    EXPECT_EQ(doubles(axis.data), doubles(lazy.data, at));

    // Asked to, the header comes without the axis, which then comes as column 0.
    Reply bare = call(app, "wave_open_lazy", {{"path", (d / "at.raw").string()}, {"axis", false}});
    auto [bh, bat] = header_of(bare.data);
    EXPECT_EQ(bh["axis"], false);
    EXPECT_EQ(bh["runs"], h["runs"]);
    EXPECT_EQ(bare.data.size(), bat);
    // `axis` has to be a boolean; other JSON types are refused rather than read as true or false.
    EXPECT_FALSE(call(app, "wave_open_lazy", {{"path", (d / "at.raw").string()}, {"axis", "no"}}).ok());
}

TEST(Wave, ColumnsComeInPieces) {
    TempDir d;
    FakeShell shell;
    App app(shell);
    write_raw(d / "tran.raw", 5);
    write_raw(d / "ac.raw", 5, true);
    // `from` is a zero-based point index and `values` the expected doubles. For V(a) from 3, count
    // 2, the points have axis 4 and 5, hence 8 and 10. A complex column sends all its real parts
    // and then all its imaginary ones: 6, 8, -3, -4. A complex file's axis comes as real parts
    // alone, and a count of 0 at the very end is valid and empty.
    struct Case {
        const char* file;
        int var, from, count;
        std::vector<double> values;
    } cases[] = {
        {"tran.raw", 0, 1, 2, {2, 3}},
        {"tran.raw", 1, 3, 2, {8, 10}},
        {"tran.raw", 1, 5, 0, {}},
        {"ac.raw", 0, 0, 2, {1, 2}},
        {"ac.raw", 1, 2, 2, {6, 8, -3, -4}},
    };
    for (const Case& c : cases) {
        Reply r = call(app, "wave_column",
                       {{"path", (d / c.file).string()}, {"var", c.var}, {"from", c.from}, {"count", c.count}});
        ASSERT_TRUE(r.ok()) << r.data;
        EXPECT_EQ(doubles(r.data), c.values) << c.file << " " << c.var << " " << c.from;
    }
    // A range that runs past the end is refused as a whole instead of being shortened: 4 plus 2 is
    // 6, and the file has 5 points.
    EXPECT_EQ(call(app, "wave_column", {{"path", (d / "tran.raw").string()}, {"var", 1}, {"from", 4}, {"count", 2}}).data,
              "no points 4 to 6 (the file has 5)");
    // `from` without `count` is an error too; it does not mean "to the end".
    EXPECT_FALSE(call(app, "wave_column", {{"path", (d / "tran.raw").string()}, {"var", 1}, {"from", 4}}).ok());
}

TEST(Wave, ColumnsStoredAsSinglesComeAsSingles) {
    TempDir d;
    FakeShell shell;
    App app(shell);
    // Axis doubles, V(a) singles: the file's own precision, which the reply keeps.
    std::string text = header_text("t", false, 3);
    // With the flag "real" in place of "real double" (11 characters), a point takes 12 bytes: 8
    // for the axis and 4 for the value.
    text.replace(text.find("real double"), 11, "real");
    std::ofstream(d / "s.raw", std::ios::binary) << utf16(text);
    const std::vector<float> stored{0.1f, -2.5e-7f, 3.0f};
    {
        // The inner block closes the stream, so that all rows are on disk before the file is
        // opened for reading.
        std::ofstream out(d / "s.raw", std::ios::binary | std::ios::app);
        for (std::size_t i = 0; i < stored.size(); ++i) {
            double x = double(i + 1);
            out.write(reinterpret_cast<const char*>(&x), 8);
            out.write(reinterpret_cast<const char*>(&stored[i]), 4);
        }
    }
    // Calls the encoder directly, because wave_open_lazy sends a file this small as a whole
    // message, without the lazy header that is wanted here.
    auto lazy_header = [](const fs::path& p) {
        auto raw = ostrel_wave::LazyRaw::open(p.string());
        return raw ? header_of(ostrel_app_engine::wavebin::encode_lazy_header(*raw, false)).first : Json();
    };
    EXPECT_EQ(lazy_header(d / "s.raw")["singles"], Json::array({1}));
    auto singles = [](const std::string& bytes) {
        std::vector<float> v(bytes.size() / 4);
        std::memcpy(v.data(), bytes.data(), 4 * v.size());
        return v;
    };
    // Three points must come as 12 bytes. Widened to doubles they would be 24, and singles() would
    // return six numbers instead of the stored three.
    EXPECT_EQ(singles(call(app, "wave_column", {{"path", (d / "s.raw").string()}, {"var", 1}}).data), stored);
    EXPECT_EQ(singles(call(app, "wave_column", {{"path", (d / "s.raw").string()}, {"var", 1}, {"from", 1}, {"count", 2}}).data),
              std::vector<float>(stored.begin() + 1, stored.end()));
    EXPECT_EQ(doubles(call(app, "wave_column", {{"path", (d / "s.raw").string()}, {"var", 0}}).data),
              (std::vector<double>{1, 2, 3}));
    // A file of doubles lists none.
    write_raw(d / "d.raw", 3);
    EXPECT_FALSE(lazy_header(d / "d.raw").contains("singles"));
}

TEST(Wave, AFileCutShortOpensWithItsPointsAndSaysSo) {
    TempDir d;
    FakeShell shell;
    App app(shell);
    // The header claims a thousand million points; three are there.
    std::ofstream(d / "cut.raw", std::ios::binary) << utf16(header_text("t", false, 1'000'000'000));
    {
        std::ofstream out(d / "cut.raw", std::ios::binary | std::ios::app);
        // Pairs of axis and value: (1, 2), (2, 4) and (3, 6).
        for (double x : {1.0, 2.0, 2.0, 4.0, 3.0, 6.0}) out.write(reinterpret_cast<const char*>(&x), 8);
    }
    write_raw(d / "whole.raw", 3);
    Reply cut = call(app, "wave_open", {{"path", (d / "cut.raw").string()}});
    ASSERT_EQ(cut.kind, Reply::Kind::Bytes) << cut.data;
    auto [h, at] = header_of(cut.data);
    // The count comes from the data present, not from the header's claim, so the page never asks
    // for points that do not exist.
    EXPECT_EQ(h["runs"][0]["points"], 3);
    ASSERT_TRUE(h.contains("warnings"));
    ASSERT_EQ(h["warnings"].size(), 1u);
    EXPECT_EQ(h["warnings"][0], "data has 3 complete points, header says 1000000000");
    // The control case: a complete file must carry no `warnings` key at all, not even an empty
    // list.
    EXPECT_FALSE(header_of(call(app, "wave_open", {{"path", (d / "whole.raw").string()}}).data).first.contains("warnings"));
}

TEST(Wave, ColumnsOfComplexAndErrors) {
    TempDir d;
    FakeShell shell;
    App app(shell);
    write_raw(d / "ac.raw", 5, true);
    const std::string p = (d / "ac.raw").string();
    EXPECT_EQ(doubles(call(app, "wave_column", {{"path", p}, {"var", 0}}).data),
              (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(doubles(call(app, "wave_column", {{"path", p}, {"var", 1}}).data),
              (std::vector<double>{2, 4, 6, 8, 10, -1, -2, -3, -4, -5}));
    // The file has variables 0 and 1, so 2 is the first index out of range. A negative index fails
    // earlier, when the arguments are read, and so gets a different message.
    EXPECT_EQ(call(app, "wave_column", {{"path", p}, {"var", 2}}).data, "no variable 2");
    EXPECT_EQ(call(app, "wave_column", {{"path", p}, {"var", -1}}).data,
              "invalid args `var` for command `wave_column`: expected an unsigned integer");
    Reply missing = call(app, "wave_open_lazy", {{"path", (d / "none.raw").string()}});
    EXPECT_EQ(missing.data, (d / "none.raw").string() + ": I/O error: No such file or directory (os error 2)");
}

std::string file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Wave, FastAccessRewritesRealFilesColumnByColumn) {
    TempDir d;
    FakeShell shell;
    App app(shell);
    const std::string p = (d / "t.raw").string();
    write_raw(p, 5);
    EXPECT_EQ(call(app, "wave_fastaccess", {{"path", p}}).value, "converted");
    // The conversion adds the word to the file's own header, which is UTF-16, so the search text
    // has to be converted as well.
    EXPECT_NE(file_bytes(p).find(utf16("fastaccess")), std::string::npos);
    // The samples now lie in another order on disk, but a column must still read the same values.
    EXPECT_EQ(doubles(call(app, "wave_column", {{"path", p}, {"var", 1}}).data), (std::vector<double>{2, 4, 6, 8, 10}));
    EXPECT_EQ(call(app, "wave_fastaccess", {{"path", p}}).value, "already");
    // A complex file is refused and left as it was.
    write_raw(d / "ac.raw", 3, true);
    const std::string before = file_bytes(d / "ac.raw");
    Reply ac = call(app, "wave_fastaccess", {{"path", (d / "ac.raw").string()}});
    EXPECT_FALSE(ac.ok());
    EXPECT_EQ(ac.data, "a complex waveform file has no fast-access layout; only real ones do");
    EXPECT_EQ(file_bytes(d / "ac.raw"), before);
    // So is a file cut short, whose rewrite would drop its partial tail.
    write_raw(d / "cut.raw", 5);
    std::string cut = file_bytes(d / "cut.raw");
    // Four bytes off the end leave half of the last value, so the fifth point is incomplete.
    cut.resize(cut.size() - 4);
    { std::ofstream(d / "cut.raw", std::ios::binary | std::ios::trunc) << cut; }
    Reply short_file = call(app, "wave_fastaccess", {{"path", (d / "cut.raw").string()}});
    EXPECT_FALSE(short_file.ok());
    EXPECT_NE(short_file.data.find("left as it is"), std::string::npos);
    EXPECT_EQ(file_bytes(d / "cut.raw"), cut);
}

TEST(Wave, RewrittenFileIsReadAfresh) {
    TempDir d;
    FakeShell shell;
    App app(shell);
    const std::string p = (d / "r.raw").string();
    write_raw(p, 1000);
    EXPECT_EQ(doubles(call(app, "wave_column", {{"path", p}, {"var", 1}}).data).size(), 1000u);
    // The counter also includes files opened by earlier tests, so only its change from here on
    // means anything.
    const auto opens = wave::opens_so_far();
    EXPECT_EQ(doubles(call(app, "wave_column", {{"path", p}, {"var", 1}}).data).size(), 1000u);
    EXPECT_EQ(wave::opens_so_far(), opens);  // a hit: not opened again
    // Rewritten in place, shorter: the old mapping must not be read.
    write_raw(p, 10);
    auto v = doubles(call(app, "wave_column", {{"path", p}, {"var", 1}}).data);
    EXPECT_EQ(v.size(), 10u);
    EXPECT_EQ(v.back(), 20.0);
    // Exactly one more open: the rewrite made the cached entry stale, and the one after it was
    // opened once.
    EXPECT_EQ(wave::opens_so_far(), opens + 1);
}

// A column asked for with the stamp of the header the page read is refused
// once the file is another version, however alike the two are (a rewrite of
// the same size, a replacement by rename that keeps the time), so one plot
// never shows columns of two runs.
TEST(Wave, ColumnOfAnotherVersionIsRefused) {
    TempDir d;
    FakeShell shell;
    App app(shell);
    const std::string p = (d / "r.raw").string();
    // These files are small and come as whole messages, so this also shows that such a header
    // carries a stamp.
    auto stamp_now = [&] { return header_of(call(app, "wave_open_lazy", {{"path", p}}).data).first["stamp"]; };
    auto column = [&](const Json& stamp) { return call(app, "wave_column", {{"path", p}, {"var", 1}, {"stamp", stamp}}); };
    const struct {
        const char* how;
        // A plain function pointer, so the lambdas below must not capture anything. Their titles
        // "u" and "v" are as long as the first file's "t", which keeps the file size the same.
        void (*rewrite)(const fs::path&);
    } cases[] = {
        {"rewritten in place, same size", [](const fs::path& f) { write_raw(f, 1000, false, "u"); }},
        {"replaced by rename, time kept",
         [](const fs::path& f) {
             const auto t = fs::last_write_time(f);
             write_raw(f.string() + ".new", 1000, false, "v");
             fs::rename(f.string() + ".new", f);
             // Puts the old time back after the rename, so that neither size nor modification time
             // tells the two files apart.
             fs::last_write_time(f, t);
         }},
    };
    for (const auto& c : cases) {
        write_raw(p, 1000);
        const Json held = stamp_now();
        ASSERT_TRUE(held.is_object()) << c.how;
        EXPECT_TRUE(column(held).ok()) << c.how;
        c.rewrite(p);
        Reply refused = column(held);
        EXPECT_FALSE(refused.ok()) << c.how;
        EXPECT_NE(refused.data.find(wave::CHANGED_SINCE_HEADER), std::string::npos) << c.how << ": " << refused.data;
        // The refusal concerns the old stamp only; with a stamp from a fresh header the same
        // column is served again.
        EXPECT_EQ(doubles(column(stamp_now()).data).size(), 1000u) << c.how;
    }
    // The stamp has to be the object from the header; a string in its place is refused.
    EXPECT_FALSE(call(app, "wave_column", {{"path", p}, {"var", 1}, {"stamp", "1:2:3:4"}}).ok());
}

TEST(Wave, TenthFileEmptiesTheCache) {
    TempDir d;
    std::vector<std::shared_ptr<const ostrel_wave::LazyRaw>> held;
    // Names files by the number held so far, so that each call opens a new path and adds a cache
    // entry.
    auto open_next = [&] {
        const auto p = d / ("f" + std::to_string(held.size()) + ".raw");
        write_raw(p, 3);
        auto r = wave::lazy_get(p.string());
        ASSERT_TRUE(r) << r.error().message();
        held.push_back(*r);
    };
    // Whatever other tests left: fill the cache to nine files.
    while (wave::cache_size() != 9 && held.size() < 20) open_next();
    ASSERT_EQ(wave::cache_size(), 9u);
    open_next();
    // The tenth file clears the nine others and is then stored itself, hence 1 and not 0.
    EXPECT_EQ(wave::cache_size(), 1u);
    // Readers still held by running commands go on working.
    EXPECT_EQ(held[0]->column(1).size(), 3u);
}

}  // namespace
}  // namespace velmora
