#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace skelvan::engine {

// A one-shot result that some other thread (the adapter's alert thread)
// delivers later, and that a coroutine waits for without holding a thread:
//
//   auto done = std::make_shared<Completion<Result<void>>>();
//   register(done); start_the_operation();
//   Result<void> r = co_await done->wait();
//
// complete() may run before or after wait() starts; the first value wins and
// later ones are dropped. The waiting coroutine resumes on its own executor,
// never on the completing thread. Only one waiter per completion.
template <class T>
class Completion : public std::enable_shared_from_this<Completion<T>> {
public:
    void complete(T value) {
        std::function<void(T)> resume;
        {
            std::lock_guard lock(m_mutex);
            if (m_done) return;
            m_done = true;
            if (m_resume) {
                resume = std::move(m_resume);
            } else {
                m_value.emplace(std::move(value));
                return;
            }
        }
        resume(std::move(value));
    }

    bool done() const {
        std::lock_guard lock(m_mutex);
        return m_done;
    }

    boost::asio::awaitable<T> wait() {
        auto self = this->shared_from_this();
        // The initiation is a named local: g++ 12 destroys a capturing lambda
        // that is a temporary of a co_await expression twice.
        auto initiate = [self](auto handler) {
            auto executor = boost::asio::get_associated_executor(handler);
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            std::function<void(T)> resume = [shared, executor](T value) {
                boost::asio::post(
                    executor, [shared, value = std::move(value)]() mutable { (*shared)(std::move(value)); });
            };
            std::unique_lock lock(self->m_mutex);
            if (self->m_value) {
                T value = std::move(*self->m_value);
                self->m_value.reset();
                lock.unlock();
                resume(std::move(value));
            } else {
                self->m_resume = std::move(resume);
            }
        };
        T result = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(T)>(
            std::move(initiate), boost::asio::use_awaitable);
        co_return result;
    }

private:
    mutable std::mutex m_mutex;
    bool m_done = false;
    std::optional<T> m_value;
    std::function<void(T)> m_resume;
};

}  // namespace skelvan::engine
