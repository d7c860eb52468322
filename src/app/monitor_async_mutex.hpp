#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace skelvan::app {

// A mutex for coroutines: waiting for it suspends the task instead of
// blocking a pool thread, and it may be held across co_await and released
// from whichever thread the task resumed on. Waiters are served in order.
class AsyncMutex {
public:
    // Releases the mutex when destroyed.
    class Guard {
    public:
        explicit Guard(AsyncMutex* mutex) : m_mutex(mutex) {}
        Guard(Guard&& other) noexcept : m_mutex(std::exchange(other.m_mutex, nullptr)) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (m_mutex != nullptr) m_mutex->unlock();
        }

    private:
        AsyncMutex* m_mutex;
    };

    boost::asio::awaitable<Guard> lock() {
        co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
            [this](auto handler) {
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                auto resume = [shared] {
                    auto executor = boost::asio::get_associated_executor(*shared);
                    boost::asio::post(executor, std::move(*shared));
                };
                std::unique_lock state(m_state);
                if (!m_locked) {
                    m_locked = true;
                    state.unlock();
                    resume();
                    return;
                }
                m_waiters.push_back(std::move(resume));
            },
            boost::asio::use_awaitable);
        co_return Guard(this);
    }

private:
    // Hands the mutex straight to the next waiter, if any.
    void unlock() {
        std::function<void()> next;
        {
            std::lock_guard state(m_state);
            if (m_waiters.empty()) {
                m_locked = false;
                return;
            }
            next = std::move(m_waiters.front());
            m_waiters.pop_front();
        }
        next();
    }

    std::mutex m_state;
    bool m_locked = false;
    std::deque<std::function<void()>> m_waiters;
};

}  // namespace skelvan::app
