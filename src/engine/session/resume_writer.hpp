#pragma once

// A writer thread for resume files: saves are queued by torrent id and
// written in batches away from the thread that handles the engine's alerts,
// so a burst of saves (thousands of adds, a pause of everything) never holds
// up the alerts that other operations wait for. A torrent saved again while
// its earlier save still waits is written once, with the newest data.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace skelvan::engine {

template <class Key, class Payload>
class CoalescingWriter {
public:
    struct Item {
        Key key;
        Payload payload;
        // Run once the payload is written (or dropped).
        std::vector<std::function<void()>> done;
    };
    // Writes one batch, oldest first; runs on the writer thread.
    using WriteBatch = std::function<void(std::vector<Item>&)>;

    explicit CoalescingWriter(WriteBatch write, std::size_t max_batch = 256)
        : m_write(std::move(write)), m_max_batch(max_batch), m_thread([this] { run(); }) {}

    // Writes what is queued, then stops.
    ~CoalescingWriter() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    CoalescingWriter(const CoalescingWriter&) = delete;
    CoalescingWriter& operator=(const CoalescingWriter&) = delete;

    // Queues `payload` for `key`, replacing a payload still waiting for it.
    void post(Key key, Payload payload, std::function<void()> done = {}) {
        {
            std::lock_guard lock(m_mutex);
            auto [it, inserted] = m_waiting.try_emplace(key);
            if (inserted) m_order.push_back(key);
            it->second.payload = std::move(payload);
            if (done) it->second.done.push_back(std::move(done));
        }
        m_wake.notify_one();
    }

    // Runs `done` after the save of `key` that waits or is being written;
    // at once when there is none.
    void after(const Key& key, std::function<void()> done) {
        {
            std::lock_guard lock(m_mutex);
            if (auto it = m_waiting.find(key); it != m_waiting.end()) {
                it->second.done.push_back(std::move(done));
                return;
            }
            if (auto it = m_writing.find(key); it != m_writing.end()) {
                it->second.push_back(std::move(done));
                return;
            }
        }
        done();
    }

    // Waits until nothing is queued or being written, at most until
    // `deadline`; false on time-out.
    template <class TimePoint>
    bool flush_until(TimePoint deadline) {
        std::unique_lock lock(m_mutex);
        return m_idle.wait_until(lock, deadline, [&] { return m_order.empty() && m_writing.empty(); });
    }

    std::size_t waiting() const {
        std::lock_guard lock(m_mutex);
        return m_order.size();
    }

private:
    struct Slot {
        Payload payload{};
        std::vector<std::function<void()>> done;
    };

    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stopping || !m_order.empty(); });
            if (m_order.empty()) {
                if (m_stopping) return;
                continue;
            }
            std::vector<Item> batch;
            while (!m_order.empty() && batch.size() < m_max_batch) {
                Key key = m_order.front();
                m_order.pop_front();
                auto it = m_waiting.find(key);
                batch.push_back({key, std::move(it->second.payload), std::move(it->second.done)});
                m_waiting.erase(it);
                m_writing.try_emplace(key);
            }
            lock.unlock();
            m_write(batch);
            lock.lock();
            // Callbacks registered while the batch was written ran after it.
            for (auto& item : batch) {
                auto it = m_writing.find(item.key);
                if (it != m_writing.end()) {
                    for (auto& cb : it->second) item.done.push_back(std::move(cb));
                    m_writing.erase(it);
                }
            }
            lock.unlock();
            for (auto& item : batch)
                for (auto& cb : item.done) cb();
            lock.lock();
            if (m_order.empty() && m_writing.empty()) m_idle.notify_all();
        }
    }

    WriteBatch m_write;
    const std::size_t m_max_batch;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::map<Key, Slot> m_waiting;
    std::deque<Key> m_order;
    std::map<Key, std::vector<std::function<void()>>> m_writing;
    bool m_stopping = false;
    std::thread m_thread;  // last: starts once the members above exist
};

}  // namespace skelvan::engine
