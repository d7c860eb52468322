/*
 * Drives one accepted connection through asynchronous steps on its strand: a head is read and
 * checked by the gate, a declared body follows, and route() picks an asset, a command, an upload,
 * a media range or the event stream. m_phase says which step owns the connection, and handlers
 * that find it changed return without acting, which is how close() disarms those still to come.
 * Pending reads and writes hold a shared_ptr, so the object lives until the last one has finished.
 * A command's answer may come from another thread; PendingCall holds the connection weakly and
 * posts the answer back to the strand. A finished reply leads to the next read_head() or to a
 * lingering close.
 */
#include "web/http_connection.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include <fmt/format.h>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <nlohmann/json.hpp>

#include "assets/assets.hpp"
#include "commands/json_text.hpp"
#include "logging/debug_format.hpp"
#include "logging/logging.hpp"
#include "text/utf8.hpp"
#include "web/server_core.hpp"

namespace skelvan::web::detail {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

namespace {

// make_response() puts these on its responses, and open_stream() copies them into the event
// stream's head. The policy has no 'unsafe-inline', so an inline script or style added to the page
// would be blocked by the browser.
constexpr std::array<std::pair<const char*, const char*>, 4> k_security_headers = {{
    {"Content-Security-Policy",
     "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
     "font-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'none'; "
     "frame-ancestors 'none'; form-action 'self'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"X-Frame-Options", "DENY"},
}};

constexpr std::string_view k_text = "text/plain; charset=utf-8";
constexpr std::string_view k_invoke_prefix = "/api/invoke/";
// What a refused client may still send is read and dropped for a moment, so
// that closing with unread bytes does not reset the connection before the
// client has read the refusal.
constexpr auto k_linger = std::chrono::seconds(1);
// Checked after a read has arrived, so the last one may pass it by up to 16 KiB.
constexpr std::size_t k_linger_bytes = 1024 * 1024;
// Bytes a client may pipeline while its command runs before the server
// stops reading (and so stops noticing a hang-up) until the answer is out.
constexpr std::size_t k_max_pipelined = 64 * 1024;

// Beast's string view need not be the standard one. Nothing is copied, so the result is valid only
// as long as the message it points into.
std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

// An error text may hold bytes that are not UTF-8. They are replaced, since dump() would otherwise
// throw in the middle of answering.
std::string json_text(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// True for an empty text too. The parameter is unsigned because std::isspace is undefined for
// negative char values.
bool blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

// A parse error of the request itself, as opposed to the client going away
// or a deadline.
bool is_malformed(const error_code& ec) {
    // Beast's HTTP parser errors share one category, so bad_target merely stands for all of them,
    // the exceeded limits included. The two codes excluded belong to it as well but mean that the
    // client closed between or within messages. A timeout has another category and is not
    // malformed.
    return ec.category() == http::make_error_code(http::error::bad_target).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

bool is_loopback(const net::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).is_loopback();
    return address.is_loopback();
}

// One chunk of a chunked body, its length in hexadecimal: 26 bytes are preceded by "1a". Empty
// data would give "0\r\n\r\n", which ends the body, so callers must not pass any before the end.
std::string chunk(std::string_view data) { return fmt::format("{:x}\r\n{}\r\n", data.size(), data); }

}  // namespace

// A command waiting for its answer. Settled exactly once: by the answer, or
// by the connection ending first (the client hung up, the server stops),
// after which the answer is dropped. It may outlive the server (the invoker
// keeps the reply as long as it likes), so it holds nothing of the I/O
// context: no executor, only a weak reference to the connection.
struct PendingCall {
    std::shared_ptr<ServerCore> core;
    std::string address;
    std::weak_ptr<HttpConnection> connection;
    std::atomic<bool> settled{false};

    // The answer and close() can race on different threads; the exchange lets one of them through.
    // The winner gives back the slot taken in start_call(), the loser gets false and must not
    // answer.
    bool settle() {
        if (settled.exchange(true)) return false;
        core->return_call_slot(address);
        return true;
    }

    void deliver(app::CommandResult result) {
        if (!settle()) return;
        // Released outside the core's lock: the last reference destroys the
        // connection, which takes that lock.
        std::shared_ptr<HttpConnection> alive;
        // post_reply() needs the connection's executor, which is valid only while the server runs.
        // If the connection is already destroyed, lock() gives null and the result is dropped.
        core->unless_stopping([&] {
            alive = connection.lock();
            if (alive) alive->post_reply(std::move(result));
        });
    }
};

HttpConnection::HttpConnection(std::shared_ptr<ServerCore> core, net::ip::tcp::socket socket)
    : m_core(std::move(core)), m_stream(std::move(socket)), m_keep_alive(m_stream.get_executor()) {
    // The client can be gone by now, and the error_code overloads keep that from throwing. Such
    // connections share the address "?" when call slots are counted, and they are not taken for
    // loopback.
    error_code ec;
    const auto remote = m_stream.socket().remote_endpoint(ec);
    m_address = ec ? std::string("?") : remote.address().to_string();
    m_loopback = !ec && is_loopback(remote.address());
    const auto local = m_stream.socket().local_endpoint(ec);
    m_local_address = ec ? std::string() : local.address().to_string();
}

// Repeats the cleanup of close() for a connection destroyed without it, for instance when the I/O
// context discards its pending handlers. After close() both pointers are null and only release()
// remains.
HttpConnection::~HttpConnection() {
    if (m_call) m_call->settle();
    if (m_subscriber) {
        m_subscriber->set_notify(nullptr);
        m_core->hub().unsubscribe(m_subscriber);
        m_core->remove_stream(m_subscriber);
    }
    m_core->release(this);
}

void HttpConnection::start() {
    // shared_from_this() works only once a shared_ptr owns the object, so the first read cannot be
    // started in the constructor.
    net::dispatch(m_stream.get_executor(), [self = shared_from_this()] {
        error_code ec;
        // Without it a kept-alive connection waits for the client's delayed
        // ACK before each answer (about 40 ms a command).
        self->m_stream.socket().set_option(net::ip::tcp::no_delay(true), ec);
        self->read_head();
    });
}

void HttpConnection::close_for_room() {
    net::post(m_stream.get_executor(), [self = shared_from_this()] {
        // Checked here on the strand, because a head may have arrived since the caller looked. The
        // phase counts too: the flag is still set while a malformed head is being refused.
        if (self->m_awaiting_head && self->m_phase == Phase::head) self->close();
    });
}

void HttpConnection::shut_down() {
    net::post(m_stream.get_executor(), [self = shared_from_this()] {
        // Set before the phase is looked at: a reply in progress ends in linger_then_close()
        // instead of another read_head().
        self->m_stopping = true;
        switch (self->m_phase) {
            case Phase::stream:
                self->end_stream();
                break;
            case Phase::reply:
                break;  // closes once written
            // This includes a running command: close() settles its call, and the answer that comes
            // later is dropped.
            default:
                self->close();
        }
    });
}

void HttpConnection::read_head() {
    if (m_stopping) return close();
    m_phase = Phase::head;
    // Also true while a kept-alive connection idles between requests, so close_for_room() may end
    // it then.
    m_awaiting_head = true;
    m_request = Request();
    // A parser serves a single message, so each request gets a new one. m_buffer is kept, as it
    // may already hold the start of the next request.
    m_head_parser.emplace();
    m_head_parser->header_limit(static_cast<std::uint32_t>(k_max_head_bytes));
    // The gate weighs the declared length against the limit of the request's
    // path; the parser's own default (1 MiB) would refuse a large upload first.
    // (No limit at all is not an option: this Beast then refuses every length.)
    m_head_parser->body_limit(m_core->gate().largest_body_limit());
    const auto& options = m_core->options();
    const auto read = [this, self = shared_from_this()] {
        m_stream.expires_after(m_core->options().header_timeout);
        http::async_read_header(m_stream, m_buffer, *m_head_parser,
                                [self](const error_code& ec, std::size_t) { self->on_head(ec); });
    };
    // With bytes in the buffer the next request has already begun. It may be there in full, and
    // waiting for another byte would then stall until the idle timeout.
    if (m_first_request || m_buffer.size() > 0) return read();
    // Between requests: wait for the next one's first byte, then give its
    // head the full deadline.
    m_stream.expires_after(options.idle_timeout);
    m_stream.async_read_some(m_buffer.prepare(4096),
                             [this, read, self = shared_from_this()](const error_code& ec, std::size_t n) {
                                 m_buffer.commit(n);
                                 if (m_phase != Phase::head) return;
                                 if (ec) return close();
                                 read();
                             });
}

void HttpConnection::on_head(const error_code& ec) {
    if (m_phase != Phase::head) return;
    m_first_request = false;
    if (ec) {
        // Only a client that sent something unreadable gets an answer. After a timeout or a
        // hang-up there is nobody to answer.
        if (is_malformed(ec)) return refuse(parse_refusal(ec));
        return close();
    }
    m_awaiting_head = false;
    // Copied before the gate's check because refuse() and make_response() read the method, target
    // and version from m_request. It is not moved, since read_body() still needs the parser's
    // head.
    m_request.base() = m_head_parser->get().base();
    const GateVerdict verdict = m_core->gate().check(m_head_parser->get().base(), m_local_address);
    switch (verdict.action) {
        case GateVerdict::Action::refuse:
            return refuse(verdict);
        case GateVerdict::Action::redirect: {
            // A 303 makes the browser fetch / with GET, and the cookie set here goes along with
            // that request.
            Response res = make_response(303, {}, k_text);
            res.set(http::field::location, "/");
            res.set(http::field::set_cookie, m_core->gate().policy().set_cookie_header());
            res.content_length(0);
            return write(std::move(res), false);
        }
        case GateVerdict::Action::pass:
            break;
    }
    // The parser is done at once when the head announces no body; m_request then has an empty one.
    if (m_head_parser->is_done()) return route();
    read_body(verdict.expect_continue);
}

void HttpConnection::read_body(bool expect_continue) {
    m_phase = Phase::body;
    // Beast allows this change of body type only before any of the body has been parsed, which is
    // why the head was read on its own.
    m_body_parser.emplace(std::move(*m_head_parser));
    // Replaces the limit for the largest path by the one for this path. It holds while the body is
    // read, whatever length was declared; exceeding it counts as malformed in on_body().
    m_body_parser->body_limit(m_core->gate().body_limit(split_target(view(m_request.target())).path));
    const auto read = [this, self = shared_from_this()] {
        m_stream.expires_after(m_core->options().body_timeout);
        http::async_read(m_stream, m_buffer, *m_body_parser,
                         [self](const error_code& ec, std::size_t) { self->on_body(ec); });
    };
    // A client that expects a 100 holds its body back until told to go on. Reading first would
    // leave both sides waiting.
    if (!expect_continue) return read();
    // Static, because async_write only refers to the bytes and this function returns before they
    // are sent.
    static constexpr std::string_view k_continue = "HTTP/1.1 100 Continue\r\n\r\n";
    m_stream.expires_after(m_core->options().write_timeout);
    net::async_write(m_stream, net::buffer(k_continue.data(), k_continue.size()),
                     [this, read, self = shared_from_this()](const error_code& ec, std::size_t) {
                         if (m_phase != Phase::body) return;
                         if (ec) return close();
                         read();
                     });
}

void HttpConnection::on_body(const error_code& ec) {
    if (m_phase != Phase::body) return;
    if (ec) {
        if (is_malformed(ec)) return refuse(parse_refusal(ec));
        return close();
    }
    m_request = m_body_parser->release();
    route();
}

void HttpConnection::route() {
    const RequestTarget target = split_target(view(m_request.target()));
    // Asked before any method check, so the media route decides itself which methods it answers.
    if (route_media(target)) return;
    const http::verb method = m_request.method();
    if (target.path.starts_with(k_invoke_prefix)) {
        if (method != http::verb::post) return answer(405, "Method Not Allowed");
        // For /api/invoke/ping the name is "ping". It is passed on unchecked, even when empty.
        return invoke(target.path.substr(k_invoke_prefix.size()));
    }
    if (target.path == k_upload_path) {
        if (method != http::verb::post) return answer(405, "Method Not Allowed");
        return upload();
    }
    if (target.path == "/api/events") {
        if (method != http::verb::get) return answer(405, "Method Not Allowed");
        return open_stream();
    }
    if (method != http::verb::get && method != http::verb::head) return answer(405, "Method Not Allowed");
    serve_asset(target);
}

void HttpConnection::serve_asset(const RequestTarget& target) {
    const auto asset = assets::find(target.path);
    if (!asset) return answer(404, "Not Found");
    Response res = make_response(200, std::string(asset->bytes()), asset->mime);
    // The page is small and behind the token; revalidate rather than keep
    // copies around.
    res.set(http::field::cache_control, "no-cache");
    // HEAD gets the headers of GET, with the length the body would have had. Calling
    // prepare_payload() after the clear would set that length to 0.
    if (m_request.method() == http::verb::head) {
        res.body().clear();
        res.content_length(asset->size);
    }
    write(std::move(res), false);
}

void HttpConnection::invoke(std::string name) {
    // A command without arguments may be posted with an empty body; the invoker still gets a JSON
    // object.
    std::string args = blank(m_request.body()) ? "{}" : std::move(m_request.body());
    m_call_is_upload = false;
    // The captures by reference hold because start_call() runs this before it returns, and at most
    // once, so moving out of them is fine.
    start_call([this, &name, &args](app::Dispatcher::Reply reply) {
        m_core->invoker()(std::move(name), std::move(args), std::move(reply));
    });
}

void HttpConnection::upload() {
    const Uploader& uploader = m_core->options().uploader;
    if (!uploader) return answer(404, "Not Found");
    m_call_is_upload = true;
    start_call([this, &uploader](app::Dispatcher::Reply reply) {
        uploader(std::move(m_request.body()), std::move(reply));
    });
}

void HttpConnection::start_call(const std::function<void(app::Dispatcher::Reply)>& run) {
    // From here on the slot must go back through PendingCall::settle(), whichever way the call
    // ends.
    if (!m_core->take_call_slot(m_address)) {
        logging::logger("skelvan")->warn("Web interface refused a command of {} (503): too many waiting",
                                         m_address);
        return answer(503, "Too many commands of this client are waiting for their answer");
    }
    // Phase, call and watching read are in place before the command runs, since it may reply at
    // once or from another thread. The reply is posted, so on_reply() cannot run inside this
    // function.
    m_phase = Phase::call;
    auto call = std::make_shared<PendingCall>();
    call->core = m_core;
    call->address = m_address;
    call->connection = weak_from_this();
    m_call = call;
    watch_for_hang_up();
    try {
        run([call](app::CommandResult result) { call->deliver(std::move(result)); });
    } catch (const std::exception& e) {
        logging::logger("skelvan")->error("Web interface failed on a command: {}", e.what());
        // False when the command replied before it threw; that reply counts and no 500 is written.
        if (call->settle()) {
            m_call.reset();
            // Cancelling only makes the watching read finish. Its handler runs later on the
            // strand, finds the reply phase with m_response set, and writes the 500.
            if (m_watching) m_stream.cancel();
            m_phase = Phase::reply;
            m_response = make_response(500, "Internal Server Error\n", k_text);
            if (!m_watching) write(std::move(*m_response), false);
        }
    }
}

// While a command runs the client's side is read, so that a hang-up is
// noticed and the call detached at once.
void HttpConnection::watch_for_hang_up() {
    // Only one read may be outstanding on the stream, so whoever wants to write a reply and read
    // on must wait for this one.
    m_watching = true;
    m_stream.expires_never();
    m_stream.async_read_some(
        m_buffer.prepare(4096), [this, self = shared_from_this()](const error_code& ec, std::size_t n) {
            m_watching = false;
            // These bytes belong to the client's next request; read_head() finds them in the
            // buffer.
            m_buffer.commit(n);
            // Must come before the test of ec: on_reply() cancelled this read, so it ends with an
            // error although the client is still there.
            if (m_phase == Phase::reply && m_response) return write(std::move(*m_response), false);
            if (m_phase != Phase::call) return;
            if (ec) {
                logging::logger("skelvan")->debug("Web interface: a client of {} hung up before its answer",
                                                  m_address);
                return close();
            }
            // Past the limit m_watching stays false, and on_reply() then writes the answer itself.
            if (m_buffer.size() < k_max_pipelined) watch_for_hang_up();
        });
}

void HttpConnection::post_reply(app::CommandResult result) {
    net::post(m_stream.get_executor(), [self = shared_from_this(), result = std::move(result)]() mutable {
        self->on_reply(std::move(result));
    });
}

void HttpConnection::on_reply(app::CommandResult result) {
    // The connection may have been closed after the answer was posted.
    if (m_phase != Phase::call) return;
    m_call.reset();
    m_phase = Phase::reply;
    // An upload reports failure by its status, whereas a command gets 200 either way and tells
    // success from failure by the key "ok" or "error".
    if (m_call_is_upload) {
        if (result) {
            m_response = make_response(200, commands::result_text(*result), "application/json");
        } else {
            // A test for the prefix, which makes it the client's fault. Rewording that message
            // where it is produced would turn the 400 into a 500.
            const bool refused = result.error().rfind("Not a torrent file", 0) == 0;
            m_response = make_response(refused ? 400 : 500, result.error() + "\n", k_text);
        }
    } else {
        std::string body;
        if (result) {
            // Appended in place: a large answer (a preview of 100,000 files)
            // is not copied once more.
            body = "{\"ok\":";
            // Room for the prefix, the text and the closing brace: a text of 100 bytes needs 6 +
            // 100 + 1 = 107.
            if (commands::is_json_text(*result)) body.reserve(body.size() + result->get_binary().size() + 1);
            commands::append_result_text(body, *result);
            body += '}';
            *result = nullptr;
        } else {
            body = json_text(nlohmann::ordered_json{{"error", result.error()}});
        }
        m_response = make_response(200, std::move(body), "application/json");
    }
    compress_if_accepted(*m_response);
    // The watching read must finish before the next read can start.
    if (m_watching) return m_stream.cancel();
    write(std::move(*m_response), false);
}

void HttpConnection::open_stream() {
    auto subscriber = m_core->hub().subscribe();
    if (!subscriber) return answer(503, "Too many event streams");
    m_phase = Phase::stream;
    m_subscriber = subscriber;
    m_core->add_stream(subscriber);
    // The callback may run on a publisher's thread, so it only posts to the strand. The reference
    // is weak because the connection owns the subscriber, and a strong one would keep both alive
    // in a circle.
    subscriber->set_notify([weak = weak_from_this(), executor = m_stream.get_executor()] {
        net::post(executor, [weak] {
            if (auto c = weak.lock()) c->pump_events();
        });
    });

    // The client sends nothing more; a read ending means it went away.
    m_stream.expires_never();
    // No further request is parsed here: a stream ends with the connection, never with
    // read_head().
    m_buffer.consume(m_buffer.size());
    m_stream.async_read_some(m_buffer.prepare(512),
                             [this, self = shared_from_this()](const error_code&, std::size_t) {
                                 // While the stream is ending, closing is left to flush_stream(),
                                 // so that the last chunk still gets out.
                                 if (m_phase == Phase::stream && !m_stream_ending) close();
                             });

    Response head = make_response(200, {}, "text/event-stream");
    head.set("X-Accel-Buffering", "no");
    head.set(http::field::vary, "Accept-Encoding");
    if (client_accepts_gzip()) {
        m_gzip.emplace();
        head.set(http::field::content_encoding, "gzip");
    }
    // make_response() has set a length of 0 for the empty body, which would contradict the chunked
    // encoding.
    head.erase(http::field::content_length);
    head.chunked(true);
    std::string text = fmt::format("HTTP/1.1 200 OK\r\n");
    for (const auto& field : head) {
        text += fmt::format("{}: {}\r\n", view(field.name_string()), view(field.value()));
    }
    text += "\r\n";
    // The head is only queued; the next call appends the first chunk, and both leave in one write.
    m_stream_out = std::move(text);
    // Sent at once so that the browser sees the stream open.
    send_stream("retry: 2000\n\n");
    arm_keep_alive();
    // Events that arrived between subscribe() and set_notify() triggered no callback, so they are
    // fetched here.
    pump_events();
}

void HttpConnection::pump_events() {
    if (m_phase != Phase::stream || m_stream_ending) return;
    auto batch = m_subscriber->take();
    // No batch means that the stream is over, while an empty one just sends nothing.
    if (!batch) return end_stream();
    std::string text;
    for (const auto& message : *batch) {
        // A message takes a single data line, so it must contain no line break. Compact JSON has
        // none, as line breaks in its strings are escaped.
        text += "data: ";
        text += *message;
        text += "\n\n";
    }
    if (!text.empty()) send_stream(std::move(text));
}

void HttpConnection::send_stream(std::string text) {
    // Compressed first and framed second, so the chunk length counts the compressed bytes.
    m_stream_out += chunk(m_gzip ? m_gzip->write(text) : text);
    flush_stream();
}

void HttpConnection::flush_stream() {
    // One write at a time. Text that arrives meanwhile gathers in m_stream_out and goes out
    // together in the next write, as m_stream_writing must not change while it is being sent.
    if (m_stream_busy || m_stream_out.empty()) return;
    m_stream_busy = true;
    m_stream_writing = std::move(m_stream_out);
    m_stream_out.clear();
    m_stream.expires_after(m_core->options().write_timeout);
    net::async_write(m_stream, net::buffer(m_stream_writing),
                     [this, self = shared_from_this()](const error_code& ec, std::size_t) {
                         m_stream_busy = false;
                         if (m_phase != Phase::stream) return;
                         if (ec) return close();
                         // If the final chunk was queued during this write, m_stream_out is not
                         // empty yet; it is flushed first and the next completion closes.
                         if (m_stream_ending && m_stream_out.empty()) return close();
                         flush_stream();
                     });
}

void HttpConnection::end_stream() {
    if (m_phase != Phase::stream || m_stream_ending) return;
    // Set before the last flush, since its completion closes only when this is true. The phase
    // stays at stream until then, or the handler would return early.
    m_stream_ending = true;
    m_keep_alive.cancel();
    if (m_gzip) {
        // The end of the gzip member has to precede the zero-length chunk that ends the body.
        if (auto tail = m_gzip->finish(); !tail.empty()) m_stream_out += chunk(tail);
    }
    m_stream_out += "0\r\n\r\n";
    flush_stream();
}

// A comment line now and then, so that a client gone without a word is
// noticed by the failing write.
void HttpConnection::arm_keep_alive() {
    m_keep_alive.expires_after(m_core->options().keep_alive_interval);
    m_keep_alive.async_wait([this, self = shared_from_this()](const error_code& ec) {
        if (ec || m_phase != Phase::stream || m_stream_ending) return;
        // Skipped when other data is on its way, since that write finds a dead client just as
        // well. Browsers ignore a line starting with a colon.
        if (!m_stream_busy && m_stream_out.empty()) send_stream(": keep-alive\n\n");
        arm_keep_alive();
    });
}

bool HttpConnection::client_accepts_gzip() const {
    auto it = m_request.find(http::field::accept_encoding);
    return it != m_request.end() && accepts_gzip(view(it->value()));
}

void HttpConnection::compress_if_accepted(Response& res) const {
    // Set on uncompressed answers too, because another client's Accept-Encoding could have led to
    // a different body.
    res.set(http::field::vary, "Accept-Encoding");
    // Below this the headers cost more than the saving.
    constexpr std::size_t k_worth_compressing = 1024;
    if (res.body().size() < k_worth_compressing || !client_accepts_gzip()) return;
    if (m_loopback && !m_core->options().gzip_loopback_answers) return;
    res.body() = gzip(res.body());
    res.set(http::field::content_encoding, "gzip");
    // Sets the content length anew, which still counts the uncompressed body.
    res.prepare_payload();
}

HttpConnection::Response HttpConnection::make_response(int status, std::string body,
                                                       std::string_view content_type) const {
    Response res{static_cast<http::status>(status), m_request.version() ? m_request.version() : 11};
    for (const auto& [name, value] : k_security_headers) res.set(name, value);
    // The default for answers; serve_asset() replaces it with no-cache.
    res.set(http::field::cache_control, "no-store");
    res.set(http::field::content_type, beast::string_view(content_type.data(), content_type.size()));
    res.body() = std::move(body);
    res.prepare_payload();
    // Follows the request's wish; write() can still turn it off.
    res.keep_alive(m_request.keep_alive());
    return res;
}

void HttpConnection::answer(int status, std::string text) {
    write(make_response(status, std::move(text) + "\n", k_text), false);
}

void HttpConnection::refuse(const GateVerdict& verdict) {
    // The target comes from the client, so it is shortened and quoted before it reaches the log.
    // The verdict's text loses its last character; for an empty text the length wraps to npos and
    // substr() still gives an empty one.
    logging::logger("skelvan")->warn(
        "Web interface refused {} {} ({}): {}", view(m_request.method_string()),
        logging::debug_quoted(text::short_prefix(view(m_request.target()), k_quoted_chars)), verdict.status,
        text::short_prefix(verdict.text.substr(0, verdict.text.size() - 1), k_quoted_chars));
    Response res = make_response(verdict.status, verdict.text, k_text);
    if (verdict.status == 401) res.set(http::field::www_authenticate, "Bearer realm=\"Skelvan\"");
    // A body the client may already be sending is never read.
    write(std::move(res), true);
}

void HttpConnection::write(Response response, bool close_after) {
    m_phase = Phase::reply;
    if (close_after) response.keep_alive(false);
    // async_write only refers to the message, so it stays in the member until the handler resets
    // it. Taking the parameter by value lets callers pass m_response's own content.
    m_response = std::move(response);
    m_stream.expires_after(m_core->options().write_timeout);
    http::async_write(m_stream, *m_response,
                      [this, self = shared_from_this()](const error_code& ec, std::size_t) {
                          if (m_phase != Phase::reply) return;
                          // Read before the reset, which destroys the response.
                          const bool keep = m_response->keep_alive();
                          m_response.reset();
                          if (ec) return close();
                          if (!keep || m_stopping) return linger_then_close();
                          read_head();
                      });
}

void HttpConnection::linger_then_close() {
    m_phase = Phase::closed;
    m_awaiting_head = false;
    error_code ignored;
    // Closes the sending side only: the client sees the end of the answer while its remaining
    // bytes can still be read.
    m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    // Set once and not renewed by drain(), so the second covers the whole draining.
    m_stream.expires_after(k_linger);
    m_buffer.consume(m_buffer.size());
    drain(0);
}

// Counts what has been dropped so far; with full reads of 16 KiB the limit of 1 MiB is reached
// after 64 of them.
void HttpConnection::drain(std::size_t drained) {
    m_stream.async_read_some(m_buffer.prepare(16 * 1024),
                             [this, drained, self = shared_from_this()](const error_code& ec, std::size_t n) {
                                 m_buffer.consume(n);
                                 if (ec || drained + n >= k_linger_bytes) return m_stream.close();
                                 drain(drained + n);
                             });
}

void HttpConnection::close() {
    // Comes first so that handlers cancelled below find the phase closed and return. Calling
    // close() again does no harm, as the call and the subscriber are reset after their cleanup.
    m_phase = Phase::closed;
    m_awaiting_head = false;
    if (m_call) {
        m_call->settle();
        m_call.reset();
    }
    if (m_subscriber) {
        m_subscriber->set_notify(nullptr);
        m_core->hub().unsubscribe(m_subscriber);
        m_core->remove_stream(m_subscriber);
        m_subscriber.reset();
    }
    m_keep_alive.cancel();
    m_media.reset();
    error_code ignored;
    m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    // Ends the pending operations. Their handlers still run and drop their references, and the
    // last one destroys the connection.
    m_stream.close();
}

}  // namespace skelvan::web::detail
