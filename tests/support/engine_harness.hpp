#pragma once

// Fixtures for engine tests: a fake monotonic clock, a blocking runner for
// the façade's coroutines, and a loopback engine on a temporary data folder
// whose settings point every download inside that folder.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>  // boost/asio/awaitable.hpp (1.74) uses std::exchange without it
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>

#include "engine/torrent_engine.hpp"
#include "support/swarm.hpp"

namespace skelvan::test {

// A steady clock that only moves when told to.
class FakeClock {
public:
    FakeClock()
        : m_now(std::make_shared<std::atomic<std::chrono::steady_clock::time_point>>(
              std::chrono::steady_clock::time_point(std::chrono::hours(1000)))) {}
    engine::MonotonicClock function() const {
        return [now = m_now] { return now->load(); };
    }
    void advance(std::chrono::milliseconds d) { m_now->store(m_now->load() + d); }

private:
    std::shared_ptr<std::atomic<std::chrono::steady_clock::time_point>> m_now;
};

boost::asio::thread_pool& test_pool();

// Runs a coroutine on a shared pool and waits for its value; throws when it
// does not finish within `timeout` (the coroutine is then left behind).
template <class T>
T run_sync(boost::asio::awaitable<T> op, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    // co_spawn of 1.74 needs a default-constructible result; Result<T> has
    // none, so the value travels through the promise instead.
    auto body = [](boost::asio::awaitable<T> op,
                   std::shared_ptr<std::promise<T>> promise) -> boost::asio::awaitable<void> {
        try {
            promise->set_value(co_await std::move(op));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    };
    boost::asio::co_spawn(test_pool(), body(std::move(op), promise), boost::asio::detached);
    if (future.wait_for(timeout) != std::future_status::ready)
        throw std::runtime_error("operation timed out");
    return future.get();
}

// Writes config.json (downloads in <data>/downloads) and trackers.txt
// (`trackers`, or one unused loopback address when empty) into `data_dir`.
void write_engine_files(const std::filesystem::path& data_dir, const std::vector<std::string>& trackers = {});

// A loopback engine on `data_dir` with `clock`; files are written first
// unless they exist. Returns once the engine has added the restored
// torrents, unless `restore_hold` holds them back (EngineOptions::restore_hold).
// Throws on failure.
std::shared_ptr<engine::TorrentEngine> make_loopback_engine(
    const std::filesystem::path& data_dir, const FakeClock& clock,
    const std::vector<std::string>& trackers = {}, std::function<void(std::stop_token)> restore_hold = {},
    std::optional<int> hashing_threads = {});

// The list row of torrent `id`, or none.
std::optional<models::TorrentSummary> row_of(engine::TorrentEngine& engine, engine::TorrentId id);

// The state of torrent `id` in the list ("downloading", "seeding", ...), or "absent".
std::string state_of(engine::TorrentEngine& engine, engine::TorrentId id);

// Whole files as bytes; write_bytes creates the parent folders.
void write_bytes(const std::filesystem::path& path, const std::string& bytes);
std::string read_bytes(const std::filesystem::path& path);

}  // namespace skelvan::test
