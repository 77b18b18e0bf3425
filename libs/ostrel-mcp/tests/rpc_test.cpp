/*
 * Drives the JSON-RPC server over real sockets and checks what a client sees: replies, silence,
 * closed connections and waiting. Most tests build a Served, which serves one connection on its
 * own thread over a socket pair, and talk to it through the Client at the other end. The listener
 * tests bind Unix and TCP sockets instead and leave their serving threads detached. FakeBackend
 * supplies the tools, while its Gate and EventSource let a test hold a call in place or push an
 * event at a chosen moment. Several connections can share one backend, which shows whether one
 * client holds up another.
 */
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ostrel_testing/temp_dir.hpp"
#include "ostrel_mcp/backend.hpp"
#include "ostrel_mcp/discovery.hpp"
#include "ostrel_mcp/rpc.hpp"
#include "socket_harness.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel_mcp;
using test_support::Client;
using test_support::Plain;
using namespace std::chrono_literals;

// Events handed to every stream made since.
struct EventSource {
    // Guards the list and the queues in it. QueueStream tests and pops its queue under this same
    // mutex, so an event cannot slip in between its check and its sleep.
    std::mutex mutex;
    std::condition_variable ready;
    // Each queue is shared with the stream that reads it, so emit can still push to a queue whose
    // stream is gone.
    std::vector<std::shared_ptr<std::deque<Json>>> queues;
    void emit(const Json& e) {
        std::lock_guard lock(mutex);
        for (auto& q : queues) q->push_back(e);
        // All streams sleep on this one condition variable, so waking a single one would leave the
        // others asleep until their wait ran out.
        ready.notify_all();
    }
};

class QueueStream final : public EventStream {
public:
    QueueStream(std::shared_ptr<EventSource> src, std::shared_ptr<std::deque<Json>> q)
        : src_(std::move(src)), q_(std::move(q)) {}
    // Gives at most one event per call, oldest first; a burst is drained over several calls.
    Next next(std::chrono::milliseconds wait) override {
        std::unique_lock lock(src_->mutex);
        // Returns at once if an event is already queued. When the wait passes with the queue still
        // empty, the caller gets a Next with no event set.
        if (!src_->ready.wait_for(lock, wait, [&] { return !q_->empty(); })) return {};
        Next n;
        n.event = q_->front();
        q_->pop_front();
        return n;
    }

private:
    std::shared_ptr<EventSource> src_;
    std::shared_ptr<std::deque<Json>> q_;
};

// Holds the "slow" and "waits" tools until the test lets them go, and
// tells when one has begun.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    // A level, not a pulse: once set, later calls go straight through until a test closes the gate
    // again.
    bool open = false;
    // A running total that closing the gate does not reset, so the second held call is awaited
    // with wait_entered(2).
    int entered = 0;
    void pass() {
        std::unique_lock lock(mutex);
        // Counted before blocking, so when wait_entered(n) returns, the nth call is known to be
        // inside the tool. Both directions use one condition variable with different predicates,
        // hence notify_all.
        ++entered;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    void wait_entered(int n) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered >= n; });
    }
    // Changes the flag under the mutex so that a call about to sleep in pass() cannot miss it.
    // Before closing the gate again, wait until the released call has got through, or it may find
    // the gate shut once more.
    void set(bool o) {
        std::lock_guard lock(mutex);
        open = o;
        changed.notify_all();
    }
};

// Packs the message as JSON text in a result marked as an error. The connection turns this into an
// RPC error: {"error":"no active design"} comes back as code -32000 with that message, and the
// object itself as data.
ToolResult failure(std::string_view message) {
    ToolResult r;
    r.content.emplace_back(TextContent{compact(Json{{"error", std::string(message)}})});
    r.is_error = true;
    return r;
}

class FakeBackend final : public RpcBackend {
public:
    std::shared_ptr<EventSource> events = std::make_shared<EventSource>();
    // Atomic because connection threads add to it while the test thread reads it.
    std::atomic<int> calls{0};
    std::atomic<int> streams{0};
    Gate gate;

    std::string_view server_name() const override { return "fake"; }
    std::vector<ToolDef> tools() const override {
        std::vector<ToolDef> out;
        // These names go with the branches in call_tool, which refuses no name itself: an unlisted
        // one would be echoed. The "method not found" answer to "nope" therefore comes from the
        // RPC layer.
        for (const char* n : {"echo", "fail", "picture", "progress", "big", "slow", "waits"})
            out.push_back(ToolDef{n, "A tool.", Json::object(), std::nullopt});
        return out;
    }
    ToolResult call_tool(std::string_view name, Json args, Notifier& notifier) override {
        ++calls;
        if (name == "fail") return failure("no active design");
        if (name == "picture") {
            ToolResult r;
            r.content.emplace_back(ImageContent{"AAAA", "image/png"});
            r.content.emplace_back(TextContent{"a plot"});
            return r;
        }
        // Falls through to the echo at the end, so the notification goes out while the call is
        // running and the reply follows it.
        if (name == "progress") notifier.notify("notifications/progress", Json{{"progress", 1}});
        // 8u << 20 is 8388608 characters, enough to fill the socket buffers when the client does
        // not read.
        if (name == "big") return ToolResult::json(Json{{"x", std::string(8u << 20, 'x')}});
        // Blocks with the backend's lock still held, so other connections that need the backend
        // wait too. The next line makes the same wait with the lock given up; that is the only
        // difference between "slow" and "waits".
        if (name == "slow") gate.pass();
        if (name == "waits") outside_backend_lock([this] { gate.pass(); });
        // "echo" has no branch of its own: it ends here and gets its arguments back.
        return ToolResult::json(std::move(args));
    }
    std::vector<ResourceDef> resources() const override { return {}; }
    std::optional<std::pair<std::string, std::string>> read_resource(std::string_view) const override {
        return std::nullopt;
    }
    std::unique_ptr<EventStream> subscribe() override {
        ++streams;
        auto q = std::make_shared<std::deque<Json>>();
        // The queue is registered before the stream is returned, so an event emitted after the
        // client has its subscribe reply is sure to land in it.
        std::lock_guard lock(events->mutex);
        events->queues.push_back(q);
        return std::make_unique<QueueStream>(events, q);
    }
};

// One connection served on a socket pair; the test holds the client end.
struct Served {
    rpc::SharedBackend shared;
    // Borrowed: the shared backend owns the object. Null when a backend was passed in, so read the
    // counters and the gate through the Served that created it.
    FakeBackend* fake = nullptr;
    std::unique_ptr<Client> client;
    std::thread thread;
    // A plain bool written by the serving thread, so read it only after joining that thread.
    bool ended_ok = false;

    explicit Served(rpc::ServeOptions options = {}, rpc::SharedBackend backend = {}) {
        if (!backend) {
            auto f = std::make_unique<FakeBackend>();
            // The pointer must be taken before ownership moves into share().
            fake = f.get();
            backend = rpc::share(std::move(f));
        }
        shared = backend;
        int sv[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        client = std::make_unique<Client>(Fd(sv[1]));
        // The thread turns sv[0] into an Fd of its own, so the serving side closes it. It also
        // captures this, so a Served must stay where it was built while the thread runs.
        thread = std::thread([this, options = std::move(options), fd = sv[0]]() mutable {
            ended_ok = rpc::serve_connection_with(shared, Fd(fd), options).has_value();
        });
    }
    // Shutting the client's sending side gives the server the end of its input, which lets the
    // join return. The thread uses members of this object, so it has to finish before they are
    // destroyed, and it must still be joinable here.
    ~Served() {
        ::shutdown(client->fd(), SHUT_WR);
        thread.join();
    }
};

rpc::ServeOptions with_token(std::string token) {
    rpc::ServeOptions o;
    o.token = std::move(token);
    // Keeps the tests that send wrong tokens quick.
    o.wrong_token_delay = 1ms;
    return o;
}

// The near misses in the first test are spelled out by hand from this value, one with its last
// character changed and one a character shorter, so change them together.
const std::string TOKEN = "0123456789abcdef0123456789abcdef";

TEST(RpcConnection, TokenGuardsEverythingButTheHandshake) {
    auto options = with_token(TOKEN);
    // This test sends four wrong tokens on one connection, three in the loop and "bad" later, and
    // the usual limit closes the connection after three.
    options.max_wrong_tokens = 10;
    Served s(options);
    auto& c = *s.client;
    Plain r = c.call(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    Plain want = Plain::parse(R"x({"jsonrpc":"2.0","id":1,"error":{"code":-32001,"message":
        "unauthorized: send session.auth {token} first (the token is in the discovery file)"}})x");
    EXPECT_EQ(r, want);
    // A tool, a listing and a subscription all get the same code, so the refusal does not tell
    // which names exist.
    for (const char* m : {"echo", "tools/list", "rpc.discover", "session.subscribe"})
        EXPECT_EQ(c.call(std::string(R"({"id":2,"method":")") + m + "\"}")["error"]["code"], -32001) << m;
    // A notification before authentication gets no reply at all.
    c.send(R"({"jsonrpc":"2.0","method":"ping"})");
    // Wrong, shorter and missing tokens are refused alike.
    for (std::string params : {R"({"token":"0123456789abcdef0123456789abcdeX"})",
                               R"({"token":"0123456789abcdef0123456789abcde"})", R"(null)"}) {
        Plain refused = c.call(R"({"jsonrpc":"2.0","id":3,"method":"session.auth","params":)" + params + "}");
        // Also shows that the notification drew no reply: it would have been first in line and
        // been read here instead of id 3.
        EXPECT_EQ(refused["id"], 3);
        EXPECT_EQ(refused["error"], Plain::parse(R"({"code":-32001,"message":"invalid token"})")) << params;
    }
    // Accepted without an id: no reply, but authenticated.
    c.send(R"({"jsonrpc":"2.0","method":"session.auth","params":{"token":")" + TOKEN + "\"}}");
    // A reply to the authentication would be read here and would hold "authenticated" instead of
    // an empty object.
    EXPECT_EQ(c.call(R"({"jsonrpc":"2.0","id":4,"method":"ping"})")["result"], Plain::object());
    // A refusal after that changes nothing.
    c.call(R"({"jsonrpc":"2.0","id":5,"method":"session.auth","params":{"token":"bad"}})");
    EXPECT_EQ(c.call(R"({"jsonrpc":"2.0","id":6,"method":"ping"})")["result"], Plain::object());
    // "echo" was sent before the token was shown; a count of zero proves that it did not reach the
    // backend.
    EXPECT_EQ(s.fake->calls.load(), 0);
}

TEST(RpcConnection, StrangersGetLittleAndNotForLong) {
    const std::string ping = R"({"id":1,"method":"ping"})";
    {
        // A few wrong tokens, then the connection is dropped.
        Served s(with_token(TOKEN));
        auto& c = *s.client;
        // The third wrong token still gets its answer; the connection ends after it.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(c.call(R"({"id":2,"method":"session.auth","params":{"token":"guess"}})")["error"]["message"],
                      "invalid token");
        EXPECT_TRUE(c.closed());
    }
    {
        // A line longer than a request needs before the token: refused
        // without reading on.
        Served s(with_token(TOKEN));
        auto& c = *s.client;
        c.send(R"({"id":1,"method":"ping","params":{"x":")" + std::string(1u << 20, 'a') + "\"}}");
        EXPECT_EQ((*c.json())["error"]["message"], "line too long before authentication (at most 4096 bytes); closing");
        // closed() takes a read error as well as the end of input, so it does not matter that the
        // peer closed with part of the line unread.
        EXPECT_TRUE(c.closed());
    }
    {
        // Silence, or requests without the token, for too long (closed
        // well before the usual ten seconds).
        auto options = with_token(TOKEN);
        options.auth_idle = 300ms;
        Served s(options);
        auto& c = *s.client;
        // Sending a request is not enough to stay connected: the refused ping is followed by the
        // close all the same.
        EXPECT_EQ(c.call(ping)["error"]["code"], -32001);
        EXPECT_TRUE(c.closed(5000ms));
    }
    {
        // Once the token is shown, the usual terms.
        auto options = with_token(TOKEN);
        options.auth_idle = 300ms;
        Served s(options);
        auto& c = *s.client;
        c.call(R"({"id":0,"method":"session.auth","params":{"token":")" + TOKEN + "\"}}");
        // Longer than the 300 ms allowed before authentication, so a deadline that was still
        // running would have closed the connection by now.
        std::this_thread::sleep_for(500ms);
        // The 10000 characters go past the 4096 bytes allowed before authentication, so this shows
        // that the line limit was raised too.
        EXPECT_EQ(c.call(R"({"id":1,"method":"echo","params":{"x":")" + std::string(10000, 'a') + "\"}}")["id"], 1);
    }
}

TEST(RpcConnection, AuthAcceptedGivesAuthenticated) {
    Served s(with_token(TOKEN));
    Plain r = s.client->call(R"({"jsonrpc":"2.0","id":1,"method":"session.auth","params":{"token":")" + TOKEN + "\"}}");
    EXPECT_EQ(r, Plain::parse(R"({"jsonrpc":"2.0","id":1,"result":{"authenticated":true}})"));
    // Without a server token any token, or none, is accepted.
    Served open;
    EXPECT_EQ(open.client->call(R"({"id":1,"method":"session.auth"})")["result"]["authenticated"], true);
}

TEST(RpcConnection, FramingParseErrorsAndSkippedLines) {
    rpc::ServeOptions o;
    // Must stay above the length of the valid requests below, about 25 to 33 bytes, so that the
    // last one fails for its bytes and not its length.
    o.limits.max_line = 64;
    Served s(o);
    auto& c = *s.client;
    Plain r = c.call("{");
    EXPECT_TRUE(r["id"].is_null());
    EXPECT_EQ(r["error"]["code"], -32700);
    EXPECT_EQ(r["error"]["message"], "parse error: EOF while parsing an object at line 1 column 1");
    // Values without a method and id, blank lines: no reply. A line past the
    // limit is answered and skipped. CR LF is one line end.
    c.send("[1,2]");
    c.send("42");
    c.send("\"text\"");
    c.send("   \t ");
    // 201 bytes against a limit of 64. The final "x" keeps it from being a blank line.
    c.send(std::string(200, ' ') + "x");
    Plain too_long = *c.json();
    EXPECT_EQ(too_long["error"]["code"], -32700);
    // Getting id 9 here shows that exactly one reply came for the five lines before it, and that
    // the overlong line was skipped up to its end.
    EXPECT_EQ(c.call("{\"id\":9,\"method\":\"ping\"}\r")["id"], 9);
    // Bytes that are not UTF-8 end the connection without a reply.
    c.send("{\"id\":10,\"method\":\"ping\",\"x\":\"\xff\"}");
    EXPECT_TRUE(c.closed());
}

TEST(RpcConnection, DiscoverAndToolsByName) {
    Served s;
    auto& c = *s.client;
    Plain listed = c.call(R"({"id":1,"method":"tools/list"})")["result"]["tools"];
    Plain discovered = c.call(R"({"id":2,"method":"rpc.discover"})")["result"]["methods"];
    EXPECT_EQ(discovered, listed);

    // The parentheses around the braces are needed: the macro would otherwise take the comma
    // inside them as the start of another argument.
    EXPECT_EQ(c.call(R"({"id":3,"method":"echo","params":{"a":1}})")["result"], (Plain{{"a", 1}}));
    EXPECT_EQ(c.call(R"({"id":4,"method":"echo"})")["result"], Plain::object());
    EXPECT_EQ(c.call(R"({"id":5,"method":"fail"})")["error"],
              Plain::parse(R"({"code":-32000,"message":"no active design","data":{"error":"no active design"}})"));
    // A result with an image keeps its content blocks, while a plain JSON result such as the echo
    // above comes back as the bare value.
    EXPECT_EQ(c.call(R"({"id":6,"method":"picture"})")["result"],
              Plain::parse(R"({"content":[{"type":"image","data":"AAAA","mimeType":"image/png"},
                                         {"type":"text","text":"a plot"}]})"));
    Plain unknown = c.call(R"({"id":7,"method":"nope"})");
    EXPECT_EQ(unknown["error"], Plain::parse(R"({"code":-32601,"message":"method not found: nope"})"));
    // With an id but no method, the request is answered as if the name were empty.
    EXPECT_EQ(c.call(R"({"id":8})")["error"]["message"], "method not found: ");
    // A tool named by a notification is neither called nor answered.
    int before = s.fake->calls.load();
    c.send(R"({"method":"echo"})");
    c.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    // The ping serves as a fence: lines are handled in order, so once its reply is here both
    // notifications have been dealt with and the count can be compared.
    EXPECT_EQ(c.call(R"({"id":9,"method":"ping"})")["id"], 9);
    EXPECT_EQ(s.fake->calls.load(), before);
    // Notifications of a running call come before its reply.
    c.send(R"({"id":10,"method":"progress","params":{"_meta":{"progressToken":9}}})");
    EXPECT_EQ((*c.json())["method"], "notifications/progress");
    EXPECT_EQ((*c.json())["id"], 10);
}

TEST(RpcConnection, ActivityCountsRealWorkOnce) {
    // Sums the +1 and -1 steps, while the second counter tells how often the callback ran.
    // Together they tell "reported once" from "reported twice and balanced".
    auto count = std::make_shared<std::atomic<int>>(0);
    auto calls = std::make_shared<std::atomic<int>>(0);
    rpc::ServeOptions o;
    o.on_active = std::make_shared<const rpc::ActiveCallback>([count, calls](std::int32_t d) {
        *count += d;
        ++*calls;
    });
    {
        Served handshake_only(o);
        auto& c = *handshake_only.client;
        for (const char* m : {"initialize", "tools/list", "ping", "session.auth"})
            c.call(std::string(R"({"id":1,"method":")") + m + "\"}");
        c.send(R"({"method":"notifications/initialized"})");
    }
    // Leaving the block joined the serving thread, so no late report can follow.
    EXPECT_EQ(calls->load(), 0);
    {
        Served s(o);
        // A name that nothing serves still counts as activity, since it is not one of the
        // handshake names.
        s.client->call(R"({"id":1,"method":"nothing/serves/this"})");
        EXPECT_EQ(count->load(), 1);
        s.client->call(R"({"id":2,"method":"echo"})");
        // The second request adds no report: activity belongs to the connection, not to each
        // request.
        EXPECT_EQ(calls->load(), 1);
    }
    // Closing the connection reports -1, so the sum goes from 1 back to 0 and the callback has run
    // twice.
    EXPECT_EQ(count->load(), 0);
    EXPECT_EQ(calls->load(), 2);
}

TEST(RpcConnection, SubscriptionForwardsEventsOnce) {
    Served s;
    // Shares the backend but does not subscribe, so it must stay silent when the event is sent.
    Served other(rpc::ServeOptions{}, s.shared);
    auto& c = *s.client;
    EXPECT_EQ(c.call(R"({"id":2,"method":"session.subscribe"})")["result"], (Plain{{"subscribed", true}}));
    EXPECT_EQ(c.call(R"({"id":3,"method":"session.subscribe"})")["result"], (Plain{{"subscribed", true}}));
    // The second request got the same reply without making a second stream, which would have
    // delivered each event twice.
    EXPECT_EQ(s.fake->streams.load(), 1);
    s.fake->events->emit(Json{{"event", "document_opened"}, {"id", 1}});
    Plain e = *c.json();
    EXPECT_EQ(e, Plain::parse(R"({"jsonrpc":"2.0","method":"event","params":{"event":"document_opened","id":1}})"));
    EXPECT_FALSE(c.line(300ms).has_value());
    EXPECT_FALSE(other.client->line(100ms).has_value());
}

TEST(RpcConnection, ClientThatStopsReadingIsDroppedOthersGoOn) {
    rpc::ServeOptions o;
    o.write_timeout = 200ms;
    Served stalled(o);
    Served other(o, stalled.shared);
    // The reply (8 MiB) is far more than the socket buffers hold, and the
    // client never reads it.
    stalled.client->send(R"({"id":1,"method":"big"})");
    auto start = std::chrono::steady_clock::now();
    // Returns only if the server gives up writing. The write timeout is 200 ms; the 5 s below
    // leaves room for a slow machine.
    stalled.thread.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(stalled.ended_ok);
    // The destructor joins this member again, and joining a thread already joined throws, so an
    // empty thread takes its place.
    stalled.thread = std::thread([] {});
    EXPECT_EQ(other.client->call(R"({"id":2,"method":"ping"})")["result"], Plain::object());
}

TEST(RpcConnection, BackendRequestsWaitForARunningCallOthersDoNot) {
    Served busy(with_token(TOKEN));
    // Built on the backend of the first, so its own fake pointer is null and the gate is reached
    // through busy.
    Served waiting(with_token(TOKEN), busy.shared);
    std::string auth = R"({"id":0,"method":"session.auth","params":{"token":")" + TOKEN + "\"}}";
    busy.client->call(auth);
    Gate& gate = busy.fake->gate;
    busy.client->send(R"({"id":1,"method":"slow"})");
    // Without this the requests below could arrive before "slow" holds the lock and prove nothing.
    gate.wait_entered(1);
    // Parse errors and the gate do not wait for the backend, held by a call.
    EXPECT_EQ(waiting.client->call("{")["error"]["code"], -32700);
    EXPECT_EQ(waiting.client->call(R"({"id":2,"method":"ping"})")["error"]["code"], -32001);
    waiting.client->call(auth);
    // A backend request waits for the call.
    waiting.client->send(R"({"id":3,"method":"tools/list"})");
    EXPECT_FALSE(waiting.client->line(100ms).has_value());
    gate.set(true);
    // Opening the gate ends "slow", which frees the lock for the listing. The two replies come on
    // different sockets, so reading them in this order says nothing about which was sent first.
    EXPECT_EQ((*busy.client->json())["id"], 1);
    EXPECT_EQ((*waiting.client->json())["id"], 3);

    // A call that waits outside the backend's lock holds up no one.
    gate.set(false);
    // The gate could be closed again only because the reply to "slow" has been read, so that call
    // is past it.
    busy.client->send(R"({"id":4,"method":"waits"})");
    gate.wait_entered(2);
    EXPECT_EQ(waiting.client->call(R"({"id":5,"method":"echo","params":{}})")["id"], 5);
    gate.set(true);
    EXPECT_EQ((*busy.client->json())["id"], 4);
}

// ---- listeners ----

using ostrel_testing::TempDir;

// The connected object closes its descriptor when it goes out of scope, so the caller gets a
// duplicate. A failed connect is recorded and gives an empty Fd, as ASSERT cannot be used in a
// function that returns a value.
Fd connect_unix(const fs::path& p) {
    auto s = discovery::connect_socket(p);
    EXPECT_TRUE(s.has_value());
    return s ? Fd(::dup(s->fd())) : Fd();
}

TEST(RpcListen, UnixSocketReplacesOnlyStaleSockets) {
    TempDir dir;
    fs::path sock = dir.path() / "agent.sock";
    {
        // Lives only in this block; leaving it closes the listener and makes the socket stale for
        // the bind that follows.
        auto first = rpc::bind_unix(sock);
        ASSERT_TRUE(first.has_value());
        // Still listening: refused, the socket stays.
        auto second = rpc::bind_unix(sock);
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error().message(), "a server is already listening on this socket");
    }
    // The stale socket of a run that ended is replaced; the new one is 0600.
    auto again = rpc::bind_unix(sock);
    ASSERT_TRUE(again.has_value());
    struct stat st {};
    ASSERT_EQ(::stat(sock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    fs::path file = dir.path() / "notes.txt";
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before bind_unix looks at it.
    std::ofstream(file) << "keep me";
    fs::create_directory(dir.path() / "folder");
    for (const fs::path& p : {file, dir.path() / "folder"}) {
        auto r = rpc::bind_unix(p);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(), "exists and is not a socket; remove it or choose another path");
    }
    // The error alone would not show that the file was left as it was, so its text is read back.
    std::ifstream in(file);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "keep me");

    // A Unix socket address holds 108 bytes of path on Linux, so the 120-character name is too
    // long whatever folder it is in.
    EXPECT_EQ(rpc::bind_unix(dir.path() / std::string(120, 'a')).error().message(), "path must be shorter than SUN_LEN");
    // The length is given because a string built from the literal alone would stop at the null
    // byte.
    EXPECT_EQ(rpc::bind_unix(std::string("a\0b", 3)).error().message(), "paths must not contain interior null bytes");
}

Client dial_tcp(std::uint16_t port) {
    discovery::AppInfo info;
    info.port = port;
    auto s = discovery::connect(info);
    EXPECT_TRUE(s.has_value());
    return Client(Fd(s ? ::dup(s->fd()) : -1));
}

TEST(RpcListen, ServesUnixAndTcpAndBoundsConnections) {
    TempDir dir;
    std::uint16_t info_port = 0;
    fs::path sock = dir.path() / "agent.sock";
    auto shared = rpc::share(std::make_unique<FakeBackend>());
    auto unix_listener = rpc::bind_unix(sock);
    ASSERT_TRUE(unix_listener.has_value());
    // The thread may outlast the test, so it owns what it uses: the listener is moved in and the
    // backend is held by a shared pointer.
    std::thread([l = std::move(*unix_listener), shared]() mutable {
        (void)rpc::serve_unix_with(std::move(l), shared, {});
    }).detach();
    Client u(connect_unix(sock));
    EXPECT_EQ(u.call(R"({"id":1,"method":"echo","params":{"v":2}})")["result"]["v"], 2);

    // Port 0 lets the system choose a free one, which local_port then reads back.
    auto tcp = rpc::bind_tcp("127.0.0.1:0");
    ASSERT_TRUE(tcp.has_value());
    auto port = rpc::local_port(*tcp);
    ASSERT_TRUE(port && *port != 0);
    rpc::ServeOptions o;
    o.max_connections = 1;
    std::thread([l = std::move(*tcp), shared, o]() mutable {
        (void)rpc::serve_tcp_with(std::move(l), shared, o);
    }).detach();
    auto dial = [&] { return dial_tcp(*port); };
    Client first = dial();
    // The answered ping makes sure the first connection holds the only place before the second one
    // dials.
    EXPECT_EQ(first.call(R"({"id":1,"method":"ping"})")["id"], 1);
    Client second = dial();
    // The second client has sent nothing: the refusal arrives unasked and the close follows.
    Plain busy = *second.json();
    EXPECT_EQ(busy["error"]["message"], "too many connections (at most 1); try again later");
    EXPECT_TRUE(second.closed());

    // With a token, connections that have not shown it wait apart: they
    // cannot take the owner's place.
    auto guarded = rpc::bind_tcp("127.0.0.1:0");
    ASSERT_TRUE(guarded.has_value());
    info_port = *rpc::local_port(*guarded);
    auto g = with_token(TOKEN);
    g.max_connections = 1;
    g.max_pending = 4;
    std::thread([l = std::move(*guarded), shared, g]() mutable {
        (void)rpc::serve_tcp_with(std::move(l), shared, g);
    }).detach();
    auto dial_guarded = [&] { return dial_tcp(info_port); };
    std::vector<Client> strangers;
    // Six strangers and the owner make seven waiting connections for four places, so the three
    // oldest, 0 to 2, are dropped, while 3 to 5 and the owner stay.
    for (int k = 0; k < 6; ++k) strangers.push_back(dial_guarded());
    Client owner = dial_guarded();
    EXPECT_EQ(owner.call(R"({"id":0,"method":"session.auth","params":{"token":")" + TOKEN + "\"}}")["result"]["authenticated"],
              true);
    EXPECT_EQ(owner.call(R"({"id":1,"method":"ping"})")["id"], 1);
    // Beyond the places for waiting strangers, the oldest were let go.
    EXPECT_TRUE(strangers[0].closed());
    EXPECT_TRUE(strangers[2].closed());
    EXPECT_EQ(strangers[5].call(R"({"id":1,"method":"ping"})")["error"]["code"], -32001);
}

TEST(RpcListen, TcpAddressErrors) {
    EXPECT_EQ(rpc::bind_tcp("localhost").error().message(), "invalid socket address");
    // One more than the largest 16-bit port.
    EXPECT_EQ(rpc::bind_tcp("127.0.0.1:65536").error().message(), "invalid port value");
    EXPECT_EQ(rpc::bind_tcp("127.0.0.1:x").error().message(), "invalid port value");
}

TEST(RpcHandshake, Names) {
    // The names the activity test expects to count for nothing are among these. Anything under
    // "notifications/" passes, even the bare prefix, but "notifications" without the slash does
    // not, and case matters.
    for (const char* m : {"ping", "initialize", "tools/list", "prompts/list", "resources/list",
                          "resources/templates/list", "session.auth", "session.subscribe", "notifications/",
                          "notifications/cancelled"})
        EXPECT_TRUE(rpc::is_handshake(m)) << m;
    for (const char* m : {"", "tools/call", "resources/read", "rpc.discover", "Ping", "notifications", "echo"})
        EXPECT_FALSE(rpc::is_handshake(m)) << m;
}

namespace peers {

// Runs `body` in a child process under another user id; gives its exit
// status (0: the body returned true).
template <class F>
int as_other_user(F body) {
    // The child leaves through _exit so that it does not run the test program's exit handlers or
    // flush output buffers copied from the parent. Status 3 means the change of user failed, and 2
    // stands for a child that did not exit normally.
    pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user id is given up, the process may no longer change its
        // group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

TEST(RpcPeers, UnixSocketServesOnlyItsOwnUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser to act as another user";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    fs::path sock = dir.path() / "agent.sock";
    auto listener = rpc::bind_unix(sock);
    ASSERT_TRUE(listener.has_value());
    // Opened wide so that only the peer check stands in the way.
    ::chmod(sock.c_str(), 0666);
    auto shared = rpc::share(std::make_unique<FakeBackend>());
    std::thread([l = std::move(*listener), shared]() mutable {
        (void)rpc::serve_unix_with(std::move(l), shared, {});
    }).detach();
    // The body is true only if the connection was made and then closed without a single byte of
    // reply, so a failed connect does not pass for a refusal.
    int refused = as_other_user([&] {
        auto s = discovery::connect_socket(sock);
        if (!s) return false;
        Client c(Fd(::dup(s->fd())));
        c.send(R"({"id":1,"method":"ping"})");
        return c.closed();
    });
    EXPECT_EQ(refused, 0);
    Client mine(connect_unix(sock));
    EXPECT_EQ(mine.call(R"({"id":1,"method":"ping"})")["id"], 1);
}

TEST(RpcPeers, AttachSendsNoTokenToAnotherUsersSocket) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser to act as another user";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    fs::path sock = dir.path() / "theirs.sock";
    // Lets the child tell the parent that the socket is bound, so the parent does not connect too
    // early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        // Bound after the change of user, so that the listening side belongs to the other user.
        // The byte is written even if this fails, or the parent would block on its read.
        auto l = rpc::bind_unix(sock);
        ::chmod(sock.c_str(), 0666);
        (void)!::write(ready[1], "x", 1);
        if (!l) ::_exit(4);
        int fd = ::accept(l->get(), nullptr, nullptr);
        char buf[256];
        // Whatever reaches this server is a leak of the token.
        ssize_t n = ::read(fd, buf, sizeof buf);
        ::_exit(n > 0 ? 1 : 0);
    }
    char x;
    ASSERT_EQ(::read(ready[0], &x, 1), 1);
    {
        // The connection lives only in this block; its end is what lets the child's read return 0
        // and the child exit, which the wait below depends on.
        auto s = discovery::connect_socket(sock);
        ASSERT_TRUE(s.has_value());
        auto r = discovery::authenticate(*s, TOKEN);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(), "the socket belongs to another user (uid 65534); the token was not sent");
    }
    // The connection is closed: the child has seen the end of its input.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace peers

}  // namespace

TEST(RpcConnection, ConnectivityIsFoundOutsideTheBackendsLock) {
    // 2^14 resistors from a few lines: a second or so to find the nets of, while
    // another client is answered at once.
    TempDir dir;
    std::string t = "* doubling\n.subckt s0 a b\nR1 a b 1\n.ends\n";
    // Each level holds two copies of the one below: s0 has 1 resistor, s1 has 2, and s14 has
    // 16384. One more level would double the work.
    for (int i = 1; i <= 14; ++i) {
        const std::string below = "s" + std::to_string(i - 1);
        t += ".subckt s" + std::to_string(i) + " a b\nX1 a b " + below + "\nX2 a b " + below + "\n.ends\n";
    }
    const fs::path netlist = dir.path() / "big.cir";
    std::ofstream(netlist) << t << "V1 1 0 1\nX1 1 0 s14\n.op\n.end\n";
    // The real session backend is used here, so both connections get it passed in and have no
    // fake.
    auto backend = rpc::share(
        std::make_unique<ostrel_mcp::backend::SessionBackend>(ostrel_session::config::SessionConfig::builtin_only()));
    Served busy(with_token(TOKEN), backend);
    Served waiting(with_token(TOKEN), backend);
    const std::string auth = R"({"id":0,"method":"session.auth","params":{"token":")" + TOKEN + "\"}}";
    busy.client->call(auth);
    waiting.client->call(auth);
    Plain opened = busy.client->call(R"({"id":1,"method":"open_design","params":{"path":")" + netlist.string() + "\"}}");
    ASSERT_TRUE(opened.contains("result")) << opened.dump();
    busy.client->send(R"({"id":2,"method":"get_connectivity","params":{}})");
    // Gives the request time to reach the search for nets before the other client asks.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(waiting.client->call(R"({"id":3,"method":"list_designs","params":{}})").contains("result"));
    // The other client waited for none of it: answered while the nets are
    // still being found.
    EXPECT_FALSE(busy.client->line(0ms).has_value());
    auto nets = busy.client->json(120s);
    ASSERT_TRUE(nets);
    EXPECT_EQ((*nets)["id"], 2);
    // The reply may be very long for this netlist, so a failure prints only its first 300
    // characters.
    EXPECT_TRUE(nets->contains("result")) << nets->dump().substr(0, 300);
}
