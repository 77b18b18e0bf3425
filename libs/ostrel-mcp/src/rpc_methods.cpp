// What a socket serves besides the connection loop: the protocol methods
// handed to the message handler, "rpc.discover", and the tools called by
// name with plain JSON-RPC results and errors.
#include <string>

#include "ostrel_mcp/rpc.hpp"

namespace ostrel_mcp::rpc {

namespace {

// Answers one JSON-RPC message against a backend shared between threads. handle_rpc sends protocol
// methods to the message handler, answers "rpc.discover" with the tool list, and runs other names
// as tools whose results become plain replies or errors. Backend access goes through lock(), whose
// Access holds the mutex and records the lock for its thread. A tool with slow work can then call
// outside_backend_lock to let other requests in until that work ends.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Matching is by prefix, so an unknown name such as "tools/x" also goes to the message handler and
// is never looked up as a tool name.
bool protocol_method(std::string_view m) {
    return starts_with(m, "tools/") || starts_with(m, "resources/") || starts_with(m, "prompts/") ||
           starts_with(m, "notifications/") || m == "ping" || m == "initialize";
}

// A failed tool as a JSON-RPC error: the message of its {"error": ...}
// record, with the record itself as data.
Json tool_failure(Json id, const ToolResult& result, const std::string& text) {
    // The structured record is preferred; the text is parsed only without one. Text {"error": "no
    // file"} gives the message "no file" and the record as data, while text that is not JSON
    // becomes the message and leaves data out.
    std::optional<Json> data = result.structured;
    if (!data)
        if (auto parsed = parse_line(text)) data = std::move(*parsed);
    std::string message = text;
    if (data && data->is_object())
        if (const Json* e = member(*data, "error"); e && e->is_string()) message = e->get<std::string>();
    Json reply = error(std::move(id), TOOL_FAILED, message);
    if (data) reply["error"]["data"] = std::move(*data);
    return reply;
}

}  // namespace

SharedBackend share(std::unique_ptr<RpcBackend> backend) {
    auto s = std::make_shared<Shared>();
    s->backend = std::move(backend);
    return s;
}

namespace {
// The backend mutex this thread holds for a request, if any.
thread_local std::unique_lock<std::mutex>* held = nullptr;
}  // namespace

// The previous lock is remembered before held is overwritten, so nested holds on one thread unwind
// in order. The destructor body runs before the members are destroyed, so held stops pointing at
// lock_ while lock_ still exists.
Hold::Hold(std::mutex& mutex) : lock_(mutex), outer_(held) { held = &lock_; }
Hold::~Hold() { held = outer_; }

Access::Access(Shared& s) : hold_(s.mutex), backend_(*s.backend) {}

// The Access is built directly in the caller's variable, without a move, so the address of lock_
// stored in held stays right. The mutex is held until that variable goes out of scope.
Access lock(const SharedBackend& backend) { return Access(*backend); }

}  // namespace ostrel_mcp::rpc

namespace ostrel_mcp {

void outside_backend_lock(const std::function<void()>& work) {
    std::unique_lock<std::mutex>* lock = rpc::held;
    // With no recorded lock, or one already released by an enclosing call, the work just runs;
    // unlocking a lock that is not owned would throw.
    if (!lock || !lock->owns_lock()) {
        work();
        return;
    }
    lock->unlock();
    // Locking again in a destructor covers an exception from work too, so the caller's Access
    // still owns the mutex as it unwinds. Backend state read before the call may have changed by
    // then.
    struct Relock {
        std::unique_lock<std::mutex>* lock;
        ~Relock() { lock->lock(); }
    } relock{lock};
    work();
}

}  // namespace ostrel_mcp

namespace ostrel_mcp::rpc {

// The connection loop does not count a connection as active for these methods. "tools/list" is
// among them but "tools/call" is not, so the first real call marks the connection.
bool is_handshake(std::string_view m) {
    return m == "ping" || m == "initialize" || m == "tools/list" || m == "prompts/list" || m == "resources/list" ||
           m == "resources/templates/list" || m == "session.auth" || m == "session.subscribe" ||
           starts_with(m, "notifications/");
}

Json error(Json id, std::int64_t code, std::string_view message) {
    return error_response(std::move(id), code, message);
}

std::optional<Json> handle_rpc(const SharedBackend& backend, const Json& message, Notifier& notifier) {
    const Json* m = member(message, "method");
    std::string method = m && m->is_string() ? m->get<std::string>() : std::string();
    if (protocol_method(method)) {
        auto access = lock(backend);
        return handle_message(*access, message, notifier);
    }
    // Without an id there is nobody to answer, so the message is dropped before the lookup and the
    // tool does not run.
    const Json* id_member = member(message, "id");
    if (!id_member) return std::nullopt;
    Json id = *id_member;
    const Json* p = member(message, "params");
    Json params = p ? *p : Json::object();

    if (method == "rpc.discover") {
        Json list = Json::array();
        {
            auto access = lock(backend);
            for (const auto& t : access->tools()) list.push_back(to_json(t));
        }
        return success_response(std::move(id), Json{{"methods", std::move(list)}});
    }

    ToolResult result;
    {
        // One lock covers lookup, argument check and call, so the definition checked belongs to
        // the backend that runs the tool. The early returns release it as well.
        auto access = lock(backend);
        std::optional<ToolDef> def;
        for (auto& t : access->tools())
            if (t.name == method) def = std::move(t);
        if (!def) return error(std::move(id), METHOD_NOT_FOUND, "method not found: " + method);
        if (auto refusal = argument_refusal(*def, params)) return error(std::move(id), INVALID_PARAMS, *refusal);
        result = access->call_tool(method, std::move(params), notifier);
    }
    // An argument the tool itself refuses gets the same error code as one refused before the call.
    if (result.argument_fault) return error(std::move(id), INVALID_PARAMS, *result.argument_fault);
    std::string text;
    for (const auto& c : result.content)
        if (const auto* t = std::get_if<TextContent>(&c)) {
            text = t->text;
            break;
        }
    if (result.is_error) return tool_failure(std::move(id), result, text);
    if (result.structured) return success_response(std::move(id), std::move(*result.structured));
    // Without a structured record, the content items are returned as a list under "content".
    Json items = Json::array();
    for (const auto& c : result.content) items.push_back(to_json(c));
    return success_response(std::move(id), Json{{"content", std::move(items)}});
}

}  // namespace ostrel_mcp::rpc
