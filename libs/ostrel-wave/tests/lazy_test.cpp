/*
 * Checks the two readers that fetch parts of a .raw file on demand, LazyRaw and RawColumns,
 * against the whole-file reader. Most inputs are made by write_raw from synthetic datasets;
 * layouts it doesn't produce are assembled byte by byte. Beyond equal values, the tests cover
 * which files are refused and with what message, how much of a mapped file stays in memory, and
 * what happens when the file changes while open. The memory tests read Linux's /proc and skip
 * themselves where it isn't available.
 */
#include "ostrel_wave/lazy.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ostrel_support/encoding.hpp"
#include "test_util.hpp"

using namespace ostrel_wave;
using ostrel_wave::test::transient;

namespace {

// GoogleTest builds a new fixture for each test, so every test has its own directory and file
// names can be reused between tests.
class Lazy : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& bytes) {
        std::string p = dir.path_text(name);
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before a reader gets the path.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    std::string write(const std::string& name, const Dataset& ds, RawWriteOptions o = {}) {
        return write(name, write_raw(ds, o));
    }
    // Success comes back as the word "opened", so one string comparison covers both outcomes and a
    // failing check prints what really happened.
    std::string refusal(const std::string& path) {
        auto l = LazyRaw::open(path);
        return l ? "opened" : l.error().message();
    }
    test::TempDir dir;
};

TEST_F(Lazy, ColumnsMatchTheWholeFileReader) {
    RawWriteOptions fast;
    fast.fastaccess = true;
    // The same data is read in the default layout and in the fastaccess one; the results must not
    // depend on it.
    for (const RawWriteOptions& o : {RawWriteOptions{}, fast}) {
        Dataset ds = transient(4, 30, 3);
        ds.meta = {{"Offset", "0"}};
        std::string path = write("t.raw", ds, o);
        auto l = LazyRaw::open(path, ".step a=1\n.step a=2\n.step a=3k\n");
        ASSERT_TRUE(l) << l.error().message();
        auto whole = read_raw_file(path);
        ASSERT_TRUE(whole);
        // The whole-file reader splits columns by run while LazyRaw returns a column across all
        // runs, so the runs are joined end to end before comparing.
        std::vector<std::vector<double>> joined(4);
        for (const auto& run : whole->dataset.runs)
            for (std::size_t v = 0; v < 4; ++v) {
                auto c = run.columns.real(v);
                joined[v].insert(joined[v].end(), c.begin(), c.end());
            }
        for (std::size_t v = 0; v < 4; ++v) EXPECT_EQ(l->column(v), joined[v]) << v;
        // Runs are half-open point ranges into those joined columns. Below, the log's "3k" must
        // come out as 3000 for the third run.
        EXPECT_EQ(l->runs(), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 30}, {30, 60}, {60, 90}}));
        EXPECT_EQ(l->steps()[2], (StepParams{{"a", 3000.0}}));
        EXPECT_EQ(l->meta(), whole->dataset.meta);
    }
}

// The kilobytes of `path` this process has resident through its mappings.
long mapped_kb(const std::string& path) {
    // In smaps each mapping has a header line (address range, permissions, path) followed by lines
    // of figures. The path at the end of a header decides whether the Rss lines after it count. A
    // missing smaps gives 0, which would pass any upper bound, so the tests look for the file
    // first.
    std::ifstream in("/proc/self/smaps");
    long kb = 0;
    bool ours = false;
    for (std::string line; std::getline(in, line);) {
        // A leading hex digit alone doesn't mark a header, since names such as AnonHugePages start
        // with one too; the dash of the address range tells them apart.
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') != std::string::npos &&
            line.find(' ') != std::string::npos && line.rfind("Rss:", 0) != 0)
            ours = line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0;
        else if (ours && line.rfind("Rss:", 0) == 0)
            kb += std::stol(line.substr(4));
    }
    return kb;
}

TEST_F(Lazy, ReadingColumnsKeepsNoneOfTheFileResident) {
    // Some 20 MB of rows: opening reads the axis through every page, and a
    // column reads through them again; the pages go after each read.
    Dataset ds = transient(8, 400000, 1);
    const std::string path = write("big.raw", ds);
    auto l = LazyRaw::open(path);
    ASSERT_TRUE(l) << l.error().message();
    if (!std::ifstream("/proc/self/smaps")) GTEST_SKIP() << "no /proc/self/smaps";
    EXPECT_LT(mapped_kb(path), 1024);
    const auto col = l->column(3);
    EXPECT_EQ(col.size(), 400000u);
    EXPECT_LT(mapped_kb(path), 1024);
    // The caller supplies the buffer, and it must hold to - from values: points 1000 up to but not
    // including 2000.
    std::vector<double> part(1000);
    l->read_real(5, 1000, 2000, part.data());
    EXPECT_LT(mapped_kb(path), 1024);
}

// Sets the process' resident high-water mark to what is resident now;
// false where the system can't.
bool reset_peak() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

// A figure of /proc/self/status in kilobytes ("VmRSS", "VmHWM").
long status_kb(const std::string& key) {
    // The colon is part of the match, so a key can't match a longer name. stol skips the padding
    // and stops at the unit. The result is -1 if the key or the file isn't there.
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    return -1;
}

TEST_F(Lazy, APassOverALargeFileHoldsAWindowOfItAtATime) {
    // About 80 MB of rows written straight to the file: a time (a double)
    // and 63 singles a point. Reading one column touches every page, which
    // is let go a window at a time, not only once the whole file is read.
    constexpr std::size_t kVars = 64, kPoints = 310000;
    std::string header = "Plotname: Transient Analysis\nFlags: real\nNo. Variables: " + std::to_string(kVars) +
                         "\nNo. Points: " + std::to_string(kPoints) + "\nVariables:\n\t0\ttime\ttime\n";
    for (std::size_t v = 1; v < kVars; ++v) header += "\t" + std::to_string(v) + "\tV(n" + std::to_string(v) + ")\tvoltage\n";
    header += "Binary:\n";
    const std::string path = dir.path_text("wide.raw");
    {
        // The inner block closes the stream, so the file is complete before it is opened for
        // reading.
        std::ofstream out(path, std::ios::binary);
        out << ostrel::encoding::encode_utf16le(header, false);
        std::string rows;
        for (std::size_t p = 0; p < kPoints; ++p) {
            const double t = static_cast<double>(p) * 1e-9;
            rows.append(reinterpret_cast<const char*>(&t), 8);
            for (std::size_t v = 1; v < kVars; ++v) {
                // Small whole numbers are exact in single precision, so the checks below can
                // compare with equality.
                const float x = static_cast<float>(v) + static_cast<float>(p % 1000);
                rows.append(reinterpret_cast<const char*>(&x), 4);
            }
            // Rows go out about 1 MB at a time, and exchange leaves the buffer empty, so the test
            // itself doesn't hold the whole file.
            if (rows.size() > (1 << 20)) out << std::exchange(rows, {});
        }
        out << rows;
    }
    // The peak is reset only after the file has been written, and the baseline is taken before
    // opening; otherwise memory used for writing would count against the reader.
    if (!std::ifstream("/proc/self/smaps") || !reset_peak()) GTEST_SKIP() << "no peak memory to read";
    const long before = status_kb("VmRSS");
    auto l = LazyRaw::open(path);
    ASSERT_TRUE(l) << l.error().message();
    std::vector<double> col = l->column(5);
    std::vector<double> part(200000);
    // Points 100000 to 300000 span about 52 MB of the file, more than one window, so the range
    // read has to release pages on the way too.
    l->read_real(7, 100000, 300000, part.data());
    // A window (32 MB) and the 2.5 MB axis and column; the file is twice that.
    EXPECT_LT(status_kb("VmHWM") - before, 48 * 1024);
    EXPECT_LT(mapped_kb(path), 1024);
    ASSERT_EQ(col.size(), kPoints);
    // ASSERT stops at the first wrong value; EXPECT could print hundreds of thousands of failures.
    for (std::size_t p = 0; p < kPoints; ++p) ASSERT_EQ(col[p], 5.0 + static_cast<double>(p % 1000)) << p;
    for (std::size_t i = 0; i < part.size(); ++i)
        ASSERT_EQ(part[i], 7.0 + static_cast<double>((100000 + i) % 1000)) << i;
    EXPECT_EQ(l->axis()[kPoints - 1], static_cast<double>(kPoints - 1) * 1e-9);
}

// A negative time is stored as it stands. Column 0, used as the axis, shows its magnitude (1e-9
// for -1e-9), while read_real returns the stored value.
TEST_F(Lazy, AxisIsCorrectedButStoredValuesAreNot) {
    Dataset ds = transient(2, 3, 1);
    (*ds.runs[0].columns.real_cols())[0] = {0, -1e-9, 2e-9};
    auto l = LazyRaw::open(write("n.raw", ds));
    ASSERT_TRUE(l);
    EXPECT_EQ(l->column(0), (std::vector<double>{0, 1e-9, 2e-9}));
    EXPECT_EQ(l->read_real(0), (std::vector<double>{0, -1e-9, 2e-9}));
}

TEST_F(Lazy, Refusals) {
    Dataset op = transient(2, 1, 1);
    op.analysis = AnalysisKind::Operating;
    Dataset tf = op;
    tf.analysis = AnalysisKind::TransferFunction;
    RawWriteOptions ascii;
    ascii.ascii = true;
    // The data must hold at least what the header promises: one byte short is refused, while three
    // bytes too many still open.
    std::string full = write_raw(transient(3, 5, 1), {});
    EXPECT_EQ(refusal(write("a.raw", transient(2, 3, 1), ascii)), "ASCII .raw files are read whole");
    EXPECT_EQ(refusal(write("o.raw", op)), "operating-point data is read whole");
    EXPECT_EQ(refusal(write("f.raw", tf)), "operating-point data is read whole");
    EXPECT_EQ(refusal(write("s.raw", full.substr(0, full.size() - 1))), "data size doesn't match the header");
    EXPECT_EQ(refusal(write("l.raw", full + "xyz")), "opened");
    Dataset none;
    EXPECT_EQ(refusal(write("e.raw", none)), "data size doesn't match the header");
    // The point count is 2^62 + 1. At 8 bytes a point the product wraps in 64 bits to exactly 8,
    // the size of the data appended below, so a size check that overflowed would accept the file.
    std::string huge = ostrel::encoding::encode_utf16le(
        "Plotname: Transient Analysis\nNo. Variables: 1\nNo. Points: 4611686018427387905\nVariables:\n"
        "\t0\ttime\ttime\nBinary:\n", false);
    EXPECT_EQ(refusal(write("h.raw", huge + "12345678")), "data size doesn't match the header");
    EXPECT_TRUE(refusal(dir.path_text("missing.raw")).starts_with("I/O error: "));
    EXPECT_EQ(refusal(write("x.raw", std::string("junk"))), "no `Binary:` or `Values:` line found in the header");
}

TEST_F(Lazy, SteppedRunsAndMismatchedLog) {
    Dataset ds = transient(2, 5, 3);
    // One logged step can't be matched to three runs, so the log is dropped whole: each run has
    // empty parameters, not just the last two.
    auto l = LazyRaw::open(write("s.raw", ds), ".step a=1\n");
    ASSERT_TRUE(l);
    EXPECT_EQ(l->runs().size(), 3u);
    EXPECT_EQ(l->steps(), std::vector<StepParams>(3));
    // Flags without a stepped marker and a single run must still yield one run.
    ds.meta = {{"Flags", "real forward"}};
    ds.runs.resize(1);
    auto one = LazyRaw::open(write("u.raw", ds));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->runs().size(), 1u);
    Dataset empty = transient(2, 0, 1);
    auto e = LazyRaw::open(write("e.raw", empty));
    ASSERT_TRUE(e);
    // A file without points has one empty run rather than none.
    EXPECT_EQ(e->runs(), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}}));
}

TEST_F(Lazy, ComplexColumnsInBothLayouts) {
    // The writer never lays complex data out column-major, so build that
    // file by hand: two variables, two points.
    auto header = [](const char* flags) {
        return ostrel::encoding::encode_utf16le(std::string("Plotname: AC Analysis\nFlags: ") + flags +
                                                    "\nNo. Variables: 2\nNo. Points: 2\nVariables:\n"
                                                    "\t0\tfrequency\tfrequency\n\t1\tV(a)\tvoltage\nBinary:\n",
                                                false);
    };
    // Appends doubles in the machine's own byte order; each complex value is a pair, real part
    // first.
    auto pack = [](std::initializer_list<double> xs) {
        std::string out;
        for (double x : xs) out.append(reinterpret_cast<const char*>(&x), 8);
        return out;
    };
    // Both strings hold the same values: frequencies 10 and 20, and V(a) of 1+2i and 3+4i. The
    // first stores them point by point, the second variable by variable, so one set of
    // expectations serves both.
    std::string rows = header("complex") + pack({10, 0, 1, 2, 20, 0, 3, 4});
    std::string cols = header("complex fastaccess") + pack({10, 0, 20, 0, 1, 2, 3, 4});
    for (const auto& bytes : {rows, cols}) {
        auto l = LazyRaw::open(write("c.raw", bytes));
        ASSERT_TRUE(l) << l.error().message();
        EXPECT_EQ(l->column(0), (std::vector<double>{10, 20}));
        EXPECT_EQ(l->column(1), (std::vector<double>{1, 3}));
        auto [re, im] = l->column_complex(1);
        EXPECT_EQ(im, (std::vector<double>{2, 4}));
        auto whole = read_raw(bytes);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->dataset.runs[0].columns.get(1, 1), Complex(3, 4));
    }
}

// Same form and the same values.
bool same_columns(const ostrel_wave::Columns& a, const ostrel_wave::Columns& b) {
    // The form is compared first, so that afterwards both sides can be read through the same
    // accessor.
    if (a.is_complex() != b.is_complex()) return false;
    return a.is_complex() ? *a.complex_cols() == *b.complex_cols() : *a.real_cols() == *b.real_cols();
}

// Every column of every run, read through RawColumns in the run's form.
Dataset columns_of(const RawColumns& c) {
    Dataset out;
    std::vector<std::size_t> all(c.variables().size());
    for (std::size_t v = 0; v < all.size(); ++v) all[v] = v;
    for (const auto& [from, to] : c.runs()) {
        ostrel_wave::Run run;
        if (c.is_complex()) {
            auto z = c.read_complex(all, from, to);
            // ASSERT can't be used in a function that returns a value, so a failed read is
            // recorded here and then skipped before the result is dereferenced.
            EXPECT_TRUE(z);
            if (z) run.columns = Columns(Columns::Complex{std::move(*z)});
        } else {
            auto r = c.read_real(all, from, to);
            EXPECT_TRUE(r);
            if (r) run.columns = Columns(Columns::Real{std::move(*r)});
        }
        out.runs.push_back(std::move(run));
    }
    return out;
}

TEST_F(Lazy, RawColumnsGiveWhatTheWholeFileReaderGives) {
    // Negative times together with a nonzero offset, to show that RawColumns applies the same
    // treatment to the axis as the whole-file reader, whatever that yields.
    Dataset negative = transient(3, 6, 1);
    (*negative.runs[0].columns.real_cols())[0] = {0, -1e-9, 2e-9, -3e-9, 4e-9, 5e-9};
    negative.meta = {{"Offset", "1e-3"}};
    Dataset ac;
    ac.analysis = AnalysisKind::Ac;
    ac.variables = {{"frequency", VarKind::Frequency}, {"V(a)", VarKind::Voltage}};
    // The two runs differ in one imaginary part (0 and -1), so mixing them up would show.
    for (int r = 0; r < 2; ++r) {
        ostrel_wave::Run run;
        run.columns = Columns(Columns::Complex{{{{1, 0}, {10, 0}, {100, 0}}, {{1, -double(r)}, {2, 3}, {-4, 0.5}}}});
        ac.runs.push_back(std::move(run));
    }
    RawWriteOptions fast, dbl;
    fast.fastaccess = true;
    dbl.double_precision = true;
    const std::string hand = ostrel::encoding::encode_utf16le(
        "Plotname: AC Analysis\nFlags: complex fastaccess\nNo. Variables: 2\nNo. Points: 2\nVariables:\n"
        "\t0\tfrequency\tfrequency\n\t1\tV(a)\tvoltage\nBinary:\n", false);
    std::string cols_bytes = hand;
    for (double x : {10.0, 0.0, 20.0, 0.0, 1.0, 2.0, 3.0, 4.0}) cols_bytes.append(reinterpret_cast<const char*>(&x), 8);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"rows", write_raw(transient(4, 30, 3), {})},
        {"fastaccess", write_raw(transient(4, 30, 3), fast)},
        {"double", write_raw(transient(3, 7, 2), dbl)},
        {"negative time and offset", write_raw(negative, {})},
        {"complex stepped", write_raw(ac, {})},
        {"complex fastaccess", cols_bytes},
        {"no points", write_raw(transient(2, 0, 1), {})},
        {"trailing bytes", write_raw(transient(2, 5, 1), {}) + "xyz"},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same file. The reader is local to the loop body, so the
        // previous one is gone before the next write.
        auto l = RawColumns::open(write("c.raw", c.bytes));
        ASSERT_TRUE(l) << c.name << ": " << l.error().message();
        auto whole = read_raw(c.bytes);
        ASSERT_TRUE(whole) << c.name;
        Dataset got = columns_of(*l);
        // The run counts must agree before the loop below, which indexes both lists with one
        // counter.
        ASSERT_EQ(got.runs.size(), whole->dataset.runs.size()) << c.name;
        for (std::size_t r = 0; r < got.runs.size(); ++r)
            EXPECT_TRUE(same_columns(got.runs[r].columns, whole->dataset.runs[r].columns)) << c.name << " run " << r;
        EXPECT_EQ(l->variables(), whole->dataset.variables) << c.name;
        EXPECT_EQ(l->analysis(), whole->dataset.analysis) << c.name;
    }
}

TEST_F(Lazy, RawColumnsReadChosenColumnsOfARange) {
    Dataset ds = transient(4, 10, 1);
    auto l = RawColumns::open(write("r.raw", ds));
    ASSERT_TRUE(l);
    // Columns come back in the order asked for, so index 0 is variable 3, and the range 2 to 5
    // leaves out point 5. Its values rise by 0.125 a point: 3 + 2 * 0.125 = 3.25.
    auto r = l->read_real({3, 0}, 2, 5);
    ASSERT_TRUE(r);
    const auto& cols = *ds.runs[0].columns.real_cols();
    EXPECT_EQ((*r)[0], (std::vector<double>{3.25, 3.375, 3.5}));
    EXPECT_EQ((*r)[1], (std::vector<double>(cols[0].begin() + 2, cols[0].begin() + 5)));
}

TEST_F(Lazy, RawColumnsTakeKnownRunsWhenTheyAddUp) {
    const std::string path = write("s.raw", transient(2, 5, 3));
    auto found = RawColumns::open(path);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->runs().size(), 3u);
    // Run lengths the caller already knows replace the search for them, but must fit the 15 points
    // in the header with no empty run. Of the lists below, 5+5 falls short, 5+0+10 adds up but has
    // a zero, and 5+5+6 is too long.
    const std::vector<std::size_t> lengths{5, 5, 5};
    auto known = RawColumns::open(path, lengths);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->runs(), found->runs());
    for (const std::vector<std::size_t>& wrong : {std::vector<std::size_t>{5, 5}, {5, 0, 10}, {5, 5, 6}})
        EXPECT_EQ(RawColumns::open(path, wrong).error().message(), "runs don't match the header");
}

TEST_F(Lazy, RawColumnsRefuseWhatIsReadWhole) {
    auto refused = [&](const std::string& path) {
        auto l = RawColumns::open(path);
        return l ? "opened" : l.error().message();
    };
    RawWriteOptions ascii;
    ascii.ascii = true;
    Dataset op = transient(2, 1, 1);
    op.analysis = AnalysisKind::Operating;
    EXPECT_EQ(refused(write("a.raw", transient(2, 3, 1), ascii)), "ASCII .raw files are read whole");
    EXPECT_EQ(refused(write("o.raw", op)), "operating-point data is read whole");
    std::string full = write_raw(transient(3, 5, 1), {});
    EXPECT_EQ(refused(write("s.raw", full.substr(0, full.size() - 1))), "data size doesn't match the header");
    // Single-precision records of 16 bytes, but 24-byte double records'
    // worth of data: the whole-file reader takes them as double.
    EXPECT_EQ(refused(write("d.raw", full + std::string(5 * 8, '\0'))), "data size doesn't match the header");
    EXPECT_EQ(refused(write("x.raw", std::string("junk"))), "no `Binary:` or `Values:` line found in the header");
    EXPECT_TRUE(refused(dir.path_text("missing.raw")).starts_with("I/O error: "));
}

TEST_F(Lazy, RawColumnsReadHeadersLongerThanTheFirstRead) {
    Dataset ds = transient(3000, 4, 1);
    auto l = RawColumns::open(write("big.raw", ds));
    ASSERT_TRUE(l) << l.error().message();
    // Confirms the premise of the test: with 3000 variables the data starts beyond 64 KiB. A
    // shorter header would let the test pass without reaching that case.
    EXPECT_GT(l->header().data_offset, std::size_t{1} << 16);
    auto r = l->read_real({2999}, 0, 4);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0], ds.runs[0].columns.real(2999));
}

TEST_F(Lazy, RawColumnsNoticeAFileChangedOnDisk) {
    const std::string path = write("t.raw", transient(3, 1000, 1));
    auto l = RawColumns::open(path);
    ASSERT_TRUE(l);
    // Replaced by a rename: the open file is still the old one.
    ASSERT_TRUE(write_raw_file(path, transient(3, 5, 1), {}));
    // All 1000 points are still readable although the path now names a file of five; the last is 1
    // + 999 * 0.125.
    auto old = l->read_real({1}, 0, 1000);
    ASSERT_TRUE(old);
    EXPECT_EQ((*old)[0].size(), 1000u);
    EXPECT_EQ((*old)[0][999], 1 + 999 * 0.125);

    // This time the open file itself is cut short, not replaced, so the read must report the
    // change instead of returning partial data.
    auto cut = RawColumns::open(path);
    ASSERT_TRUE(cut);
    std::filesystem::resize_file(path, 200);
    auto r = cut->read_real({1}, 0, 5);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "I/O error: the file changed on disk after it was opened");
}

}  // namespace

TEST_F(Lazy, ComplexFileWithoutPointsReadsEmpty) {
    // The file ends right after its header: no data, so no address to read
    // columns from (sanitizers caught an offset applied to a null pointer).
    Dataset ds;
    ds.analysis = AnalysisKind::Ac;
    ds.variables = {{"frequency", VarKind::Frequency}, {"V(a)", VarKind::Voltage}, {"V(b)", VarKind::Voltage}};
    ostrel_wave::Run r;
    // One empty column for each of the three variables, so the run is complex in form yet has no
    // points.
    r.columns = Columns(Columns::Complex{{{}, {}, {}}});
    ds.runs.push_back(r);
    // Finding a column's start takes a different calculation in each layout, so both are tried
    // without data.
    for (const bool fast : {false, true}) {
        RawWriteOptions o;
        o.fastaccess = fast;
        std::string path = write("empty_ac.raw", ds, o);
        auto l = LazyRaw::open(path);
        ASSERT_TRUE(l) << l.error().message();
        EXPECT_EQ(l->points(), 0u);
        auto [re, im] = l->column_complex(2);
        EXPECT_TRUE(re.empty() && im.empty());
        auto whole = read_raw_file(path);
        ASSERT_TRUE(whole) << whole.error().message();
        EXPECT_EQ(whole->dataset.total_points(), 0u);
    }
}

TEST_F(Lazy, AHeaderCountingFewerPointsThanTheDataHoldsIsWarned) {
    // Each reader reads the header's nine points of ten and says the tenth
    // is there; the column reader, which cannot say so, leaves the file to
    // the whole-file reader.
    std::string bytes = write_raw(transient(3, 10, 1), {});
    // Both lines are padded to the same width, so the swap moves no byte after it and the data
    // offset stays right.
    const std::string ten = ostrel::encoding::encode_utf16le("No. Points:           10", false),
                      nine = ostrel::encoding::encode_utf16le("No. Points:            9", false);
    // Without a match the replace below would throw, so a change in how the writer pads this line
    // fails here with a clear message.
    ASSERT_NE(bytes.find(ten), std::string::npos);
    bytes.replace(bytes.find(ten), ten.size(), nine);
    const std::string path = write("more.raw", bytes);
    const std::vector<std::string> warned{"header says 9 points, data has 10 complete points; only the first 9 are read"};
    auto whole = read_raw(bytes);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->warnings, warned);
    EXPECT_EQ(whole->dataset.runs[0].len(), 9u);
    auto lazy = LazyRaw::open(path);
    ASSERT_TRUE(lazy);
    EXPECT_EQ(lazy->warnings(), warned);
    EXPECT_FALSE(RawColumns::open(path));
}
