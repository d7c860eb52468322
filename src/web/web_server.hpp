#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/dispatcher.hpp"
#include "base/result.hpp"
#include "engine/stream_reader.hpp"
#include "web/event_hub.hpp"
#include "web/listen_address.hpp"

namespace skelvan::web {

// Keeps the bytes of a .torrent file uploaded with POST /api/upload. The
// reply is the JSON to answer with (200), or an error text: one starting
// with "Not a torrent file" answers 400, any other 500. Same contract as an
// Invoker: it must not block, the reply may come later from any thread.
using Uploader = std::function<void(std::string bytes, app::Dispatcher::Reply reply)>;

// Opens a streaming reader of file `file_id` of torrent `id` (see
// engine::StreamReader). Any thread; must not block for long.
using StreamOpener =
    std::function<Result<std::shared_ptr<engine::StreamReader>>(std::size_t id, std::size_t file_id)>;

struct WebServerOptions {
    ListenAddress listen{"127.0.0.1", 0};
    std::string token;  // see make_access_token()
    // Request bodies, whatever their type or encoding (chunked included).
    std::size_t max_body_bytes = 1024 * 1024;
    // POST /api/upload takes a body up to this size instead; without an
    // uploader it answers 404.
    std::size_t max_upload_bytes = 10 * 1024 * 1024;
    Uploader uploader;
    // A comment line on idle event streams, so that dead clients are noticed.
    std::chrono::milliseconds keep_alive_interval{15000};
    // I/O threads. Nothing blocks them: commands answer asynchronously and
    // event streams are woken by the hub.
    std::size_t threads = 2;
    // Large command answers are gzipped for clients that accept it, but not
    // for a client on this machine: there compressing the list of 5,000
    // torrents (2.7 MB) costs 40-110 ms, its transfer about 1 ms.
    bool gzip_loopback_answers = false;

    // Deadlines. The request line and headers must arrive whole within
    // `header_timeout` (counted from the first byte, or from the accept for
    // a connection's first request); a kept-alive connection may sit idle
    // for `idle_timeout` between requests; a body must arrive within
    // `body_timeout`; a reply (or one event-stream chunk) must be taken by
    // the client within `write_timeout`.
    std::chrono::milliseconds header_timeout{10000};
    std::chrono::milliseconds idle_timeout{5000};
    std::chrono::milliseconds body_timeout{30000};
    std::chrono::milliseconds write_timeout{10000};

    // Open connections in total and per client address. At a cap, the oldest
    // connection of that address (or of all, for the total) that has not yet
    // sent a whole request head is closed to make room; if there is none, the
    // new connection is closed.
    std::size_t max_connections = 512;
    std::size_t max_connections_per_client = 64;
    // Commands of one client address still waiting for their answer; beyond
    // it the server answers 503.
    std::size_t max_pending_calls_per_client = 32;

    // GET/HEAD /stream/<torrent id>/<file id>/<name>: a file by byte ranges.
    // Without an opener those paths answer 404.
    StreamOpener streams;
    // Serves nothing but the streams, with the token as the path's first
    // segment (/<token>/stream/...) instead of a header or cookie: for a
    // player or a web view that cannot send either.
    bool streams_only = false;
};

// Runs one command: the same contract as app::Dispatcher::dispatch (the
// reply may come at once or later from another thread). It must not block:
// the server's threads call it. A reply that comes after the client hung up
// or after stop() is dropped.
using Invoker = std::function<void(std::string name, std::string args_json, app::Dispatcher::Reply reply)>;

// The HTTP side of headless mode (Boost.Beast on a small pool of I/O
// threads; nothing waits on a thread):
//   GET  /, /<asset>        the page compiled into the binary
//   GET  /?token=T          sets the access cookie, then 303 to /
//   POST /api/invoke/<cmd>  JSON arguments -> {"ok": result} | {"error": text}
//   POST /api/upload        raw .torrent bytes -> the uploader's JSON | 400/500 text
//   GET  /api/events        server-sent events from `hub`
// Every request must name one of our addresses in Host (else 403), come from
// our own origin if it names one (else 403) and carry the token (else 401);
// a head that could be read two ways (two Host or Content-Length headers,
// Content-Length with Transfer-Encoding) is refused with 400. See
// RequestGate. `hub` must outlive the server.
class WebServer {
public:
    WebServer(WebServerOptions options, Invoker invoker, EventHub& hub);
    ~WebServer();

    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds and serves on `threads` threads of its own; returns the bound port.
    Result<int> start();

    // Stops accepting, ends open event streams with their last chunk, gives
    // up on calls still waiting for their answer (their late replies are
    // dropped), closes every connection (after at most 2 s for replies being
    // written) and joins the server threads. Idempotent.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace skelvan::web
