// Records, JSON-RPC message handling and the line server.
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "dispatcher.hpp"
#include "ostrel_mcp/protocol.hpp"
#include "ostrel_mcp/rpc.hpp"
#include "ostrel_support/encoding.hpp"

namespace ostrel_mcp {

namespace {

// Object keys in name order, as the command line writes every record.
nlohmann::json sorted(const Json& v) {
    // nlohmann::json keeps object members in a std::map, so copying them into one is what sorts
    // them, at each depth: {"b":1,"a":2} comes out as {"a":2,"b":1}. Arrays keep their order.
    switch (v.type()) {
        case Json::value_t::object: {
            nlohmann::json out = nlohmann::json::object();
            for (const auto& [k, e] : v.items()) out[k] = sorted(e);
            return out;
        }
        case Json::value_t::array: {
            nlohmann::json out = nlohmann::json::array();
            for (const auto& e : v) out.push_back(sorted(e));
            return out;
        }
        case Json::value_t::string: return v.get_ref<const std::string&>();
        case Json::value_t::boolean: return v.get<bool>();
        // Each kind of number is copied in its own type. Through a double, an integer above 2^53
        // such as 9007199254740993 would lose its last digit.
        case Json::value_t::number_integer: return v.get<std::int64_t>();
        case Json::value_t::number_unsigned: return v.get<std::uint64_t>();
        case Json::value_t::number_float: return v.get<double>();
        // Null lands here, and so would a binary or discarded value, which has no JSON text of its
        // own.
        default: return nullptr;
    }
}

}  // namespace

Json success_response(Json id, Json result) {
    Json r = Json::object();
    r["jsonrpc"] = "2.0";
    r["id"] = std::move(id);
    r["result"] = std::move(result);
    return r;
}

// Looks a key up without throwing: nullptr if the value is no object or lacks the key, so callers
// need no type check first. A member that is present but null still gives a pointer. The pointer
// leads into `v` and lasts only while `v` lives unchanged.
const Json* member(const Json& v, std::string_view key) {
    if (!v.is_object()) return nullptr;
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
}

namespace {

// Answers with the protocol version the client asked for if it is in PROTOCOL_VERSIONS. A missing,
// non-string or unknown version gets the first entry, so the order of that table sets the default.
Json initialize_result(const Backend& backend, const Json& params) {
    std::string_view version = PROTOCOL_VERSIONS[0];
    if (const Json* p = member(params, "protocolVersion"); p && p->is_string()) {
        const auto& requested = p->get_ref<const std::string&>();
        for (auto known : PROTOCOL_VERSIONS)
            if (requested == known) version = known;
    }
    Json r = Json::object();
    r["protocolVersion"] = std::string(version);
    Json caps = Json::object();
    caps["tools"] = Json{{"listChanged", false}};
    caps["resources"] = Json::object();
    r["capabilities"] = std::move(caps);
    Json info = Json::object();
    info["name"] = std::string(backend.server_name());
    info["version"] = std::string(backend.server_version());
    r["serverInfo"] = std::move(info);
    if (auto text = backend.instructions()) r["instructions"] = std::move(*text);
    return r;
}

// A fault that goes out as a JSON-RPC error. Outcome holds either this or a result, and
// handle_message wraps whichever it is with the request's id. A tool that fails is still a result,
// with isError set.
struct RpcError {
    std::int64_t code;
    std::string message;
};
using Outcome = std::variant<Json, RpcError>;

// Only a tool name that names no tool is a fault of the request itself; a
// fault of the arguments is the tool's failure, which the agent reads and
// can mend (clients raise protocol errors as exceptions instead).
Outcome call_tool(Backend& backend, const Json& params, Notifier& notifier, const std::optional<MessageFault>& fault) {
    const Json* name = member(params, "name");
    if (!name || !name->is_string()) return RpcError{INVALID_PARAMS, "missing tool name"};
    const auto& tool = name->get_ref<const std::string&>();
    std::optional<ToolDef> def;
    for (auto& t : backend.tools())
        if (t.name == tool) def = std::move(t);
    if (!def) return RpcError{INVALID_PARAMS, "unknown tool: " + tool};
    // Looked at after the name, so that a call to an unknown tool is a protocol error even when
    // its arguments are at fault too.
    if (fault) return to_json(ToolResult::failure(fault->text));
    // Missing arguments count as an empty object; a value of another type is kept as it is, for
    // argument_refusal to judge.
    const Json* given = member(params, "arguments");
    Json args = given ? *given : Json::object();
    // An argument the tool does not read, or reads as absent because its
    // type is not the one declared, would leave the answer one to another
    // question than was asked.
    if (auto refusal = argument_refusal(*def, args)) return to_json(ToolResult::failure(*refusal));
    // The client puts its progress token in the `_meta` of the params, but tools such as
    // run_simulation look for it in their arguments. It is copied in after argument_refusal has
    // run, which so judges just what the client sent as arguments; a `_meta` already among them is
    // kept.
    if (const Json* meta = member(params, "_meta"); meta && args.is_object() && !args.contains("_meta"))
        args["_meta"] = *meta;
    return to_json(backend.call_tool(tool, std::move(args), notifier));
}

Outcome read_resource(Backend& backend, const Json& params) {
    const Json* u = member(params, "uri");
    // A uri that is missing or no string is looked up as empty text and has no error of its own.
    std::string uri = u && u->is_string() ? u->get<std::string>() : std::string();
    auto found = backend.read_resource(uri);
    if (!found) return RpcError{INVALID_PARAMS, "resource not found: " + uri};
    Json item = Json::object();
    item["uri"] = uri;
    item["mimeType"] = std::move(found->first);
    item["text"] = std::move(found->second);
    return Json{{"contents", Json::array({std::move(item)})}};
}

// Chooses the handler by the exact method name and keeps no state, so it does not demand an
// "initialize" first. `fault` concerns tools/call alone, as handle_message has already refused
// other faulty requests. The empty prompt and template lists tell a client that there are none,
// where an error would say the method is unknown.
Outcome dispatch(Backend& backend, std::string_view method, const Json& params, Notifier& notifier,
                 const std::optional<MessageFault>& fault) {
    if (method == "ping") return Json::object();
    if (method == "initialize") return initialize_result(backend, params);
    if (method == "tools/list") {
        Json list = Json::array();
        for (const auto& t : backend.tools()) list.push_back(to_json(t));
        return Json{{"tools", std::move(list)}};
    }
    if (method == "tools/call") return call_tool(backend, params, notifier, fault);
    if (method == "prompts/list") return Json{{"prompts", Json::array()}};
    if (method == "resources/list") {
        Json list = Json::array();
        for (const auto& r : backend.resources()) list.push_back(to_json(r));
        return Json{{"resources", std::move(list)}};
    }
    if (method == "resources/read") return read_resource(backend, params);
    if (method == "resources/templates/list") return Json{{"resourceTemplates", Json::array()}};
    return RpcError{METHOD_NOT_FOUND, "method not found: " + std::string(method)};
}

// Where input is not UTF-8: the 1-based column of the first bad byte.
std::optional<std::size_t> bad_utf8(std::string_view line) {
    // The whole line is checked first, so a good line is not walked character by character. For a
    // bad one, each decoded slice is checked again: with "ab" followed by the byte 0xFF, the
    // slices at 0 and 1 pass, the one at 2 fails and the column is 3.
    if (ostrel::encoding::is_valid_utf8(line)) return std::nullopt;
    std::size_t pos = 0;
    while (pos < line.size()) {
        auto c = ostrel::encoding::utf8_decode(line, pos);
        if (!ostrel::encoding::is_valid_utf8(line.substr(pos, c.len))) return pos + 1;
        pos += c.len;
    }
    // Reached if each slice passes though the line as a whole did not; the last column is then
    // given, so the line is still refused.
    return line.size();
}

}  // namespace

bool is_blank_line(std::string_view line) {
    // JSON white space plus the other Unicode spaces an editor may leave.
    std::size_t pos = 0;
    while (pos < line.size()) {
        auto c = ostrel::encoding::utf8_decode(line, pos);
        char32_t ch = c.ch;
        bool space = ch == ' ' || (ch >= 0x09 && ch <= 0x0D) || ch == 0x85 || ch == 0xA0 || ch == 0x1680 ||
                     (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 || ch == 0x2029 || ch == 0x202F ||
                     ch == 0x205F || ch == 0x3000;
        if (!space) return false;
        pos += c.len;
    }
    return true;
}

// The id is null because a line that could not be read has no id to give back.
Json parse_error_reply(std::string_view fault) {
    return error_response(nullptr, PARSE_ERROR, "parse error: " + std::string(fault));
}

// The column is that of the first byte past the limit: 101 for a limit of 100.
Json line_too_long_reply(const Limits& limits) {
    return parse_error_reply("line longer than " + std::to_string(limits.max_line) + " bytes at line 1 column " +
                       std::to_string(limits.max_line + 1));
}

// One error with a null id stands for the whole batch, whose messages are not looked at.
Json batch_too_large_reply(std::size_t size, const Limits& limits) {
    return error_response(nullptr, INVALID_REQUEST,
                          "batch of " + std::to_string(size) + " messages; at most " +
                              std::to_string(limits.max_batch) + " are taken at once");
}

namespace {

// Gives the system's text and its number, as in "Broken pipe (os error 32)" on Linux.
std::string os_error(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

}  // namespace

// ---- records ----

ToolResult ToolResult::json(Json value) {
    ToolResult r;
    // The value goes out twice, as text and as structured content. The text must be made first,
    // since the next line moves the value away.
    r.content.emplace_back(TextContent{compact(value)});
    r.structured = std::move(value);
    return r;
}

// The message is wrapped as {"error": ...} in the text part; no structured content is set, so
// to_json leaves that member out.
ToolResult ToolResult::failure(std::string_view message) {
    Json o = Json::object();
    o["error"] = std::string(message);
    ToolResult r;
    r.content.emplace_back(TextContent{compact(o)});
    r.is_error = true;
    return r;
}

// An indent of -1 keeps the text on one line, which the line protocol depends on. Bytes that are
// not UTF-8, as a tool's text may carry, are written as the replacement character; the default
// handler would throw and lose the reply.
std::string compact(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A hint that is not set is left out and not sent as false, so the client can tell "not stated"
// from "no".
Json to_json(const ToolAnnotations& a) {
    Json o = Json::object();
    if (a.title) o["title"] = *a.title;
    if (a.read_only_hint) o["readOnlyHint"] = *a.read_only_hint;
    if (a.destructive_hint) o["destructiveHint"] = *a.destructive_hint;
    if (a.idempotent_hint) o["idempotentHint"] = *a.idempotent_hint;
    return o;
}

Json to_json(const ToolDef& t) {
    Json o = Json::object();
    o["name"] = t.name;
    o["description"] = t.description;
    o["inputSchema"] = t.input_schema;
    if (t.annotations) o["annotations"] = to_json(*t.annotations);
    return o;
}

Json to_json(const ResourceDef& r) {
    Json o = Json::object();
    o["uri"] = r.uri;
    o["name"] = r.name;
    if (r.description) o["description"] = *r.description;
    if (r.mime_type) o["mimeType"] = *r.mime_type;
    return o;
}

Json to_json(const Content& c) {
    Json o = Json::object();
    if (const auto* t = std::get_if<TextContent>(&c)) {
        o["type"] = "text";
        o["text"] = t->text;
    } else {
        // Whatever is not text is taken for an image; a third kind of content would make this
        // std::get throw, so it needs its own branch. The data is copied as it stands and so must
        // already be the base64 text the protocol carries.
        const auto& i = std::get<ImageContent>(c);
        o["type"] = "image";
        o["data"] = i.data;
        o["mimeType"] = i.mime_type;
    }
    return o;
}

Json to_json(const ToolResult& r) {
    Json o = Json::object();
    Json items = Json::array();
    for (const auto& c : r.content) items.push_back(to_json(c));
    o["content"] = std::move(items);
    o["isError"] = r.is_error;
    if (r.structured) o["structuredContent"] = *r.structured;
    return o;
}

// ---- messages ----

Json error_response(Json id, std::int64_t code, std::string_view message) {
    Json e = Json::object();
    e["code"] = code;
    e["message"] = std::string(message);
    Json r = Json::object();
    r["jsonrpc"] = "2.0";
    r["id"] = std::move(id);
    r["error"] = std::move(e);
    return r;
}

// Turns one message into its reply, or nullopt where none is due. The checks run in order: a
// method must be present, then an id, then message_fault; only then does dispatch reach the
// backend. A batch has to be split by the caller, as an array has no members here.
std::optional<Json> handle_message(Backend& backend, const Json& message, Notifier& notifier) {
    const Json* id_member = member(message, "id");
    std::optional<Json> id;
    // An id that is present but null counts as an id at this point; only a missing one makes the
    // message a notification.
    if (id_member) id = *id_member;
    const Json* m = member(message, "method");
    if (!m || !m->is_string()) {
        // Without an id there is no request to tie an error to, so such a message is dropped.
        if (id) return error_response(std::move(*id), INVALID_REQUEST, "expected a request");
        return std::nullopt;
    }
    // Notifications are not acted on here: the protocol layer has no
    // handshake state, and a cancellation is the line server's (it holds
    // the requests still to be answered).
    if (!id) return std::nullopt;
    const std::string& method = m->get_ref<const std::string&>();
    auto fault = message_fault(message);
    // A fault in the arguments of a tools/call goes on to call_tool, which reports it as the
    // tool's failure. Other faults end the request here.
    if (fault && !(fault->in_arguments && method == "tools/call"))
        return error_response(std::move(*id), INVALID_REQUEST, fault->text);
    const Json* p = member(message, "params");
    // Missing params become null, in which member() finds nothing, so the handlers see them as
    // they would an empty object.
    Json params = p ? *p : Json(nullptr);
    auto out = dispatch(backend, method, params, notifier, fault);
    if (auto* result = std::get_if<Json>(&out)) return success_response(std::move(*id), std::move(*result));
    auto& err = std::get<RpcError>(out);
    return error_response(std::move(*id), err.code, err.message);
}

namespace {

// One line as a message: its value, or the reply to a line that is no
// JSON; neither for a blank line.
struct LineRead {
    std::optional<Json> value;
    std::optional<Json> fault;
};

LineRead read_line(std::string_view line) {
    // Lines may end in "\r\n"; the reader splits at the newline and leaves the "\r", of which one
    // is taken off here.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Bad bytes are a fault of this line only; the session goes on.
    if (auto col = bad_utf8(line))
        return {std::nullopt, parse_error_reply("invalid UTF-8 at line 1 column " + std::to_string(*col))};
    // Comes after the UTF-8 check, so is_blank_line decodes only well-formed text here. Both
    // fields stay empty for a blank line, which thus gets no reply.
    if (is_blank_line(line)) return {};
    auto value = parse_line(line);
    if (!value) return {std::nullopt, parse_error_reply(value.error())};
    return {std::move(*value), std::nullopt};
}

}  // namespace

std::optional<Json> handle_line(Backend& backend, std::string_view line, Notifier& notifier, const Limits& limits) {
    // A closing "\r" is not counted: with a limit of 10, a line of 10 bytes and its "\r" passes.
    // The length is checked before parsing, so an overlong line costs no parse.
    if (line.size() - (!line.empty() && line.back() == '\r') > limits.max_line) return line_too_long_reply(limits);
    auto read = read_line(line);
    // Either the reply to a faulty line or, for a blank one, nullopt.
    if (!read.value) return std::move(read.fault);
    auto value = std::move(read.value);
    if (!value->is_array()) return handle_message(backend, *value, notifier);
    // Checked before the first element is handled, so a batch over the limit has no partial
    // effect.
    if (value->size() > limits.max_batch) return batch_too_large_reply(value->size(), limits);
    Json replies = Json::array();
    for (const auto& element : *value)
        if (auto r = handle_message(backend, element, notifier)) replies.push_back(std::move(*r));
    // A batch of notifications alone gets no line at all, where an empty array would be a reply
    // nobody expects.
    if (replies.empty()) return std::nullopt;
    return replies;
}

// ---- the line server ----

std::string line_text(const Json& value, bool sort) {
    // restore_big_ids works on finished text, so it has to come after the dump in both forms.
    // Sizes are to be taken from this text, as bound_reply and bounded_text do, since it is what
    // is sent.
    if (!sort) return restore_big_ids(compact(value));
    return restore_big_ids(sorted(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string LineWriter::text(const Json& value) const { return line_text(value, sorted_); }

bool LineWriter::write(const Json& value) {
    // Line and newline go out in one write and are flushed at once, as the client may be waiting
    // for this reply before it sends more. Stream errors persist, so after one failure later
    // writes report false too.
    std::string line = text(value);
    line.push_back('\n');
    out_.write(line.data(), static_cast<std::streamsize>(line.size()));
    out_.flush();
    return static_cast<bool>(out_);
}

namespace {

// Replaces a reply too large to send by an error that says so, keeping its id.
void too_large(Json& r, std::size_t size, std::size_t limit) {
    // The id is copied out before `r` is overwritten. An array or a reply without an id gets null.
    Json id = r.is_object() && r.contains("id") ? r["id"] : Json(nullptr);
    r = error_response(std::move(id), INTERNAL_ERROR,
                       "reply of " + std::to_string(size) + " bytes exceeds the limit of " + std::to_string(limit) +
                           " bytes; ask for less data");
}

// In a batch, each element that does not fit in what is left is replaced.
void bound_reply(Json& reply, const LineWriter& writer, std::size_t max) {
    if (!reply.is_array()) {
        std::size_t size = writer.text(reply).size();
        if (size > max) too_large(reply, size, max);
        return;
    }
    // The 2 is for the brackets, and each element adds its size and a comma. With a max of 1000
    // and replies of 400 and 700 bytes, total goes from 2 to 403, which leaves 597; the second
    // does not fit and is replaced, and its error names 597 as the limit.
    std::size_t total = 2;
    for (auto& r : reply) {
        std::size_t size = writer.text(r).size();
        // Sizes are unsigned: once total is past max, the plain subtraction would wrap to a huge
        // allowance. With 0 left, the remaining replies are replaced as well.
        std::size_t left = total < max ? max - total : 0;
        if (size > left) {
            too_large(r, size, left);
            // Measured again, because the error is now what takes up room in the line.
            size = writer.text(r).size();
        }
        total += size + 1;
    }
}

}  // namespace

namespace {

// One line of input handed on: its fault as a reply in its turn, or its
// value.
void take_line(detail::Dispatcher& calls, std::string_view line) {
    auto read = read_line(line);
    if (read.fault) calls.reply(std::move(*read.fault));
    // The length of the line goes along because the dispatcher bounds the bytes of the requests it
    // holds back, not just their count.
    if (read.value) calls.take(std::move(*read.value), line.size());
}

}  // namespace

// For a caller that writes the text itself. Unlike bound_reply, a batch that is too large is
// replaced as a whole, by one error with a null id.
std::string bounded_text(Json reply, bool sorted, std::size_t max_reply) {
    std::string text = line_text(reply, sorted);
    if (text.size() <= max_reply) return text;
    too_large(reply, text.size(), max_reply);
    return line_text(reply, sorted);
}

// This thread splits the input into lines and hands them to the dispatcher, whose worker calls
// `answer` and then `write`. It returns once the input has ended or a write has failed, after the
// requests taken are dealt with, and gives an error if the output or input stream failed.
ostrel::Expected<void, ServeError> serve(Backend& backend, std::istream& in, std::ostream& out, const Limits& limits,
                                         bool sorted_keys) {
    LineWriter writer(out, sorted_keys);
    std::mutex output;
    int write_error = 0;
    // The reading thread and the worker both write; one line at a time.
    auto write = [&](Json line) {
        std::lock_guard lock(output);
        bound_reply(line, writer, limits.max_reply);
        // Successful calls do not reset errno, so without this an old value could be reported as
        // the cause. A stream can also fail without setting it, and then EIO is stored; the first
        // failure is the one kept.
        errno = 0;
        if (writer.write(line)) return true;
        if (!write_error) write_error = errno ? errno : EIO;
        return false;
    };
    // The backend is the worker's, but for the requests answered at once on
    // the reading thread while a call waits outside its lock.
    std::mutex held;
    auto answer = [&](const Json& message, Notifier& notifier) {
        rpc::Hold hold(held);
        return handle_message(backend, message, notifier);
    };
    // Declared after the writer, the mutexes and the lambdas its worker uses, so that it is
    // destroyed before them. No `gone` is passed: the end of the input ends a waiting call at
    // once.
    detail::Dispatcher calls(answer, write, 0, limits, true);
    std::streambuf* buf = in.rdbuf();
    std::string line;
    for (;;) {
        line.clear();
        bool overlong = false;
        bool ended = false;
        bool any = false;
        for (;;) {
            // Kept as an int, since as a char the byte 0xFF could not be told from the end of the
            // input.
            int c = buf->sbumpc();
            if (c == std::char_traits<char>::eof()) {
                ended = true;
                break;
            }
            any = true;
            if (c == '\n') break;
            // Past the limit the rest of the line is read and dropped.
            if (line.size() <= limits.max_line) line.push_back(static_cast<char>(c));
            else overlong = true;
        }
        // Nothing read before the end means the last line was closed by its newline. A last line
        // without one has set `any` and is still handled.
        if (!any && ended) break;
        if (overlong) calls.reply(line_too_long_reply(limits));
        else take_line(calls, line);
        if (ended || calls.failed()) break;
    }
    // Must come before the checks below: replies still being written may fail too, and with no
    // request left to answer write_error can be read without the lock.
    calls.end();
    if (calls.failed()) return ostrel::unexpected(ServeError(os_error(write_error ? write_error : EIO)));
    if (in.bad()) return ostrel::unexpected(ServeError(os_error(errno ? errno : EIO)));
    return {};
}

}  // namespace ostrel_mcp
