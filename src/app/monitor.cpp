#include "app/monitor.hpp"

#include <chrono>
#include <exception>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/monitor_cycle.hpp"
#include "app/seed_goals.hpp"
#include "logging/logging.hpp"

namespace skelvan::app {
namespace {

boost::asio::awaitable<void> pause_ignoring_outcome(std::shared_ptr<engine::TorrentEngine> engine,
                                                    models::TorrentId id) {
    [[maybe_unused]] auto result = co_await engine->pause_torrent(id);
}

boost::asio::awaitable<void> run_monitor(std::shared_ptr<engine::TorrentEngine> engine, ShellPort& shell,
                                         std::shared_ptr<commands::StatsPublisher> stats) {
    MonitorCycle monitor(
        shell, [engine](models::TorrentId id) { return pause_ignoring_outcome(engine, id); },
        [stats] { stats->publish_current(); });
    const MonitorCycle::ConfigReader read_config = [&engine] { return engine->get_config(); };
    const MonitorCycle::ChangesReader read_changes = [&engine](std::uint64_t since) {
        return engine->list_changes(since);
    };

    // Its first cycle is the baseline for what changes later (completions,
    // seeding goals): it reads the engine's own rows, not the ones the start
    // listed from the stored data.
    co_await engine->restored();

    // Fixed rate: ticks are due at start + n seconds; a late cycle is
    // followed at once by the next until the schedule is met again.
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    auto due = std::chrono::steady_clock::now();
    for (;;) {
        timer.expires_at(due);
        co_await timer.async_wait(boost::asio::use_awaitable);
        due += std::chrono::seconds(1);
        try {
            co_await monitor.run_cycle(read_changes, read_config);
            co_await enforce_seed_goals(*engine, shell, read_config());
        } catch (const std::exception& e) {
            // Nothing a cycle calls may end the monitor.
            logging::logger("skelvan")->warn("Monitor cycle failed: {}", e.what());
        }
    }
}

}  // namespace

void start_monitor(boost::asio::any_io_executor executor, std::shared_ptr<engine::TorrentEngine> engine,
                   ShellPort& shell, std::shared_ptr<commands::StatsPublisher> stats) {
    boost::asio::co_spawn(std::move(executor), run_monitor(std::move(engine), shell, std::move(stats)),
                          boost::asio::detached);
}

}  // namespace skelvan::app
