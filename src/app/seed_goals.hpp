#pragma once

#include <utility>  // before Boost.Asio 1.74 headers, which use std::exchange without it

#include <boost/asio/awaitable.hpp>

#include "app/shell_port.hpp"
#include "engine/torrent_engine.hpp"
#include "models/app_config.hpp"

namespace skelvan::app {

// Pauses every seeding torrent that reached its ratio or seeding-time goal,
// with a log line and, when notifications are on, a notification. Called by
// the monitor once a cycle; a torrent the user resumes afterwards is left
// running until its goals change.
boost::asio::awaitable<void> enforce_seed_goals(engine::TorrentEngine& engine, ShellPort& shell,
                                                const models::AppConfig& config);

}  // namespace skelvan::app
