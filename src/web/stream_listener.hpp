#pragma once

#include <memory>
#include <string>

#include "engine/torrent_engine.hpp"
#include "web/event_hub.hpp"
#include "web/web_server.hpp"

namespace skelvan::web {

// The desktop's stream server, for external players and the window's own
// player: 127.0.0.1 on a free port, a fresh 128-bit token as the first
// segment of every address, Host checked, nothing but streams served.
// Starting it points the engine's stream addresses at it; when it cannot
// start, a warning is logged and partly downloaded videos cannot be played.
class StreamListener {
public:
    explicit StreamListener(std::shared_ptr<engine::TorrentEngine> engine);
    // Stops serving; the engine's stream addresses are withdrawn first.
    ~StreamListener();

    // The port it listens on; 0 when it could not start.
    int port() const { return m_port; }
    // http://127.0.0.1:<port>/<token>, empty when it could not start. Holds
    // the secret: never logged.
    const std::string& address() const { return m_address; }

    StreamListener(const StreamListener&) = delete;
    StreamListener& operator=(const StreamListener&) = delete;

private:
    std::shared_ptr<engine::TorrentEngine> m_engine;
    EventHub m_hub;  // unused: no event stream is served here
    std::unique_ptr<WebServer> m_server;
    int m_port = 0;
    std::string m_address;
};

}  // namespace skelvan::web
