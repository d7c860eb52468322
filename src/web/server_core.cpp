/*
 * Keeps the books on connections, pending commands and event streams, all under one mutex. admit()
 * enters a connection and release() takes it out, with forget() keeping the list and the
 * per-address counts in step. Entries hold weak references, so the books never keep a connection
 * alive. Shutdown runs begin_stop() first, which blocks new entries, and then wait_drained(),
 * which sleeps until the list is empty.
 */
#include "web/server_core.hpp"

#include <algorithm>

#include "web/http_connection.hpp"

namespace skelvan::web::detail {

ServerCore::ServerCore(WebServerOptions options, Invoker invoker, EventHub& hub, RequestGate gate)
    : m_options(std::move(options)), m_invoker(std::move(invoker)), m_hub(hub), m_gate(std::move(gate)) {}

// The caller must hold m_mutex. Invalidates `it`, and drops an address whose count reaches 0 so
// that the map does not grow with every client seen.
void ServerCore::forget(std::list<Entry>::iterator it) {
    if (auto count = m_per_address.find(it->address); count != m_per_address.end() && --count->second == 0) {
        m_per_address.erase(count);
    }
    m_entries.erase(it);
    if (m_entries.empty()) m_drained.notify_all();
}

bool ServerCore::admit(const std::shared_ptr<HttpConnection>& connection) {
    // Closed outside the lock: dropping the last reference destroys a
    // connection, which calls release().
    std::vector<std::shared_ptr<HttpConnection>> evicted;
    // Busy connections passed over by make_room wait here until the lock is gone. Ours may have
    // become the last reference, and the destructor's release() would then block on the mutex this
    // thread holds.
    std::vector<std::shared_ptr<HttpConnection>> looked_at;
    bool admitted = false;
    {
        std::lock_guard lock(m_mutex);
        const std::string& address = connection->address();
        const auto make_room = [&](bool same_address) {
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
                if (same_address && it->address != address) continue;
                // Null when the connection is already being destroyed. Its entry is forgotten at
                // once to free the place, and the release() that follows finds nothing to remove.
                auto other = it->connection.lock();
                if (other && !other->awaiting_head()) {
                    looked_at.push_back(std::move(other));
                    continue;
                }
                forget(it);
                if (other) evicted.push_back(std::move(other));
                return true;
            }
            return false;
        };
        const auto count = m_per_address.find(address);
        // Copied out, since make_room may erase the map entry behind `count`.
        const std::size_t from_address = count == m_per_address.end() ? 0 : count->second;
        // Room within the address comes first because it lowers the total too: with both caps at 2
        // and two entries from this address, one eviction leaves one entry, and the second test
        // passes without closing another.
        admitted = !m_stopping && (from_address < m_options.max_connections_per_client || make_room(true)) &&
                   (m_entries.size() < m_options.max_connections || make_room(false));
        if (admitted) {
            m_entries.push_back(Entry{connection.get(), connection, address});
            ++m_per_address[address];
        }
    }
    for (const auto& other : evicted) other->close_for_room();
    return admitted;
}

void ServerCore::release(const HttpConnection* connection) {
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const Entry& entry) { return entry.key == connection; });
    if (it != m_entries.end()) forget(it);
}

bool ServerCore::take_call_slot(const std::string& address) {
    std::lock_guard lock(m_mutex);
    std::size_t& pending = m_pending_calls[address];
    // A refused call leaves the count as it was, so only a true result is to be paired with
    // return_call_slot().
    if (pending >= m_options.max_pending_calls_per_client) return false;
    ++pending;
    return true;
}

void ServerCore::return_call_slot(const std::string& address) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_pending_calls.find(address); it != m_pending_calls.end() && --it->second == 0) {
        m_pending_calls.erase(it);
    }
}

void ServerCore::add_stream(const std::shared_ptr<EventSubscriber>& subscriber) {
    std::lock_guard lock(m_mutex);
    m_streams.push_back(subscriber);
}

void ServerCore::remove_stream(const std::shared_ptr<EventSubscriber>& subscriber) {
    std::lock_guard lock(m_mutex);
    std::erase(m_streams, subscriber);
}

void ServerCore::begin_stop(std::vector<std::shared_ptr<HttpConnection>>& connections,
                            std::vector<std::shared_ptr<EventSubscriber>>& streams) {
    std::lock_guard lock(m_mutex);
    // Set under the same lock that admit() and unless_stopping() take, so no connection can slip
    // in after the list below is copied.
    m_stopping = true;
    for (const Entry& entry : m_entries) {
        if (auto connection = entry.connection.lock()) connections.push_back(std::move(connection));
    }
    streams = m_streams;
}

bool ServerCore::wait_drained(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    // Returns false if entries remain at the limit. Connections leave the list through their
    // destructor, so references obtained from begin_stop() must be dropped for this to succeed.
    return m_drained.wait_for(lock, limit, [&] { return m_entries.empty(); });
}

}  // namespace skelvan::web::detail
