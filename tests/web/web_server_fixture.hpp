#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <nlohmann/json.hpp>

#include "web/event_hub.hpp"
#include "web/http_client.hpp"
#include "web/web_server.hpp"

namespace skelvan::web::web_testing {

inline constexpr const char* k_token = "00112233445566778899aabbccddeeff";

// A web server on 127.0.0.1 whose commands are answered by `answer`, on a
// thread of their own as the real dispatcher does. Suites change the
// options in adjust().
class WebServerTest : public ::testing::Test {
protected:
    virtual void adjust(WebServerOptions&) {}

    // Called for each command after it is recorded in `calls`.
    virtual void invoke(std::string name, std::string args, app::Dispatcher::Reply reply) {
        // The thread owns a copy of `answer`: it may outlive the test.
        std::thread([fn = answer, name = std::move(name), args = std::move(args), reply = std::move(reply)] {
            reply(fn(name, args));
        }).detach();
    }

    void SetUp() override {
        WebServerOptions options;
        options.token = k_token;
        options.max_body_bytes = 1024;
        options.keep_alive_interval = std::chrono::milliseconds(200);
        adjust(options);
        server = std::make_unique<WebServer>(
            options,
            [this](std::string name, std::string args, app::Dispatcher::Reply reply) {
                {
                    std::lock_guard lock(mutex);
                    calls.emplace_back(name, args);
                }
                invoke(std::move(name), std::move(args), std::move(reply));
            },
            hub);
        auto bound = server->start();
        ASSERT_TRUE(bound) << bound.error();
        port = *bound;
    }

    void TearDown() override {
        server->stop();
        hub.close();
    }

    HttpClient client() {
        HttpClient c("127.0.0.1", port);
        c.set_read_timeout(std::chrono::seconds(10));
        return c;
    }

    Headers auth(Headers extra = {}) {
        extra.emplace("Authorization", std::string("Bearer ") + k_token);
        return extra;
    }

    std::size_t call_count() {
        std::lock_guard lock(mutex);
        return calls.size();
    }

    std::function<app::CommandResult(const std::string&, const std::string&)> answer =
        [](const std::string&, const std::string&) { return app::CommandResult(nlohmann::ordered_json()); };
    EventHub hub;
    std::unique_ptr<WebServer> server;
    int port = 0;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> calls;
};

// A bare TCP client, for what an HTTP library will not do: send two Host
// headers, dribble a head, hold a connection open, come from another
// loopback address (`from`, any of 127.0.0.0/8).
class RawClient {
public:
    using Response = boost::beast::http::response<boost::beast::http::string_body>;

    explicit RawClient(int port, const std::string& from = "127.0.0.1") : m_socket(m_io) {
        namespace net = boost::asio;
        m_socket.open(net::ip::tcp::v4());
        m_socket.bind({net::ip::make_address(from), 0});
        boost::system::error_code ec;
        m_socket.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
        m_connected = !ec;
    }

    bool connected() const { return m_connected; }
    int local_port() const {
        boost::system::error_code ec;
        return m_socket.local_endpoint(ec).port();
    }

    // False once the server has closed or reset the connection.
    bool send(std::string_view bytes) {
        boost::system::error_code ec;
        boost::asio::write(m_socket, boost::asio::buffer(bytes.data(), bytes.size()), ec);
        return !ec;
    }

    // One whole response, or nullopt when none came within `limit`.
    std::optional<Response> read_response(std::chrono::milliseconds limit) {
        namespace http = boost::beast::http;
        auto parser = std::make_shared<http::response_parser<http::string_body>>();
        parser->body_limit(64 * 1024 * 1024);
        bool done = false;
        boost::system::error_code result;
        http::async_read(m_socket, m_buffer, *parser, [&](boost::system::error_code ec, std::size_t) {
            done = true;
            result = ec;
        });
        if (!run(limit, done)) return std::nullopt;
        if (result) return std::nullopt;
        return parser->release();
    }

    // Reads whatever comes within `limit` (at most `max` bytes); stops early
    // once `until` appears or the server closes.
    std::string read_text(std::chrono::milliseconds limit, std::string_view until = {}) {
        std::string text(static_cast<const char*>(m_buffer.data().data()), m_buffer.size());
        m_buffer.consume(m_buffer.size());
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while ((until.empty() || text.find(until) == std::string::npos) && !m_closed) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            char chunk[4096];
            bool done = false;
            m_socket.async_read_some(boost::asio::buffer(chunk),
                                     [&](boost::system::error_code ec, std::size_t n) {
                                         done = true;
                                         text.append(chunk, n);
                                         if (ec && ec != boost::asio::error::operation_aborted)
                                             m_closed = true;
                                     });
            if (!run(left, done)) break;
        }
        return text;
    }

    // True when the server closes (or resets) the connection within `limit`;
    // anything it sends meanwhile is read and discarded.
    bool closed_within(std::chrono::milliseconds limit) {
        read_text(limit);
        return m_closed;
    }

private:
    // Runs the pending operation until `done` or `limit`; cancels it on time-out.
    bool run(std::chrono::milliseconds limit, bool& done) {
        m_io.restart();
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            m_io.run_one_until(deadline);
        }
        if (!done) {
            boost::system::error_code ignored;
            m_socket.cancel(ignored);
            m_io.restart();
            m_io.run();
            return false;
        }
        return true;
    }

    boost::asio::io_context m_io;
    boost::asio::ip::tcp::socket m_socket;
    boost::beast::flat_buffer m_buffer;
    bool m_connected = false;
    bool m_closed = false;
};

// "POST /api/invoke/<name>" with the token, as raw bytes.
inline std::string invoke_request(int port, std::string_view name, std::string_view body = "{}") {
    return "POST /api/invoke/" + std::string(name) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nAuthorization: Bearer " + k_token +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + std::string(body);
}

}  // namespace skelvan::web::web_testing
