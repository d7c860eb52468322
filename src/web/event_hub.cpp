/*
 * Passes published messages to a bounded queue for each subscriber, from which a reader takes them
 * in batches. Publishing holds the hub's lock while it pushes, and each push takes the
 * subscriber's own lock inside it. With no subscribers, a message may be kept for the first one to
 * arrive. Closing is final on both levels: a closed subscriber gives nullopt and ignores pushes,
 * and a closed hub accepts neither messages nor subscribers.
 */
#include "web/event_hub.hpp"

#include <algorithm>

namespace skelvan::web {

std::optional<std::vector<EventSubscriber::Message>> EventSubscriber::wait(
    std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // The predicate covers spurious wake-ups and messages queued before the wait began.
    m_cv.wait_for(lock, timeout, [&] { return m_closed || !m_queue.empty(); });
    if (m_closed) return std::nullopt;
    std::vector<Message> taken(std::make_move_iterator(m_queue.begin()),
                               std::make_move_iterator(m_queue.end()));
    // Moving out leaves null pointers behind in the deque, so it still has to be emptied.
    m_queue.clear();
    return taken;
}

std::optional<std::vector<EventSubscriber::Message>> EventSubscriber::take() {
    std::lock_guard lock(m_mutex);
    if (m_closed) return std::nullopt;
    std::vector<Message> taken(std::make_move_iterator(m_queue.begin()),
                               std::make_move_iterator(m_queue.end()));
    m_queue.clear();
    return taken;
}

void EventSubscriber::set_notify(std::function<void()> notify) {
    // push() and close() run the callback under this same mutex, so replacing it waits for a
    // running call to end.
    std::lock_guard lock(m_mutex);
    m_notify = std::move(notify);
}

std::size_t EventSubscriber::dropped() const {
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

void EventSubscriber::push(const Message& message) {
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) return;
        // The capacity is at least 1, so a full queue has a front to drop.
        if (m_queue.size() >= m_capacity) {
            m_queue.pop_front();
            ++m_dropped;
        }
        m_queue.push_back(message);
        if (m_notify) m_notify();
    }
    // Signalled after the lock is released, so the woken reader does not run straight into it.
    m_cv.notify_one();
}

void EventSubscriber::close() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_queue.clear();
        if (m_notify) m_notify();
    }
    m_cv.notify_all();
}

EventHub::EventHub() : EventHub(Limits{}) {}

EventHub::EventHub(Limits limits) : m_limits(limits) {}

std::shared_ptr<EventSubscriber> EventHub::subscribe() {
    std::lock_guard lock(m_mutex);
    if (m_closed || m_subscribers.size() >= m_limits.max_subscribers) return nullptr;
    // The constructor is private to the hub, which std::make_shared could not reach.
    auto subscriber = std::shared_ptr<EventSubscriber>(
        new EventSubscriber(std::max<std::size_t>(1, m_limits.queue_capacity)));
    // Replayed under the hub lock, so that no publish() can put a newer message ahead of these. If
    // they exceed the queue's capacity, the oldest are dropped.
    for (const auto& message : m_unheard) subscriber->push(message);
    m_unheard.clear();
    m_subscribers.push_back(subscriber);
    return subscriber;
}

void EventHub::unsubscribe(const std::shared_ptr<EventSubscriber>& subscriber) {
    if (!subscriber) return;
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_subscribers, subscriber);
    }
    subscriber->close();
}

void EventHub::publish(std::string message, bool keep_unheard) {
    // The queues share one immutable string and copy only the pointer; it is allocated before the
    // lock to keep that short.
    auto shared = std::make_shared<const std::string>(std::move(message));
    std::lock_guard lock(m_mutex);
    if (m_closed) return;
    if (m_subscribers.empty()) {
        if (keep_unheard && m_limits.max_unheard > 0) {
            if (m_unheard.size() >= m_limits.max_unheard) m_unheard.pop_front();
            m_unheard.push_back(std::move(shared));
        }
        return;
    }
    // Subscriber locks are taken inside the hub lock, always in this order.
    for (const auto& subscriber : m_subscribers) subscriber->push(shared);
}

void EventHub::close() {
    std::vector<std::shared_ptr<EventSubscriber>> subscribers;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        // The list is taken over under the lock and closed outside it. As m_closed is already set,
        // no subscriber can join in between and be missed.
        subscribers.swap(m_subscribers);
        m_unheard.clear();
    }
    for (const auto& subscriber : subscribers) subscriber->close();
}

std::size_t EventHub::subscriber_count() const {
    std::lock_guard lock(m_mutex);
    return m_subscribers.size();
}

}  // namespace skelvan::web
