#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace skelvan::web {

class EventHub;

// One listener of the event stream (one browser tab). Its queue is bounded:
// when the client reads too slowly the oldest events are dropped, so that the
// core never waits for a client.
class EventSubscriber {
public:
    using Message = std::shared_ptr<const std::string>;

    // Waits up to `timeout` for queued messages and takes them all (empty on
    // time-out). nullopt once the hub is closed or the subscriber removed.
    std::optional<std::vector<Message>> wait(std::chrono::milliseconds timeout);

    // Takes what is queued without waiting; nullopt once closed.
    std::optional<std::vector<Message>> take();

    // `notify` is called after each queued message and at close, on the
    // publishing thread and under this subscriber's lock: it must only post
    // or signal, never call back into the subscriber. Once set_notify()
    // returns, the previous callback is no longer called (nullptr stops it).
    void set_notify(std::function<void()> notify);

    std::size_t dropped() const;

private:
    friend class EventHub;
    explicit EventSubscriber(std::size_t capacity) : m_capacity(capacity) {}
    void push(const Message& message);
    void close();

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Message> m_queue;
    std::size_t m_capacity;
    std::size_t m_dropped = 0;
    bool m_closed = false;
    std::function<void()> m_notify;
};

// Fans events out to every connected subscriber. publish() may be called from
// any thread; it only takes short locks and never blocks on a client.
class EventHub {
public:
    struct Limits {
        // Per subscriber. A stats event of a long list is large and the next one
        // replaces it a second later, so a short backlog is enough.
        std::size_t queue_capacity = 16;
        std::size_t max_subscribers = 16;
        // Messages published while nobody listens are kept for the first
        // subscriber when `keep_unheard` says so (e.g. a source handed over
        // before the browser connected); at most this many.
        std::size_t max_unheard = 16;
    };

    EventHub();
    explicit EventHub(Limits limits);

    // nullptr when the hub is full or closed.
    std::shared_ptr<EventSubscriber> subscribe();
    void unsubscribe(const std::shared_ptr<EventSubscriber>& subscriber);

    void publish(std::string message, bool keep_unheard = false);

    // Wakes and ends every subscriber; later subscribe() calls fail.
    void close();

    std::size_t subscriber_count() const;

private:
    Limits m_limits;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<EventSubscriber>> m_subscribers;
    std::deque<EventSubscriber::Message> m_unheard;
    bool m_closed = false;
};

}  // namespace skelvan::web
