/*
 * Checks the raw waveform reader and writer by turning generated data sets into bytes and back.
 * write_raw and read_raw are tested as a pair, and their output then serves as the measure for
 * write_raw_file and RawStreamWriter, which must produce the same bytes. Other tests hand the
 * reader short headers, cut data or wrong counts, and look at the error, or at the warnings and
 * the points kept. Tests that write files use temporary directories, and several count the entries
 * afterwards to show that nothing else was left. The last test rewrites the files found in the
 * corpus directory.
 */
#include "ostrel_wave/raw.hpp"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "ostrel_support/debug_quote.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_testing/growth.hpp"
#include "test_util.hpp"

using namespace ostrel_wave;
using ostrel_wave::test::transient;

namespace {

// Write options built by chaining, e.g. O().dbl().nocomp().
struct O : RawWriteOptions {
    // Returning a reference to O lets the setters be chained in any order, even on a temporary. O
    // adds no members, so passing it as RawWriteOptions loses nothing.
    O& dbl() { double_precision = true; return *this; }
    O& fast() { fastaccess = true; return *this; }
    O& nocomp() { nocompression = true; return *this; }
    O& text() { ascii = true; return *this; }
    // A fixed date makes files written at different moments comparable byte for byte.
    O& on(std::string d) { date = std::move(d); return *this; }
};

// data_offset counts bytes of the file, so the header is cut off first and decoded afterwards; in
// UTF-16 the character count would be half of it.
std::vector<std::string> header_lines(const std::string& bytes) {
    auto h = read_header(bytes);
    EXPECT_TRUE(h) << (h ? "" : h.error().message());
    std::string text = bytes.substr(0, h->header.data_offset);
    std::string utf8 = h->header.encoding == RawEncoding::Utf16Le ? ostrel::encoding::decode_utf16(text, true) : text;
    std::vector<std::string> lines;
    std::istringstream in(utf8);
    for (std::string l; std::getline(in, l);) {
        // The text form ends its lines in CR LF and the binary form in LF, so dropping the CR
        // gives the same lines for both.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

std::string line_with(const std::vector<std::string>& lines, std::string_view key) {
    for (const auto& l : lines)
        if (l.starts_with(key)) return l;
    return "<none>";
}

// Joins the words in the order raw_flags gives them, so the tests below check the order as well.
std::string flags_of(const Dataset& ds, RawWriteOptions o = {}) {
    std::string out;
    for (const auto& w : raw_flags(ds, o)) out += (out.empty() ? "" : " ") + w;
    return out;
}

// The shapes are asserted before the loops, which index both sets by the sizes of the first. The
// tolerance is relative for values above 1 and absolute below: with 1e-7 a value of 1000 may be
// off by 1e-4, and one of 0.001 by 1e-7. A tolerance of 0 asks for equality.
void expect_same_data(const Dataset& a, const Dataset& b, double tol) {
    ASSERT_EQ(a.runs.size(), b.runs.size());
    for (std::size_t r = 0; r < a.runs.size(); ++r) {
        const auto& ca = a.runs[r].columns;
        const auto& cb = b.runs[r].columns;
        ASSERT_EQ(ca.is_complex(), cb.is_complex());
        ASSERT_EQ(ca.column_count(), cb.column_count());
        ASSERT_EQ(ca.len(), cb.len());
        for (std::size_t v = 0; v < ca.column_count(); ++v)
            for (std::size_t p = 0; p < ca.len(); ++p)
                ASSERT_NEAR(std::abs(ca.get(v, p) - cb.get(v, p)), 0.0, tol * std::max(1.0, std::abs(ca.get(v, p))))
                    << "run " << r << " var " << v << " point " << p;
    }
}

Dataset ac_dataset() {
    Dataset ds;
    ds.analysis = AnalysisKind::Ac;
    ds.title = "* ac";
    ds.variables = {{"frequency", VarKind::Frequency}, {"V(out)", VarKind::Voltage}};
    ostrel_wave::Run r;
    // Each frequency is twice the one before, which makes the axis logarithmic; the flag test
    // relies on that. The last value, -1+2i, is looked up again after a file round trip.
    r.columns = Columns(Columns::Complex{{{{10, 0}, {20, 0}, {40, 0}, {80, 0}}, {{1, 0.5}, {0.5, -0.25}, {0.25, 1e-3}, {-1, 2}}}});
    ds.runs.push_back(r);
    return ds;
}

// Enough points and signals for the writer's blocks and pieces to end
// mid-run; every value distinct.
Dataset wide_ac(std::size_t vars, std::size_t points, std::size_t runs) {
    Dataset ds = ac_dataset();
    // Keeps the frequency variable and drops the other one, so that V(n1) and onwards follow at
    // index 1.
    ds.variables.resize(1);
    for (std::size_t v = 1; v < vars; ++v) ds.variables.push_back({"V(n" + std::to_string(v) + ")", VarKind::Voltage});
    ds.runs.clear();
    for (std::size_t r = 0; r < runs; ++r) {
        std::vector<std::vector<Complex>> cols(vars);
        // As an example, variable 1 at point 2 of run 1 is 1/4 + 1 = 1.25 with imaginary part
        // -0.002 - 1 = -1.002.
        for (std::size_t v = 0; v < vars; ++v)
            for (std::size_t p = 0; p < points; ++p)
                cols[v].emplace_back(v == 0 ? 10.0 + p : 1.0 / (1.0 + p + v) + r, -0.001 * p * v - r);
        ostrel_wave::Run run;
        run.columns = Columns(Columns::Complex{std::move(cols)});
        ds.runs.push_back(std::move(run));
    }
    return ds;
}

TEST(RawWrite, RoundTripsEveryLayout) {
    // The tolerance follows the storage. Single precision keeps about seven digits, so 1e-7 is
    // allowed, doubles must come back unchanged, and text with 15 decimals gets 1e-15. Complex
    // data have tolerance 0 without asking for double precision.
    struct Case {
        const char* name;
        Dataset ds;
        RawWriteOptions opts;
        double tol;
    };
    RawWriteOptions dbl;
    dbl.double_precision = true;
    RawWriteOptions fast = dbl;
    fast.fastaccess = true;
    RawWriteOptions fast_single;
    fast_single.fastaccess = true;
    RawWriteOptions ascii;
    ascii.ascii = true;
    std::vector<Case> cases = {
        {"binary single", transient(3, 50, 1), {}, 1e-7},
        {"binary double", transient(3, 50, 1), dbl, 0},
        {"fastaccess double", transient(4, 20, 3), fast, 0},
        {"fastaccess single", transient(4, 20, 3), fast_single, 1e-7},
        {"ascii", transient(3, 10, 2), ascii, 1e-15},
        {"stepped", transient(2, 7, 3), dbl, 0},
        {"complex", ac_dataset(), {}, 0},
        {"complex ascii", ac_dataset(), ascii, 1e-15},
        {"complex stepped, several pieces", wide_ac(300, 500, 2), {}, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Backannotation appears twice on purpose: meta is a list, and both entries must survive
        // in order.
        c.ds.meta = {{"Date", "Thu Jan  1 00:00:00 1970"}, {"Output", "V(out)"}, {"Backannotation", "u1 a"},
                     {"Backannotation", "u2 b"}, {"Alias", c.ds.variables[1].name + "\tq"}};
        std::string bytes = write_raw(c.ds, c.opts);
        auto f = read_raw(bytes);
        ASSERT_TRUE(f) << f.error().message();
        EXPECT_TRUE(f->warnings.empty()) << f->warnings[0];
        EXPECT_EQ(f->dataset.variables, c.ds.variables);
        EXPECT_EQ(f->dataset.analysis, c.ds.analysis);
        EXPECT_EQ(f->dataset.title, c.ds.title);
        expect_same_data(c.ds, f->dataset, c.tol);
        // Written again from what was read, the header is unchanged.
        EXPECT_EQ(header_lines(write_raw(f->dataset, c.opts)), header_lines(bytes));
    }
}

TEST(RawWrite, HeaderLines) {
    Dataset ds = transient(2, 1087, 1);
    // An empty Plotname is written as it is, but an empty Command is replaced by the default text.
    // The VarTypes entry does not change the type word of a known voltage.
    ds.meta = {{"Offset", "2e-3"}, {"Plotname", ""}, {"Command", ""}, {"VarTypes", "a\tb\tc"}};
    auto lines = header_lines(write_raw(ds, O().on("now")));
    EXPECT_EQ(lines[0], "Title: * test");
    EXPECT_EQ(lines[1], "Date: now");
    EXPECT_EQ(lines[2], "Plotname: ");
    EXPECT_EQ(line_with(lines, "No. Points:"), "No. Points:         1087");
    // The offset is written as a number with 16 decimals, not copied from the meta text.
    EXPECT_EQ(line_with(lines, "Offset:"), "Offset:    2.0000000000000000e-03");
    EXPECT_EQ(line_with(lines, "Command:"), "Command: Linear Technology Corporation LTspice");
    EXPECT_EQ(line_with(lines, "\t1"), "\t1\tV(n1)\tvoltage");
    EXPECT_EQ(lines.back(), "Binary:");
}

TEST(RawWrite, AliasesOfManyVariablesGrowLinearly) {
    // A call of a subcircuit with many pins: a current and an alias for each.
    std::string bytes;
    // Six-digit pins keep the names equally long. The larger size ends with pin 100000 + 15999 =
    // 115999, whose alias is looked up below.
    const double growth = ostrel_testing::growth(2'000, 16'000, [&](std::size_t n) {
        Dataset ds;
        ds.analysis = AnalysisKind::Operating;
        ds.variables.push_back({"V(a)", VarKind::Voltage});
        for (std::size_t i = 0; i < n; ++i) {
            const std::string pin = std::to_string(100'000 + i);
            ds.variables.push_back({"Ix(x1:" + pin + ")", VarKind::SubcktCurrent});
            ds.meta.emplace_back("Alias", "Ix(x1:" + pin + ")\tIx(x1:p" + pin + ")");
        }
        ds.runs.emplace_back();
        // One column for V(a) and one for each of the n currents, so the columns match the
        // variables.
        ds.runs.back().columns =
            Columns(Columns::Real{std::vector<std::vector<double>>(n + 1, {1.0})});
        bytes = write_raw(ds, O().on("d"));
    });
    auto f = read_raw(bytes);
    ASSERT_TRUE(f) << f.error().message();
    EXPECT_EQ(f->dataset.alias_of("Ix(x1:115999)"), "Ix(x1:p115999)");
    // Eight times the variables: about eight times the work, where a search
    // of the aliases for each took sixty-four.
    EXPECT_LT(growth, 24) << "the header grows faster than the variables: " << growth;
}

TEST(RawWrite, OffsetShiftsTimeBothWays) {
    // The offset is taken off when writing and added again when reading: 0.002 is stored as 0, and
    // 0.003 as about 0.001, which reads back as 0.003.
    Dataset ds = transient(2, 2, 1);
    (*ds.runs[0].columns.real_cols())[0] = {0.002, 0.003};
    ds.meta = {{"Offset", " 2e-3 "}};
    auto f = read_raw(write_raw(ds, O().dbl()));
    ASSERT_TRUE(f);
    // The same data set and options as in the write that was read into f, so its data_offset fits
    // these bytes.
    std::string bytes = write_raw(ds, O().dbl());
    double first;
    // Copied byte by byte, since the data need not start at an address aligned for a double.
    std::memcpy(&first, bytes.data() + f->header.data_offset, 8);
    EXPECT_EQ(first, 0.0);
    // Subtracting and adding the offset can change the last bits, so this comparison allows for
    // rounding.
    EXPECT_DOUBLE_EQ((*f->dataset.runs[0].columns.real_cols())[0][1], 0.003);
}

TEST(RawWrite, Flags) {
    // With no runs there is no axis to look at, so the words come from the analysis alone. An
    // operating point has no direction, and a transient is not called linear.
    Dataset empty;
    const std::pair<AnalysisKind, const char*> empty_cases[] = {
        {AnalysisKind::Transient, "real forward"},     {AnalysisKind::Ac, "real forward linear"},
        {AnalysisKind::DcSweep, "real forward linear"}, {AnalysisKind::Noise, "real forward linear"},
        {AnalysisKind::Operating, "real"},             {AnalysisKind::TransferFunction, "real"},
    };
    for (auto [k, want] : empty_cases) {
        empty.analysis = k;
        EXPECT_EQ(flags_of(empty), want);
    }
    // The word stepped comes from having more than one run. It stands after nocompression here but
    // before it in the sweep below, so the order has to be kept per analysis.
    EXPECT_EQ(flags_of(transient(2, 3, 3), O().nocomp()), "real forward nocompression stepped");
    Dataset dc = transient(2, 3, 3);
    dc.analysis = AnalysisKind::DcSweep;
    EXPECT_EQ(flags_of(dc, O().fast().nocomp().dbl()),
              "real forward linear double stepped nocompression fastaccess");
    EXPECT_EQ(flags_of(ac_dataset()), "complex forward log");
    // Equal steps of 10 make the axis linear, where the doubling steps of ac_dataset made it
    // logarithmic.
    Dataset lin = ac_dataset();
    (*lin.runs[0].columns.complex_cols())[0] = {{10, 0}, {20, 0}, {30, 0}, {40, 0}};
    EXPECT_EQ(flags_of(lin), "complex forward linear");
    // An axis that starts at 0 has no ratio between its first two points, so it is not logarithmic
    // even though the rest doubles.
    EXPECT_FALSE(is_log_spaced({0, 1, 2, 4}));
    // An axis falling from 1 to 0 gives reverse in place of forward.
    Dataset rev = transient(2, 3, 1);
    rev.analysis = AnalysisKind::DcSweep;
    (*rev.runs[0].columns.real_cols())[0] = {1, 0.5, 0};
    EXPECT_EQ(flags_of(rev), "real reverse linear");
    Dataset op = transient(2, 1, 3);
    op.analysis = AnalysisKind::Operating;
    EXPECT_EQ(flags_of(op, O().nocomp().dbl()), "real double nocompression stepped");
    // Flags carried in meta are found whatever their case and supply double, reverse and log
    // without any option set. The three runs still add stepped.
    op.meta = {{"flags", "Double Reverse Log"}};
    op.analysis = AnalysisKind::Noise;
    EXPECT_EQ(flags_of(op), "real double reverse log stepped");
}

TEST(RawWrite, AsciiTextForm) {
    Dataset ds = ac_dataset();
    ds.title = "\u00b5 \u4e2d";
    (*ds.runs[0].columns.complex_cols())[0][0] = {1, 0};
    std::string bytes = write_raw(ds, O().text());
    // The text form has one byte per character: the first sign fits as b5, and the second does not
    // fit and becomes a question mark.
    EXPECT_TRUE(bytes.starts_with("Title: \xb5 ?\r\n"));
    // A point starts with its index and two tabs, and the two parts of a complex value are joined
    // by a comma.
    EXPECT_NE(bytes.find("Values:\r\n0\t\t1.000000000000000e+00,0.000000000000000e+00\r\n"), std::string::npos);
    std::string bin = write_raw(ds, {});
    // The title line has 11 characters of two bytes each, hence 22 bytes, and ends in LF alone.
    EXPECT_EQ(ostrel::encoding::decode_utf16(bin.substr(0, 22), true), "Title: \u00b5 \u4e2d\n");
    Dataset wide;
    wide.title = "\U0001F600";
    // A character beyond 16 bits takes two units, d83d and de00, low byte first. It starts at byte
    // 14, after the seven characters of the label, and the explicit length keeps the zero byte in
    // the expected string.
    EXPECT_EQ(write_raw(wide, {}).substr(14, 4), std::string("\x3d\xd8\x00\xde", 4));
}

TEST(RawWrite, DegenerateDatasets) {
    // Without variables and runs there is still a complete header with both counts 0, which reads
    // back without an error.
    Dataset novars;
    auto f = read_raw(write_raw(novars, {}));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->header.n_vars, 0u);
    EXPECT_EQ(f->header.n_points, 0u);
    // A run missing a column is written with zeros there, so the file
    // still matches its point count.
    Dataset ragged = transient(3, 4, 1);
    (*ragged.runs[0].columns.real_cols()).pop_back();
    auto r = read_raw(write_raw(ragged, {}));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->warnings.empty());
    EXPECT_EQ((*r->dataset.runs[0].columns.real_cols())[2], std::vector<double>(4, 0.0));
    // The last column stops after 65 of 70 points. Index 64 is its last own value and 65 the first
    // filled one, while the full column beside it must still be right at its last point, 69.
    Dataset ragged_ac = wide_ac(3, 70, 1);
    (*ragged_ac.runs[0].columns.complex_cols())[2].resize(65);
    auto rc = read_raw(write_raw(ragged_ac, {}));
    ASSERT_TRUE(rc);
    EXPECT_EQ(rc->dataset.runs[0].columns.len(), 70u);
    EXPECT_EQ(rc->dataset.runs[0].columns.get(2, 64), ragged_ac.runs[0].columns.get(2, 64));
    EXPECT_EQ(rc->dataset.runs[0].columns.get(2, 65), Complex{});
    EXPECT_EQ(rc->dataset.runs[0].columns.get(1, 69), ragged_ac.runs[0].columns.get(1, 69));
    // A run in the other column form is converted to the file's form.
    Dataset mixed = transient(2, 3, 2);
    // The first run makes the file real, so the imaginary parts, all 9, are dropped and 5, 6 and 7
    // remain.
    mixed.runs[1].columns = Columns(Columns::Complex{{{{0, 9}, {1e-9, 9}, {2e-9, 9}}, {{5, 9}, {6, 9}, {7, 9}}}});
    for (const O& o : {O(), O().fast().dbl()}) {
        auto m = read_raw(write_raw(mixed, o));
        ASSERT_TRUE(m);
        EXPECT_TRUE(m->warnings.empty());
        ASSERT_EQ(m->dataset.runs.size(), 2u);
        EXPECT_EQ(m->dataset.runs[1].columns.real(1), (std::vector<double>{5, 6, 7}));
    }
}

TEST(RawWrite, Ctime) {
    EXPECT_EQ(ostrel_wave::ctime(0), "Thu Jan  1 00:00:00 1970");
    // One second before 1970 must fall on the previous day, so the day has to be rounded down and
    // not towards zero.
    EXPECT_EQ(ostrel_wave::ctime(-1), "Wed Dec 31 23:59:59 1969");
    // The year 2000 is divisible by 400 and therefore has a 29 February, although it is a century
    // year.
    EXPECT_EQ(ostrel_wave::ctime(951782400), "Tue Feb 29 00:00:00 2000");
    EXPECT_EQ(ostrel_wave::ctime(1700000000), "Tue Nov 14 22:13:20 2023");
    // The text has a fixed width, so the header keeps its length whatever the time.
    EXPECT_EQ(ostrel_wave::ctime_now().size(), 24u);
}

TEST(RawWrite, FileReplacesTargetByRename) {
    test::TempDir dir;
    std::string path = dir.path_text("out.raw");
    Dataset ds = transient(2, 10, 1);
    ASSERT_TRUE(write_raw_file(path, ds, {}));
    auto first = read_raw_file(path);
    ASSERT_TRUE(first);
    std::ifstream held(path, std::ios::binary);  // an open reader keeps the old file
    ds.title = "second";
    ASSERT_TRUE(write_raw_file(path, ds, {}));
    EXPECT_EQ(read_raw_file(path)->dataset.title, "second");
    // The open stream still refers to the replaced file, so it reads the first title complete. Had
    // the target been overwritten in place, it would see the second.
    std::string old((std::istreambuf_iterator<char>(held)), {});
    EXPECT_EQ(read_raw(old)->dataset.title, "* test");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    // The directory does not exist, so the failure comes from the system and is passed on as an
    // I/O error.
    auto bad = write_raw_file(dir.path_text("missing/x.raw"), ds, {});
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message().starts_with("I/O error: "));
}

TEST(RawWrite, FileStreamsTheSameBytes) {
    test::TempDir dir;
    std::string path = dir.path_text("big.raw");
    // Several megabytes, so the file is written in many pieces; the second
    // run lacks a column and takes the point-by-point path.
    Dataset ds = transient(50, 10000, 3);
    (*ds.runs[1].columns.real_cols()).pop_back();
    for (const O& o : {O().on("d"), O().on("d").dbl().fast()}) {
        ASSERT_TRUE(write_raw_file(path, ds, o));
        std::ifstream in(path, std::ios::binary);
        std::string file((std::istreambuf_iterator<char>(in)), {});
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of bytes.
        EXPECT_TRUE(file == write_raw(ds, o));
    }
    for (const O& o : {O().on("d"), O().on("d").text()}) {
        ASSERT_TRUE(write_raw_file(path, ac_dataset(), o));
        EXPECT_EQ(read_raw_file(path)->dataset.runs[0].columns.get(1, 3), Complex(-1, 2));
    }
}

TEST(RawWrite, StreamedRowsMakeTheSameFile) {
    test::TempDir dir;
    const std::string path = dir.path_text("live.raw");
    // Runs arrive in blocks of uneven size; the header is the finished data
    // set's (its title too), in front of the rows.
    // Or whole runs come as rows made ahead without the writer.
    auto stream = [&](const Dataset& ds, const Dataset& skeleton, const O& o, bool made = false) {
        auto w = RawStreamWriter::create(path, skeleton, o);
        EXPECT_TRUE(w);
        for (const auto& run : ds.runs) {
            const auto& cols = *run.columns.real_cols();
            if (made) {
                std::vector<const double*> at;
                for (const auto& c : cols) at.push_back(c.data());
                RawRows rows, other;
                // Rows made in the other precision have records of another size, so the writer
                // must not take them.
                RawStreamWriter::encode_rows(at, run.len(), !w->double_precision(), other);
                EXPECT_FALSE(w->takes(other));
                RawStreamWriter::encode_rows(at, run.len(), w->double_precision(), rows);
                w->write_encoded(rows);
                continue;
            }
            // A run of 5000 rows arrives as six blocks of 777 and one of 338; min cuts the last
            // one to the end of the run.
            for (std::size_t a = 0; a < run.len(); a += 777) w->write_rows(cols, a, std::min(run.len(), a + 777));
        }
        // finish gets the complete data set, whose header goes in front of the rows, and uses up
        // the writer, hence the move.
        return std::move(*w).finish(ds);
    };
    for (const auto& [o, made] : {std::pair{O().on("d"), false}, {O().on("d").dbl(), false}, {O().on("d"), true},
                                  {O().on("d").dbl(), true}}) {
        Dataset ds = transient(30, 5000, 3);
        // No runs exist yet, so stepped has to be given by hand; otherwise the header made at the
        // start would be shorter than that of the three finished runs.
        Dataset skeleton = transient(30, 0, 0);
        skeleton.meta_set("Flags", "stepped");
        // Two letters are swapped: the title differs from that of the skeleton but keeps its
        // length, so the header still fits in the space before the rows.
        ds.title = "* tset";
        auto file = stream(ds, skeleton, o, made);
        ASSERT_TRUE(file) << file.error().message();
        ASSERT_TRUE(file->close());
        ASSERT_TRUE(file->publish());
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_TRUE(bytes == write_raw(ds, o));
    }
    // Whatever the rows cannot stand for is refused: a header of another
    // length, a time offset, points missing.
    Dataset ds = transient(4, 100, 1);
    // One longer name makes the finished header longer than the one the writer was created with.
    Dataset other = ds;
    other.variables[1].name = "V(longer_name)";
    EXPECT_FALSE(stream(ds, other, O()));
    Dataset shifted = ds;
    // The offset would have to be taken off times that are already written.
    shifted.meta_set("Offset", "1e-6");
    EXPECT_FALSE(stream(shifted, transient(4, 0, 0), O()));
    // The finished set claims 101 points, while the writer gets 100.
    Dataset more = transient(4, 101, 1);
    auto w = RawStreamWriter::create(path, transient(4, 0, 0), {});
    ASSERT_TRUE(w);
    w->write_rows(*ds.runs[0].columns.real_cols(), 0, 100);
    EXPECT_FALSE(std::move(*w).finish(more));
    // The text form cannot be streamed, and this is refused at creation, before any row.
    EXPECT_FALSE(RawStreamWriter::create(path, ds, O().text()));
    // A complex file takes its points one by one, and no real rows.
    Dataset ac = wide_ac(40, 3000, 1);
    // The spacing of an axis can't be told while it is empty, so the skeleton is given the word
    // linear that fits these frequencies, 10 apart by 1.
    ac.meta_set("Flags", "linear");
    Dataset skeleton = ac;
    // Clears the values but keeps one run with complex columns, from which the writer learns the
    // form of the file.
    for (auto& c : *skeleton.runs[0].columns.complex_cols()) c.clear();
    for (bool real_too : {false, true}) {
        auto cw = RawStreamWriter::create(path, skeleton, O().on("d"));
        ASSERT_TRUE(cw);
        // A real row in a complex file is not reported at the call; it shows when finish refuses.
        if (real_too) cw->write_rows(*ds.runs[0].columns.real_cols(), 0, 1);
        const auto& cols = *ac.runs[0].columns.complex_cols();
        // Reused for every point: it holds one value per variable, in column order.
        std::vector<Complex> row;
        for (std::size_t p = 0; p < ac.runs[0].len(); ++p) {
            row.clear();
            for (const auto& c : cols) row.push_back(c[p]);
            cw->write_row(row);
        }
        auto file = std::move(*cw).finish(ac);
        ASSERT_EQ(file.has_value(), !real_too);
        if (real_too) continue;
        ASSERT_TRUE(file->close());
        ASSERT_TRUE(file->publish());
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_TRUE(bytes == write_raw(ac, O().on("d")));
    }
    // A refused stream leaves no temporary behind, only the file published
    // above.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(RawWrite, FailedFileWriteKeepsTheOldFile) {
    test::TempDir dir;
    std::string path = dir.path_text("keep.raw");
    ASSERT_TRUE(write_raw_file(path, transient(2, 10, 1), {}));
    {
        // The new file needs at least 800000 bytes for 20 variables of 10000 points, far more than
        // the 65536 allowed, so the write fails midway. The block ends the limit before the old
        // file is read again.
        test::FileSizeLimit limit(1 << 16);
        auto r = write_raw_file(path, transient(20, 10000, 1), {});
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().message().starts_with("I/O error: "));
    }
    auto f = read_raw_file(path);
    ASSERT_TRUE(f);
    // Still the 10 points of the first write, so the failed one did not touch the target.
    EXPECT_EQ(f->dataset.runs[0].len(), 10u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(RawRead, OnlyRegularFilesAreRead) {
    test::TempDir dir;
    // Opening a pipe for reading normally waits until something opens it for writing, which nobody
    // does here. The reader has to refuse it without waiting, and a directory likewise.
    std::string fifo = dir.path_text("pipe.raw");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& p : {fifo, dir.path().string()}) {
        auto f = read_raw_file(p);
        ASSERT_FALSE(f);
        EXPECT_TRUE(f.error().message().starts_with("I/O error: ")) << f.error().message();
    }
}

// Used for headers written by hand; a test that wants a byte order mark puts it in front itself.
std::string utf16(std::string_view s) { return ostrel::encoding::encode_utf16le(s, false); }

TEST(RawRead, HeaderForms) {
    // The keys come in mixed case, the point count has a plus sign and blanks around it, and the
    // second variable has a fifth field, which is read as its alias.
    const std::string body =
        "TITLE: x\nplotname: Transient Analysis\nFLAGS: Real Double\nNo. Variables: 2\nNo. Points:    +2  \n"
        "Offset: 0\nVariables:\n\t0\ttime\ttime\n\t1\tIx(x1:a)\tsubckt_current\tal\nBinary:\n";
    // Two points of two variables in double precision, 8 bytes each, make 32 bytes.
    std::string data(32, '\0');
    // The mark at the start is optional: without it the encoding has to be recognised from the
    // text.
    for (std::string bytes : {"\xff\xfe" + utf16(body) + data, utf16(body) + data}) {
        auto f = read_raw(bytes);
        ASSERT_TRUE(f) << f.error().message();
        EXPECT_EQ(f->header.encoding, RawEncoding::Utf16Le);
        EXPECT_EQ(f->header.n_points, 2u);
        EXPECT_EQ(f->dataset.variables[1], (Variable{"Ix(x1:a)", VarKind::SubcktCurrent}));
        EXPECT_EQ(f->dataset.alias_of("Ix(x1:a)"), "al");
    }
    std::string crlf;
    for (char c : body) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string ascii_body = crlf;
    // The last header line decides how the data are read. In text, a point is its index followed
    // by one value per variable, so the second column is 1 and 2.
    ascii_body.replace(ascii_body.find("Binary:"), 7, "values:");
    auto a = read_raw(ascii_body + "0 0 1\n1 1 2\n");
    ASSERT_TRUE(a) << a.error().message();
    EXPECT_EQ(a->header.encoding, RawEncoding::Latin1);
    EXPECT_EQ((*a->dataset.runs[0].columns.real_cols())[1], (std::vector<double>{1, 2}));
}

TEST(RawRead, HeaderErrors) {
    struct Case {
        std::string text;
        std::string msg;
    };
    // A malformed field is reported even where a count is missing as well, as in the Offset case.
    // The value is shown trimmed and with its quote escaped. The number with twenty nines does not
    // fit in 64 bits and is malformed too. An unknown plot name is an error here because there is
    // no variable to judge the analysis by.
    const Case cases[] = {
        {"Title: x\nNo. Variables: 1\n", "no `Binary:` or `Values:` line found in the header"},
        {"No. Points: 1\nValues:\n", "missing header field `No. Variables`"},
        {"No. Variables: 1\nValues:\n", "missing header field `No. Points`"},
        {"No. Variables: 1\nNo. Points: -3\nValues:\n", "bad header field `No. Points`: \"-3\""},
        {"No. Variables: 1\nNo. Points:\nValues:\n", "bad header field `No. Points`: \"\""},
        {"Offset: 1x\"\t\nValues:\n", "bad header field `Offset`: \"1x\\\"\""},
        {"No. Variables: 99999999999999999999\nValues:\n",
         "bad header field `No. Variables`: \"99999999999999999999\""},
        {"Plotname: Weird\nNo. Variables: 0\nNo. Points: 0\nValues:\n", "unknown plot \"Weird\""},
        {"Plotname: Transient\nNo. Variables: 1\nNo. Points: 0\nVariables:\n 0 time time\nValues:\n0 1x\n",
         "bad ASCII value \"1x\""},
    };
    for (const auto& c : cases) {
        auto f = read_raw(c.text);
        ASSERT_FALSE(f) << c.text;
        EXPECT_EQ(f.error().message(), c.msg);
    }
}

TEST(RawRead, VariableListRules) {
    // A line may use blanks for tabs and may lack the type, which then reads as Other with an
    // empty entry in VarTypes. The line that is no variable and the one with index 3, beyond the
    // three announced, are passed over without a warning.
    std::string text =
        "Plotname: DC transfer characteristic\nNo. Variables: 3\nNo. Points: 0\nVariables:\n"
        "\t0\tv1\tvoltage\n\t1\tonly\n  2 w  weird\nnot a variable\n\t3\tlate\tvoltage\nValues:\n";
    auto f = read_raw(text);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->dataset.variables.size(), 3u);
    EXPECT_EQ(f->dataset.variables[1], (Variable{"only", VarKind::Other}));
    EXPECT_EQ(f->dataset.variables[2].name, "w");
    EXPECT_EQ(f->dataset.meta_get("VarTypes"), "voltage\t\tweird");
    EXPECT_TRUE(f->warnings.empty());
    // Fewer lines than announced give a warning, not an error, and the variables found are used.
    auto g = read_raw("Plotname: Noise\nNo. Variables: 3\nNo. Points: 0\nVariables:\n\t0\tf\tfrequency\n\t1\tv\tvoltage\nValues:\n");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->warnings, std::vector<std::string>{"header says 3 variables, found 2"});
}

TEST(RawRead, GuessesAnalysisFromFirstVariable) {
    // The plot name is unknown, so the first variable decides: a frequency, with no flag that says
    // complex, means noise.
    auto f = read_raw("Plotname: mystery\nNo. Variables: 1\nNo. Points: 0\nVariables:\n\t0\tf\tfrequency\nValues:\n");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->dataset.analysis, AnalysisKind::Noise);
}

TEST(RawRead, RepairsDataSize) {
    Dataset ds = transient(3, 10, 1);
    std::string full = write_raw(ds, O().dbl());
    // The header claims single precision but the records are all double.
    std::string single = full;
    std::string flag16 = utf16("Flags: real double forward");
    // The blanks at the end keep the replacement as long as the original, 26 characters, so the
    // data still start at the same byte. The 240 bytes present fit 10 points of three doubles, but
    // not 10 single precision records of 16 bytes.
    single.replace(single.find(flag16), flag16.size(), utf16("Flags: real forward       "));
    auto f = read_raw(single);
    ASSERT_TRUE(f) << f.error().message();
    EXPECT_EQ(f->warnings, std::vector<std::string>{"data size matches all-float64 records; assuming double"});
    expect_same_data(ds, f->dataset, 0);

    // A record is 24 bytes, so the cut takes one whole point and 5 bytes of the one before it.
    // That one is dropped too, which leaves 8.
    auto cut = read_raw(full.substr(0, full.size() - 24 - 5));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->warnings, std::vector<std::string>{"data has 8 complete points, header says 10"});
    EXPECT_EQ(cut->dataset.runs[0].len(), 8u);
    EXPECT_EQ(cut->dataset.runs[0].columns.get(2, 7), ds.runs[0].columns.get(2, 7));
}

TEST(RawRead, HostilePointCountNeverAllocates) {
    // The announced count is the largest 64-bit number, so the size has to come from the data. A
    // record is 12 bytes, 8 for the time and 4 for the voltage; 25 bytes hold two and leave one
    // over.
    std::string bytes = utf16(
        "Plotname: Transient Analysis\nFlags: real\nNo. Variables: 2\nNo. Points: 18446744073709551615\n"
        "Variables:\n\t0\ttime\ttime\n\t1\tv\tvoltage\nBinary:\n") + std::string(25, '\0');
    auto f = read_raw(bytes);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->dataset.runs[0].len(), 2u);
    EXPECT_EQ(f->warnings.back(), "data has 2 complete points, header says 18446744073709551615");
}

// Every prefix of an ASCII file reads as the points it holds whole, each
// value as written, and a cut one says how many of the header's it holds:
// a number cut before its exponent is not a number read whole. The CR of
// the last line's CR LF ends that line: a file cut just before its final LF
// holds every point.
TEST(RawRead, CutAsciiReadsOnlyWholePoints) {
    for (const Dataset& ds : {transient(3, 6, 1), ac_dataset()}) {
        const std::string full = write_raw(ds, O().text());
        const auto whole = read_raw(full);
        ASSERT_TRUE(whole);
        EXPECT_TRUE(whole->warnings.empty());
        const std::size_t n = ds.runs[0].len();
        const std::size_t data_offset = whole->header.data_offset;
        // Starts at the data offset, since a shorter piece would lack part of the header and be an
        // error instead of a short data set.
        for (std::size_t cut = data_offset; cut < full.size(); ++cut) {
            auto f = read_raw(std::string_view(full).substr(0, cut));
            ASSERT_TRUE(f) << cut;
            const auto& got = f->dataset.runs[0].columns;
            // Only the final LF is missing here, and the CR before it has already ended the line.
            if (cut + 1 == full.size()) {
                ASSERT_EQ(got.len(), n);
                ASSERT_TRUE(f->warnings.empty());
                continue;
            }
            // A cut inside the last number can leave text that still reads as a number, so the
            // last point must not be counted until its line has ended.
            ASSERT_LT(got.len(), n) << cut;
            for (std::size_t v = 0; v < got.column_count(); ++v)
                for (std::size_t p = 0; p < got.len(); ++p)
                    ASSERT_NEAR(std::abs(got.get(v, p) - ds.runs[0].columns.get(v, p)), 0.0,
                                1e-14 * std::max(1.0, std::abs(ds.runs[0].columns.get(v, p))))
                        << "cut at " << cut << ", var " << v << ", point " << p;
            ASSERT_EQ(f->warnings, std::vector<std::string>{"data has " + std::to_string(got.len()) +
                                                             " complete points, header says " + std::to_string(n)})
                << cut;
        }
    }
}

TEST(RawRead, AsciiPointsAgainstHeader) {
    const std::string head = "Plotname: Transient\nNo. Variables: 2\n";
    const std::string vars = "Variables:\n\t0\tt\ttime\n\t1\tv\tvoltage\nValues:\n";
    // A value at the very end without a line end might be cut short, so its point is not counted.
    // Points beyond the header's count are dropped with a warning that gives both numbers.
    struct Case {
        const char* name;
        std::string points_line, data;
        std::size_t len;
        std::vector<std::string> warnings;
    } cases[] = {
        {"whole", "No. Points: 2\n", "0\t0\n\t1\n1\t1e-3\n\t2\n", 2, {}},
        {"no line end after the last value", "No. Points: 2\n", "0\t0\n\t1\n1\t1e-3\n\t2", 1,
         {"data has 1 complete points, header says 2"}},
        {"cut inside a point", "No. Points: 9\n", "0\t0\t1\n1\t1e-3\n", 1,
         {"data has 1 complete points, header says 9"}},
        {"more points than the header", "No. Points: 1\n", "0\t0\t1\n1\t1e-3\t2\n", 1,
         {"header says 1 points, data has 2 complete points; only the first 1 are read"}},
    };
    // The data's lines may end in LF, CR LF or CR alone: the same points.
    for (const auto& c : cases)
        for (std::string_view eol : {"\n", "\r\n", "\r"}) {
            std::string data;
            // Only the data get the other line ends; the header in front keeps LF.
            for (char ch : c.data) ch == '\n' ? data.append(eol) : data.append(1, ch);
            auto f = read_raw(head + c.points_line + vars + data);
            ASSERT_TRUE(f) << c.name;
            EXPECT_EQ(f->dataset.runs[0].len(), c.len) << c.name << " " << ostrel::debug_quote(eol);
            EXPECT_EQ(f->warnings, c.warnings) << c.name << " " << ostrel::debug_quote(eol);
        }
}

TEST(RawRead, SplitsSteppedRuns) {
    Dataset ds = transient(2, 4, 3);
    // A repeated first value does not start a run.
    (*ds.runs[1].columns.real_cols())[0] = {0, 0, 1e-9, 2e-9};
    // The runs are stored one after another without a marker, so the reader has to find their
    // starts in the time column. The doubled zero in the second run must leave it with its four
    // points.
    auto f = read_raw(write_raw(ds, {}));
    ASSERT_TRUE(f);
    ASSERT_EQ(f->dataset.runs.size(), 3u);
    EXPECT_EQ(f->dataset.runs[1].len(), 4u);
    // Without stepped among the flags, the data stay one run.
    Dataset one = ds;
    one.meta = {{"Flags", "real forward"}};
    one.runs.resize(1);
    EXPECT_EQ(read_raw(write_raw(one, {}))->dataset.runs.size(), 1u);

    Dataset op;
    op.analysis = AnalysisKind::Operating;
    op.variables = {{"R1", VarKind::Param}, {"V(a)", VarKind::Voltage}};
    // Each run is a single point, so there is no axis that could restart. The three points become
    // three runs, and the variable of kind Param supplies the step value of each.
    for (double r : {1.0, 2.0, 3.0}) {
        ostrel_wave::Run run;
        run.columns = Columns(Columns::Real{{{r}, {r * 2}}});
        op.runs.push_back(run);
    }
    auto g = read_raw(write_raw(op, {}));
    ASSERT_TRUE(g);
    ASSERT_EQ(g->dataset.runs.size(), 3u);
    EXPECT_EQ(g->dataset.runs[2].params, (StepParams{{"R1", 3.0}}));
}

TEST(RawRead, NegativeTimesAreFolded) {
    Dataset ds = transient(2, 3, 1);
    (*ds.runs[0].columns.real_cols())[0] = {0, -1e-9, 2e-9};
    auto f = read_raw(write_raw(ds, O().dbl()));
    ASSERT_TRUE(f);
    // Time -1e-9 at point 1 reads as 1e-9, and the index of that point is recorded, so the change
    // can be traced.
    EXPECT_EQ(f->negative_time, std::vector<std::size_t>{1});
    EXPECT_DOUBLE_EQ((*f->dataset.runs[0].columns.real_cols())[0][1], 1e-9);
}

TEST(RawRead, LogSteps) {
    // The degree sign after 27 is ignored, and the suffixes scale the numbers: 1k is 1000, 2.2meg
    // is 2.2e6 and 10p is 1e-11. The pair bad=x has no number and is left out, and the line
    // without a pair makes no step, so four lines give three steps.
    auto steps = parse_log_steps(
        "Circuit: x\r\n  .step r=1k temp=27\xc2\xb0\r\n.step r=2.2meg c=10p bad=x\n.step x\n.step  v=-1.5e-3\n");
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0], (StepParams{{"r", 1000.0}, {"temp", 27.0}}));
    EXPECT_EQ(steps[1][0], (std::pair<std::string, double>{"r", 2.2e6}));
    EXPECT_DOUBLE_EQ(steps[1][1].second, 10e-12);
    EXPECT_EQ(steps[1].size(), 2u);
    EXPECT_EQ(steps[2], (StepParams{{"v", -1.5e-3}}));

    Dataset ds = transient(2, 3, 2);
    // One step line cannot be matched with two runs, so nothing is applied, not even to the first
    // run.
    EXPECT_FALSE(apply_log_steps(ds, ".step r=1\n"));
    EXPECT_TRUE(ds.runs[0].params.empty());
    EXPECT_TRUE(apply_log_steps(ds, ".step r=1000 temp=25\n.step r=2000 temp=25\n"));
    EXPECT_EQ(ds.runs[1].params, (StepParams{{"r", 2000.0}, {"temp", 25.0}}));
}

TEST(RawRead, CorpusFilesRoundTrip) {
    std::filesystem::path corpus = OSTREL_CORPUS_DIR;
    if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus";
    // Counts the files so that a corpus without raw files ends as skipped instead of passing with
    // nothing checked.
    int seen = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(corpus)) {
        if (e.path().extension() != ".raw") continue;
        ++seen;
        SCOPED_TRACE(e.path().string());
        auto f = read_raw_file(e.path().string());
        ASSERT_TRUE(f) << f.error().message();
        EXPECT_FALSE(f->dataset.variables.empty());
        RawWriteOptions o;
        // Each file is written again in the form it was read in, so both the text and the binary
        // path get used as the corpus offers them.
        o.ascii = !f->header.binary;
        auto again = read_raw(write_raw(f->dataset, o));
        ASSERT_TRUE(again);
        // Real files must survive without any loss, whatever precision they were stored in.
        expect_same_data(f->dataset, again->dataset, 0);
        EXPECT_EQ(again->header.plotname, f->header.plotname);
        EXPECT_EQ(again->header.flags, f->header.flags);
        EXPECT_EQ(again->header.command, f->header.command);
    }
    if (seen == 0) GTEST_SKIP() << "no .raw files in the corpus";
}

}  // namespace
