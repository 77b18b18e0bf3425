/*
 * Covers the file through which a running app is found, and the client that attaches to it. The
 * Discovery tests pick a folder from the environment, write app.json there, read it back and see
 * it deleted once its process is dead. The Attach tests connect from such a record, authenticate
 * with a token and relay lines; the handshake and relay tests play the server through Pair.
 * Environment variables and the authentication timeout are process-wide, so tests that change them
 * put values back.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ostrel_testing/temp_dir.hpp"
#include "ostrel_mcp/discovery.hpp"
#include "ostrel_mcp/rpc.hpp"
#include "socket_harness.hpp"

namespace {

namespace fs = std::filesystem;
namespace dsc = ostrel_mcp::discovery;
using ostrel_mcp::Fd;
using ostrel_mcp::Json;
using namespace std::chrono_literals;

using ostrel_testing::TempDir;

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void put(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

unsigned mode_of(const fs::path& p) {
    // Zeroed so that a failed stat gives mode 0, which equals none of the modes the tests expect.
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// Sets the variables for one case and puts the old values back after.
class Env {
public:
    void set(const char* name, const char* value) {
        // Saves on the first call for a name only; a second set would otherwise record the test's
        // own value as the old one.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~Env() {
        for (auto& [name, v] : saved_) {
            if (v) ::setenv(name.c_str(), v->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Discovery, FolderFromTheEnvironment) {
    std::string cwd = fs::current_path().string();
    struct Case {
        const char* dir;
        const char* home;
        const char* profile;
        std::optional<std::string> want;
        bool overridden;
    };
    // The override is used without a suffix, made absolute against the current folder if relative,
    // while a home folder gets '.velmora' appended. An empty override counts as unset. HOME is
    // passed over when empty or relative: 'relative' with profile '/p' gives '/p/.velmora'.
    const Case cases[] = {
        {"/srv/d", "/home/u", "/p", "/srv/d", true},
        {"rel/d", nullptr, nullptr, cwd + "/rel/d", true},
        {"", "/home/u", nullptr, "/home/u/.velmora", false},
        {nullptr, "", "/p", "/p/.velmora", false},
        {nullptr, "relative", "/p", "/p/.velmora", false},
        {nullptr, nullptr, "/p", "/p/.velmora", false},
        {nullptr, "", "", std::nullopt, false},
        {nullptr, nullptr, nullptr, std::nullopt, false},
    };
    for (const auto& c : cases) {
        Env env;
        env.set("VELMORA_DISCOVERY_DIR", c.dir);
        env.set("HOME", c.home);
        env.set("USERPROFILE", c.profile);
        auto got = dsc::dir();
        EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, c.want)
            << (c.dir ? c.dir : "-") << " " << (c.home ? c.home : "-");
        if (got) {
            EXPECT_TRUE(got->is_absolute());
        }
        EXPECT_EQ(dsc::dir_overridden(), c.overridden);
    }
}

TEST(Discovery, WriteReadAndRemove) {
    TempDir tmp;
    fs::path folder = tmp.path() / "a" / "b";
    dsc::AppInfo info{4242, fs::path("/run/x \"y\".sock"), std::nullopt, "t0k", "1.2 \xc3\xa9"};
    auto written = dsc::write(folder, info);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, folder / "app.json");
    // The unset port is left out rather than written as null, quotes are escaped, and the UTF-8
    // bytes of the version stay as they are.
    EXPECT_EQ(slurp(*written),
              "{\n  \"pid\": 4242,\n  \"socket\": \"/run/x \\\"y\\\".sock\",\n  \"token\": \"t0k\",\n"
              "  \"version\": \"1.2 \xc3\xa9\"\n}");
    EXPECT_EQ(mode_of(*written), 0600u);
    EXPECT_EQ(mode_of(folder), 0700u);

    info.socket.reset();
    info.port = 7777;
    info.token = "second";
    ASSERT_TRUE(dsc::write(folder, info).has_value());
    std::size_t files = 0;
    // Any other name adds 100, so a total of 1 means app.json is alone; one leftover temporary
    // file would make it 101.
    for (const auto& e : fs::directory_iterator(folder)) files += e.path().filename() == "app.json" ? 1 : 100;
    EXPECT_EQ(files, 1u);
    auto back = dsc::read(folder);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->pid, 4242u);
    EXPECT_FALSE(back->socket.has_value());
    EXPECT_EQ(back->port, 7777);
    EXPECT_EQ(back->token, "second");

    // Only the pid named in the record may delete it, so an app that is closing can't remove the
    // file of one that has since replaced it.
    EXPECT_FALSE(dsc::remove_if_owner(folder, 4243));
    EXPECT_TRUE(fs::exists(folder / "app.json"));
    EXPECT_TRUE(dsc::remove_if_owner(folder, 4242));
    EXPECT_FALSE(fs::exists(folder / "app.json"));
    EXPECT_FALSE(dsc::read(folder).has_value());
}

TEST(Discovery, ReadRefusesMalformedRecords) {
    TempDir tmp;
    struct Case {
        const char* text;
        bool readable;
    };
    // Null and absent mean the same for port and socket, and unknown keys are ignored. Refused are
    // a missing or mistyped token, a negative pid, a port past 65535, a repeated key, an array in
    // place of the object, and text after it.
    const Case cases[] = {
        {R"({"pid":1,"token":"t","version":"v"})", true},
        {R"({"pid":1,"port":null,"socket":null,"token":"t","version":"v","extra":[1]})", true},
        {R"({"pid":1,"version":"v"})", false},
        {R"({"pid":1,"token":5,"version":"v"})", false},
        {R"({"pid":-1,"token":"t","version":"v"})", false},
        {R"({"pid":1,"port":65536,"token":"t","version":"v"})", false},
        {R"({"pid":1,"pid":2,"token":"t","version":"v"})", false},
        {R"([1,"/s",null,"t","v"])", false},
        {R"({"pid":1,"token":"t","version":"v"} x)", false},
        {"", false},
    };
    for (const auto& c : cases) {
        put(tmp.path() / "app.json", c.text);
        EXPECT_EQ(dsc::read(tmp.path()).has_value(), c.readable) << c.text;
    }
}

TEST(Discovery, LivenessUsesTheSystemCall) {
    EXPECT_TRUE(dsc::pid_alive(static_cast<std::uint32_t>(::getpid())));
    // Process 1 always runs; a user who may not signal it still sees it alive.
    EXPECT_TRUE(dsc::pid_alive(1));
    // Ids that name a group or every process are never one live process.
    EXPECT_FALSE(dsc::pid_alive(0));
    // As a signed 32-bit pid_t these two are -1 and -2147483648; kill takes -1 for every process
    // it may signal and lower numbers for a group.
    EXPECT_FALSE(dsc::pid_alive(0xFFFFFFFFu));
    EXPECT_FALSE(dsc::pid_alive(0x80000000u));
    pid_t child = ::fork();
    // _exit skips the exit handlers and buffered output the child inherited. The wait then reaps
    // it, as an unreaped child still counts as existing for a signal check.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(dsc::pid_alive(static_cast<std::uint32_t>(child)));

    // A record naming no PATH lookup: even with an empty search path, a
    // record of the caller's own process is live and one of the dead child
    // is deleted.
    TempDir tmp;
    const char* old_path = std::getenv("PATH");
    std::string saved = old_path ? old_path : "";
    ::setenv("PATH", "", 1);
    ASSERT_TRUE(dsc::write(tmp.path(), {static_cast<std::uint32_t>(::getpid()), std::nullopt, std::nullopt, "t", "v"}));
    EXPECT_TRUE(dsc::find_live(tmp.path()).has_value());
    ASSERT_TRUE(dsc::write(tmp.path(), {static_cast<std::uint32_t>(child), std::nullopt, std::nullopt, "t", "v"}));
    EXPECT_FALSE(dsc::find_live(tmp.path()).has_value());
    EXPECT_FALSE(fs::exists(tmp.path() / "app.json"));
    ::setenv("PATH", saved.c_str(), 1);
}

TEST(Discovery, TokensAndPrivateFolders) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string t = dsc::new_token();
        EXPECT_EQ(t.size(), 32u);
        EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
        seen.insert(t);
    }
    EXPECT_EQ(seen.size(), 50u);
    EXPECT_TRUE(dsc::token_eq("", ""));
    EXPECT_TRUE(dsc::token_eq("abc", "abc"));
    EXPECT_FALSE(dsc::token_eq("abc", "abd"));
    EXPECT_FALSE(dsc::token_eq("abc", "abcd"));
    EXPECT_FALSE(dsc::token_eq("abcd", "abc"));

    TempDir a, b;
    EXPECT_NE(a.path(), b.path());
    EXPECT_EQ(mode_of(a.path()), 0700u);
    EXPECT_TRUE(a.path().is_absolute());
}

// ---- the attach client ----

// A server on a socket pair: the test plays it through `peer`.
struct Pair {
    std::unique_ptr<dsc::Stream> stream;
    std::unique_ptr<ostrel_mcp::test_support::Client> peer;
    Pair() {
        int sv[2];
        // EXPECT because a constructor can't use the ASSERT macros, which return from the
        // function. The two ends are connected from the start, without a path or a listener.
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        stream = std::make_unique<dsc::Stream>(Fd(sv[0]), dsc::Stream::Kind::Unix);
        peer = std::make_unique<ostrel_mcp::test_support::Client>(Fd(sv[1]));
    }
};

TEST(Attach, HandshakeOutcomes) {
    struct Case {
        std::vector<std::string> server_lines;  // after reading the request
        bool close;
        std::optional<std::string> error;
    };
    // The client skips events, lines that aren't JSON and replies with another id until its own
    // answer arrives, so the case with id 1 ends through the closed connection. An error without a
    // message becomes 'unauthorized'.
    const Case cases[] = {
        {{R"({"jsonrpc":"2.0","method":"event","params":{}})", "garbage", R"({"id":"ostrel-auth","result":{}})"},
         false,
         std::nullopt},
        {{R"({"id":"ostrel-auth","error":{"code":-32001,"message":"invalid token"}})"}, false, "invalid token"},
        {{R"({"id":"ostrel-auth","error":{"code":-32001}})"}, false, "unauthorized"},
        {{R"({"id":1,"error":{"message":"x"}})"}, true, "the server closed the connection"},
        {{}, true, "the server closed the connection"},
    };
    for (const auto& c : cases) {
        Pair p;
        std::thread server([&] {
            auto req = p.peer->json();
            EXPECT_EQ(*req, Json::parse(R"({"id":"ostrel-auth","jsonrpc":"2.0","method":"session.auth",
                                            "params":{"token":"tk"}})"));
            for (const auto& l : c.server_lines) p.peer->send(l);
            if (c.close) ::shutdown(p.peer->fd(), SHUT_RDWR);
        });
        auto r = dsc::authenticate(*p.stream, "tk");
        // Join before the asserts: a fatal one returns, and destroying a thread that is still
        // joinable ends the process.
        server.join();
        if (c.error) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message(), *c.error);
        } else {
            EXPECT_TRUE(r.has_value()) << r.error().message();
        }
    }
}

TEST(Attach, HandshakeTimesOut) {
    Pair p;
    auto saved = dsc::auth_timeout;
    dsc::auth_timeout = 200ms;
    auto start = std::chrono::steady_clock::now();
    auto r = dsc::authenticate(*p.stream, "tk");
    // Restored before the asserts, since a fatal one would leave the short timeout to later tests.
    dsc::auth_timeout = saved;
    ASSERT_FALSE(r.has_value());
    // EAGAIN is what a socket read reports when its receive timeout runs out. The peer stays open
    // and silent, so nothing else ends the wait.
    EXPECT_EQ(r.error().code(), EAGAIN);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(Attach, ConnectPrefersTheSocket) {
    TempDir tmp;
    auto tcp = ostrel_mcp::rpc::bind_tcp("127.0.0.1:0");
    ASSERT_TRUE(tcp.has_value());
    // The port is bound but the socket file is missing. ENOENT below shows that a failed socket is
    // final and the client doesn't fall back to TCP.
    dsc::AppInfo both{1, tmp.path() / "missing.sock", ostrel_mcp::rpc::local_port(*tcp), "t", "v"};
    auto r = dsc::connect(both);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code(), ENOENT);
    both.socket.reset();
    auto s = dsc::connect(both);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->kind(), dsc::Stream::Kind::Tcp);
    both.port.reset();
    EXPECT_EQ(dsc::connect(both).error().message(), "discovery file names no socket or port");
}

TEST(Attach, TokenForSocketMatchesTheSamePlace) {
    TempDir tmp;
    fs::path sock = tmp.path() / "agent.sock";
    auto listener = ostrel_mcp::rpc::bind_unix(sock);
    ASSERT_TRUE(listener.has_value());
    ASSERT_TRUE(dsc::write(tmp.path(), {1, sock, std::nullopt, "tok", "v"}));
    fs::create_symlink(sock, tmp.path() / "link");
    fs::create_symlink(tmp.path() / "gone", tmp.path() / "dangling");
    std::string s = sock.string();
    std::string doubled = tmp.path().string() + "//agent.sock";
    // Paths match by the place they lead to, not by spelling: a doubled slash, a trailing slash
    // and a symlink all find the token. A dangling link or another name in the same folder does
    // not.
    EXPECT_EQ(dsc::token_for_socket(tmp.path(), sock), "tok");
    EXPECT_EQ(dsc::token_for_socket(tmp.path(), doubled), "tok");
    EXPECT_EQ(dsc::token_for_socket(tmp.path(), s + "/"), "tok");
    EXPECT_EQ(dsc::token_for_socket(tmp.path(), tmp.path() / "link"), "tok");
    EXPECT_FALSE(dsc::token_for_socket(tmp.path(), tmp.path() / "dangling").has_value());
    EXPECT_FALSE(dsc::token_for_socket(tmp.path(), tmp.path() / "other.sock").has_value());
}

TEST(Attach, ProxyRelaysLinesBothWays) {
    Pair p;
    // Three kinds of line: CRLF loses its CR, an empty line is passed on, and the last one is sent
    // though it has no newline.
    std::istringstream in("a\r\n\nlast");
    std::ostringstream out;
    std::thread server([&] {
        // The loop below ends when the client closes its sending side after the input runs out.
        // The replies come after that, so proxy has to go on reading until the server closes.
        std::vector<std::string> got;
        while (auto l = p.peer->line()) got.push_back(*l);
        EXPECT_EQ(got, (std::vector<std::string>{"a", "", "last"}));
        p.peer->send(R"({"id":1})");
        p.peer->send("note\r");
        ::shutdown(p.peer->fd(), SHUT_RDWR);
    });
    auto r = dsc::proxy(std::move(*p.stream), in, out);
    server.join();
    EXPECT_TRUE(r.has_value());
    EXPECT_EQ(out.str(), "{\"id\":1}\nnote\n");
}

}  // namespace
