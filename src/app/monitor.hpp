#pragma once

#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "app/shell_port.hpp"
#include "engine/torrent_engine.hpp"

namespace skelvan::app {

// Starts the background monitor as a detached task on `executor`: a
// fixed-rate one-second cycle that emits "torrent://stats", auto-pauses
// finished torrents when seeding is off and raises notifications. Runs until
// the process ends.
void start_monitor(boost::asio::any_io_executor executor,
                   std::shared_ptr<engine::TorrentEngine> engine,
                   ShellPort& shell);

}  // namespace skelvan::app
