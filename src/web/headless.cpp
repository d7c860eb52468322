#include "web/headless.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include <fmt/format.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "app/application.hpp"
#include "services/redaction.hpp"
#include "logging/logging.hpp"
#include "models/events.hpp"
#include "web/access_control.hpp"
#include "web/event_hub.hpp"
#include "web/headless_shell.hpp"
#include "web/listen_address.hpp"
#include "web/process_io.hpp"
#include "web/upload.hpp"
#include "web/web_server.hpp"
#include "text/paths.hpp"

namespace skelvan::web {

namespace {

constexpr int k_fatal_status = 101;
constexpr std::chrono::seconds k_save_limit{5};

// A source from the command line as the page's add dialog takes it: magnet
// links as given, file paths made absolute (the browser has no working folder).
std::string open_source_text(const std::string& source) {
    if (source.rfind("magnet:", 0) == 0) return source;
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(text::utf8_to_path(source), ec);
    return ec ? source : text::path_to_utf8(absolute);
}

// The address to print: one a local browser can open.
std::string browse_host(const ListenAddress& listen) {
    if (listen.is_unspecified()) return listen.is_ipv6() ? "[::1]" : "127.0.0.1";
    return url_host(listen.host);
}

}  // namespace

int run_headless(const app::CommandLine& options, HeadlessReason reason) {
    ignore_broken_pipes();
    std::FILE* address_out = reserve_standard_output();
    const auto listen = parse_listen_address(options.web_listen.value_or(std::string(k_default_listen)));
    if (!listen) {
        std::cerr << listen.error() << "\n";
        return 2;
    }
    auto token = make_access_token();
    if (!token) {
        std::cerr << token.error() << "\n";
        return k_fatal_status;
    }
    // Whoever holds the token controls this process: never in a report or support message.
    services::add_redacted_secret(*token);

    // Ctrl+C and SIGTERM are caught from here on, also while the engine
    // starts; they are acted on once start-up is done.
    boost::asio::io_context main_loop;
    boost::asio::signal_set signals(main_loop, SIGINT, SIGTERM);
    std::atomic<int> exit_status{0};
    signals.async_wait([&](const boost::system::error_code& ec, int signal_number) {
        if (ec) return;
        logging::logger("skelvan")->info("Received signal {}: shutting down", signal_number);
        // A second Ctrl+C or SIGTERM ends the process at once if saving hangs.
        boost::system::error_code ignored;
        signals.clear(ignored);
        main_loop.stop();
    });

    EventHub hub;
    HeadlessShell shell(hub, [&](int code) {
        exit_status = code;
        main_loop.stop();
    });

    auto started = app::Application::start(options, shell);
    if (!started) {
        std::cerr << started.error() << "\n";
        return k_fatal_status;
    }
    std::unique_ptr<app::Application> application = std::move(*started);
    const auto log = logging::logger("skelvan");

    WebServerOptions server_options;
    server_options.listen = *listen;
    server_options.token = *token;
    server_options.uploader = make_engine_uploader(application->engine(), application->pool().get_executor());
    // The page's own player streams from this same server, under its cookie.
    server_options.streams = [engine = application->engine()](std::size_t id, std::size_t file_id) {
        return engine->open_stream(id, file_id);
    };
    application->engine()->set_stream_base(std::string());
    app::Dispatcher& dispatcher = application->dispatcher();
    WebServer server(
        std::move(server_options),
        [&dispatcher](std::string name, std::string args, app::Dispatcher::Reply reply) {
            dispatcher.dispatch(std::move(name), std::move(args), std::move(reply));
        },
        hub);
    const auto port = server.start();
    if (!port) {
        std::cerr << "Failed to start the web interface: " << port.error() << "\n";
        return k_fatal_status;
    }
    if (listen->is_loopback()) {
        log->info("Web interface listening on {}:{}", url_host(listen->host), *port);
    } else {
        log->warn(
            "Web interface listening on {}:{}, which is not a loopback address: other machines can reach it "
            "and its traffic is not encrypted",
            url_host(listen->host), *port);
    }

    application->start_monitor();
    // Kept by the hub for the first browser that connects.
    for (const auto& source : options.sources)
        shell.emit_event(models::k_open_source_event, open_source_text(source));

    const std::string address = fmt::format("http://{}:{}/?token={}", browse_host(*listen), *port, *token);
    if (reason == HeadlessReason::no_display) {
        log->info("No display found: serving the interface over HTTP instead of a window");
        fmt::print(address_out, "No display found: serving the interface at {}\n", address);
    } else {
        fmt::print(address_out, "Skelvan web interface: {}\n", address);
    }
    std::fflush(address_out);

    main_loop.run();

    log->info("Stopping the web interface and saving resume data");
    server.stop();
    hub.close();
    application->save_before_exit(k_save_limit);
    log->info("Headless Skelvan exits with status {}", exit_status.load());
    return exit_status;
}

}  // namespace skelvan::web
