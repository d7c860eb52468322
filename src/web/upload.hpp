#pragma once

#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "engine/torrent_engine.hpp"
#include "web/web_server.hpp"

namespace skelvan::web {

// The uploader of headless mode: keeps the file through the engine on
// `executor` (the write would otherwise hold a server thread) and answers
// {"source", "name", "info_hash"}.
Uploader make_engine_uploader(std::shared_ptr<engine::TorrentEngine> engine,
                              boost::asio::any_io_executor executor);

}  // namespace skelvan::web
