#include "ostrel_wave/lazy.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "ostrel_support/encoding.hpp"
#include "test_util.hpp"

using namespace ostrel_wave;
using ostrel_wave::test::transient;

namespace {

class Lazy : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& bytes) {
        std::string p = dir.path(name);
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    std::string write(const std::string& name, const Dataset& ds, RawWriteOptions o = {}) {
        return write(name, write_raw(ds, o));
    }
    std::string refusal(const std::string& path) {
        auto l = LazyRaw::open(path);
        return l ? "opened" : l.error().message();
    }
    test::TempDir dir;
};

TEST_F(Lazy, ColumnsMatchTheWholeFileReader) {
    RawWriteOptions fast;
    fast.fastaccess = true;
    for (const RawWriteOptions& o : {RawWriteOptions{}, fast}) {
        Dataset ds = transient(4, 30, 3);
        ds.meta = {{"Offset", "0"}};
        std::string path = write("t.raw", ds, o);
        auto l = LazyRaw::open(path, ".step a=1\n.step a=2\n.step a=3k\n");
        ASSERT_TRUE(l) << l.error().message();
        auto whole = read_raw_file(path);
        ASSERT_TRUE(whole);
        std::vector<std::vector<double>> joined(4);
        for (const auto& run : whole->dataset.runs)
            for (std::size_t v = 0; v < 4; ++v) {
                auto c = run.columns.real(v);
                joined[v].insert(joined[v].end(), c.begin(), c.end());
            }
        for (std::size_t v = 0; v < 4; ++v) EXPECT_EQ(l->column(v), joined[v]) << v;
        EXPECT_EQ(l->runs(), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 30}, {30, 60}, {60, 90}}));
        EXPECT_EQ(l->steps()[2], (StepParams{{"a", 3000.0}}));
        EXPECT_EQ(l->meta(), whole->dataset.meta);
    }
}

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
    std::string full = write_raw(transient(3, 5, 1), {});
    EXPECT_EQ(refusal(write("a.raw", transient(2, 3, 1), ascii)), "ASCII .raw files are read whole");
    EXPECT_EQ(refusal(write("o.raw", op)), "operating-point data is read whole");
    EXPECT_EQ(refusal(write("f.raw", tf)), "operating-point data is read whole");
    EXPECT_EQ(refusal(write("s.raw", full.substr(0, full.size() - 1))), "data size doesn't match the header");
    EXPECT_EQ(refusal(write("l.raw", full + "xyz")), "opened");
    Dataset none;
    EXPECT_EQ(refusal(write("e.raw", none)), "data size doesn't match the header");
    std::string huge = ostrel::encoding::encode_utf16le(
        "Plotname: Transient Analysis\nNo. Variables: 1\nNo. Points: 4611686018427387905\nVariables:\n"
        "\t0\ttime\ttime\nBinary:\n", false);
    EXPECT_EQ(refusal(write("h.raw", huge + "12345678")), "data size doesn't match the header");
    EXPECT_TRUE(refusal(dir.path("missing.raw")).starts_with("I/O error: "));
    EXPECT_EQ(refusal(write("x.raw", std::string("junk"))), "no `Binary:` or `Values:` line found in the header");
}

TEST_F(Lazy, SteppedRunsAndMismatchedLog) {
    Dataset ds = transient(2, 5, 3);
    auto l = LazyRaw::open(write("s.raw", ds), ".step a=1\n");
    ASSERT_TRUE(l);
    EXPECT_EQ(l->runs().size(), 3u);
    EXPECT_EQ(l->steps(), std::vector<StepParams>(3));
    ds.meta = {{"Flags", "real forward"}};
    ds.runs.resize(1);
    auto one = LazyRaw::open(write("u.raw", ds));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->runs().size(), 1u);
    Dataset empty = transient(2, 0, 1);
    auto e = LazyRaw::open(write("e.raw", empty));
    ASSERT_TRUE(e);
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
    auto pack = [](std::initializer_list<double> xs) {
        std::string out;
        for (double x : xs) out.append(reinterpret_cast<const char*>(&x), 8);
        return out;
    };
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

}  // namespace
