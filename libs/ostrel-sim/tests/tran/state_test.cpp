/*
 * Checks the saved simulator state from its JSON text up to the file on disk. One sample state is
 * turned into text and back, malformed texts must be refused with a fixed message prefix, and file
 * names are resolved against an output path. The disk tests then write and read real files in a
 * temporary folder, and show that a refused save leaves the earlier file untouched.
 */
#include "ostrel_sim/state.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ostrel_testing/temp_dir.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;
using ostrel_sim::state::resolve;
using ostrel_sim::state::StateFile;
using ostrel_testing::TempDir;

namespace {

// Covers the awkward cases in one value: a group with no numbers, a fraction such as 0.1 that has
// no exact binary form, and the tiny 1e-300. unknowns and x run in parallel, one value per name.
StateFile sample() {
    StateFile f;
    f.format = "velmora-state";
    f.version = 1;
    f.time = 1e-3;
    f.step = 2.5e-7;
    f.unknowns = {"0", "n1", "I(V1)"};
    f.x = {0.0, 0.1, -3.0e-3};
    f.states = {{1.0, 2.0}, {0.5, 0.25}, {0.1, 1e-300}};
    f.groups = {{"C", {}}, {"T", {1.5, 2.0}}};
    return f;
}


// Reads in binary mode so that two calls can be compared byte for byte. A file that cannot be
// opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(StateFileJson, CompactKeysInOrderAndRoundTrip) {
    StateFile f = sample();
    std::string text = f.to_json();
    // The text is compared whole, so key order, the lack of spaces and the number form are all
    // part of the format: 0.0 is written as 0 and 2.5e-7 as 2.5e-07.
    EXPECT_EQ(text,
              "{\"format\":\"velmora-state\",\"version\":1,\"time\":0.001,\"step\":2.5e-07,"
              "\"unknowns\":[\"0\",\"n1\",\"I(V1)\"],\"x\":[0,0.1,-0.003],"
              "\"states\":[[1,2],[0.5,0.25],[0.1,1e-300]],\"groups\":[[\"C\",[]],[\"T\",[1.5,2]]]}");
    auto back = StateFile::from_json(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, f);
}

TEST(StateFileJson, ArrayFormAnyKeyOrderAndUnknownKeys) {
    // Without keys the fields are matched by position, in the order to_json writes them.
    auto a = StateFile::from_json(
        "[\"velmora-state\",1,0.001,2.5e-7,[\"0\",\"n1\",\"I(V1)\"],[0,0.1,-0.003],"
        "[[1,2],[0.5,0.25],[0.1,1e-300]],[[\"C\",[]],[\"T\",[1.5,2]]]]");
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(*a, sample());
    // Surrounding white space and the key "extra" do no harm, and version 0 with format "f" is
    // accepted: parsing checks the shape of the text, not whether the format name is the expected
    // one.
    auto b = StateFile::from_json(
        " {\"groups\":[],\"extra\":{\"a\":1},\"states\":[],\"x\":[],\"unknowns\":[],\"step\":1,\"time\":0,"
        "\"version\":0,\"format\":\"f\"} \n");
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(b->format, "f");
}

TEST(StateFileJson, RefusalsAreBadStateFile) {
    struct Case {
        const char* text;
        const char* want;
    };
    // Where want ends after the colon, only the refusal and its prefix are fixed, and the rest of
    // the wording is left open. The last case nests arrays so deeply that the parser must stop at
    // its limit instead of recursing on.
    const Case cases[] = {
        {"{\"format\":\"velmora-state\",\"version\":1,\"time\":0,\"step\":1,\"unknowns\":[],\"x\":[],"
         "\"states\":[]}",
         "bad state file: missing field `groups`"},
        {"{\"format\":\"a\",\"format\":\"b\",\"version\":1,\"time\":0,\"step\":1,\"unknowns\":[],\"x\":[],"
         "\"states\":[],\"groups\":[]}",
         "bad state file: duplicate field `format`"},
        {"{\"format\":\"a\",\"version\":1,\"time\":null,\"step\":1,\"unknowns\":[],\"x\":[],"
         "\"states\":[],\"groups\":[]}",
         "bad state file: "},
        {"{\"format\":\"a\",\"version\":-1,\"time\":0,\"step\":1,\"unknowns\":[],\"x\":[],"
         "\"states\":[],\"groups\":[]}",
         "bad state file: "},
        {"{\"format\":\"a\",\"version\":1,\"time\":0,\"step\":1,\"unknowns\":[],\"x\":[],"
         "\"states\":[],\"groups\":[[\"C\"]]}",
         "bad state file: invalid length 1"},
        {"{\"format\":\"a\",\"version\":1,\"time\":0,\"step\":1,\"unknowns\":[],\"x\":[],"
         "\"states\":[],\"groups\":[]} x",
         "bad state file: "},
        {"", "bad state file: "},
        {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
         "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
         "bad state file: recursion limit exceeded"},
    };
    for (const auto& c : cases) {
        auto r = StateFile::from_json(c.text);
        ASSERT_FALSE(r) << c.text;
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(r.error().rfind(c.want, 0), 0u) << r.error();
    }
}

TEST(StateFileResolve, Paths) {
    // Without a name, ".state" is added to the output path. A relative name is placed in that
    // path's folder, with backslashes read as separators, and an absolute name is used as it is,
    // even with no output path.
    EXPECT_EQ(*resolve(fs::path("/out/run"), std::nullopt), fs::path("/out/run.state"));
    EXPECT_EQ(*resolve(fs::path("/out/run"), std::string("sub\\x.state")), fs::path("/out/sub/x.state"));
    EXPECT_EQ(*resolve(fs::path("/out/run"), std::string("/tmp/a.state")), fs::path("/tmp/a.state"));
    EXPECT_EQ(*resolve(std::nullopt, std::string("/tmp/a.state")), fs::path("/tmp/a.state"));
    // Nothing to resolve a relative or default name against: never the
    // process's current folder.
    EXPECT_FALSE(resolve(std::nullopt, std::nullopt));
    EXPECT_FALSE(resolve(std::nullopt, std::string("a.state")));
    // An output path that is itself relative would lead back to the current folder, so it is
    // refused as well.
    EXPECT_FALSE(resolve(fs::path("run"), std::string("a.state")));
}

TEST(StateFileDisk, OnlyRegularFilesOfBoundedSizeAreRead) {
    TempDir dir;
    const fs::path fifo = dir.path() / "pipe.state";
    // Opening a pipe for reading normally blocks until a writer appears, and /dev/zero never ends,
    // so a plain read would hang the test or run without limit.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<fs::path, std::string> cases[] = {
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {dir.path(), "Is a directory"},
    };
    for (const auto& [path, why] : cases) {
        auto r = StateFile::read(path);
        ASSERT_FALSE(r) << path;
        EXPECT_NE(r.error().message().find("cannot read state file " + path.string() + ": " + why), std::string::npos)
            << r.error().message();
    }
}

TEST(StateFileDisk, WriteReadAndFailedSaveKeepsPreviousFile) {
    TempDir dir;
    fs::path p = dir.path() / "s.state";
    StateFile f = sample();
    ASSERT_TRUE(f.write(p));
    auto back = StateFile::read(p);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, f);
    std::string before = slurp(p);

    StateFile bad = f;
    // JSON has no form for NaN or infinity, so write must refuse them. One bad value sits in
    // states and the next in groups, to show that both places are checked.
    bad.states[1][0] = NAN;
    auto w = bad.write(p);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().message(),
              "setup error: cannot write state file " + p.string() + ": the state holds a value that is not finite");
    // Start again from the good state, so that the infinity alone can cause the second refusal.
    bad = f;
    bad.groups[1].second[0] = INFINITY;
    EXPECT_FALSE(bad.write(p));
    EXPECT_EQ(slurp(p), before);

    // A folder that does not exist: the error names the path.
    auto missing = f.write(dir.path() / "no" / "x.state");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message().rfind("setup error: cannot write state file " +
                                                  (dir.path() / "no" / "x.state").string() + ": ",
                                              0),
              0u);
    // Neither the refused saves nor the one into a missing folder may leave a stray file beside
    // s.state.
    for (const auto& e : fs::directory_iterator(dir.path())) EXPECT_EQ(e.path().filename(), "s.state");
}

TEST(StateFileDisk, ReadErrors) {
    TempDir dir;
    auto r = StateFile::read(dir.path() / "none.state");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "setup error: cannot read state file " + (dir.path() / "none.state").string() +
                                       ": No such file or directory (os error 2)");
    {
        // The stream is a temporary that closes at the end of this statement, so the cut-off text
        // is on disk before it is read.
        std::ofstream(dir.path() / "bad.state") << "{\"format\":";
    }
    auto b = StateFile::read(dir.path() / "bad.state");
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().message().rfind("setup error: bad state file: ", 0), 0u);
}
