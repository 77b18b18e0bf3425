/*
 * Runs netlists that pull in other files or define subcircuits, and checks what gets loaded and
 * what is reported. Most cases pass a short body to elab_here, which places it in the test data
 * folder so that relative names reach the files kept there; the others call elab directly with
 * their own path or search folders. The result is judged by the elements that appear in the Run
 * and by the exact text, or the beginning, of its diagnostics. Some expected values, such as 5000
 * ohms for x1:r1, come from those data files, so the two have to change together.
 */
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "ostrel_netlist/elab/load.hpp"

using namespace elab_test;

namespace {

// OSTREL_TEST_DATA must be a string literal set by the build, because it is joined to "/elab" by
// literal concatenation.
const std::string DATA = OSTREL_TEST_DATA "/elab";

Run elab_here(const std::string& body) {
    return elab(body, {}, DATA + "/top.net");
}

}  // namespace

TEST(Load, LibrarySectionMatchedWithoutRegardToCase) {
    auto r = elab_here(".lib \"lib/sections.lib\" MySection\nX1 n 0 libsub\n");
    // The streamed message is evaluated only when the assertion fails, so at(0) does not throw
    // when a good run has no diagnostics.
    ASSERT_TRUE(r.ok) << r.diags.at(0).message;
    EXPECT_DOUBLE_EQ(r.element("x1:r1")->params.at("r"), 5000.0);
    // With the same section loaded, othersub stays unknown: loading a section does not bring in
    // the names outside it.
    auto other = elab_here(".lib \"lib/sections.lib\" MySection\nX1 n 0 othersub\n");
    EXPECT_TRUE(other.has("Unknown subcircuit called in: X1 (`othersub`)"));
    auto missing = elab_here(".lib \"lib/sections.lib\" nosuch\n");
    ASSERT_FALSE(missing.ok);
    EXPECT_EQ(missing.diags.at(0).message.rfind("Library section `nosuch` not found in ", 0), 0u);
}

// The rest of the line is tried as one file name first, and only then split into file and section.
// That is why the last case reports `lib/nosuch.lib tt` as a single name.
TEST(Load, UnquotedLibraryNameThenSectionWhenTheWholeLineNamesNoFile) {
    auto r = elab_here(".lib lib/sections.lib MySection\nX1 n 0 libsub\n");
    ASSERT_TRUE(r.ok) << r.diags.at(0).message;
    EXPECT_DOUBLE_EQ(r.element("x1:r1")->params.at("r"), 5000.0);
    auto missing = elab_here(".lib lib/sections.lib nosuch\n");
    EXPECT_EQ(missing.diags.at(0).message.rfind("Library section `nosuch` not found in ", 0), 0u);
    auto nofile = elab_here(".lib lib/nosuch.lib tt\n");
    EXPECT_TRUE(nofile.has("File not found: `lib/nosuch.lib tt`"));
}

TEST(Load, LibraryWithoutSectionKeepsOnlyDefinitions) {
    auto r = elab_here(".lib lib/plain.lib\nX1 n 0 plainsub\n");
    ASSERT_TRUE(r.ok) << r.diags.at(0).message;
    ASSERT_EQ(r.circuits.size(), 2u);  // its .step is kept at top level
    // An element, the analyses and the options at the top level of a library are dropped: r77 is
    // absent and gmin keeps its default of 1e-12.
    EXPECT_EQ(r.element("r77"), nullptr);
    EXPECT_TRUE(r.circuits.front().analyses.empty());
    EXPECT_EQ(r.circuits.front().options->gmin, 1e-12);
    // Index 1 is the second step point. element() returns null for a point that shares the first
    // netlist, so this also needs the point to hold elements of its own.
    EXPECT_DOUBLE_EQ(r.element("x1:r1", 1)->params.at("r"), 2.0);
    // The parse error of the library's last line is only a warning.
    EXPECT_TRUE(std::all_of(r.diags.begin(), r.diags.end(),
                            [](const Diagnostic& d) { return !d.is_error(); }));
}

TEST(Load, IncludeCycleReportedOnceAndNotFollowed) {
    // One file includes itself and the other goes round through a second file. Both must end in a
    // single error, not one for each level of nesting.
    for (const char* file : {"inc/self.inc", "inc/ring_a.inc"}) {
        auto r = elab_here(std::string(".include ") + file + "\n");
        EXPECT_EQ(r.count("Files are included too deeply (recursive include?)"), 1u) << file;
        EXPECT_FALSE(r.ok);
    }
    auto self = elab(".include top.net\nR1 a 0 1\n", {}, DATA + "/top.net");
    (void)self;  // top.net does not exist: a file is only a cycle when it is open
}

// The same file read twice gives the same definitions at the same location, which sets this apart
// from the real second definition in SecondSubcircuitDefinitionWarns.
TEST(Load, IncludedTwiceReadsOnceWithoutDuplicateSubcircuit) {
    auto r = elab_here(".include inc/twice.inc\n.include inc/twice.inc\nX1 a 0 tw\n");
    EXPECT_FALSE(r.has("Subcircuit `tw` is defined more than once; using the first definition"));
    // .param twp appears twice at one location: no duplicate error.
    EXPECT_TRUE(r.ok) << r.diags.at(0).message;
}

TEST(Load, PathRules) {
    // A backslash counts as a folder separator, and the file name is matched without regard to
    // case.
    auto r = elab_here(".include inc\\UPPER.INC\n");
    ASSERT_TRUE(r.ok) << r.diags.at(0).message;
    EXPECT_NE(r.element("ru"), nullptr);
    auto quoted = elab_here(".include \"inc/upper.inc\"\n");
    EXPECT_TRUE(quoted.ok);
    // The folder part keeps its case: INC is not taken for inc, although the file name alone would
    // match.
    auto wrong_folder = elab_here(".include INC/upper.inc\n");
    EXPECT_TRUE(wrong_folder.has("File not found: `INC/upper.inc`"));
    ElabOptions o;
    o.search_dirs.push_back(DATA + "/inc");
    auto searched = elab(".include elsewhere/upper.inc\n", o, "/nonexistent/top.net");
    EXPECT_TRUE(searched.ok);  // found in the search folder by its last component
}

TEST(Load, MissingStandardLibrarySaysWhichOptionFindsIt) {
    // The names differ in case and one carries a whole Windows path, yet all three must be
    // recognised as standard libraries. The message repeats the name as it was written.
    for (const char* lib : {"standard.bjt", "Standard.Dio", "C:\\LTspice\\lib\\cmp\\standard.mos"}) {
        auto r = elab_here(std::string(".lib ") + lib + "\nR1 a 0 1\n");
        auto d = std::find_if(r.diags.begin(), r.diags.end(), [&](const Diagnostic& x) {
            return x.message == "File not found: `" + std::string(lib) + "`";
        });
        ASSERT_NE(d, r.diags.end()) << lib;
        // Has to stop the test on failure, since the next line indexes notes[0].
        ASSERT_EQ(d->notes.size(), 1u) << lib;
        EXPECT_NE(d->notes[0].first.find("`--ltspice-lib DIR`"), std::string::npos) << d->notes[0].first;
    }
}

// A relative name that is nowhere says where it was looked for and how to
// add a folder; an absolute one needs no such note.
TEST(Load, MissingRelativeFileNamesTheFoldersSearched) {
    // The two kinds of folder are set apart on purpose: search_dirs serve both directives, while
    // lib_dirs are named only in the note for .lib. /top comes from the path of the netlist.
    ElabOptions o;
    o.search_dirs.push_back("/extra/models");
    o.lib_dirs.push_back("/lib/cmp");
    struct Case {
        std::string line, note;
    };
    const Case cases[] = {
        {".lib mine.lib", "searched /top, /extra/models, /lib/cmp; add a folder with `--include-path DIR`"},
        {".include sub/x.sub", "searched /top, /extra/models; add a folder with `--include-path DIR`"},
        {".include /abs/x.sub", ""},
    };
    for (const auto& c : cases) {
        auto r = elab(c.line + "\nR1 a 0 1\n", o, "/top/top.net");
        ASSERT_FALSE(r.diags.empty()) << c.line;
        const auto& notes = r.diags.at(0).notes;
        // An empty note in the table means that the diagnostic must carry no notes at all.
        if (c.note.empty()) {
            EXPECT_TRUE(notes.empty()) << c.line;
            continue;
        }
        ASSERT_EQ(notes.size(), 1u) << c.line;
        EXPECT_EQ(notes[0].first, c.note);
    }
}

TEST(Load, ProtectedFileRefusedEachTime) {
    // The same file is named twice and must be refused twice; the second request is not passed
    // over in silence as already read.
    auto r = elab_here(".lib lib/binary.lib\n.lib lib/binary.lib\n");
    EXPECT_EQ(std::count_if(r.diags.begin(), r.diags.end(),
                            [](const Diagnostic& d) {
                                return d.message.find(
                                           "binary (<Binary File>) model file; it can "
                                           "only be simulated in LTspice") != std::string::npos;
                            }),
              2);
}

TEST(Load, DirectivesInsideSubcircuits) {
    auto r =
        elab(".subckt s a b\nR1 a b 1\n.tran 1m\n.backanno\n.options gmin=1\n.ends\nX1 1 0 s\n");
    EXPECT_TRUE(
        r.has("This directive is not allowed inside a subcircuit (LTspice: \"Expected a "
              "sequence <directive or device instantiation end of line> here.\")"));
    // The body holds three directives, but this message may appear for just one of them.
    EXPECT_EQ(r.count("This directive is not allowed inside a subcircuit (LTspice: \"Expected a "
                      "sequence <directive or device instantiation end of line> here.\")"),
              1u);
    // has() compares whole messages, so the longer text above, which quotes this sentence, does
    // not satisfy the check.
    EXPECT_TRUE(r.has("Expected a sequence <directive or device instantiation end of line> here."));
}

TEST(Load, SecondSubcircuitDefinitionWarns) {
    auto r = elab(
        ".subckt s a b\nR1 a b 1\n.ends\n.subckt s a b params: x=1\nR1 a b 2\n.ends\n"
        "X1 1 0 s\n");
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.has("Subcircuit `s` is defined more than once; using the first definition"));
    // The first definition has 1 ohm and the second 2, so the value shows which one was used.
    EXPECT_DOUBLE_EQ(r.element("x1:r1")->params.at("r"), 1.0);
}

TEST(Load, Normalize) {
    // Letters become lower case, a run of blanks and tabs shrinks to one blank, and blanks next to
    // the brackets disappear.
    EXPECT_EQ(ostrel_netlist::elab::load::normalize(".MODEL  D1  D ( Is=1 \t N=2 )"),
              ".model d1 d(is=1 n=2)");
}

TEST(Load, DefinitionsNestedTooDeepAreLeftOutWithOneError) {
    // Each nested definition would be one more level of every walk of the tree.
    std::string text;
    // Far beyond the limit of 100, so code that recursed once per level would be at risk of
    // running out of stack.
    const int levels = 20'000;
    for (int i = 0; i < levels; ++i) text += ".subckt d" + std::to_string(i) + " a b\n";
    text += "R1 a b 1\n";
    for (int i = 0; i < levels; ++i) text += ".ends\n";
    auto r = elab(text + "X1 1 0 d0\nV1 1 0 1\n.op\n");
    EXPECT_EQ(r.count("Definitions nested more than 100 deep (.subckt or .lib sections); the inner ones are left out"),
              1u);
    EXPECT_FALSE(r.ok);
    // Nesting within the limit keeps working: b is defined inside a and called from there.
    auto fine = elab(".subckt a p q\n.subckt b p q\nR1 p q 1\n.ends\nXb p q b\n.ends\nX1 1 0 a\nV1 1 0 1\n.op\n");
    EXPECT_TRUE(fine.ok) << fine.diags.at(0).message;
}

TEST(Load, IncludesOfWhatIsNotAFileSaySo) {
    // /dev/zero never comes to an end, so it has to be refused for what it is and not read first.
    // A folder gets its own wording, apart from a name that does not exist.
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/zero", "Cannot read `/dev/zero`: it is not a regular file (a device or a pipe); name a file"},
        {"/tmp", "Cannot read `/tmp`: it is a folder, not a file"},
        {"/nonexistent/x.inc", "File not found: `/nonexistent/x.inc`"},
    };
    for (const auto& [name, message] : cases) {
        auto r = elab(".include " + name + "\nV1 1 0 1\n.op\n");
        EXPECT_EQ(r.count(message), 1u) << name << ": " << (r.diags.empty() ? "" : r.diags[0].message);
    }
}
