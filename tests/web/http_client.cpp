/*
 * A blocking HTTP client built on Boost.Beast's asynchronous calls. The public methods all go
 * through send, which opens a new connection, writes the request, reads the head and then takes
 * the body in pieces. Each network step is run to its end before the next starts, with a fresh
 * deadline. A failure to connect or read gives nullopt, and any part of the body already collected
 * is discarded.
 */
#include "web/http_client.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

namespace skelvan::web::web_testing {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// The size check comes first because std::equal reads as many characters from b as a has. The
// casts are needed because std::tolower is undefined for negative char values.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Runs one asynchronous operation of `io` to its end. The stream's expiry
// ends it with a time-out error, so every step has its own limit.
template <class Start>
boost::system::error_code run(net::io_context& io, Start&& start) {
    // This value is what the caller sees if the handler never runs.
    boost::system::error_code result = net::error::operation_aborted;
    start([&](boost::system::error_code ec, auto&&...) { result = ec; });
    // A context that has run out of work stays stopped, and without the restart the next run would
    // return at once.
    io.restart();
    io.run();
    return result;
}

}  // namespace

// Scans the entries because the map orders its keys by exact case: a find for "content-type" would
// miss "Content-Type".
std::string HttpResponse::get_header_value(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (same_name(key, name)) return value;
    return {};
}

HttpResult HttpClient::get(const std::string& target, const Headers& headers) {
    return send("GET", target, headers, nullptr, {}, nullptr);
}

HttpResult HttpClient::get(const std::string& target, const Headers& headers, const BodyReceiver& receiver) {
    return send("GET", target, headers, nullptr, {}, &receiver);
}

HttpResult HttpClient::head(const std::string& target, const Headers& headers) {
    return send("HEAD", target, headers, nullptr, {}, nullptr);
}

HttpResult HttpClient::post(const std::string& target, const Headers& headers, const std::string& body,
                            const std::string& content_type) {
    return send("POST", target, headers, &body, content_type, nullptr);
}

HttpResult HttpClient::send(std::string_view method, const std::string& target, const Headers& headers,
                            const std::string* body, const std::string& content_type, const BodyReceiver* receiver) {
    net::io_context io;
    beast::tcp_stream stream(io);
    boost::system::error_code ec;
    // Takes IP literals only and resolves no names, so a host such as "localhost" ends in nullopt.
    const net::ip::tcp::endpoint server(net::ip::make_address(m_host, ec), static_cast<unsigned short>(m_port));
    if (ec) return std::nullopt;
    stream.expires_after(m_timeout);
    if (run(io, [&](auto done) { stream.async_connect(server, done); })) return std::nullopt;

    http::request<http::string_body> request{http::string_to_verb({method.data(), method.size()}), target, 11};
    bool has_host = false;
    for (const auto& [name, value] : headers) {
        // insert keeps repeated names as separate fields. The set calls after the loop replace, so
        // Accept, Connection and, with a bearer token, Authorization from the caller are
        // overwritten.
        request.insert(name, value);
        has_host = has_host || same_name(name, "Host");
    }
    if (!has_host) request.set(http::field::host, m_host + ":" + std::to_string(m_port));
    request.set(http::field::accept, "*/*");
    request.set(http::field::connection, "close");
    if (!m_bearer.empty()) request.set(http::field::authorization, "Bearer " + m_bearer);
    if (body) {
        request.set(http::field::content_type, content_type);
        request.body() = *body;
        // Sets Content-Length from the body, so it must come after the body is assigned.
        request.prepare_payload();
    }
    stream.expires_after(m_timeout);
    // A server that refuses a request may answer and close before reading
    // all of it: its answer is still read below.
    run(io, [&](auto done) { http::async_write(stream, request, done); });

    beast::flat_buffer buffer;
    http::response_parser<http::buffer_body> parser;
    // Beast's default limit would make large downloads fail.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    // An answer to HEAD may announce a Content-Length but brings no body; without this the parser
    // would wait for bytes that never come.
    if (method == "HEAD") parser.skip(true);
    stream.expires_after(m_timeout);
    if (run(io, [&](auto done) { http::async_read_header(stream, buffer, parser, done); })) return std::nullopt;

    HttpResponse response;
    response.status = static_cast<int>(parser.get().result_int());
    for (const auto& field : parser.get())
        response.headers.emplace(std::string(field.name_string()), std::string(field.value()));
    char chunk[16 * 1024];
    while (!parser.is_done()) {
        // The parser moves these two fields as it fills the buffer, so they are reset on every
        // pass. What is left in size is unused room: 16000 left of 16384 means 384 bytes arrived.
        parser.get().body().data = chunk;
        parser.get().body().size = sizeof chunk;
        stream.expires_after(m_timeout);
        ec = run(io, [&](auto done) { http::async_read_some(stream, buffer, parser, done); });
        // The buffer is full, which is no failure: the next pass offers it again, empty.
        if (ec == http::error::need_buffer) ec = {};
        if (ec) return std::nullopt;
        const std::size_t got = sizeof chunk - parser.get().body().size;
        // A read may consume only chunk framing and bring no body bytes.
        if (got == 0) continue;
        if (!receiver) {
            response.body.append(chunk, got);
        } else if (!(*receiver)(chunk, got)) {
            // Leaving here destroys the stream, which closes the connection with the rest of the
            // body unread.
            return std::nullopt;
        }
    }
    return response;
}

}  // namespace skelvan::web::web_testing
