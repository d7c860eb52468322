/*
 * Runs the listening socket, the I/O threads and the ordered shutdown of the HTTP server. start()
 * binds, builds the core that connections share and launches threads that run one io_context. The
 * accept loop on that context wraps each socket in a connection, which the core admits or turns
 * away. stop() tells the connections to finish, waits a short grace, stops the context and joins
 * the threads before it drops the event subscriptions.
 */
#include "web/web_server.hpp"

#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "logging/logging.hpp"
#include "web/access_control.hpp"
#include "web/http_connection.hpp"
#include "web/http_gate.hpp"
#include "web/server_core.hpp"

namespace skelvan::web {

namespace net = boost::asio;
using boost::system::error_code;
using net::ip::tcp;

namespace {

// How long stop() lets event streams send their last chunk and replies
// being written finish before it tears everything down.
constexpr auto k_stop_grace = std::chrono::seconds(2);

}  // namespace

struct WebServer::Impl {
    WebServerOptions options;
    Invoker invoker;
    EventHub& hub;
    std::shared_ptr<detail::ServerCore> core;
    std::vector<std::thread> threads;
    // Set by the first stop() and not cleared again, so start() fails after it, even on a server
    // that never ran.
    std::atomic<bool> stopped{false};
    // Declared last: destroyed first, with every handler still queued in it,
    // while the members above are alive.
    net::io_context io;
    // Both use io, so they are declared after it and destroyed before it.
    tcp::acceptor acceptor{io};
    net::steady_timer accept_pause{io};

    Impl(WebServerOptions o, Invoker i, EventHub& h) : options(std::move(o)), invoker(std::move(i)), hub(h) {}

    // Arms one accept. Its handler arms the next after dealing with the socket, or after a pause
    // on error, so one is pending at most.
    void accept() {
        // Each connection runs on a strand of its own.
        acceptor.async_accept(net::make_strand(io), [this](const error_code& ec, tcp::socket socket) {
            // Closing the acceptor in stop() completes the pending accept with an error; the loop
            // ends here instead of retrying.
            if (!acceptor.is_open()) return;
            if (ec) {
                // Out of file descriptors, most likely: pause instead of spinning.
                logging::logger("skelvan")->warn("Web interface cannot accept a connection: {}",
                                                 ec.message());
                accept_pause.expires_after(std::chrono::milliseconds(100));
                accept_pause.async_wait([this](const error_code& wait_ec) {
                    if (!wait_ec) accept();
                });
                return;
            }
            auto connection = std::make_shared<detail::HttpConnection>(core, std::move(socket));
            if (core->admit(connection)) {
                connection->start();
            } else {
                logging::logger("skelvan")->debug("Web interface closed a connection of {}: too many open",
                                                  connection->address());
            }
            accept();
        });
    }

    // An exception thrown by a handler leaves io.run(), which may be called again without a
    // restart, so the thread goes on serving. A normal return, as after io.stop(), ends it.
    void run() {
        for (;;) {
            try {
                io.run();
                return;
            } catch (const std::exception& e) {
                logging::logger("skelvan")->error("Web interface failed: {}", e.what());
            }
        }
    }
};

WebServer::WebServer(WebServerOptions options, Invoker invoker, EventHub& hub)
    : m_impl(std::make_unique<Impl>(std::move(options), std::move(invoker), hub)) {}

WebServer::~WebServer() { stop(); }

Result<int> WebServer::start() {
    Impl& impl = *m_impl;
    if (impl.core || impl.stopped) return make_error("the web interface was already started");
    const ListenAddress& listen = impl.options.listen;
    const auto cannot_listen = [&] {
        return make_error(fmt::format("cannot listen on {}:{}", url_host(listen.host), listen.port));
    };
    error_code ec;
    // Only a numeric address parses; a host name is not resolved and is reported as one that
    // cannot be listened on.
    const auto address = net::ip::make_address(listen.host, ec);
    if (ec) return cannot_listen();
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(listen.port));
    impl.acceptor.open(endpoint.protocol(), ec);
    if (!ec) impl.acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) impl.acceptor.bind(endpoint, ec);
    // A burst of connections waits in the kernel rather than being refused.
    if (!ec) impl.acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        impl.acceptor.close(ec);
        return cannot_listen();
    }
    // With port 0 the system picks one, so the port is read back; the access policy below is given
    // the real number.
    const int port = impl.acceptor.local_endpoint(ec).port();
    if (ec) return cannot_listen();

    impl.core = std::make_shared<detail::ServerCore>(
        impl.options, impl.invoker, impl.hub,
        RequestGate(AccessPolicy(listen, port, impl.options.token), impl.options.max_body_bytes,
                    impl.options.uploader ? impl.options.max_upload_bytes : 0, impl.options.streams_only));
    // Queued before the threads start, or io.run() would find no work and return at once.
    impl.accept();
    const std::size_t threads = std::max<std::size_t>(1, impl.options.threads);
    for (std::size_t i = 0; i < threads; ++i) impl.threads.emplace_back([&impl] { impl.run(); });
    return port;
}

void WebServer::stop() {
    Impl& impl = *m_impl;
    if (impl.stopped.exchange(true) || !impl.core) return;
    std::vector<std::shared_ptr<detail::HttpConnection>> connections;
    std::vector<std::shared_ptr<EventSubscriber>> streams;
    impl.core->begin_stop(connections, streams);
    // From here the hub posts nothing to the I/O context; the connections
    // end their streams themselves.
    for (const auto& subscriber : streams) subscriber->set_notify(nullptr);
    net::post(impl.io, [&impl] {
        error_code ignored;
        impl.acceptor.close(ignored);
        impl.accept_pause.cancel();
    });
    for (const auto& connection : connections) connection->shut_down();
    // Dropped before the wait, so that a connection that finishes can be destroyed during it.
    connections.clear();
    if (!impl.core->wait_drained(k_stop_grace)) {
        logging::logger("skelvan")->warn("Web interface: connections still open at stop are cut");
    }
    impl.io.stop();
    // A thread cannot join itself, so stop() must not be called from an I/O thread.
    for (auto& thread : impl.threads) thread.join();
    impl.threads.clear();
    for (const auto& subscriber : streams) impl.hub.unsubscribe(subscriber);
}

}  // namespace skelvan::web
