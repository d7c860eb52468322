/*
 * Asks the engine which torrents have reached a seeding goal and pauses them one at a time, then
 * tells the user if notifications are on. Each pause is awaited first, so a notification goes out
 * only after the engine reported success.
 */
#include "app/seed_goals.hpp"

#include <exception>
#include <string>

#include <fmt/format.h>

#include "logging/logging.hpp"

namespace skelvan::app {

// The coroutine keeps these references across its suspensions, so all three objects must outlive
// the awaitable.
boost::asio::awaitable<void> enforce_seed_goals(engine::TorrentEngine& engine, ShellPort& shell,
                                                const models::AppConfig& config) {
    auto log = logging::logger("skelvan");
    const bool spanish = config.language == "es";
    for (const auto& hit : engine.seed_goals_reached()) {
        log->info("Seeding goal reached ({}): pausing torrent ID {} ('{}')",
                  hit.by_ratio ? "ratio" : "seeding time", hit.id, hit.name);
        if (auto paused = co_await engine.pause_torrent(hit.id); !paused) {
            log->warn("Pausing torrent ID {} at its seeding goal failed: {}", hit.id, paused.error());
            // A failed pause sends no notification and must not stop the remaining torrents.
            continue;
        }
        if (!config.notify_on_finished) continue;
        try {
            shell.notify(spanish ? "Objetivo de siembra alcanzado" : "Seeding goal reached",
                         spanish
                             ? fmt::format("'{}' alcanzó su objetivo de siembra y se ha pausado.", hit.name)
                             : fmt::format("'{}' reached its seeding goal and was paused.", hit.name));
        } catch (const std::exception& e) {
            log->warn("Notification failed: {}", e.what());
        }
    }
}

}  // namespace skelvan::app
