// One client's requests between the thread that reads its lines and the
// worker that answers them. Requests are answered one at a time in the order
// they came, on a worker thread of their own, so that reading goes on while
// a call waits (a run waited for): then a "ping" is answered at once, and
// the job tools too when nothing read before them is still to be done but
// that wait (or they name their job); a "notifications/cancelled" marks the
// request it names, whose reply is then never sent (a waited run stops its
// job). Otherwise replies come in the order of the requests. Both the
// standard-input server and each socket connection use one.
//
// A request that is cancelled gets no reply at all, whereas the protocol's
// own rule for this server was to ignore the notification and answer: the
// client has forgotten the request by then and takes a late reply for an
// error.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "ostrel_mcp/protocol.hpp"

namespace ostrel_mcp::detail {

class Dispatcher {
public:
    // The reply to one message that is not a batch; takes whatever lock the
    // backend needs.
    using Answer = std::function<std::optional<Json>(const Json& message, Notifier& notifier)>;
    // Writes one line (a reply or a notification); called from either
    // thread, one line at a time. False when the output failed.
    using Write = std::function<bool(Json line)>;

    // Whether the client has gone altogether (its connection closed both
    // ways), asked once its input has ended.
    using Gone = std::function<bool()>;

    // `batches`: an array is a batch, answered element by element in one
    // line (else it goes to `answer` as it is). Without `gone`, the end of
    // the input ends every wait at once (the client is shutting the server
    // down); with it, only a client that has gone does.
    Dispatcher(Answer answer, Write write, std::uint64_t client, const Limits& limits, bool batches, Gone gone = {});
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // One line's value, `bytes` long. Waits while the requests held back
    // reach their bound (a count, and the bytes of one longest line).
    void take(Json value, std::size_t bytes);
    // A reply made without the backend (a line that is no JSON), sent in
    // its turn.
    void reply(Json reply);
    // The input has ended: this returns when every request taken is
    // answered, waits ended as the constructor says.
    void end();
    // A reply could not be written: the caller stops reading.
    bool failed() const { return failed_.load(); }

private:
    struct Flight;
    struct Item {
        Json value;
        bool ready = false;  // `value` is the reply itself
        std::shared_ptr<Flight> flight;
        std::size_t bytes = 0;
    };
    class CallNotifier;

    // Whether the request being answered only waits; under the lock.
    bool waits() const;
    // Whether nothing taken before is still to be done but a wait; under
    // the lock.
    bool settled() const;
    void cancel(const Json& request_id);
    void enqueue(Item item);
    void work();
    void process(Item& item);
    void send(Json line, bool reply);

    Answer answer_;
    Write write_;
    std::uint64_t client_;
    Limits limits_;
    bool batches_;
    Gone gone_;

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable room_;
    std::deque<Item> queue_;
    std::size_t queued_bytes_ = 0;
    bool busy_ = false;
    std::shared_ptr<Flight> current_;
    bool stopping_ = false;
    std::atomic<bool> ended_{false};
    std::atomic<bool> failed_{false};
    // No thread could be had: requests are answered on the reading thread.
    bool inline_ = false;
    std::thread worker_;
};

}  // namespace ostrel_mcp::detail
