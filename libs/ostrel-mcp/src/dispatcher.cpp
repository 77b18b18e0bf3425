// The requests of one client between its reading thread and its worker.
#include "dispatcher.hpp"

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ostrel_mcp/rpc.hpp"

namespace ostrel_mcp::detail {

namespace {

// Requests read ahead of the one being answered; past this the reader waits.
constexpr std::size_t MAX_HELD = 64;

std::string_view text_member(const Json& v, std::string_view key) {
    const Json* m = member(v, key);
    return m && m->is_string() ? std::string_view(m->get_ref<const std::string&>()) : std::string_view();
}

// A request that only asks about or stops jobs: "tools/call" of the two job
// tools, or the tools called by name on a socket.
bool job_query(const Json& message, std::string_view method) {
    const Json* params = member(message, "params");
    std::string_view tool = method == "tools/call" && params ? text_member(*params, "name") : method;
    return tool == "get_simulation_status" || tool == "cancel_simulation";
}

// Whether a job query names its job: the job exists already (its number
// came in an answer), whatever is still to be done before it.
bool names_job(const Json& message, std::string_view method) {
    const Json* params = member(message, "params");
    const Json* args = params && method == "tools/call" ? member(*params, "arguments") : params;
    return args && member(*args, "job");
}

}  // namespace

struct Dispatcher::Flight {
    Json id;
    std::atomic<bool> dropped{false};
    std::atomic<bool> waiting{false};
};

class Dispatcher::CallNotifier final : public Notifier {
public:
    CallNotifier(Dispatcher& d, std::shared_ptr<Flight> flight) : d_(d), flight_(std::move(flight)) {}
    void notify(std::string_view method, Json params) override {
        if (flight_ && flight_->dropped) return;
        Json n = Json::object();
        n["jsonrpc"] = "2.0";
        n["method"] = std::string(method);
        n["params"] = std::move(params);
        // A client that has gone away does not stop the running call.
        d_.send(std::move(n), false);
    }
    void waiting() override {
        if (!flight_) return;
        flight_->waiting = true;
        d_.answer_held();
    }
    bool cancelled() const override {
        return (flight_ && flight_->dropped) || (d_.ended_ && (!d_.gone_ || d_.gone_()));
    }
    std::uint64_t client() const override { return d_.client_; }

private:
    Dispatcher& d_;
    std::shared_ptr<Flight> flight_;
};

Dispatcher::Dispatcher(Answer answer, Write write, std::uint64_t client, const Limits& limits, bool batches,
                       Gone gone)
    : answer_(std::move(answer)), write_(std::move(write)), client_(client), limits_(limits), batches_(batches),
      gone_(std::move(gone)) {}

Dispatcher::~Dispatcher() { end(); }

bool Dispatcher::waits() const { return busy_ && current_ && current_->waiting; }

bool Dispatcher::settled() const { return queue_.empty() && (!busy_ || waits()); }

void Dispatcher::send(Json line, bool reply) {
    if (!write_(std::move(line)) && reply) failed_ = true;
}

void Dispatcher::take(Json value, std::size_t bytes) {
    if (batches_ && value.is_array() && value.size() > limits_.max_batch) {
        reply(batch_too_large_reply(value.size(), limits_));
        return;
    }
    if (!value.is_object()) {
        enqueue(Item{std::move(value), false, nullptr, bytes});
        return;
    }
    const Json* id = member(value, "id");
    const std::string_view method = text_member(value, "method");
    if (!id) {
        // Notifications get no reply and nothing is done for them, except
        // that a cancelled request is answered no more: the client has
        // forgotten it, and a late reply would be an error there.
        if (method == "notifications/cancelled")
            if (const Json* p = member(value, "params"))
                if (const Json* request = member(*p, "requestId")) cancel(*request);
        return;
    }
    if (method == "ping" && !message_fault(value)) {
        bool now;
        {
            std::lock_guard lock(mutex_);
            now = waits() || (queue_.empty() && !busy_);
        }
        if (now) {
            send(success_response(*id, Json::object()), true);
            return;
        }
    }
    if (job_query(value, method)) {
        bool now = names_job(value, method);
        if (!now) {
            std::lock_guard lock(mutex_);
            now = settled();
        }
        if (now) {
            CallNotifier notifier(*this, nullptr);
            if (auto r = answer_(value, notifier)) send(std::move(*r), true);
            return;
        }
    }
    auto flight = std::make_shared<Flight>();
    flight->id = *id;
    enqueue(Item{std::move(value), false, std::move(flight), bytes});
}

void Dispatcher::answer_held() {
    // What came while the call was still at work and may be answered now
    // that it only waits: pings, and the job tools with nothing before them
    // but what is answered here (or naming their job).
    std::vector<Item> now;
    {
        std::lock_guard lock(mutex_);
        bool head = true;
        for (auto it = queue_.begin(); it != queue_.end();) {
            const std::string_view method = it->ready ? "" : text_member(it->value, "method");
            const bool ping = method == "ping";
            const bool job = !ping && !method.empty() && job_query(it->value, method);
            if (it->flight && (ping || (job && (head || names_job(it->value, method))))) {
                queued_bytes_ -= it->bytes;
                now.push_back(std::move(*it));
                it = queue_.erase(it);
                continue;
            }
            head = false;
            ++it;
        }
        room_.notify_all();
    }
    if (now.empty()) return;
    // The call holds the backend for this thread: it is let go meanwhile.
    outside_backend_lock([&] {
        for (auto& item : now) process(item);
    });
}

void Dispatcher::reply(Json reply) { enqueue(Item{std::move(reply), true, nullptr, 0}); }

void Dispatcher::cancel(const Json& request_id) {
    std::lock_guard lock(mutex_);
    for (auto& item : queue_)
        if (item.flight && item.flight->id == request_id) item.flight->dropped = true;
    if (current_ && current_->id == request_id) current_->dropped = true;
}

void Dispatcher::enqueue(Item item) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] {
        return queue_.size() < MAX_HELD && (queue_.empty() || queued_bytes_ + item.bytes <= limits_.max_line);
    });
    if (!worker_.joinable() && !inline_) {
        try {
            worker_ = std::thread([this] { work(); });
        } catch (const std::system_error&) {
            inline_ = true;
        }
    }
    if (inline_) {
        busy_ = true;
        current_ = item.flight;
        lock.unlock();
        process(item);
        lock.lock();
        busy_ = false;
        current_.reset();
        return;
    }
    queued_bytes_ += item.bytes;
    queue_.push_back(std::move(item));
    work_ready_.notify_one();
}

void Dispatcher::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_ready_.wait(lock, [&] { return !queue_.empty() || stopping_; });
        if (queue_.empty()) return;
        Item item = std::move(queue_.front());
        queue_.pop_front();
        queued_bytes_ -= item.bytes;
        busy_ = true;
        current_ = item.flight;
        room_.notify_all();
        lock.unlock();
        process(item);
        lock.lock();
        busy_ = false;
        current_.reset();
        room_.notify_all();
    }
}

void Dispatcher::process(Item& item) {
    try {
        if (item.ready) {
            send(std::move(item.value), true);
            return;
        }
        if (item.flight && item.flight->dropped) return;
        if (batches_ && item.value.is_array()) {
            Json replies = Json::array();
            CallNotifier notifier(*this, nullptr);
            for (const auto& element : item.value)
                if (auto r = answer_(element, notifier)) replies.push_back(std::move(*r));
            if (!replies.empty()) send(std::move(replies), true);
            return;
        }
        CallNotifier notifier(*this, item.flight);
        auto r = answer_(item.value, notifier);
        if (r && !(item.flight && item.flight->dropped)) send(std::move(*r), true);
    } catch (const std::exception&) {
        // A fault inside one request ends this client's session only.
        failed_ = true;
    }
}

void Dispatcher::end() {
    ended_ = true;
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return queue_.empty() && !busy_; });
    stopping_ = true;
    work_ready_.notify_all();
    lock.unlock();
    if (worker_.joinable()) worker_.join();
}

}  // namespace ostrel_mcp::detail
