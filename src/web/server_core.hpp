#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "web/event_hub.hpp"
#include "web/http_gate.hpp"
#include "web/web_server.hpp"

// Internal to WebServer: what the server and its connections share.
namespace skelvan::web::detail {

class HttpConnection;

// Shared by the server and every connection (connections keep it alive, so
// a reply arriving late finds it). Thread-safe; its lock is never held while
// a connection is destroyed or a command runs.
class ServerCore {
public:
    ServerCore(WebServerOptions options, Invoker invoker, EventHub& hub, RequestGate gate);

    const WebServerOptions& options() const { return m_options; }
    const RequestGate& gate() const { return m_gate; }
    EventHub& hub() const { return m_hub; }
    const Invoker& invoker() const { return m_invoker; }

    // Registers a new connection within the caps, making room by closing the
    // oldest connection that is still waiting for a request head (of the same
    // address first). False when there is no room or the server stops.
    bool admit(const std::shared_ptr<HttpConnection>& connection);
    // From the connection's destructor; a connection closed to make room is
    // already forgotten.
    void release(const HttpConnection* connection);

    // One more command of `address` waiting for its answer, if under the cap.
    bool take_call_slot(const std::string& address);
    void return_call_slot(const std::string& address);

    void add_stream(const std::shared_ptr<EventSubscriber>& subscriber);
    void remove_stream(const std::shared_ptr<EventSubscriber>& subscriber);

    // Runs `post` under the lock unless the server stops, so that nothing is
    // posted to an I/O context that stop() is about to tear down.
    template <class Fn>
    bool unless_stopping(Fn&& post) {
        std::lock_guard lock(m_mutex);
        if (m_stopping) return false;
        post();
        return true;
    }

    // Refuses new connections and late replies from now on; hands back the
    // live connections and event streams to end.
    void begin_stop(std::vector<std::shared_ptr<HttpConnection>>& connections,
                    std::vector<std::shared_ptr<EventSubscriber>>& streams);
    // Waits up to `limit` for every registered connection to end.
    bool wait_drained(std::chrono::milliseconds limit);

private:
    struct Entry {
        const HttpConnection* key;
        std::weak_ptr<HttpConnection> connection;
        std::string address;
    };
    void forget(std::list<Entry>::iterator it);

    const WebServerOptions m_options;
    const Invoker m_invoker;
    EventHub& m_hub;
    const RequestGate m_gate;

    std::mutex m_mutex;
    std::condition_variable m_drained;
    bool m_stopping = false;
    std::list<Entry> m_entries;  // oldest first
    std::map<std::string, std::size_t> m_per_address;
    std::map<std::string, std::size_t> m_pending_calls;
    std::vector<std::shared_ptr<EventSubscriber>> m_streams;
};

}  // namespace skelvan::web::detail
