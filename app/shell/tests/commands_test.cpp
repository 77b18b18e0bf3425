/*
 * Runs the shell's commands as a page would call them and checks the replies, the files left on
 * disk and what the window was asked to do. Most tests make a temporary folder, a fake shell and
 * an app on top of it, then send commands through call, or call_raw where the body is raw bytes
 * and the path travels in a header. The fake shell records events and window requests in order, so
 * tests can also show that nothing was sent. Working folder and environment belong to the whole
 * process, so tests change them only through scoped objects.
 */
#include <algorithm>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "fake_shell.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::call_raw;
using testing::FakeShell;
using testing::Env;
using testing::slurp;
using testing::TempDir;
using testing::touch;

// Runs a test body in another working folder.
class InDir {
public:
    // The old folder is read in the initialiser, before the body changes it. An object of this
    // class goes after the TempDir it enters, so that the process has left the folder before the
    // TempDir is destroyed.
    explicit InDir(const fs::path& p) : old_(fs::current_path()) { fs::current_path(p); }
    ~InDir() { fs::current_path(old_); }

private:
    fs::path old_;
};

TEST(OpenableArgs, KeepsExistingFilesOfOpenableKindsInOrder) {
    TempDir d;
    touch(d / "a.asc");
    touch(d / "B.ASC");
    touch(d / "notes.txt");
    fs::create_directory(d / "x.asc");
    // Each name left out fails for its own reason: "notes.txt" has the wrong kind, "-x" looks like
    // an option, "c.raw" does not exist and "x.asc" is a folder.
    auto got = openable_args({"a.asc", "B.ASC", "notes.txt", "-x", "c.raw", "x.asc"}, d.path());
    EXPECT_EQ(got, (std::vector<std::string>{(d / "a.asc").string(), (d / "B.ASC").string()}));
    // An absolute path is taken as it is, whatever the base.
    EXPECT_EQ(openable_args({(d / "a.asc").string(), "-a.asc"}, "/nowhere").size(), 1u);
}

TEST(OpenableArgs, ExtensionsFoldCase) {
    for (const char* ok : {"x.SPICE", "x.Raw", "x.mod", "x.inc", "x.plt", "x.log"}) EXPECT_TRUE(openable_extension(ok)) << ok;
    // ".asc" is a name without an extension, and the extension of "x.asc~" includes the tilde.
    for (const char* no : {"x", "x.txt", "x.asc~", ".asc", "x.as"}) EXPECT_FALSE(openable_extension(no)) << no;
}

TEST(PendingOpens, QueueAnnouncesAndTwoTakesEmptyTheList) {
    FakeShell shell;
    App app(shell);
    // An empty list must neither wake the page nor bring the window to the front.
    queue_opens(app, {});
    EXPECT_TRUE(shell.events.empty());
    EXPECT_TRUE(shell.requests.empty());

    queue_opens(app, {"/w/a.asc", "/w/a.asc"});
    // Two files give one event, and it carries nothing: the page fetches the paths with
    // take_pending_opens. The same path queued twice is handed over twice.
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0].first, "open-files");
    EXPECT_TRUE(shell.events[0].second.is_null());
    EXPECT_EQ(shell.requests, (std::vector<std::string>{"unminimize main", "focus main"}));

    EXPECT_EQ(call(app, "take_pending_opens").value, Json::array({"/w/a.asc", "/w/a.asc"}));
    EXPECT_EQ(call(app, "take_pending_opens").value, Json::array());
}

TEST(PendingOpens, AFileWhoseNameIsNotTextIsRefusedAloud) {
    TempDir d;
    // The byte e9 followed by a plain letter or a dot is not valid UTF-8, so this name cannot be
    // passed on as text.
    const std::string latin = "r\xe9sum\xe9.cir";  // ISO 8859-1 bytes
    touch(d / latin);
    touch(d / "ok.cir");
    FakeShell shell;
    App app(shell);
    // The first argument is the program's own path and is not taken for a file.
    second_start(app, {"/usr/bin/Velmora", latin, "ok.cir"}, d.path().string());
    EXPECT_EQ(call(app, "take_pending_opens").value, Json::array({(d / "ok.cir").string()}));
    ASSERT_EQ(shell.events.back().first, "main:open-refused");
    // Each bad byte is shown as the replacement character U+FFFD, whose UTF-8 form is ef bf bd.
    const std::string shown = (d / "r\xef\xbf\xbdsum\xef\xbf\xbd.cir").string();
    EXPECT_EQ(shell.events.back().second,
              (Json{{"messages",
                     {"Couldn't open " + shown +
                      ": its name is not valid UTF-8 text, which the window cannot pass on. Rename the file to open "
                      "it."}}}));
    // Told once.
    const auto told = shell.events.size();
    call(app, "take_pending_opens");
    EXPECT_EQ(shell.events.size(), told);
}

TEST(PendingOpens, SecondStartResolvesAgainstItsOwnFolder) {
    TempDir d;
    touch(d / "b.net");
    FakeShell shell;
    App app(shell);
    second_start(app, {"/usr/bin/Velmora", "b.net"}, d.path().string());
    EXPECT_EQ(call(app, "take_pending_opens").value, Json::array({(d / "b.net").string()}));
    // Nothing to open: nothing sent, the window left alone.
    second_start(app, {"/usr/bin/Velmora"}, d.path().string());
    // The one event and the two window requests come from the first call; the second added none.
    EXPECT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.requests.size(), 2u);
}

TEST(WriteFile, HeaderIsPercentDecoded) {
    TempDir d;
    // The relative names below are written to the working folder, so the test moves into its own.
    InDir in(d.path());
    FakeShell shell;
    App app(shell);
    // An escape that is not two hex digits stays as written ("50%zz"), and escaped bytes join into
    // one UTF-8 character ("%C3%A9").
    struct Case {
        const char* header;
        fs::path written;
    } cases[] = {
        {"%2Ftmp%2Fa%20b.asc", "/tmp/a b.asc"},
        {"100%25", d / "100%"},
        {"50%zz", d / "50%zz"},
        {"caf%C3%A9.asc", d / "caf\xc3\xa9.asc"},
    };
    for (const auto& c : cases) {
        Headers h;
        h.add("X-Path", c.header);
        Reply r = call_raw(app, "write_file", "body", h);
        ASSERT_TRUE(r.ok()) << c.header << ": " << r.data;
        EXPECT_TRUE(r.value.is_null());
        EXPECT_EQ(slurp(c.written), "body") << c.header;
    }
    // The absolute path lies outside the temporary folder and has to be removed by hand.
    fs::remove("/tmp/a b.asc");
}

TEST(WriteFile, ReplacesThroughLinksKeepingTheMode) {
    TempDir d;
    FakeShell shell;
    App app(shell);
    touch(d / "real.asc", "old");
    ::chmod((d / "real.asc").c_str(), 0640);
    // The link's target is relative, so it has to be resolved against the link's folder, not the
    // working one.
    fs::create_symlink("real.asc", d / "link.asc");
    Headers h;
    h.add("x-path", (d / "link.asc").string());
    ASSERT_TRUE(call_raw(app, "write_file", "new", h).ok());
    // Renaming the new content over the path as given would have replaced the link and left the
    // real file old.
    EXPECT_TRUE(fs::is_symlink(d / "link.asc"));
    EXPECT_EQ(slurp(d / "real.asc"), "new");
    struct stat st {};
    ::stat((d / "real.asc").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // An empty body empties the file.
    ASSERT_TRUE(call_raw(app, "write_file", "", h).ok());
    EXPECT_EQ(fs::file_size(d / "real.asc"), 0u);
}

TEST(WriteFile, Refusals) {
    TempDir d;
    FakeShell shell;
    App app(shell);
    EXPECT_EQ(call(app, "write_file").data, "write_file: missing x-path header");
    // A header value with a line break is treated as if the header were absent.
    Headers bad;
    bad.add("x-path", "a\nb");
    EXPECT_EQ(call_raw(app, "write_file", "", bad).data, "write_file: missing x-path header");
    Headers h;
    h.add("x-path", (d / "a.asc").string());
    Reply json{};
    // Built by hand to send a JSON body together with a valid header, so that the body is the only
    // thing left to refuse.
    Call c{"write_file", Json::object(), h, "main", true};
    dispatch(app, c, [&](Reply r) { json = std::move(r); });
    EXPECT_EQ(json.data, "write_file: expected a raw body");
    Headers latin;
    // "%E9" decodes to a single byte that is not UTF-8; the write is refused and leaves no file
    // under the raw name.
    latin.add("x-path", (d / "caf%E9.asc").string());
    Reply r = call_raw(app, "write_file", "x", latin);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(fs::exists(d / "caf\xe9.asc"));
    Headers missing;
    missing.add("x-path", (d / "no/such/a.asc").string());
    EXPECT_EQ(call_raw(app, "write_file", "x", missing).data,
              (d / "no/such/a.asc").string() + ": No such file or directory (os error 2)");
}

TEST(FileCommands, ReadRefusesWhatTheEditorCannotHold) {
    TempDir d;
    FakeShell shell;
    App app(shell);
    const fs::path big = d / "big.cir";
    touch(big, "");
    // The limit is inclusive: one byte more is refused, and the same file cut to exactly the limit
    // is read in full.
    fs::resize_file(big, READ_FILE_LIMIT + 1);  // sparse: costs no disk
    EXPECT_EQ(call(app, "read_file", {{"path", big.string()}}).data,
              big.string() + ": the file is larger than the editor can hold (at most 64 MB); open it with the ostrel "
                             "command line");
    fs::resize_file(big, READ_FILE_LIMIT);
    EXPECT_EQ(call(app, "read_file", {{"path", big.string()}}).data.size(), READ_FILE_LIMIT);
}

TEST(WriteFile, RemovesTheTemporariesOfAKilledSave) {
    TempDir d;
    FakeShell shell;
    App app(shell);
    // A process that has ended: a child reaped before its name is used.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    int status = 0;
    ::waitpid(gone, &status, 0);
    // The parent is certain to be another process that is still running, which makes it the owner
    // of a save under way.
    const std::string dead = std::to_string(gone), alive = std::to_string(::getppid());
    // A temporary is named after its file, the process writing it and a number. Only the one with
    // both this file's name and an ended process may go.
    touch(d / ("doc.cir." + dead + ".2.tmp"), "half a save");
    touch(d / ("doc.cir." + alive + ".0.tmp"), "a save under way");
    touch(d / ("other.cir." + dead + ".1.tmp"), "another file's");
    Headers h;
    h.add("X-Path", (d / "doc.cir").string());
    ASSERT_TRUE(call_raw(app, "write_file", "new", h).ok());
    EXPECT_EQ(slurp(d / "doc.cir"), "new");
    EXPECT_FALSE(fs::exists(d / ("doc.cir." + dead + ".2.tmp")));
    EXPECT_TRUE(fs::exists(d / ("doc.cir." + alive + ".0.tmp")));
    EXPECT_TRUE(fs::exists(d / ("other.cir." + dead + ".1.tmp")));
}

TEST(FileCommands, ReadExistsMakeDir) {
    TempDir d;
    FakeShell shell;
    App app(shell);
    // The length is given so that the zero byte is part of the content; the read must not stop
    // there.
    touch(d / "a.asc", std::string("a\0b", 3));
    Reply r = call(app, "read_file", {{"path", (d / "a.asc").string()}});
    EXPECT_EQ(r.kind, Reply::Kind::Bytes);
    EXPECT_EQ(r.data, std::string("a\0b", 3));
    EXPECT_EQ(call(app, "read_file", {{"path", (d / "none").string()}}).data,
              (d / "none").string() + ": No such file or directory (os error 2)");
    EXPECT_EQ(call(app, "read_file", {{"path", d.path().string()}}).data,
              d.path().string() + ": Is a directory (os error 21)");

    // The link exists but its target does not. The answer is about the target, so it is false.
    fs::create_symlink(d / "gone", d / "dangling");
    EXPECT_EQ(call(app, "file_exists", {{"path", d.path().string()}}).value, true);
    EXPECT_EQ(call(app, "file_exists", {{"path", (d / "dangling").string()}}).value, false);

    EXPECT_TRUE(call(app, "make_dir", {{"path", (d / "x/y").string()}}).value.is_null());
    // Making a folder that is already there succeeds, and the first call also made the missing
    // parent "x".
    EXPECT_TRUE(call(app, "make_dir", {{"path", (d / "x/y").string()}}).ok());
    Reply onfile = call(app, "make_dir", {{"path", (d / "a.asc").string()}});
    EXPECT_FALSE(onfile.ok());
    // rfind from position 0 tests for a prefix: the message must start with the path, whatever
    // reason follows.
    EXPECT_EQ(onfile.data.rfind((d / "a.asc").string() + ": ", 0), 0u);
}

TEST(FileCommands, DeleteSimOutputs) {
    TempDir d;
    FakeShell shell;
    App app(shell);
    // Called again before the second half, because the first deletion removes both files.
    auto fill = [&] {
        touch(d / "amp.raw");
        touch(d / "amp.op.raw");
    };
    fill();
    // The schematic itself need not exist, and its extension matches in any case. The reply lists
    // what was deleted.
    EXPECT_EQ(call(app, "delete_sim_outputs", {{"path", (d / "amp.ASC").string()}}).value,
              Json::array({(d / "amp.raw").string(), (d / "amp.op.raw").string()}));
    EXPECT_FALSE(fs::exists(d / "amp.raw"));
    fill();
    // None of these names a schematic, so nothing is deleted, not even when the path is a result
    // file itself.
    for (const char* other : {"amp.raw", "notes.md", "amp"})
        EXPECT_EQ(call(app, "delete_sim_outputs", {{"path", (d / other).string()}}).value, Json::array()) << other;
    EXPECT_TRUE(fs::exists(d / "amp.raw"));
}

TEST(FileCommands, DefaultPaths) {
    TempDir d;
    FakeShell shell;
    App app(shell);
    fs::create_directories(d / "Documents/LTspice/lib/sym");
    {
        // Without HOME the home folder comes from USERPROFILE. The other two are unset so that
        // settings of the machine running the test cannot add library folders.
        Env h("HOME", nullptr), u("USERPROFILE", d.path().c_str()), l("OSTREL_LTSPICE_LIB", nullptr),
            a("LOCALAPPDATA", nullptr);
        Json got = call(app, "default_paths").value;
        EXPECT_EQ(got.dump(), Json({{"home", d.path().string()},
                                    {"libRoots", {(d / "Documents/LTspice/lib").string()}},
                                    {"platform", "linux"}})
                                  .dump());
    }
    // With nothing to go by, home is null and the library list is an empty array rather than a
    // missing key.
    Env h("HOME", nullptr), u("USERPROFILE", nullptr), l("OSTREL_LTSPICE_LIB", nullptr), a("LOCALAPPDATA", nullptr);
    EXPECT_EQ(call(app, "default_paths").value.dump(), R"({"home":null,"libRoots":[],"platform":"linux"})");
}

TEST(Dispatch, EngineBridgeAndArgumentErrors) {
    FakeShell shell;
    App app(shell);
    Reply unknown = call(app, "engine", {{"cmd", "no_such"}, {"args", nullptr}});
    EXPECT_EQ(unknown.data, "unknown engine command \"no_such\"");
    EXPECT_EQ(call(app, "no_such").data, "not handled");
    // Command names are matched exactly, so another case is an unknown command.
    EXPECT_EQ(call(app, "Read_File").data, "not handled");
    // A missing argument and one of the wrong type give different messages, and both name the
    // argument.
    EXPECT_EQ(call(app, "read_file").data, "command read_file missing required key path");
    EXPECT_EQ(call(app, "read_file", {{"path", 3}}).data,
              "invalid args `path` for command `read_file`: expected a string");
    for (const char* name : {"read_file", "write_file", "take_pending_opens", "engine", "wave_column", "wave_fastaccess", "agent_reply"})
        EXPECT_NE(std::find(command_names().begin(), command_names().end(), name), command_names().end()) << name;
}

TEST(Dispatch, AgentCommands) {
    FakeShell shell;
    App app(shell);
    EXPECT_EQ(call(app, "agent_status").value, 0);
    Json got;
    // Registers a callback as a request would and returns the id that a reply has to carry.
    std::uint64_t id = app.agents.wait_for([&](Json r, std::optional<std::string> e) { got = {r, e.value_or("")}; });
    // A reply for another id is accepted but does not run the callback, so got stays null.
    EXPECT_TRUE(call(app, "agent_reply", {{"id", id + 100}, {"result", 1}}).value.is_null());
    EXPECT_TRUE(got.is_null());
    // An error given as null counts as no error: the callback gets 5 and an empty optional, stored
    // here as "".
    EXPECT_TRUE(call(app, "agent_reply", {{"id", id}, {"result", 5}, {"error", nullptr}}).ok());
    EXPECT_EQ(got, Json::array({5, ""}));
}

}  // namespace
}  // namespace velmora
