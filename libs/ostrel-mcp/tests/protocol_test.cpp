/*
 * Feeds request text to the protocol server through string streams and checks the exact lines it
 * writes back, so no process or socket is involved. The session tests go through one helper, which
 * pairs a tiny fake backend with the server loop and splits the output into lines. Expected
 * replies are mostly full texts, so key order and spacing count as part of the contract. A
 * successful tool call yields two lines, because the fake sends a notification before its result.
 * The last tests skip the loop and call the record serialisers and the line reader directly.
 */
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ostrel_mcp/protocol.hpp"
#include "ostrel_support/version.hpp"

namespace {

using ostrel_mcp::Json;

// One tool that echoes its arguments and sends one notification first.
class EchoBackend final : public ostrel_mcp::Backend {
public:
    std::string_view server_name() const override { return "echo"; }
    // The two tools differ in their schema. The empty one of echo lets arguments of any shape
    // through, even null or 5, while named lists path and job, so an argument called file is
    // refused with those two names in schema order.
    std::vector<ostrel_mcp::ToolDef> tools() const override {
        return {ostrel_mcp::ToolDef{"echo", "Echoes.", Json::object(), std::nullopt},
                ostrel_mcp::ToolDef{"named", "Echoes two names.",
                                    Json::parse(R"({"type":"object","properties":{"path":{},"job":{}}})"),
                                    std::nullopt}};
    }
    // The tool name is ignored because the server has already turned unknown names away. A call
    // refused for its name or arguments gives one line in the tests, without the progress
    // notification, which shows that this method was not reached.
    ostrel_mcp::ToolResult call_tool(std::string_view, Json arguments, ostrel_mcp::Notifier& notifier) override {
        notifier.notify("notifications/progress", Json{{"n", 1}});
        return ostrel_mcp::ToolResult::json(std::move(arguments));
    }
    std::vector<ostrel_mcp::ResourceDef> resources() const override { return {}; }
    // An empty optional is how the backend says that a resource does not exist; the server turns
    // it into error -32602. The pair holds the MIME type first and the text second, and swapping
    // them would still compile.
    std::optional<std::pair<std::string, std::string>> read_resource(std::string_view uri) const override {
        if (uri == "x:///a") return std::pair{std::string("text/plain"), std::string("A")};
        return std::nullopt;
    }
};

// Runs the server over the given input and gives the output lines.
std::vector<std::string> run(const std::string& input, const ostrel_mcp::Limits& limits = {}) {
    // A new backend and new streams are made for each call, so no state passes from one session to
    // the next.
    EchoBackend backend;
    std::istringstream in(input);
    std::ostringstream out;
    // Malformed input is answered inside the session, so serve must still report success at the
    // end of input. This has to be an EXPECT, since the ASSERT macros return void and cannot be
    // used in a function that returns a value.
    EXPECT_TRUE(ostrel_mcp::serve(backend, in, out, limits, false).has_value());
    std::vector<std::string> lines;
    std::istringstream read(out.str());
    // No output at all gives an empty vector, which is how the tests recognise silence; a stray
    // blank line would be counted as an entry and fail them.
    for (std::string l; std::getline(read, l);) lines.push_back(l);
    return lines;
}

TEST(Protocol, RepliesLineByLine) {
    struct Case {
        std::string in;
        std::string out;  // empty: no reply
    };
    // A message without an id gets no reply, while an id of null does. Range is judged by value:
    // 0.5e309 is 5e308 and is refused, 0.000005e310 is 5e304 and fits, and 25000e-330 is merely
    // too small and passes. An id is exempt, so 1e400 comes back as written, as does 2 to the
    // power 70, which no 64-bit integer holds. The j delimiter is needed where a message ends in a
    // parenthesis followed by a quote, which would close a plain raw string.
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"jsonrpc":"2.0","id":1,"result":{}})"},
        {R"({"id":null,"method":"ping"})", R"({"jsonrpc":"2.0","id":null,"result":{}})"},
        {R"({"method":"ping"})", ""},
        {R"({"id":7})", R"({"jsonrpc":"2.0","id":7,"error":{"code":-32600,"message":"expected a request"}})"},
        {R"({"id":7,"method":3})", R"({"jsonrpc":"2.0","id":7,"error":{"code":-32600,"message":"expected a request"}})"},
        {R"({"params":{}})", ""},
        {"42", ""},
        {R"("ping")", ""},
        {R"([[{"id":1,"method":"ping"}]])", ""},
        {"[]", ""},
        {R"([{"method":"ping"}])", ""},
        {R"([{"id":1,"method":"ping"},{"method":"x"},{"id":2,"method":"nope"}])",
         R"([{"jsonrpc":"2.0","id":1,"result":{}},{"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"method not found: nope"}}])"},
        {R"({"id":1,"method":"Ping"})",
         R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"method not found: Ping"}})"},
        {"{", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: EOF while parsing an object at line 1 column 1"}})"},
        {"{} {}", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: trailing characters at line 1 column 4"}})"},
        {"nul", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: EOF while parsing a value at line 1 column 3"}})"},
        {"[1,]", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: trailing comma at line 1 column 4"}})"},
        {"x", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: expected value at line 1 column 1"}})"},
        {" \t ", ""},
        {"\xC2\xA0", ""},
        {R"({"id":1,"method":"ping"})"
         "\r",
         R"({"jsonrpc":"2.0","id":1,"result":{}})"},
        {"\"\xff\"", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: invalid UTF-8 at line 1 column 2"}})"},
        {R"({"id":1,"method":"tools/call","params":{"name":12}})",
         R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"missing tool name"}})"},
        {R"({"id":1,"method":"tools/call","params":{"name":"nope"}})",
         R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"unknown tool: nope"}})"},
        {R"({"id":1,"method":"tools/call","params":{"name":"named","arguments":{"path":"a","file":"b"}}})",
         R"j({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"{\"error\":\"unknown argument 'file' (accepted: path, job)\"}"}],"isError":true}})j"},
        // A repeated key is named, and a number no double holds is answered
        // with the request's id; in the arguments both are the tool's failure.
        {R"({"id":1,"method":"tools/call","params":{"name":"named","arguments":{"path":"a","path":"b"}}})",
         R"j({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"{\"error\":\"repeated key 'path'\"}"}],"isError":true}})j"},
        {R"({"id":1,"method":"tools/call","params":{"name":"named","arguments":{"path":[{"x":1e309}]}}})",
         R"j({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"{\"error\":\"the number 1e309 is beyond the range of a double (about 1.8e308)\"}"}],"isError":true}})j"},
        {R"({"id":2,"method":"ping","id":3})",
         R"({"jsonrpc":"2.0","id":2,"error":{"code":-32600,"message":"repeated key 'id'"}})"},
        {R"({"id":2,"method":"initialize","params":{"protocolVersion":-2.5E+400}})",
         R"j({"jsonrpc":"2.0","id":2,"error":{"code":-32600,"message":"the number -2.5E+400 is beyond the range of a double (about 1.8e308)"}})j"},
        {R"({"id":1e400,"method":"ping","params":{"small":1e-400}})", R"({"jsonrpc":"2.0","id":1e400,"result":{}})"},
        // Too large or too small by its value, whatever its exponent says.
        {R"({"id":2,"method":"initialize","params":{"protocolVersion":0.5e309}})",
         R"j({"jsonrpc":"2.0","id":2,"error":{"code":-32600,"message":"the number 0.5e309 is beyond the range of a double (about 1.8e308)"}})j"},
        {R"({"id":1,"method":"ping","params":{"small":[25000e-330,0.5e-400],"big":0.000005e310}})",
         R"({"jsonrpc":"2.0","id":1,"result":{}})"},
        {R"({"id":1,"method":"tools/call","params":{"name":"nope","arguments":{"a":1,"a":2}}})",
         R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"unknown tool: nope"}})"},
        {R"({"id":1,"method":"resources/read"})",
         R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"resource not found: "}})"},
        {R"({"id":1,"method":"resources/read","params":{"uri":"x:///a"}})",
         R"({"jsonrpc":"2.0","id":1,"result":{"contents":[{"uri":"x:///a","mimeType":"text/plain","text":"A"}]}})"},
        {R"({"id":1,"method":"prompts/list"})", R"({"jsonrpc":"2.0","id":1,"result":{"prompts":[]}})"},
        // Ids come back as they were sent, whatever their size.
        {R"({"id":1180591620717411303424,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":1180591620717411303424,"result":{}})"},
        {R"({"id":-1180591620717411303424,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":-1180591620717411303424,"result":{}})"},
        {R"({"id":18446744073709551615,"method":"ping"})", R"({"jsonrpc":"2.0","id":18446744073709551615,"result":{}})"},
        {R"({"id":2.5,"method":"ping"})", R"({"jsonrpc":"2.0","id":2.5,"result":{}})"},
        {R"({"id":"\u0001ostrel-big-id:x","method":"ping"})",
         R"({"jsonrpc":"2.0","id":"\u0001ostrel-big-id:x","result":{}})"},
        {R"({"id":1,"method":"resources/templates/list"})",
         R"({"jsonrpc":"2.0","id":1,"result":{"resourceTemplates":[]}})"},
    };
    for (const auto& c : cases) {
        auto lines = run(c.in + "\n");
        if (c.out.empty()) {
            EXPECT_TRUE(lines.empty()) << c.in;
        } else {
            // ASSERT guards the index on the next line. It leaves the whole test on a wrong count,
            // so the cases after a failing one are not run.
            ASSERT_EQ(lines.size(), 1u) << c.in;
            EXPECT_EQ(lines[0], c.out) << c.in;
        }
    }
}

// Texts that look like the marks the reader puts in place of outsized
// numbers come back as the texts they are, and every line stays JSON.
TEST(Protocol, TextsLikeNumberMarksStayTexts) {
    // The same text serves as input and as expected output, so the escapes and the key order must
    // survive the round trip unchanged.
    const std::string marks = R"({"s":"\u0001ostrel-big-id:12","t":"\u0001ostrel-big-id:-","n":"\u0001ostrel-big-number:5"})";
    auto lines = run(R"({"id":"\u0001ostrel-big-id:-","method":"ping"})"
                     "\n"
                     R"({"id":1,"method":"tools/call","params":{"name":"echo","arguments":)" +
                     marks + "}}\n");
    // One line answers the ping; the tool call adds its notification and its reply.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], R"({"jsonrpc":"2.0","id":"\u0001ostrel-big-id:-","result":{}})");
    // The part after the colon in one text is a lone minus, which is not a JSON number. Written
    // out bare in place of the string, it would make the line unparsable.
    for (const auto& line : lines) EXPECT_TRUE(ostrel_mcp::parse_line(line).has_value()) << line;
    // The reply also carries the arguments as an escaped string in its content, so the search
    // includes the structuredContent key to hit the unescaped copy.
    EXPECT_NE(lines[2].find(R"("structuredContent":)" + marks), std::string::npos) << lines[2];
}

TEST(Protocol, ParseErrorDoesNotEndTheSession) {
    // The first line is invalid UTF-8 and the second an unfinished object. Each gets its own
    // error, and the reader must resume at the next line feed.
    auto lines = run("\xff\xfe\n{\n{\"id\":1,\"method\":\"ping\"}");  // last line without a line feed
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("-32700"), std::string::npos);
    EXPECT_NE(lines[1].find("-32700"), std::string::npos);
    EXPECT_EQ(lines[2], R"({"jsonrpc":"2.0","id":1,"result":{}})");
}

// A version the server knows is echoed. An unknown date, a number in place of a string, or null
// params all fall back to 2025-06-18 instead of failing the handshake.
TEST(Protocol, InitializeAnswersKnownVersionsAndDefaultsToNewest) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
        {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
        {R"({"protocolVersion":"2030-01-01"})", "2025-06-18"},
        {R"({"protocolVersion":5})", "2025-06-18"},
        {"null", "2025-06-18"},
    };
    for (const auto& [params, version] : cases) {
        auto lines = run(R"({"id":1,"method":"initialize","params":)" + params + "}\n");
        ASSERT_EQ(lines.size(), 1u);
        // The reply is parsed here, so only the fields named below are pinned and others may be
        // added freely.
        auto reply = Json::parse(lines[0]);
        EXPECT_EQ(reply["result"]["protocolVersion"], version) << params;
        EXPECT_EQ(reply["result"]["serverInfo"]["name"], "echo");
        EXPECT_EQ(reply["result"]["serverInfo"]["version"], ostrel::VERSION);
        // The backend above defines no instructions, and the key must then be left out, not sent
        // as null.
        EXPECT_FALSE(reply["result"].contains("instructions"));
    }
}

// Missing arguments become an empty object, but an explicit null is passed on as null. The _meta
// of the params is copied into object arguments unless they bring their own: with _meta 1 inside,
// the outer progress token is dropped. The copy is not held against the schema, so named accepts
// it beside job.
TEST(Protocol, ToolCallArgumentsAndMeta) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"name":"echo"})", "{}"},
        {R"({"name":"echo","arguments":null})", "null"},
        {R"({"name":"echo","arguments":5})", "5"},
        {R"({"name":"echo","arguments":{},"_meta":{"progressToken":5}})", R"({"_meta":{"progressToken":5}})"},
        {R"({"name":"echo","arguments":{"_meta":1},"_meta":{"progressToken":5}})", R"({"_meta":1})"},
        {R"({"name":"named","arguments":{"job":1},"_meta":{"progressToken":5}})",
         R"({"job":1,"_meta":{"progressToken":5}})"},
    };
    for (const auto& [params, seen] : cases) {
        auto lines = run(R"({"id":1,"method":"tools/call","params":)" + params + "}\n");
        ASSERT_EQ(lines.size(), 2u) << params;
        // The notification comes before the reply.
        EXPECT_EQ(lines[0], R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"n":1}})");
        auto reply = Json::parse(lines[1]);
        // The dump is compared as text, so the place of the added _meta after job is checked too.
        EXPECT_EQ(reply["result"]["structuredContent"].dump(), seen) << params;
        EXPECT_EQ(reply["result"]["content"][0]["text"], seen);
        EXPECT_EQ(reply["result"]["isError"], false);
    }
}

// A notification goes out as its own line while the batch is still being worked on; the replies
// are collected into one array on a single line.
TEST(Protocol, BatchNotificationsPrecedeTheBatchReply) {
    auto lines = run(R"([{"id":1,"method":"tools/call","params":{"name":"echo"}},{"id":2,"method":"ping"}])" "\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("notifications/progress"), std::string::npos);
    EXPECT_EQ(lines[1].front(), '[');
}

TEST(Protocol, SizeLimits) {
    ostrel_mcp::Limits limits;
    limits.max_line = 64;
    limits.max_batch = 2;
    limits.max_reply = 200;
    // This comes to 136 bytes against a limit of 64, while the plain ping sent last has 24.
    std::string long_line = R"({"id":1,"method":"ping","params":")" + std::string(100, 'a') + "\"}";
    std::string big_echo = R"({"id":9,"method":"tools/call","params":{"name":"echo","arguments":")" +
                           std::string(20, 'b') + "\"}}";
    auto lines = run(long_line + "\n[1,2,3]\n" + R"({"id":1,"method":"ping"})" "\n", limits);
    // Three lines in, three out: the rest of the overlong line is discarded, not read as another
    // message. The batch has three items against a limit of two and gets one error as a whole,
    // although bare numbers in a batch would otherwise draw no reply.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("parse error: line longer than 64 bytes"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("-32600"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], R"({"jsonrpc":"2.0","id":1,"result":{}})");

    // The echo request is 90 bytes long, so the line limit must be raised before it can reach the
    // tool.
    limits.max_line = 1 << 20;
    // The echoed text appears twice in the reply, which makes it 156 bytes: within the earlier
    // limit of 200, but over 100.
    limits.max_reply = 100;
    lines = run(big_echo + "\n", limits);
    // The tool has already run and its notification has gone out when the reply proves too long.
    // An error then takes the place of the result and keeps the id, so the client can still match
    // it to its request.
    ASSERT_EQ(lines.size(), 2u);
    auto reply = Json::parse(lines[1]);
    EXPECT_EQ(reply["id"], 9);
    EXPECT_EQ(reply["error"]["code"], -32603);
}

// Unset optional fields are omitted from the JSON, not written as null, which the exact dumps
// below depend on.
TEST(Records, JsonForms) {
    EXPECT_EQ(ostrel_mcp::to_json(ostrel_mcp::ToolAnnotations{}).dump(), "{}");
    ostrel_mcp::ToolDef t{"a", "b", Json::object(), std::nullopt};
    EXPECT_FALSE(ostrel_mcp::to_json(t).contains("annotations"));
    ostrel_mcp::ResourceDef r{"u", "n", std::nullopt, std::nullopt};
    EXPECT_EQ(ostrel_mcp::to_json(r).dump(), R"({"uri":"u","name":"n"})");
    auto three = ostrel_mcp::ToolResult::json(3);
    EXPECT_EQ(ostrel_mcp::to_json(three).dump(),
              R"({"content":[{"type":"text","text":"3"}],"isError":false,"structuredContent":3})");
    auto abc = ostrel_mcp::ToolResult::json("abc");
    // A string result is serialised like any other value, so its text keeps the JSON quotes and
    // has five characters, not three.
    EXPECT_EQ(std::get<ostrel_mcp::TextContent>(abc.content[0]).text, "\"abc\"");
    ostrel_mcp::Content image = ostrel_mcp::ImageContent{"AAAA", "image/png"};
    EXPECT_EQ(ostrel_mcp::to_json(image).dump(), R"({"type":"image","data":"AAAA","mimeType":"image/png"})");
}

TEST(Reader, NestingIsBounded) {
    // The brackets are left open on purpose: a reader that went through all 200 would complain
    // about the end of input instead of the depth.
    std::string deep(200, '[');
    auto r = ostrel_mcp::parse_line(deep);
    ASSERT_FALSE(r.has_value());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and leaves the rest of the message free.
    EXPECT_EQ(r.error().rfind("recursion limit exceeded", 0), 0u) << r.error();
    // A hundred levels must still be accepted; the exact bound between this and 200 is not fixed
    // by the test.
    std::string ok = std::string(100, '[') + std::string(100, ']');
    EXPECT_TRUE(ostrel_mcp::parse_line(ok).has_value());
}

}  // namespace
