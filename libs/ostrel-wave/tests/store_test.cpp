/*
 * Exercises the store format from both ends: StoreWriter's output is checked byte by byte and
 * through StoreReader, and hand-built byte strings are fed to the reader to pin down what it
 * accepts. A store is a 32-byte header, JSON metadata padded to a multiple of 8, then records with
 * 32-byte headers tagged RUN!, CHNK or DIGI. The fixture keeps one path in a temporary directory,
 * and its helpers create, reopen or overwrite the store there. Writers take points or columns run
 * by run and are consumed by finishing; data still buffered reaches a reader only after a flush or
 * a finish.
 */
#include "ostrel_wave/store.hpp"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "ostrel_wave/json.hpp"
#include "test_util.hpp"

using namespace ostrel_wave;
using ostrel_wave::test::transient;

namespace {

// Binary mode keeps the bytes as they are on disk, so that offsets into the returned string are
// file offsets.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Copies the bytes out instead of casting the pointer, so the offset need not be aligned. The
// value is taken in the machine's own byte order, and the caller must make sure that off + 4 lies
// within the string.
std::uint32_t u32_at(const std::string& b, std::size_t off) {
    std::uint32_t x;
    std::memcpy(&x, b.data() + off, 4);
    return x;
}
std::uint64_t u64_at(const std::string& b, std::size_t off) {
    std::uint64_t x;
    std::memcpy(&x, b.data() + off, 8);
    return x;
}

// One record header as found in the file. `offset` is where the header starts, so the payload
// begins at offset + 32 and the next record at offset + 32 + length.
struct Rec {
    std::string tag;
    std::uint32_t run, count;
    std::uint64_t length;
    std::size_t offset;
};

// Walks the records of a complete store file.
std::vector<Rec> records(const std::string& b) {
    // The metadata length at byte 24 excludes the padding, so the first record starts at the next
    // multiple of 8. With 61 bytes of metadata, 32 + 61 = 93 rounds up to 96.
    std::size_t pos = 32 + u64_at(b, 24);
    pos = (pos + 7) / 8 * 8;
    std::vector<Rec> out;
    // Stops when less than a record header remains. The payload length is not compared with the
    // end of the string, so a file cut inside a payload would still list that last record; the cut
    // test therefore walks the full bytes.
    while (pos + 32 <= b.size()) {
        // Header fields by offset: tag at 0, run at 4, count at 8, payload length at 16.
        Rec r{b.substr(pos, 4), u32_at(b, pos + 4), u32_at(b, pos + 8), u64_at(b, pos + 16), pos};
        out.push_back(r);
        pos += 32 + r.length;
    }
    return out;
}

// Point counts of the CHNK records in file order, across all runs. Run borders are not marked: two
// runs cut as 3, 1 each come back as 3, 1, 3, 1.
std::vector<std::uint32_t> chunk_counts(const std::string& b) {
    std::vector<std::uint32_t> out;
    for (const auto& r : records(b))
        if (r.tag == "CHNK") out.push_back(r.count);
    return out;
}

// Makes n voltage variables with the distinct names v0, v1 and so on; n = 0 gives an empty list.
std::vector<Variable> vars(std::size_t n) {
    std::vector<Variable> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back({"v" + std::to_string(i), VarKind::Voltage});
    return v;
}

class Store : public ::testing::Test {
protected:
    // Starts a fresh store at `path`, replacing what an earlier call left there. The check is an
    // EXPECT because the ASSERT macros can only be used in functions returning void.
    StoreWriter make(std::size_t nvars, bool complex = false) {
        auto w = StoreWriter::create(path, "t", AnalysisKind::Transient, vars(nvars), complex, {});
        EXPECT_TRUE(w) << w.error().message();
        return std::move(*w);
    }
    // Opens a new reader on whatever `path` holds now. A test that has written more calls it again
    // rather than keeping an older reader.
    StoreReader open() {
        auto r = StoreReader::open(path);
        EXPECT_TRUE(r) << r.error().message();
        return std::move(*r);
    }
    // Replaces the file with the given bytes and returns the reader's error text, or "opened" on
    // success. The stream is a temporary, so it is flushed and closed at the end of its statement,
    // before the reader opens the file.
    std::string open_error(const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        auto r = StoreReader::open(path);
        return r ? "opened" : r.error().message();
    }
    // Must stay declared before `path`, whose initializer uses it: members are initialized in
    // declaration order.
    test::TempDir dir;
    std::string path = dir.path_text("s.osw");
};

TEST(JsonWriter, WritesTheTextTheWholeValueWouldHave) {
    // The ordered JSON type keeps members in source order. The default type sorts them by key, and
    // the text could then differ from the writer's, which follows the order of the calls.
    const nlohmann::ordered_json whole = nlohmann::ordered_json::parse(
        R"({"title":"a \"b\"","n":[],"o":{},"rows":[[1,"x"],{"k":[true,null]}],"last":"\u00e9"})");
    ostrel_wave::JsonWriter w;
    w.begin_object().key("title").value("a \"b\"").key("n").begin_array().end_array().key("o").begin_object().end_object();
    w.key("rows").begin_array().begin_array().value(1).value("x").end_array();
    w.begin_object().key("k").begin_array().value(true).value(nullptr).end_array().end_object().end_array();
    // Passes a ready JSON value rather than a plain C++ one, so both kinds of argument are
    // covered, here with a non-ASCII character.
    w.key("last").value(whole["last"]).end_object();
    EXPECT_EQ(w.take(), ostrel_wave::json_text(whole));
}

TEST_F(Store, HeaderPaddingAndImplicitRun) {
    auto w = StoreWriter::create(path, "x", AnalysisKind::Transient, {}, false, {});
    ASSERT_TRUE(w);
    // A reader may open the store as soon as create returns.
    EXPECT_EQ(open().runs().size(), 0u);
    // No begin_run came first, so this push has to start a run by itself. That is where the RUN!
    // record checked below comes from. The empty vector is a valid point because the store has no
    // variables.
    ASSERT_TRUE(w->push(std::vector<double>{}));
    ASSERT_TRUE(std::move(*w).finish());
    std::string b = slurp(path);
    // The length is given explicitly because the eighth byte is a NUL, which a plain C string
    // would drop.
    EXPECT_EQ(b.substr(0, 8), std::string("OSTWAVE\0", 8));
    EXPECT_EQ(u32_at(b, 8), 1u);
    EXPECT_EQ(u32_at(b, 16), 0u);
    // The byte length of {"title":"x","analysis":"Transient","variables":[],"meta":[]}, without
    // padding. The metadata thus ends at 93, and three zero bytes bring the first record to 96.
    EXPECT_EQ(u64_at(b, 24), 61u);
    EXPECT_EQ(b.substr(93, 3), std::string(3, '\0'));
    auto recs = records(b);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].offset, 96u);
    EXPECT_EQ(recs[0].tag, "RUN!");
    EXPECT_EQ(recs[0].length, 8u);
    // The payload sits at 96 + 32 = 128. The empty parameter list takes two bytes and is filled
    // with zeros to 8, and the record's length counts that padding.
    EXPECT_EQ(b.substr(128, 8), std::string("[]\0\0\0\0\0\0", 8));
    // With no variables a chunk carries only its point count.
    EXPECT_EQ(recs[1].tag, "CHNK");
    EXPECT_EQ(recs[1].count, 1u);
    EXPECT_EQ(recs[1].length, 0u);
    EXPECT_EQ(open().runs()[0].points, 1u);
}

TEST_F(Store, ChunkingAndRangeReads) {
    auto w = make(2);
    // The second variable is the negative of the first, so a read that picked the wrong column
    // would show in the sign.
    for (int i = 0; i < 10000; ++i) ASSERT_TRUE(w.push(std::vector<double>{double(i), -double(i)}));
    ASSERT_TRUE(std::move(w).finish());
    // Without set_chunk_points a chunk closes at 4096 points: 10000 = 4096 + 4096 + 1808, the rest
    // being written by finish.
    EXPECT_EQ(chunk_counts(slurp(path)), (std::vector<std::uint32_t>{4096, 4096, 1808}));
    StoreReader r = open();
    // Spans the border between the first two chunks at point 4096. The end is exclusive, so 4000
    // to 4200 gives 200 values and the last is point 4199.
    auto range = r.read_range(0, 1, 4000, 4200);
    ASSERT_EQ(range.size(), 200u);
    EXPECT_EQ(range.front(), -4000.0);
    EXPECT_EQ(range.back(), -4199.0);
    EXPECT_TRUE(r.read_range(0, 0, 50, 50).empty());
    // An end past the data is clamped, not refused: only points 9990 to 9999 exist.
    EXPECT_EQ(r.read_range(0, 0, 9990, 20000).size(), 10u);

    Dataset ds = transient(2, 10000, 1);
    ASSERT_TRUE(write_dataset(path, ds));
    EXPECT_EQ(chunk_counts(slurp(path)), (std::vector<std::uint32_t>{4096, 4096, 1808}));
    Dataset back = open().to_dataset();
    EXPECT_EQ(back.runs[0].columns.real(1), ds.runs[0].columns.real(1));
}

// Points pushed one at a time (as a running simulation does), the same
// columns written whole, and their blocks encoded ahead of the writing give
// the same file, ranges included, for more signals than are turned into
// columns together.
TEST_F(Store, PushedPointsAndWholeColumnsGiveTheSameChunks) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const std::size_t nvars : {std::size_t{1}, std::size_t{8}, std::size_t{19}}) {
        SCOPED_TRACE(nvars);
        std::vector<std::vector<double>> cols(nvars);
        // Each column gets one NaN, at the point equal to its own index, and negative zeros at the
        // other multiples of 3. Both are values whose bits matter: NaN never equals itself, and
        // -0.0 equals 0.0 as a number.
        for (std::size_t v = 0; v < nvars; ++v)
            for (std::size_t p = 0; p < 23; ++p)
                cols[v].push_back(p == v ? nan : (p % 3 == 0 ? -0.0 : std::sin(double(p * 31 + v))));
        const std::string files[] = {path, dir.path_text("whole.osw"), dir.path_text("blocks.osw"),
                                     dir.path_text("encoded.osw"), dir.path_text("made.osw")};
        Dataset ds;
        ds.analysis = AnalysisKind::Transient;
        ds.variables = vars(nvars);
        ds.runs.emplace_back();
        ds.runs[0].columns = Columns(Columns::Real{cols});
        // Column pointers for feeding the data as two blocks: points 0 to 10 from at0 and 11 to 22
        // from at11.
        std::vector<const double*> at0, at11;
        for (const auto& c : cols) {
            at0.push_back(c.data());
            at11.push_back(c.data() + 11);
        }
        // Modes in order: pushed points, whole columns, two column blocks, the same two blocks
        // encoded first, and all columns encoded by the static function.
        for (int mode : {0, 1, 2, 3, 4}) {
            auto w = StoreWriter::create(files[mode], "t", AnalysisKind::Transient, vars(nvars), false, {});
            ASSERT_TRUE(w);
            w->set_chunk_points(5);
            ASSERT_TRUE(w->begin_run({}));
            if (mode == 0) {
                for (std::size_t p = 0; p < 23; ++p) {
                    std::vector<double> row;
                    for (const auto& c : cols) row.push_back(c[p]);
                    ASSERT_TRUE(w->push(row));
                }
                ASSERT_TRUE(w->flush());
            } else if (mode == 1) {
                ASSERT_TRUE(w->write_columns(cols, 0, 23));
            } else if (mode == 2) {
                ASSERT_TRUE(w->write_columns(at0, 11));
                ASSERT_TRUE(w->write_columns(at11, 12));
            } else if (mode == 3) {
                // The second block encoded before the first is written.
                StoreChunks a, b;
                // The third argument is the block's first point within the run, which lets the
                // writer tell whether a block is next in line. Encoding does not move the writer
                // forward; only write_chunks does.
                w->encode_columns(at0, 11, 0, a);
                w->encode_columns(at11, 12, 11, b);
                // b starts at point 11 while the run still holds none, so it does not fit until a
                // has been written.
                EXPECT_FALSE(w->takes(b));
                ASSERT_TRUE(w->write_chunks(a));
                // Writing the same block twice is refused, since the run has moved on to point 11
                // and a starts at 0. The refusal must leave the writer usable, as b follows.
                EXPECT_FALSE(w->write_chunks(a));
                ASSERT_TRUE(w->write_chunks(b));
            } else {
                // Made without the writer: only the writer's chunk size fits.
                StoreChunks other, made;
                // Chunks of 4 points in a writer set to 5 would give other chunk borders than
                // pushing does, so the writer must turn them down.
                StoreWriter::encode_columns(at0, 23, 0, 4, false, other);
                StoreWriter::encode_columns(at0, 23, 0, 5, false, made);
                EXPECT_FALSE(w->takes(other));
                ASSERT_TRUE(w->write_chunks(made));
            }
            // Has to come before finish, which consumes the writer. It holds despite the NaNs
            // because contents are compared as stored, not with ==.
            EXPECT_TRUE(w->contains(ds)) << mode;
            ASSERT_TRUE(std::move(*w).finish());
        }
        EXPECT_EQ(slurp(files[0]), slurp(files[1]));
        // The two files fed in blocks of 11 and 12 points are compared with each other only. The
        // other three received all 23 points as one sequence and are compared among themselves.
        EXPECT_EQ(slurp(files[3]), slurp(files[2]));
        EXPECT_EQ(slurp(files[4]), slurp(files[1]));
    }
}

TEST_F(Store, ChunkPayloadLayout) {
    auto w = make(2);
    double nan = std::numeric_limits<double>::quiet_NaN();
    ASSERT_TRUE(w.push(std::vector<double>{1, nan}));
    ASSERT_TRUE(w.push(std::vector<double>{3, nan}));
    ASSERT_TRUE(w.push(std::vector<double>{2, nan}));
    // Ends the chunk at three points, so the later points form a second chunk and the records are
    // RUN!, CHNK, CHNK.
    ASSERT_TRUE(w.flush());
    ASSERT_TRUE(w.push(std::vector<double>{nan, 5}));
    ASSERT_TRUE(w.push(std::vector<double>{7, 4}));
    ASSERT_TRUE(std::move(w).finish());
    std::string b = slurp(path);
    auto recs = records(b);
    ASSERT_EQ(recs.size(), 3u);
    // Two variables with a minimum and a maximum each take 4 * 8 = 32 bytes, and two columns of
    // three values take 48, together 80.
    EXPECT_EQ(recs[1].length, 80u);
    // Reads the i-th double of a record's payload. In a real chunk the minimum and maximum pairs
    // of all variables come first, followed by the columns one after another.
    auto f = [&](std::size_t rec, std::size_t i) {
        double x;
        std::memcpy(&x, b.data() + recs[rec].offset + 32 + 8 * i, 8);
        return x;
    };
    EXPECT_EQ(f(1, 0), 1);
    EXPECT_EQ(f(1, 1), 3);
    // A column of nothing but NaN has no extremes, so its pair stays at +infinity and -infinity,
    // an empty range that any number would widen.
    EXPECT_EQ(f(1, 2), std::numeric_limits<double>::infinity());
    EXPECT_EQ(f(1, 3), -std::numeric_limits<double>::infinity());
    // Values start after the four extremes: indices 4 to 6 hold the first column as pushed, 1, 3,
    // 2.
    EXPECT_EQ(f(1, 4), 1);
    EXPECT_EQ(f(1, 6), 2);
    // The points are (NaN, 5) and (7, 4). NaN is left out of the extremes, so the first variable
    // has 7 as both minimum and maximum, and the second has 4 and 5.
    EXPECT_EQ(f(2, 0), 7);
    EXPECT_EQ(f(2, 1), 7);
    EXPECT_EQ(f(2, 2), 4);
    EXPECT_EQ(f(2, 3), 5);
}

TEST_F(Store, WriterRules) {
    auto w = make(3);
    // A size of 0 acts as 1, as the chunk counts of 1 and 1 further down show.
    w.set_chunk_points(0);
    auto bad = w.push(std::vector<double>{1, 2});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "expected 3 values per point, got 2");
    // The refused push above must not have started a run. Unlike push, write_columns and
    // write_digital need a run to exist, so these two checks have to come before the first good
    // push.
    EXPECT_EQ(w.write_columns({{1}, {2}, {3}}, 0, 1).error().message(), "no run started");
    EXPECT_EQ(w.write_digital({}).error().message(), "no run started");
    ASSERT_TRUE(w.push(std::vector<double>{1, 2, 3}));
    ASSERT_TRUE(w.push(std::vector<double>{4, 5, 6}));
    // Starts a run that gets no points. It still counts, which gives three runs: the implicit one,
    // this one and the one with a parameter.
    ASSERT_TRUE(w.begin_run({}));
    ASSERT_TRUE(w.begin_run({{"r", 2}}));
    ASSERT_TRUE(std::move(w).finish());
    EXPECT_EQ(chunk_counts(slurp(path)), (std::vector<std::uint32_t>{1, 1}));
    StoreReader r = open();
    ASSERT_EQ(r.runs().size(), 3u);
    EXPECT_EQ(r.runs()[0].points, 2u);
    EXPECT_EQ(r.runs()[1].points, 0u);
    EXPECT_EQ(r.runs()[2].params, (std::vector<std::pair<std::string, double>>{{"r", 2}}));
}

// Reading a range into the caller's buffer gives the same values as the
// whole-column read, across chunk borders, past the end and while the store
// grows, and leaves the places past the existing points alone.
TEST_F(Store, ReadIntoMatchesColumnReadWhileGrowing) {
    struct Range {
        std::uint64_t from;
        std::size_t count;
    };
    // Covers an empty range, ranges within a chunk and across borders, and starts beyond the data.
    // Which case a range falls in changes as the store grows: {13, 100} finds nothing at 10
    // points, 10 values at 23 and 37 at 50.
    const std::vector<Range> ranges{{0, 0}, {0, 1}, {0, 7}, {5, 4}, {6, 15}, {13, 100}, {40, 3}, {1000, 2}};
    for (bool complex : {false, true}) {
        SCOPED_TRACE(complex ? "complex" : "real");
        auto w = make(2, complex);
        w.set_chunk_points(7);
        // Lives outside the loop over the totals, so each round pushes only the points that are
        // new since the previous flush.
        double next = 0;
        for (std::size_t total : {0u, 10u, 23u, 50u}) {
            while (next < double(total)) {
                if (complex)
                    ASSERT_TRUE(w.push_complex(std::vector<std::complex<double>>{{next, -next}, {2 * next, 0.5}}));
                else
                    ASSERT_TRUE(w.push(std::vector<double>{next, 2 * next}));
                ++next;
            }
            // Makes the points visible to the reader opened next and closes a short chunk: at 10
            // points the chunks hold 7 and 3.
            ASSERT_TRUE(w.flush());
            StoreReader r = open();
            if (total == 0) {
                EXPECT_TRUE(r.runs().empty() || r.runs()[0].points == 0);
                continue;
            }
            ASSERT_EQ(r.runs()[0].points, total);
            for (std::size_t v = 0; v < 2; ++v) {
                const std::vector<Complex> col = r.read_column_complex(0, v);
                for (const Range& g : ranges) {
                    SCOPED_TRACE(testing::Message() << total << " points, var " << v << ", [" << g.from << " +"
                                                    << g.count << ")");
                    // One place more than asked for, all filled with 99, so that a write past the
                    // returned count or past the requested range is noticed.
                    std::vector<double> re(g.count + 1, 99.0), im(g.count + 1, 99.0);
                    const std::size_t got = r.read_into(0, v, g.from, g.count, re.data(), im.data());
                    // Tests from >= total first because the subtraction is unsigned and would
                    // wrap. With 23 points, from 13 and count 100 give min(100, 10) = 10.
                    const std::size_t want = g.from >= total ? 0 : std::min<std::size_t>(g.count, total - g.from);
                    ASSERT_EQ(got, want);
                    for (std::size_t k = 0; k < want; ++k) {
                        EXPECT_EQ(re[k], col[g.from + k].real());
                        // Holds for the real store as well: there the imaginary buffer must
                        // receive the same zeros that the complex column read reports.
                        EXPECT_EQ(im[k], col[g.from + k].imag());
                    }
                    for (std::size_t k = want; k < re.size(); ++k) EXPECT_EQ(re[k], 99.0);
                    for (std::size_t k = want; k < im.size(); ++k) EXPECT_EQ(im[k], 99.0);
                    std::vector<double> only(g.count);
                    // Without a second buffer only the real parts are delivered. The buffer is cut
                    // to the returned count, since read_range leaves out missing points too.
                    only.resize(r.read_into(0, v, g.from, g.count, only.data()));
                    EXPECT_EQ(only, r.read_range(0, v, g.from, g.from + g.count));
                }
            }
        }
        ASSERT_TRUE(std::move(w).finish());
    }
}

TEST_F(Store, ComplexAndRealMixing) {
    auto w = make(1, true);
    ASSERT_TRUE(w.push(std::vector<double>{2.5}));
    ASSERT_TRUE(w.push_complex(std::vector<std::complex<double>>{{1, -1}}));
    ASSERT_TRUE(std::move(w).finish());
    StoreReader c = open();
    EXPECT_TRUE(c.is_complex());
    EXPECT_EQ(c.read_column_complex(0, 0), (std::vector<Complex>{{2.5, 0}, {1, -1}}));
    EXPECT_EQ(c.read_range(0, 0, 0, 2), (std::vector<double>{2.5, 1}));
    // The comparison above cannot tell 0 from -0, so the sign is checked separately: a real value
    // stored as complex gets a positive zero.
    EXPECT_EQ(std::signbit(c.read_column_complex(0, 0)[0].imag()), false);

    auto rw = make(1, false);
    // A complex point pushed into a real store is accepted and loses its imaginary part, so (1,
    // -1) reads back as 1.
    ASSERT_TRUE(rw.push_complex(std::vector<std::complex<double>>{{1, -1}}));
    ASSERT_TRUE(std::move(rw).finish());
    EXPECT_EQ(open().read_column_complex(0, 0), (std::vector<Complex>{{1, 0}}));

    Dataset ds;
    ds.variables = vars(1);
    ostrel_wave::Run cr, rr;
    cr.columns = Columns(Columns::Complex{{{{1, 2}}}});
    rr.columns = Columns(Columns::Real{{{3}}});
    // The first run decides the kind of the whole store. With the complex run first, the real 3
    // becomes 3 + 0i; in the reverse order below the store is real and 1 + 2i becomes 1.
    ds.runs = {cr, rr};
    ASSERT_TRUE(write_dataset(path, ds));
    Dataset back = open().to_dataset();
    EXPECT_TRUE(back.runs[1].columns.is_complex());
    EXPECT_EQ(back.runs[1].columns.get(0, 0), Complex(3, 0));
    ds.runs = {rr, cr};
    ASSERT_TRUE(write_dataset(path, ds));
    back = open().to_dataset();
    EXPECT_FALSE(back.is_complex());
    EXPECT_EQ(back.runs[1].columns.get(0, 0), Complex(1, 0));
}

TEST_F(Store, DatasetRoundTripWithDigitalAndOddParams) {
    Dataset ds = transient(3, 20, 2);
    // The same key twice with different values: metadata is an ordered list of pairs, and a map
    // would lose one of them.
    ds.meta = {{"k", "v"}, {"k", "w"}};
    double inf = std::numeric_limits<double>::infinity();
    // JSON numbers cannot express infinities or NaN, yet all three have to survive the trip
    // through the RUN! record's JSON.
    ds.runs[0].params = {{"a", 1.5}, {"b", inf}, {"c", -inf}, {"d", std::numeric_limits<double>::quiet_NaN()}};
    DigitalTrace t{"d", 2, {"d1", "d0"}, {{0.0, {1, 0}}, {1e-9, {2, 1}}}};
    ds.runs[1].digital = {t};
    ASSERT_TRUE(write_dataset(path, ds));
    auto recs = records(slurp(path));
    EXPECT_EQ(recs.back().tag, "DIGI");
    Dataset back = open().to_dataset();
    EXPECT_EQ(back.title, ds.title);
    EXPECT_EQ(back.variables, ds.variables);
    EXPECT_EQ(back.meta, ds.meta);
    ASSERT_EQ(back.runs[0].params.size(), 4u);
    EXPECT_EQ(back.runs[0].params[1].second, inf);
    EXPECT_EQ(back.runs[0].params[2].second, -inf);
    // NaN compares unequal to itself, so this one needs isnan instead of EXPECT_EQ.
    EXPECT_TRUE(std::isnan(back.runs[0].params[3].second));
    EXPECT_EQ(back.runs[1].digital, ds.runs[1].digital);
    EXPECT_EQ(back.runs[1].columns.real(2), ds.runs[1].columns.real(2));

    Dataset none;
    ASSERT_TRUE(write_dataset(path, none));
    std::string b = slurp(path);
    EXPECT_EQ(u32_at(b, 12), 0u);
    EXPECT_TRUE(records(b).empty());
    EXPECT_TRUE(open().to_dataset().runs.empty());
}

TEST_F(Store, ReaderSurvivesEveryCut) {
    Dataset ds = transient(2, 10, 2);
    ds.runs[1].digital = {DigitalTrace{"d", 1, {"d"}, {{0.0, {1, 0}}}}};
    auto w = make(2);
    w.set_chunk_points(4);
    for (std::size_t r = 0; r < 2; ++r) {
        ASSERT_TRUE(w.begin_run({{"r", double(r)}}));
        for (std::size_t p = 0; p < 10; ++p) ASSERT_TRUE(w.push(std::vector<double>{ds.runs[r].columns.real(0)[p], ds.runs[r].columns.real(1)[p]}));
        ASSERT_TRUE(w.flush());
    }
    ASSERT_TRUE(w.write_digital(ds.runs[1].digital));
    ASSERT_TRUE(std::move(w).finish());
    const std::string full = slurp(path);
    auto recs = records(full);
    // Cuts stop at the first record, as a shorter file could lose part of its metadata and not
    // open at all. The value is above zero, so the unsigned loop counter cannot wrap below it.
    const std::size_t data_start = recs[0].offset;
    // Cut the file shorter and shorter, as if the writer were further back.
    for (std::size_t cut = full.size(); cut >= data_start; --cut) {
        // The cuts go downward because each one shortens the same file in place, and the bytes cut
        // off are not put back until the loop is over.
        std::filesystem::resize_file(path, cut);
        StoreReader r = open();
        std::size_t complete = 0;
        // A record counts only when its header and payload both end at or before the cut; the
        // comparison adds 0 or 1.
        for (const auto& rec : recs) complete += rec.offset + 32 + rec.length <= cut;
        std::size_t seen = 0;
        // Counts the same records from the reader's side: one for each run, one for each chunk and
        // one for a run's digital traces. The full file has 2 runs, 6 chunks (4, 4 and 2 points
        // per run) and 1 DIGI, so 9.
        for (const auto& run : r.runs()) seen += 1 + run.chunks.size() + (run.digital.empty() ? 0 : 1);
        ASSERT_EQ(seen, complete) << "cut at " << cut;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << full;
    Dataset back = open().to_dataset();
    EXPECT_EQ(back.runs[1].columns.real(1), ds.runs[1].columns.real(1));
    EXPECT_EQ(back.runs[1].digital, ds.runs[1].digital);
}

// Builds the header and padded metadata by hand, so that tests can produce files the writer would
// not. The header's other fields stay zero, even where the metadata lists a variable. The length
// field holds the unpadded size.
std::string store_bytes(const std::string& meta, std::uint32_t version = 1) {
    std::string b(32, '\0');
    std::memcpy(b.data(), "OSTWAVE", 7);
    std::memcpy(b.data() + 8, &version, 4);
    std::uint64_t len = meta.size();
    std::memcpy(b.data() + 24, &len, 8);
    b += meta;
    b.resize((b.size() + 7) / 8 * 8, '\0');
    return b;
}

// Builds one record with its payload padded to 8 bytes. The default length means the padded size;
// passing another makes the header disagree with the payload. The run field stays 0 in every
// record, so the reader has to assign records to runs by their order in the file.
std::string record(const char* tag, std::uint32_t count, std::string payload, std::uint64_t length = ~0ull) {
    std::string h(32, '\0');
    std::memcpy(h.data(), tag, 4);
    std::memcpy(h.data() + 8, &count, 4);
    payload.resize((payload.size() + 7) / 8 * 8, '\0');
    if (length == ~0ull) length = payload.size();
    std::memcpy(h.data() + 16, &length, 8);
    return h + payload;
}

// Metadata with one real variable, for which a chunk of n points needs 16 bytes of extremes and 8n
// bytes of values.
const std::string kMeta = R"j({"title":"","analysis":"Transient","variables":[{"name":"t","kind":"Time"}],"meta":[]})j";

std::string doubles(std::initializer_list<double> xs) {
    std::string out;
    for (double x : xs) out.append(reinterpret_cast<const char*>(&x), 8);
    return out;
}

TEST_F(Store, ReaderErrors) {
    // One byte short of a header gives the same message as a full-size header with the wrong first
    // bytes.
    EXPECT_EQ(open_error(std::string(31, 'x')), "not a Velmora results file");
    EXPECT_EQ(open_error(std::string(32, 'x')), "not a Velmora results file");
    EXPECT_EQ(open_error(store_bytes(kMeta, 2)), "unsupported store version 2");
    std::string cut = store_bytes(kMeta);
    // The header still announces the whole metadata, but only 40 - 32 = 8 bytes of it are left.
    EXPECT_EQ(open_error(cut.substr(0, 40)), "corrupt metadata: truncated");
    std::string huge = cut;
    // Chosen so that adding the header size overflows: 2^64 - 9 + 32 wraps to 23, which lies
    // inside the file. A plain sum compared with the file size would accept this length.
    std::uint64_t big = ~0ull - 8;
    std::memcpy(huge.data() + 24, &big, 8);
    EXPECT_EQ(open_error(huge), "corrupt metadata: truncated");
    // An unknown field is ignored, whereas a missing or repeated one is an error.
    EXPECT_EQ(open_error(store_bytes(R"j({"title":"","analysis":"Transient","variables":[],"meta":[],"x":1})j")), "opened");
    // The metadata may also be an array, with title, analysis, variables and meta given by
    // position.
    EXPECT_EQ(open_error(store_bytes(R"j(["","Ac",[],[]])j")), "opened");
    EXPECT_EQ(open_error(store_bytes(R"j({"title":"","analysis":"Transient","variables":[]})j")),
              "corrupt metadata: missing field `meta`");
    EXPECT_EQ(open_error(store_bytes(R"j({"title":"","title":"","analysis":"Ac","variables":[],"meta":[]})j")),
              "corrupt metadata: duplicate field `title`");
    // Only the prefix is compared here and in the next check, leaving the wording after it free.
    EXPECT_TRUE(open_error(store_bytes("{")).starts_with("corrupt metadata: "));
    EXPECT_TRUE(StoreReader::open(dir.path_text("nope.osw")).error().message().starts_with("I/O error: "));
}

TEST_F(Store, ScanRules) {
    std::string b = store_bytes(kMeta);
    b += record("DIGI", 0, R"j([{"name":"x","width":1,"bits":["x"],"changes":[]}])j");  // before any run: skipped
    // Minimum 0 and maximum 1, then the two values 0 and 1.
    b += record("CHNK", 2, doubles({0, 1, 0, 1}));  // implicit first run
    // A null parameter value reads back as NaN.
    b += record("RUN!", 0, R"j([["a",null]])j");
    b += record("DIGI", 0, R"j([{"name":"x","width":1,"bits":["x"],"changes":[]}])j");
    // A second DIGI record in the same run replaces the first, so only y remains.
    b += record("DIGI", 0, R"j([{"name":"y","width":1,"bits":["y"],"changes":[[0,{"aval":1,"bval":0}]]}])j");
    // Parameters that cannot be parsed still start a run, only with an empty list. That makes it
    // the third run.
    b += record("RUN!", 0, R"j(not json)j");
    // Three points of one variable need 16 + 24 = 40 bytes, but the header announces 32. The RUN!
    // after it is never reached, which is why three runs are counted and not four.
    b += record("CHNK", 3, doubles({0, 0, 1, 2}), 32);  // too short for 3 points: scan stops
    b += record("RUN!", 0, "[]");
    ASSERT_EQ(open_error(b), "opened");
    StoreReader r = open();
    ASSERT_EQ(r.runs().size(), 3u);
    EXPECT_EQ(r.runs()[0].points, 2u);
    EXPECT_TRUE(r.runs()[0].digital.empty());
    EXPECT_EQ(r.read_column(0, 0), (std::vector<double>{0, 1}));
    ASSERT_EQ(r.runs()[1].params.size(), 1u);
    EXPECT_TRUE(std::isnan(r.runs()[1].params[0].second));
    ASSERT_EQ(r.runs()[1].digital.size(), 1u);
    EXPECT_EQ(r.runs()[1].digital[0].name, "y");
    EXPECT_TRUE(r.runs()[2].params.empty());

    // An unknown tag ends the scan instead of being skipped, so only the run before it is seen.
    std::string unknown = store_bytes(kMeta) + record("RUN!", 0, "[]") + record("XXXX", 0, "") + record("RUN!", 0, "[]");
    ASSERT_EQ(open_error(unknown), "opened");
    EXPECT_EQ(open().runs().size(), 1u);
    // This count would need about 34 GB of values in a payload of length 0. The chunk is rejected
    // before it can start an implicit run, which leaves the list of runs empty.
    std::string overflow = store_bytes(kMeta) + record("CHNK", 0xFFFFFFFF, "", 0);
    ASSERT_EQ(open_error(overflow), "opened");
    EXPECT_TRUE(open().runs().empty());
}

TEST_F(Store, CreateReplacesByRenameSoOpenReadersKeepTheirFile) {
    ASSERT_TRUE(write_dataset(path, transient(2, 100, 1)));
    StoreReader before = open();
    auto w = make(2);
    ASSERT_TRUE(w.push(std::vector<double>{1, 2}));
    ASSERT_TRUE(std::move(w).finish());
    // The reader opened before the replacement still delivers all 100 old points, while a new one
    // sees the single new point.
    EXPECT_EQ(before.read_column(0, 1), transient(2, 100, 1).runs[0].columns.real(1));
    EXPECT_EQ(open().runs()[0].points, 1u);
    // A single directory entry shows that no temporary file stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    auto bad = write_dataset(dir.path_text("missing/s.osw"), transient(2, 1, 1));
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message().starts_with("I/O error: "));
}

TEST_F(Store, FailedChunkWriteKeepsItsPoints) {
    Dataset keep = transient(2, 5, 1);
    ASSERT_TRUE(write_dataset(path, keep));
    auto w = make(1);
    w.set_chunk_points(2000);
    ASSERT_TRUE(w.begin_run({}));
    // Puts the RUN! record on disk first, so that the file size taken below is the exact starting
    // point for the limit.
    ASSERT_TRUE(w.flush());
    double next = 0;
    // Room for none of the chunk (it stays as points), then for part of it
    // (it stays as bytes waiting to be written).
    for (std::size_t room : {0, 100}) {
        {
            // The size is read anew in each round, because the second round starts after the first
            // round's chunk has been written. The limit ends with the inner block, so the flush
            // after it can succeed.
            test::FileSizeLimit limit(std::filesystem::file_size(path) + room);
            for (int i = 0; i < 1999; ++i) ASSERT_TRUE(w.push(std::vector<double>{next++}));
            // The 2000th point fills the chunk and sets off the write, so the error surfaces here
            // and not in the 1999 pushes before. The point has been taken in nonetheless and must
            // not be pushed again.
            auto r = w.push(std::vector<double>{next++});
            ASSERT_FALSE(r);
            EXPECT_TRUE(r.error().message().starts_with("I/O error: "));
            // pending() counts points not yet turned into chunk bytes. It is 0 in the second round
            // even though part of the chunk is still to be written.
            EXPECT_EQ(w.pending(), room == 0 ? 2000u : 0u);
        }
        // Readers see only the chunks complete before the failure.
        EXPECT_EQ(open().runs()[0].points, room == 0 ? 0u : 2000u);
        // Retries what was left over. After a partial write it must go on where the file stopped;
        // writing the chunk again from its start would damage the store.
        ASSERT_TRUE(w.flush());
        EXPECT_EQ(w.pending(), 0u);
    }
    ASSERT_TRUE(std::move(w).finish());
    StoreReader r = open();
    ASSERT_EQ(r.runs().size(), 1u);
    auto col = r.read_column(0, 0);
    ASSERT_EQ(col.size(), 4000u);
    // The values run on from 0 to 3999 across both failures, so a lost, repeated or misplaced
    // point would show.
    for (std::size_t i = 0; i < col.size(); ++i) ASSERT_EQ(col[i], double(i));

    // A whole-dataset write that fails leaves the old file alone.
    ASSERT_TRUE(write_dataset(path, keep));
    {
        // Far below the 2 * 5000 * 8 = 80000 bytes of values, so the write is certain to fail
        // midway.
        test::FileSizeLimit limit(4096);
        auto bad = write_dataset(path, transient(2, 5000, 1));
        ASSERT_FALSE(bad);
    }
    EXPECT_EQ(open().to_dataset().runs[0].columns.real(1), keep.runs[0].columns.real(1));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(Store, FailedShortChunkKeepsItsPointsWhereTheNextGo) {
    // A chunk cut short by a flush closes up its columns; when its write
    // fails they open up again for the points that follow. Wide enough that
    // the chunk does not fit the output buffer.
    constexpr std::size_t kVars = 120;
    auto w = make(kVars, true);
    w.set_chunk_points(8);
    ASSERT_TRUE(w.begin_run({}));
    ASSERT_TRUE(w.flush());
    // Every value tells its variable and its point, so a misplaced one is recognizable: row(3)[2]
    // is 2003 - 3i.
    auto row = [](double k) {
        std::vector<Complex> r;
        for (std::size_t v = 0; v < kVars; ++v) r.emplace_back(k + 1000.0 * double(v), -k);
        return r;
    };
    // Five points of a chunk of eight; their values alone take 120 * 5 * 16 = 9600 bytes.
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(w.push_complex(row(k)));
    {
        test::FileSizeLimit limit(std::filesystem::file_size(path));
        ASSERT_FALSE(w.flush());
        EXPECT_EQ(w.pending(), 5u);
    }
    for (int k = 5; k < 11; ++k) ASSERT_TRUE(w.push_complex(row(k)));
    ASSERT_TRUE(std::move(w).finish());
    // The failed flush must not fix a chunk of five: the 11 points are cut as 8 and 3, as if it
    // had not been tried.
    EXPECT_EQ(chunk_counts(slurp(path)), (std::vector<std::uint32_t>{8, 3}));
    StoreReader r = open();
    for (std::size_t v = 0; v < kVars; ++v) {
        const auto col = r.read_column_complex(0, v);
        ASSERT_EQ(col.size(), 11u);
        for (int k = 0; k < 11; ++k) ASSERT_EQ(col[k], row(k)[v]) << "variable " << v << " point " << k;
    }
}

}  // namespace

namespace {

// Streams a data set into a live store as the run pipeline does.
StoreWriter stream(const std::string& path, const Dataset& ds) {
    auto w = StoreWriter::create(path, "", ds.analysis, ds.variables, ds.is_complex(), {});
    EXPECT_TRUE(w);
    w->set_chunk_points(3);
    for (const auto& run : ds.runs) {
        EXPECT_TRUE(w->begin_run(run.params));
        for (std::size_t p = 0; p < run.len(); ++p) {
            if (ds.is_complex()) {
                std::vector<Complex> row;
                for (std::size_t v = 0; v < ds.variables.size(); ++v) row.push_back(run.columns.get(v, p));
                EXPECT_TRUE(w->push_complex(row));
                continue;
            }
            std::vector<double> row;
            for (std::size_t v = 0; v < ds.variables.size(); ++v) row.push_back(run.columns.real(v)[p]);
            EXPECT_TRUE(w->push(row));
        }
    }
    return std::move(*w);
}

}  // namespace

TEST_F(Store, LiveStoreIsUnfinishedUntilFinishedInPlace) {
    Dataset ds = transient(3, 10, 2);
    ds.runs[0].params = {{"r", 1}};
    ds.runs[1].params = {{"r", 2}};
    ds.runs[1].digital.push_back(DigitalTrace{"d", 1, {"d"}, {}});
    ds.meta = {{"Stopped", "user"}};
    auto w = stream(path, ds);
    // Needed for the reader's check below: each run's tenth point is alone in its chunk of three,
    // and the last run's would otherwise still be in memory.
    ASSERT_TRUE(w.flush());
    {
        // A run killed now leaves a store that says it is unfinished.
        StoreReader r = open();
        EXPECT_TRUE(r.being_written());
        // The writer tells the same from what it wrote.
        EXPECT_TRUE(r.contains(ds));
        EXPECT_TRUE(w.contains(ds));
        Dataset other = ds;
        // A tiny change to the last value of the last run, which a check with a tolerance or one
        // that skipped the short final chunk would miss.
        other.runs[1].columns.real_cols()->at(2)[9] += 1e-12;
        EXPECT_FALSE(r.contains(other));
        EXPECT_FALSE(w.contains(other));
        other = ds;
        // Swaps points 2 and 3, which lie on either side of a chunk border. The set of values
        // stays the same, so only a check that respects position notices.
        std::swap(other.runs[0].columns.real_cols()->at(1)[2], other.runs[0].columns.real_cols()->at(1)[3]);
        EXPECT_FALSE(w.contains(other));
        other = ds;
        other.runs[0].params[0].second = 3;
        EXPECT_FALSE(r.contains(other));
        EXPECT_FALSE(w.contains(other));
        EXPECT_FALSE(r.contains(transient(3, 9, 2)));
        EXPECT_FALSE(w.contains(transient(3, 9, 2)));
        // The writer keeps the fingerprint of its variables, not a copy.
        EXPECT_TRUE(w.has_variables(ds.variables));
        other = ds;
        other.variables[1].name += "x";
        EXPECT_FALSE(w.contains(other));
        other = ds;
        other.variables[1].kind = VarKind::Current;
        EXPECT_FALSE(w.contains(other));
    }
    std::vector<std::vector<DigitalTrace>> digital;
    // One list for each run in run order, empty ones included, since the position says which run
    // the traces belong to.
    for (const auto& run : ds.runs) digital.push_back(run.digital);
    ASSERT_TRUE(std::move(w).finish_as(ds.title, ds.variables, ds.meta, digital));
    StoreReader r = open();
    EXPECT_FALSE(r.being_written());
    Dataset back = r.to_dataset();
    EXPECT_EQ(back.title, ds.title);
    EXPECT_EQ(back.meta, ds.meta);
    ASSERT_EQ(back.runs.size(), 2u);
    EXPECT_TRUE(back.runs[0].digital.empty());
    EXPECT_EQ(back.runs[1].digital, ds.runs[1].digital);
    EXPECT_EQ(back.runs[1].columns.real(2), ds.runs[1].columns.real(2));
    // In place: the streamed chunks are the final store's chunks.
    EXPECT_EQ(chunk_counts(slurp(path)), (std::vector<std::uint32_t>{3, 3, 3, 1, 3, 3, 3, 1}));

    // A store written whole is complete, and an abandoned live one is not.
    ASSERT_TRUE(write_dataset(path, ds));
    EXPECT_FALSE(open().being_written());
    { auto abandoned = stream(path, ds); }
    EXPECT_TRUE(open().being_written());
}

TEST_F(Store, ManyLargeRunsAreCheckedWhole) {
    // Enough values that several threads share the check: every run counts.
    Dataset ds;
    ds.analysis = AnalysisKind::Transient;
    ds.variables = {{"time", VarKind::Time}, {"V(a)", VarKind::Voltage}};
    // Five runs of two columns with 300000 points each make 3 million values.
    constexpr std::size_t kPoints = 300000;
    for (int r = 0; r < 5; ++r) {
        std::vector<double> t(kPoints), a(kPoints);
        for (std::size_t p = 0; p < kPoints; ++p) {
            t[p] = 1e-9 * static_cast<double>(p);
            // The run number shifts the phase, so the runs differ and one cannot stand in for
            // another.
            a[p] = std::sin(0.001 * static_cast<double>(p) + r);
        }
        ostrel_wave::Run run;
        run.params = {{"r", static_cast<double>(r)}};
        run.columns = Columns(Columns::Real{{std::move(t), std::move(a)}});
        ds.runs.push_back(std::move(run));
    }
    auto w = StoreWriter::create(path, "", ds.analysis, ds.variables, false, {});
    ASSERT_TRUE(w);
    for (const auto& run : ds.runs) {
        ASSERT_TRUE(w->begin_run(run.params));
        ASSERT_TRUE(w->write_columns(*run.columns.real_cols(), 0, kPoints));
    }
    EXPECT_TRUE(w->contains(ds));
    // Alters one value in the middle of the first and of the last run, to show that neither end of
    // the list of runs is left out.
    for (std::size_t r : {std::size_t{0}, std::size_t{4}}) {
        Dataset other = ds;
        other.runs[r].columns.real_cols()->at(1)[kPoints / 2] += 1e-9;
        EXPECT_FALSE(w->contains(other)) << r;
    }
}

TEST_F(Store, LiveComplexStoreHoldsExactlyItsValues) {
    Dataset ds;
    ds.analysis = AnalysisKind::Ac;
    ds.variables = {{"frequency", VarKind::Frequency}, {"V(out)", VarKind::Voltage}};
    std::vector<Complex> f, v;
    for (int p = 0; p < 8; ++p) {
        f.emplace_back(10.0 * (p + 1), 0.0);
        // At p = 0 the imaginary part is -0.5 * 0, which is -0.0. The third case below relies on
        // this.
        v.emplace_back(1.0 / (p + 1), -0.5 * p);
    }
    ds.runs.emplace_back();
    ds.runs[0].columns = Columns(Columns::Complex{{f, v}});
    auto w = stream(path, ds);
    ASSERT_TRUE(w.flush());
    StoreReader r = open();
    EXPECT_TRUE(r.contains(ds));
    EXPECT_TRUE(w.contains(ds));
    // Values are compared as stored: 0 and -0 compare equal as numbers but
    // are different contents.
    struct Case {
        const char* name;
        std::size_t point;
        Complex value;
    };
    // The original values are 1/7 - 3i at point 6, 0.125 - 3.5i at point 7 and 1 - 0i at point 0,
    // so each case differs from the stored data in the imaginary part only.
    for (const Case& c : {Case{"imaginary part", 6, {1.0 / 7, -3.0 + 1e-12}}, Case{"last point", 7, {0.125, -3.5001}},
                          Case{"zero of the other sign", 0, {1.0, 0.0}}}) {
        SCOPED_TRACE(c.name);
        Dataset other = ds;
        (*other.runs[0].columns.complex_cols())[1][c.point] = c.value;
        EXPECT_FALSE(r.contains(other));
        EXPECT_FALSE(w.contains(other));
    }
}

TEST_F(Store, WriterFedWholeColumnsHoldsThemUntilMorePointsWait) {
    Dataset ds = transient(3, 10, 2);
    auto w = StoreWriter::create(path, "", ds.analysis, ds.variables, false, {});
    ASSERT_TRUE(w);
    w->set_chunk_points(4);
    for (const auto& run : ds.runs) {
        ASSERT_TRUE(w->begin_run(run.params));
        ASSERT_TRUE(w->write_columns(*run.columns.real_cols(), 0, run.len()));
    }
    // True before any flush: the writer answers for what it was given, whether or not that has
    // reached the file.
    EXPECT_TRUE(w->contains(ds));
    ASSERT_TRUE(w->flush());
    EXPECT_TRUE(open().contains(ds));
    // A pushed point not yet in the store: the store no longer holds it all.
    ASSERT_TRUE(w->push(std::vector<double>(3, 1.0)));
    EXPECT_FALSE(w->contains(ds));
}
