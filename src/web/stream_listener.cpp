/*
 * Runs a local web server that only serves torrent streams and tells the engine its base address.
 * The constructor makes a token, starts the server and publishes the address last; if a step fails
 * it logs a warning and leaves m_server null. The destructor withdraws the address before stopping
 * the server.
 */
#include "web/stream_listener.hpp"

#include <fmt/format.h>

#include "logging/logging.hpp"
#include "services/redaction.hpp"
#include "web/access_control.hpp"

namespace skelvan::web {

StreamListener::StreamListener(std::shared_ptr<engine::TorrentEngine> engine) : m_engine(std::move(engine)) {
    const auto log = logging::logger("skelvan");
    auto token = make_access_token();
    if (!token) {
        log->warn("Stream server not started: {}", token.error());
        return;
    }
    // Whoever holds the token reads the torrents' files: never in a report.
    services::add_redacted_secret(*token);
    WebServerOptions options;
    options.listen = ListenAddress{"127.0.0.1", 0};
    options.token = *token;
    options.streams_only = true;
    // The callback holds its own shared reference, so the engine lives as long as the callback
    // does.
    options.streams = [engine = m_engine](std::size_t id, std::size_t file_id) {
        return engine->open_stream(id, file_id);
    };
    m_server = std::make_unique<WebServer>(
        std::move(options),
        [](std::string, std::string, app::Dispatcher::Reply reply) { reply(make_error("Not available")); }, m_hub);
    const auto port = m_server->start();
    if (!port) {
        log->warn("Stream server not started: {}", port.error());
        m_server.reset();
        return;
    }
    m_port = *port;
    // Logs the port alone; the full address below contains the token.
    log->info("Stream server listening on 127.0.0.1:{}", *port);
    m_address = fmt::format("http://127.0.0.1:{}/{}", *port, *token);
    m_engine->set_stream_base(m_address);
}

StreamListener::~StreamListener() {
    // Without a server no address was ever published, so there is nothing to undo.
    if (!m_server) return;
    m_engine->set_stream_base(std::nullopt);
    m_server->stop();
    m_hub.close();
}

}  // namespace skelvan::web
