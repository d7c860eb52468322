#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "app/dispatcher.hpp"
#include "engine/stream_reader.hpp"
#include "web/event_hub.hpp"
#include "web/gzip.hpp"
#include "web/http_gate.hpp"

// Internal to WebServer.
namespace skelvan::web::detail {

class ServerCore;
struct PendingCall;

// One accepted connection: reads requests one after the other (deadline on
// the whole head, on the idle time between requests, on the body), checks
// each head with the gate, answers from the page, from a command or with an
// event stream. Every member runs on the connection's strand, except the
// three entry points below marked "any thread". Nothing in it blocks: a
// command's answer and the hub's events are posted to the strand.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    // `socket` must have a strand of its own as executor.
    HttpConnection(std::shared_ptr<ServerCore> core, boost::asio::ip::tcp::socket socket);
    ~HttpConnection();

    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // Any thread, once, after ServerCore::admit().
    void start();
    // Any thread: closes the connection if it still waits for a request head.
    void close_for_room();
    // Any thread: the server stops. Event streams end with their last chunk,
    // a reply being written is finished, everything else is closed.
    void shut_down();

    const std::string& address() const { return m_address; }
    bool awaiting_head() const { return m_awaiting_head; }

    // Any thread, while the server runs: hands a command's answer to the
    // strand.
    void post_reply(app::CommandResult result);

private:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;
    using Response = boost::beast::http::response<boost::beast::http::string_body>;
    enum class Phase { head, body, call, reply, stream, media, closed };

    void on_reply(app::CommandResult result);
    void read_head();
    void on_head(const boost::system::error_code& ec);
    void read_body(bool expect_continue);
    void on_body(const boost::system::error_code& ec);
    void route();
    void invoke(std::string name);
    void upload();
    // Registers a call of this connection and hands its reply to `run`.
    void start_call(const std::function<void(app::Dispatcher::Reply)>& run);
    void watch_for_hang_up();
    void open_stream();
    void pump_events();
    void send_stream(std::string text);
    void flush_stream();
    void end_stream();
    void arm_keep_alive();
    void serve_asset(const RequestTarget& target);

    // Byte ranges of a torrent's file (stream_route.cpp). True when the
    // request was one of the stream server's to answer.
    bool route_media(const RequestTarget& target);
    void serve_media(std::string_view path);
    void pump_media();
    void on_media(Result<std::string> bytes);

    Response make_response(int status, std::string body, std::string_view content_type) const;
    // Compresses a large answer when the request accepts gzip.
    void compress_if_accepted(Response& res) const;
    bool client_accepts_gzip() const;
    void refuse(const GateVerdict& verdict);
    void answer(int status, std::string text);
    void write(Response response, bool close_after);
    void linger_then_close();
    void drain(std::size_t drained);
    void close();

    std::shared_ptr<ServerCore> m_core;
    boost::beast::tcp_stream m_stream;
    boost::beast::flat_buffer m_buffer;
    boost::asio::steady_timer m_keep_alive;
    std::string m_address;
    std::string m_local_address;
    bool m_loopback = false;  // the client is on this machine

    Phase m_phase = Phase::head;
    std::atomic<bool> m_awaiting_head{true};
    bool m_first_request = true;
    bool m_stopping = false;
    std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> m_head_parser;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_body_parser;
    Request m_request;
    std::optional<Response> m_response;

    std::shared_ptr<PendingCall> m_call;
    bool m_call_is_upload = false;
    bool m_watching = false;

    std::shared_ptr<EventSubscriber> m_subscriber;
    std::string m_stream_out;      // queued, not yet written
    std::string m_stream_writing;  // being written
    bool m_stream_busy = false;
    bool m_stream_ending = false;
    // Set when the client accepts gzip: the stream is one gzip member,
    // flushed after every event.
    std::optional<GzipWriter> m_gzip;

    // A file being streamed: the reader (its deadlines go with it), the next
    // byte, one past the last, and the bytes being written.
    std::shared_ptr<engine::StreamReader> m_media;
    std::uint64_t m_media_at = 0;
    std::uint64_t m_media_end = 0;
    std::string m_media_writing;
    std::string m_media_label;  // for the log
};

}  // namespace skelvan::web::detail
