#pragma once

#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "app/shell_port.hpp"
#include "commands/stats_publisher.hpp"
#include "engine/torrent_engine.hpp"

namespace skelvan::app {

// Starts the background monitor as a detached task on `executor`: a
// fixed-rate one-second cycle that publishes the stats event through `stats`, auto-pauses
// finished torrents when seeding is off and raises notifications, acting on
// the list's changes only (a second in which nothing changed costs nearly
// nothing, and no list is built while nobody listens for the event). Runs until
// the process ends. The task owns its MonitorCycle and runs one cycle at a
// time, so the monitor's bookkeeping is reached by nothing else; `shell`
// must outlive the task and accept calls from any pool thread.
void start_monitor(boost::asio::any_io_executor executor,
                   std::shared_ptr<engine::TorrentEngine> engine,
                   ShellPort& shell,
                   std::shared_ptr<commands::StatsPublisher> stats);

}  // namespace skelvan::app
