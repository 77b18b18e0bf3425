// Registration of the agent server in AI clients' configuration files, as
// the page's AI-client set-up calls it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fake_shell.hpp"
#include "velmora/mcp_clients.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::Env;
using testing::FakeShell;
using testing::slurp;
using testing::TempDir;
using testing::touch;

// Worked out anew at each call, so the result follows the APPIMAGE value in force at that moment.
std::string own() { return mcp_clients::own_command(mcp_clients::sidecar()); }

std::string entry_toml() { return "[mcp_servers.velmora]\ncommand = \"" + own() + "\"\nargs = [\"mcp\"]\n"; }

// Gives null when the status lists no client with this id.
Json client(const Json& status, const std::string& id) {
    for (const Json& c : status)
        if (c["id"] == id) return c;
    return nullptr;
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // The mask drops the file type bits, so a regular file with mode 0640 compares equal to 0640.
    return st.st_mode & 0777;
}

class McpClients : public ::testing::Test {
protected:
    // Declared before the Env members because their values are built from its path. Destruction
    // runs in reverse, so the environment is restored before the folder object goes.
    TempDir dir_;
    Env home_{"HOME", dir_.path().c_str()};
    // The temporary path lives until the end of this initializer, which is long enough because
    // setenv copies the value.
    Env config_{"XDG_CONFIG_HOME", (dir_ / "config").c_str()};
    Env codex_{"CODEX_HOME", (dir_ / "codex").c_str()};
    // Unset, as APPIMAGE is, so that settings of the machine running the tests can't change which
    // files or command are used.
    Env claude_{"CLAUDE_CONFIG_DIR", nullptr};
    Env appimage_{"APPIMAGE", nullptr};
    FakeShell shell_;
    App app_{shell_};

    // The default command is evaluated at each call, so it matches what the program counts as its
    // own under the current environment.
    Reply set(const std::string& id, bool add, std::string command = own()) {
        return call(app_, "mcp_client_set", {{"client", id}, {"command", command}, {"add", add}});
    }
    Json status() { return call(app_, "mcp_client_status", {{"command", own()}}).value; }
};

TEST_F(McpClients, CodexIsSetUpFromNothingAndAddingAgainChangesNothing) {
    fs::path file = dir_ / "codex" / "config.toml";
    EXPECT_EQ(client(status(), "codex")["state"], "missing");
    EXPECT_EQ(client(status(), "codex")["present"], false);

    Reply r = set("codex", true);
    ASSERT_TRUE(r.ok()) << r.data;
    EXPECT_EQ(r.value, Json::array({file.string()}));
    // Nothing in the test makes the codex folder, so adding the entry has to create both the
    // folder and the file.
    EXPECT_EQ(slurp(file), entry_toml());
    Json codex = client(status(), "codex");
    EXPECT_EQ(codex["state"], "current");
    EXPECT_EQ(codex["present"], true);

    ASSERT_TRUE(set("codex", true).ok());
    EXPECT_EQ(slurp(file), entry_toml());

    ASSERT_TRUE(set("codex", false).ok());
    EXPECT_EQ(client(status(), "codex")["state"], "missing");
}

TEST_F(McpClients, TheRestOfAConfigTomlStaysByteForByte) {
    fs::path file = dir_ / "codex" / "config.toml";
    fs::create_directories(file.parent_path());
    const std::string head = "# my settings\nmodel = \"o3\"  # the big one\n\n[mcp_servers.other]\ncommand = \"x\"\n\n";
    // Differs from the current entry in both command and arguments, which makes the state
    // "outdated" rather than "missing".
    const std::string old_entry = "[mcp_servers.velmora]\ncommand = \"/old/ostrel\"\nargs = [\"mcp\", \"-v\"]\n";
    const std::string tail = "\n# profiles follow\n[profiles.fast]\nmodel = 'mini'\n";
    touch(file, head + old_entry + tail);
    ::chmod(file.c_str(), 0640);
    EXPECT_EQ(client(status(), "codex")["state"], "outdated");

    ASSERT_TRUE(set("codex", true).ok());
    EXPECT_EQ(slurp(file), head + entry_toml() + tail);
    EXPECT_EQ(mode_of(file), 0640u);
    // The backup holds the file as it was, with its mode.
    fs::path backup = file.string() + ".velmora.bak";
    EXPECT_EQ(slurp(backup), head + old_entry + tail);
    EXPECT_EQ(mode_of(backup), 0640u);

    ASSERT_TRUE(set("codex", false).ok());
    // Removal takes out just the entry's three lines. The blank line that ends head and the one
    // that starts tail both stay, so the two join unchanged.
    EXPECT_EQ(slurp(file), head + tail);
}

TEST_F(McpClients, ATomlEntryWrittenInlineIsLeftToTheUser) {
    fs::path file = dir_ / "codex" / "config.toml";
    fs::create_directories(file.parent_path());
    // The first two texts are valid TOML in a form the editor refuses: an inline mcp_servers
    // table, and an inline velmora value inside a normal table. The third doesn't parse.
    struct Case {
        std::string text, error;
    } cases[] = {
        {"mcp_servers = { a = 1 }\n", "mcp_servers in " + file.string() + " isn't a table"},
        {"[mcp_servers]\nvelmora = { command = \"x\" }\n",
         "Velmora can't edit the velmora entry of " + file.string() + " as it is written; fix it, or set Velmora up by hand"},
        {"[a\n", file.string() + " isn't valid TOML ("},
    };
    for (const auto& c : cases) {
        touch(file, c.text);
        Reply r = set("codex", true);
        ASSERT_FALSE(r.ok()) << c.text;
        // Only the start is compared, since the message for invalid TOML goes on after the "("
        // with the parser's own detail.
        EXPECT_EQ(r.data.substr(0, c.error.size()), c.error);
        EXPECT_EQ(slurp(file), c.text);
    }
}

TEST_F(McpClients, ClaudeDesktopNeedsItsFolderAndKeepsOtherServers) {
    Reply missing = set("claude-desktop", true);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.data,
              "Claude Desktop isn't installed here (or hasn't been opened yet). Install it, open it once, then try "
              "again.");
    // Removing from a file that has no entry writes nothing and still
    // names the file.
    fs::path file = dir_ / "config" / "Claude" / "claude_desktop_config.json";
    // Unlike adding, removing succeeds even though the client's folder doesn't exist yet.
    Reply none = set("claude-desktop", false);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none.value, Json::array({file.string()}));
    EXPECT_FALSE(fs::exists(file));

    fs::create_directories(file.parent_path());
    touch(file, R"({"theme": "dark", "mcpServers": {"other": {"command": "y"}}})");
    ASSERT_TRUE(set("claude-desktop", true).ok());
    std::string once = slurp(file);
    Json expected = Json::parse(R"({"theme": "dark", "mcpServers": {"other": {"command": "y"}}})");
    expected["mcpServers"]["velmora"] = {{"command", own()}, {"args", {"mcp"}}};
    // JSON is written out whole with an indent of two and a final newline, so the one-line input
    // changes its layout while its values stay. TOML files, by contrast, keep their other bytes.
    EXPECT_EQ(once, expected.dump(2) + "\n");
    EXPECT_EQ(client(status(), "claude-desktop")["state"], "current");
    ASSERT_TRUE(set("claude-desktop", true).ok());
    EXPECT_EQ(slurp(file), once);

    // This is valid JSON, but an array has no place for a server entry, so it is refused with a
    // message of its own.
    touch(file, "[1]");
    EXPECT_EQ(set("claude-desktop", true).data, file.string() + " isn't a JSON object");
}

TEST_F(McpClients, OnlyThisProgramsOwnCommandIsRegistered) {
    // The status covers claude-code, yet setting it is refused even with the program's own
    // command.
    Reply code = set("claude-code", true);
    EXPECT_EQ(code.data, "Velmora can't set up claude-code itself");
    // The refusal has to come before anything is written, so the config file must still be absent
    // afterwards.
    Reply other = set("codex", true, "/bin/sh");
    ASSERT_FALSE(other.ok());
    EXPECT_FALSE(fs::exists(dir_ / "codex" / "config.toml"));

    // APPIMAGE counts only when it names an executable file.
    touch(dir_ / "Velmora.AppImage");
    {
        // Set only inside this block; its end unsets APPIMAGE again before the next case.
        Env image("APPIMAGE", (dir_ / "Velmora.AppImage").c_str());
        // The file exists but has no execute permission yet, so the command falls back to another
        // path until the chmod below.
        EXPECT_NE(own(), (dir_ / "Velmora.AppImage").string());
        ::chmod((dir_ / "Velmora.AppImage").c_str(), 0755);
        EXPECT_EQ(own(), (dir_ / "Velmora.AppImage").string());
        EXPECT_EQ(call(app_, "mcp_command").value["command"], (dir_ / "Velmora.AppImage").string());
    }
    Env gone("APPIMAGE", "/nowhere/Velmora.AppImage");
    EXPECT_EQ(own(), mcp_clients::sidecar()->string());
}

TEST_F(McpClients, StatusReadsWhatClientsWrote) {
    // A file holding only white space is read as an empty configuration: the client counts as
    // present, with no entry and no error.
    touch(dir_ / ".claude.json", "  \n");
    Json code = client(status(), "claude-code");
    EXPECT_EQ(code["state"], "missing");
    EXPECT_EQ(code["present"], true);
    EXPECT_EQ(code["error"], nullptr);

    touch(dir_ / ".claude.json", "{");
    code = client(status(), "claude-code");
    EXPECT_EQ(code["state"], "missing");
    // Finding the text at position 0 makes this a prefix check, which leaves the JSON parser's own
    // wording open.
    EXPECT_EQ(code["error"].get<std::string>().rfind((dir_ / ".claude.json").string() + " isn't valid JSON: ", 0), 0u);

    // The command matches and only the extra "--headless" differs, so the arguments count in the
    // comparison too.
    Json with_flag = {{"mcpServers", {{"velmora", {{"command", own()}, {"args", {"mcp", "--headless"}}}}}}};
    touch(dir_ / ".claude.json", with_flag.dump());
    EXPECT_EQ(client(status(), "claude-code")["state"], "outdated");
}

TEST(McpCommand, TransientPlaces) {
    // "Volumes" matters at the root of the path, so /Volumes/Velmora/ostrel is transient and
    // /home/u/Volumes/x is not. A Downloads folder is recognised deeper in the path, with slashes
    // or backslashes.
    struct Case {
        const char* path;
        bool transient;
    } cases[] = {
        {"/home/u/Downloads/Velmora", true},   {"/tmp/.mount_VelmoXY/usr/bin/ostrel", true},
        {"C:\\Users\\u\\Downloads\\v.exe", true}, {"/Volumes/Velmora/ostrel", true},
        {"/home/u/Apps/Velmora", false},       {"/home/u/Volumes/x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(mcp_clients::transient(c.path), c.transient) << c.path;
}

TEST(McpCommand, NamesTheCommandLineProgramBesideThisOne) {
    Env appimage("APPIMAGE", nullptr);
    Json cmd = mcp_clients::resolve_command();
    auto cli = mcp_clients::sidecar();
    // A path is returned even though no program exists there, which lets the error below name the
    // missing file while "command" is still filled in.
    ASSERT_TRUE(cli);
    EXPECT_EQ(cmd["os"], "linux");
    EXPECT_EQ(cmd["command"], cli->string());
    EXPECT_EQ(cmd["args"], Json::array({"mcp"}));
    // The test program has no command-line program beside it.
    EXPECT_EQ(cmd["version"], nullptr);
    EXPECT_EQ(cmd["error"], cli->string() + " is missing");
}

}  // namespace
}  // namespace velmora
