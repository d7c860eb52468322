#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/dispatcher.hpp"
#include "models/result.hpp"
#include "web/event_hub.hpp"
#include "web/listen_address.hpp"

namespace skelvan::web {

struct WebServerOptions {
    ListenAddress listen{"127.0.0.1", 0};
    std::string token;  // see make_access_token()
    std::size_t max_body_bytes = 1024 * 1024;
    // A comment line on idle event streams, so that dead clients are noticed.
    std::chrono::milliseconds keep_alive_interval{15000};
    // Server threads. Each open event stream and each command still running
    // (a magnet preview may wait for a long time) holds one.
    std::size_t threads = 64;
};

// Runs one command: the same contract as app::Dispatcher::dispatch (the
// reply may come at once or later from another thread).
using Invoker = std::function<void(std::string name, std::string args_json, app::Dispatcher::Reply reply)>;

// The HTTP side of headless mode (cpp-httplib, one thread per connection):
//   GET  /, /<asset>        the page compiled into the binary
//   GET  /?token=T          sets the access cookie, then 303 to /
//   POST /api/invoke/<cmd>  JSON arguments -> {"ok": result} | {"error": text}
//   GET  /api/events        server-sent events from `hub`
// Every request must name one of our addresses in Host (else 403), come from
// our own origin if it names one (else 403) and carry the token (else 401).
class WebServer {
public:
    WebServer(WebServerOptions options, Invoker invoker, EventHub& hub);
    ~WebServer();

    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds and serves on a thread of its own; returns the bound port.
    Result<int> start();

    // Stops accepting, ends open event streams, gives up on calls still
    // waiting for their answer (their late replies are dropped), and waits
    // for the server threads. Idempotent.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace skelvan::web
