// The agent server's protocol layer: the records that describe tools,
// resources and tool results, the Backend that carries tools out, and the
// JSON-RPC 2.0 message handling over a line-oriented channel (one JSON value
// per line).
//
// Message handling keeps no state between messages; everything that lives
// longer (open designs, jobs) belongs to the backend. The line server reads
// on while a call waits and keeps the requests it has yet to answer, so that
// a client can cancel one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ostrel_support/expected.hpp"
#include "ostrel_support/json_map.hpp"
#include "ostrel_support/version.hpp"

namespace ostrel_mcp {

using Json = ostrel::json_map::Json;

// The version every backend reports unless it has its own.
inline constexpr std::string_view PACKAGE_VERSION = ostrel::VERSION;

// Known protocol versions, newest first.
inline constexpr std::string_view PROTOCOL_VERSIONS[] = {"2025-06-18", "2025-03-26", "2024-11-05"};

struct ToolAnnotations {
    std::optional<std::string> title;
    std::optional<bool> read_only_hint;
    std::optional<bool> destructive_hint;
    std::optional<bool> idempotent_hint;
};

struct ToolDef {
    std::string name;
    std::string description;
    Json input_schema;
    std::optional<ToolAnnotations> annotations;
};

struct ResourceDef {
    std::string uri;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> mime_type;
};

// One content item of a tool result.
struct TextContent {
    std::string text;
};
struct ImageContent {
    std::string data;  // Base64
    std::string mime_type;
};
using Content = std::variant<TextContent, ImageContent>;

struct ToolResult {
    std::vector<Content> content;
    std::optional<Json> structured;
    bool is_error = false;
    // Set when the arguments themselves were at fault (a value the schema
    // cannot express as wrong). "tools/call" answers it as any failed tool,
    // so that the agent reads the text and can mend the call; a tool called
    // by name on a socket answers it as invalid parameters (-32602), as it
    // does the faults the schema catches.
    std::optional<std::string> argument_fault;

    // A success: the value's compact text as the one text item, and the
    // value itself as structured content.
    static ToolResult json(Json value);
    // A failure: {"error": message} as the one text item.
    static ToolResult failure(std::string_view message);
};

Json to_json(const ToolAnnotations& a);
Json to_json(const ToolDef& t);
// The refusal of arguments the tool's schema does not name ("_meta" aside):
// "unknown argument 'file' (accepted: path, job)"; nothing when all are known.
std::optional<std::string> unknown_argument(const ToolDef& t, const Json& arguments);
// That refusal, or of a value whose type is not the one the schema declares
// ("'x_min' must be a number (got the string \"1m\")"), or of a key a nested
// object of the schema does not list ("operation 0 (place_symbol): unknown
// field 'orient' (expected symbol, at, orientation, attrs)"). A null stands
// for an argument left out. Members the schema requires, numbers outside
// its bounds ("'width' must be at most 4096 (got the number 100000)"), texts
// outside its enumeration and unknown tags of a union ("operation 0: unknown
// op 'rotat' (did you mean rotate?)") are refused alike.
std::optional<std::string> argument_refusal(const ToolDef& t, const Json& arguments);
Json to_json(const ResourceDef& r);
Json to_json(const Content& c);
Json to_json(const ToolResult& r);

// Compact JSON text, as every line of the protocol is written.
std::string compact(const Json& v);

// The current request's way to its client: notifications, and what the
// client has made of the request since.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void notify(std::string_view method, Json params) = 0;
    // The call has done all it changes and only waits now (for a run):
    // requests after it that only ask about or stop jobs may be answered
    // meanwhile.
    virtual void waiting() {}
    // The client no longer waits for the answer: it cancelled the request,
    // or its input ended. A call that waits stops what it waits for.
    virtual bool cancelled() const { return false; }
    // The connection the request came on, for what a backend keeps per
    // client; 0 where there is only one client.
    virtual std::uint64_t client() const { return 0; }
};

// A notifier that drops everything (for calls made outside a request).
class NullNotifier final : public Notifier {
public:
    void notify(std::string_view, Json) override {}
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::string_view server_name() const = 0;
    virtual std::string_view server_version() const { return PACKAGE_VERSION; }
    virtual std::optional<std::string> instructions() const { return std::nullopt; }
    virtual std::vector<ToolDef> tools() const = 0;
    virtual ToolResult call_tool(std::string_view name, Json arguments, Notifier& notifier) = 0;
    virtual std::vector<ResourceDef> resources() const = 0;
    // (mime type, text), or nothing when the URI names no resource.
    virtual std::optional<std::pair<std::string, std::string>> read_resource(std::string_view uri) const = 0;
    // A client's connection has ended: what was kept for it can go.
    virtual void forget_client(std::uint64_t) {}
};

// ---- message handling ----

Json error_response(Json id, std::int64_t code, std::string_view message);
Json success_response(Json id, Json result);
// The member of an object, or null when the value is no object or has none.
const Json* member(const Json& v, std::string_view key);

// The reply to one parsed message, or nothing (a notification, or a message
// that is neither request nor notification and has no id).
std::optional<Json> handle_message(Backend& backend, const Json& message, Notifier& notifier);

// What a parsed message holds that cannot be taken as it was meant: a key
// given twice in one object ("repeated key 'signals'"), or a number beyond
// the range of a double. `in_params`: the fault lies in the request's
// "params"; `in_arguments`: in their "arguments", where it is the tool
// call's to answer.
struct MessageFault {
    std::string text;
    bool in_params = false;
    bool in_arguments = false;
};
std::optional<MessageFault> message_fault(const Json& message);

// Bounds on what one client can make the server hold. A line longer than
// max_line is answered with a parse error and skipped without being kept;
// a batch of more than max_batch elements is refused as a whole; a reply
// longer than max_reply is replaced by an error naming its size.
struct Limits {
    std::size_t max_line = 16u << 20;   // bytes
    std::size_t max_batch = 1000;       // messages
    std::size_t max_reply = 64u << 20;  // bytes
};

inline constexpr std::int64_t PARSE_ERROR = -32700;
inline constexpr std::int64_t INVALID_REQUEST = -32600;
inline constexpr std::int64_t METHOD_NOT_FOUND = -32601;
inline constexpr std::int64_t INVALID_PARAMS = -32602;
inline constexpr std::int64_t INTERNAL_ERROR = -32603;

// Parses one line as a single JSON value. The failure text names the fault
// and where it is: "EOF while parsing an object at line 1 column 1".
// An integer "id" too large for 64 bits, or any "id" beyond the range of a
// double, is kept as a marked text, which `line_text` writes back as the
// number it was. Any other number beyond that range is kept as a marked
// text too, which `message_fault` names.
ostrel::Expected<Json, std::string> parse_line(std::string_view line);
// Reply text with the marked ids of parse_line written as they came.
std::string restore_big_ids(std::string text);

// The reply (or none) to one input line, as serve sends it: parse errors,
// batches and single messages.
std::optional<Json> handle_line(Backend& backend, std::string_view line, Notifier& notifier,
                                const Limits& limits = {});

// ---- pieces every transport shares ----

// Empty, or only white space (any Unicode white space): no reply.
bool is_blank_line(std::string_view line);
// The -32700 reply (id null) for a line that is not JSON.
Json parse_error_reply(std::string_view fault);
// The -32700 reply for a line past Limits::max_line.
Json line_too_long_reply(const Limits& limits);
// The -32600 reply (id null) for a batch of `size` messages, past
// Limits::max_batch.
Json batch_too_large_reply(std::size_t size, const Limits& limits);
// Compact JSON text, with object keys in name order when `sorted`.
std::string line_text(const Json& value, bool sorted);
// The text of one reply that is not a batch; a reply larger than
// `max_reply` becomes an error that says so, keeping its id.
std::string bounded_text(Json reply, bool sorted, std::size_t max_reply);

class ServeError {
public:
    ServeError() = default;
    explicit ServeError(std::string detail) : detail_(std::move(detail)) {}
    std::string message() const { return "io error: " + detail_; }

private:
    std::string detail_;
};

// Writes whole lines to the output: the compact JSON text and a line feed,
// flushed at once. `sorted` writes object keys in name order (the command
// line's convention) instead of insertion order.
class LineWriter {
public:
    LineWriter(std::ostream& out, bool sorted) : out_(out), sorted_(sorted) {}
    bool write(const Json& value);
    std::string text(const Json& value) const;

private:
    std::ostream& out_;
    bool sorted_;
};

// Serves the protocol until the input ends. Lines are read on while a call
// waits: a "ping" is answered at once, a "notifications/cancelled" drops
// the named request's reply (a waited run stops its job), and the job tools
// are answered at once when nothing read before them is still to be done;
// every other request is answered in the order it came. At the end of the
// input the requests read are still answered, but waits end at once (a
// waited run stops its job, as a cancel does).
ostrel::Expected<void, ServeError> serve(Backend& backend, std::istream& in, std::ostream& out,
                                         const Limits& limits = {}, bool sorted_keys = true);

}  // namespace ostrel_mcp
