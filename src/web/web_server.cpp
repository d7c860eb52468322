#include "web/web_server.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "assets/assets.hpp"
#include "logging/debug_format.hpp"
#include "logging/logging.hpp"
#include "web/access_control.hpp"

namespace skelvan::web {

namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

constexpr const char* k_csp =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'none'; "
    "frame-ancestors 'none'; form-action 'self'";

void replace_header(Response& res, const std::string& key, const std::string& value) {
    res.headers.erase(key);
    res.set_header(key, value);
}

std::string json_text(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string_view status_text(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        default:
            return "Request failed";
    }
}

bool blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

// Answers of commands still running, shared with their reply callbacks so
// that a reply arriving after the server stopped touches nothing dead.
struct CallBoard {
    std::mutex mutex;
    std::condition_variable cv;
    bool stopping = false;
};

struct PendingCall {
    std::optional<app::CommandResult> result;
};

}  // namespace

struct WebServer::Impl {
    WebServerOptions options;
    Invoker invoker;
    EventHub& hub;
    httplib::Server server;
    std::optional<AccessPolicy> policy;
    std::shared_ptr<CallBoard> calls = std::make_shared<CallBoard>();
    std::thread thread;
    std::atomic<bool> stopped{false};

    std::mutex streams_mutex;
    std::vector<std::shared_ptr<EventSubscriber>> streams;

    Impl(WebServerOptions o, Invoker i, EventHub& h) : options(std::move(o)), invoker(std::move(i)), hub(h) {}

    static HandlerResponse refuse(const Request& req, Response& res, int status, std::string_view why) {
        logging::logger("skelvan")->warn("Web interface refused {} {} ({}): {}", req.method,
                                         logging::debug_quoted(req.path), status, why);
        res.status = status;
        replace_header(res, "Cache-Control", "no-store");
        // A body the client may already be sending is never read.
        res.set_header("Connection", "close");
        if (status == 401) res.set_header("WWW-Authenticate", "Bearer realm=\"Skelvan\"");
        res.set_content(fmt::format("{}\n", why), "text/plain; charset=utf-8");
        return HandlerResponse::Handled;
    }

    // Host, Origin and token, before any body is read or anything runs.
    HandlerResponse gate(const Request& req, Response& res) const {
        if (!policy->host_allowed(req.get_header_value("Host"), req.local_addr)) {
            return refuse(req, res, 403, "Forbidden: the Host header does not name this server");
        }
        if (!policy->origin_allowed(req.get_header_value("Origin"), req.local_addr)) {
            return refuse(req, res, 403, "Forbidden: cross-site request");
        }
        if (req.path == "/" && req.has_param("token")) {
            if (req.method != "GET" || !policy->token_matches(req.get_param_value("token"))) {
                return refuse(req, res, 401,
                              "Unauthorized: the token is not valid for this start of Skelvan");
            }
            res.set_header("Set-Cookie", policy->set_cookie_header());
            replace_header(res, "Cache-Control", "no-store");
            res.set_redirect("/", 303);
            return HandlerResponse::Handled;
        }
        if (!policy->authorized(req.get_header_value("Authorization"), req.get_header_value("Cookie"))) {
            return refuse(req, res, 401,
                          "Unauthorized: open the address with ?token=... that Skelvan printed at start-up");
        }
        return HandlerResponse::Unhandled;
    }

    void serve_asset(const Request& req, Response& res) const {
        const auto asset = assets::find(req.path);
        if (!asset) {
            res.status = 404;
            res.set_content("Not Found\n", "text/plain; charset=utf-8");
            return;
        }
        // The page is small and behind the token; revalidate rather than
        // keep copies around.
        replace_header(res, "Cache-Control", "no-cache");
        res.set_content(asset->bytes().data(), asset->bytes().size(), std::string(asset->mime));
    }

    void invoke(const Request& req, Response& res) {
        std::string name = req.matches[1];
        std::string args = blank(req.body) ? "{}" : req.body;
        auto call = std::make_shared<PendingCall>();
        auto board = calls;
        invoker(std::move(name), std::move(args), [call, board](app::CommandResult result) {
            {
                std::lock_guard lock(board->mutex);
                call->result = std::move(result);
            }
            board->cv.notify_all();
        });
        std::unique_lock lock(board->mutex);
        board->cv.wait(lock, [&] { return call->result.has_value() || board->stopping; });
        if (!call->result) {
            res.status = 503;
            res.set_content("Skelvan is shutting down\n", "text/plain; charset=utf-8");
            return;
        }
        const app::CommandResult& result = *call->result;
        std::string body;
        if (result) {
            body = "{\"ok\":" + json_text(*result) + "}";
        } else {
            body = json_text(nlohmann::ordered_json{{"error", result.error()}});
        }
        res.set_content(std::move(body), "application/json");
    }

    void events(const Request& req, Response& res) {
        auto subscriber = hub.subscribe();
        if (!subscriber) {
            res.status = 503;
            res.set_content("Too many event streams\n", "text/plain; charset=utf-8");
            return;
        }
        {
            std::lock_guard lock(streams_mutex);
            streams.push_back(subscriber);
        }
        res.set_header("X-Accel-Buffering", "no");
        const auto keep_alive = options.keep_alive_interval;
        auto opened = std::make_shared<bool>(false);
        res.set_chunked_content_provider(
            "text/event-stream",
            [subscriber, keep_alive, opened](std::size_t, httplib::DataSink& sink) {
                if (!*opened) {
                    // Sent at once so that the browser sees the stream open.
                    *opened = true;
                    const std::string hello = "retry: 2000\n\n";
                    return sink.write(hello.data(), hello.size());
                }
                auto batch = subscriber->wait(keep_alive);
                if (!batch) {
                    sink.done();
                    return true;
                }
                std::string chunk;
                if (batch->empty()) chunk = ": keep-alive\n\n";
                for (const auto& message : *batch) {
                    chunk += "data: ";
                    chunk += *message;
                    chunk += "\n\n";
                }
                return sink.write(chunk.data(), chunk.size());
            },
            [this, subscriber](bool) {
                hub.unsubscribe(subscriber);
                std::lock_guard lock(streams_mutex);
                std::erase(streams, subscriber);
            });
    }

    void configure() {
        const std::size_t threads = options.threads;
        server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
        server.set_payload_max_length(options.max_body_bytes);
        server.set_keep_alive_timeout(5);
        server.set_read_timeout(10);
        server.set_write_timeout(10);
        server.set_default_headers({
            {"Content-Security-Policy", k_csp},
            {"X-Content-Type-Options", "nosniff"},
            {"Referrer-Policy", "no-referrer"},
            {"X-Frame-Options", "DENY"},
            {"Cache-Control", "no-store"},
        });
        server.set_pre_routing_handler([this](const Request& req, Response& res) { return gate(req, res); });
        // A client that announces its body may be refused before sending it.
        server.set_expect_100_continue_handler([this](const Request& req, Response& res) {
            if (gate(req, res) == HandlerResponse::Handled) return res.status;
            if (req.get_header_value<uint64_t>("Content-Length") > options.max_body_bytes) {
                res.status = 413;
                res.set_content("Payload Too Large\n", "text/plain; charset=utf-8");
                return 413;
            }
            return 100;
        });
        server.set_error_handler([](const Request& req, Response& res) {
            if (res.status == 413) {
                logging::logger("skelvan")->warn("Web interface refused {} {} (413): body over the limit",
                                                 req.method, logging::debug_quoted(req.path));
            }
            if (res.body.empty()) {
                res.set_content(fmt::format("{}\n", status_text(res.status)), "text/plain; charset=utf-8");
            }
        });
        server.set_exception_handler([](const Request& req, Response& res, std::exception_ptr ep) {
            std::string what = "unknown error";
            try {
                if (ep) std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            logging::logger("skelvan")->error("Web interface failed on {} {}: {}", req.method,
                                              logging::debug_quoted(req.path), what);
            res.status = 500;
            res.set_content("Internal Server Error\n", "text/plain; charset=utf-8");
        });

        server.Post(R"(/api/invoke/([^/]*))",
                    [this](const Request& req, Response& res) { invoke(req, res); });
        server.Get("/api/events", [this](const Request& req, Response& res) { events(req, res); });
        server.Get(".*", [this](const Request& req, Response& res) { serve_asset(req, res); });
    }
};

WebServer::WebServer(WebServerOptions options, Invoker invoker, EventHub& hub)
    : m_impl(std::make_unique<Impl>(std::move(options), std::move(invoker), hub)) {}

WebServer::~WebServer() { stop(); }

Result<int> WebServer::start() {
    Impl& impl = *m_impl;
    if (impl.thread.joinable() || impl.stopped) return make_error("the web interface was already started");
    if (!impl.server.is_valid()) return make_error("the HTTP server could not be created");
    const ListenAddress& listen = impl.options.listen;
    int port = listen.port;
    if (port == 0) {
        port = impl.server.bind_to_any_port(listen.host);
        if (port <= 0) return make_error(fmt::format("cannot listen on {}:0", url_host(listen.host)));
    } else if (!impl.server.bind_to_port(listen.host, port)) {
        return make_error(fmt::format("cannot listen on {}:{}", url_host(listen.host), port));
    }
    impl.policy.emplace(listen, port, impl.options.token);
    impl.configure();
    impl.thread = std::thread([&impl] {
        if (!impl.server.listen_after_bind() && !impl.stopped) {
            logging::logger("skelvan")->error("Web interface stopped serving unexpectedly");
        }
    });
    return port;
}

void WebServer::stop() {
    Impl& impl = *m_impl;
    if (impl.stopped.exchange(true)) return;
    impl.server.stop();
    {
        std::lock_guard lock(impl.calls->mutex);
        impl.calls->stopping = true;
    }
    impl.calls->cv.notify_all();
    std::vector<std::shared_ptr<EventSubscriber>> streams;
    {
        std::lock_guard lock(impl.streams_mutex);
        streams = impl.streams;
    }
    for (const auto& subscriber : streams) impl.hub.unsubscribe(subscriber);
    if (impl.thread.joinable()) impl.thread.join();
}

}  // namespace skelvan::web
