// The stream server's part of a connection: one file of a torrent by byte
// ranges, written chunk by chunk as the engine delivers the pieces.
#include <charconv>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "logging/logging.hpp"
#include "web/byte_range.hpp"
#include "web/http_connection.hpp"
#include "web/server_core.hpp"

namespace skelvan::web::detail {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

namespace {

constexpr std::string_view k_stream_prefix = "/stream/";
// At most this much is asked of the engine (and written) at a time: the
// next read starts only once the client took the last chunk.
constexpr std::size_t k_chunk_bytes = 256 * 1024;

std::optional<std::size_t> number(std::string_view text) {
    std::size_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

}  // namespace

bool HttpConnection::route_media(const RequestTarget& target) {
    if (m_core->options().streams_only) {
        // The gate has checked the token, the first segment.
        const auto slash = target.path.find('/', 1);
        const std::string_view rest = std::string_view(target.path).substr(slash);
        if (!rest.starts_with(k_stream_prefix)) {
            answer(404, "Not Found");
            return true;
        }
        serve_media(rest);
        return true;
    }
    if (!target.path.starts_with(k_stream_prefix)) return false;
    serve_media(target.path);
    return true;
}

void HttpConnection::serve_media(std::string_view path) {
    const http::verb method = m_request.method();
    if (method != http::verb::get && method != http::verb::head) return answer(405, "Method Not Allowed");
    // <torrent id>/<file id>/<name>; the name is for the player's eyes only.
    path.remove_prefix(k_stream_prefix.size());
    const auto first_slash = path.find('/');
    const auto second_slash = path.find('/', first_slash == std::string_view::npos ? path.size() : first_slash + 1);
    if (first_slash == std::string_view::npos || second_slash == std::string_view::npos)
        return answer(404, "Not Found");
    const auto id = number(path.substr(0, first_slash));
    const auto file_id = number(path.substr(first_slash + 1, second_slash - first_slash - 1));
    if (!id || !file_id || !m_core->options().streams) return answer(404, "Not Found");

    auto opened = m_core->options().streams(*id, *file_id);
    if (!opened) return answer(404, opened.error());
    std::shared_ptr<engine::StreamReader> reader = std::move(*opened);
    const std::uint64_t size = reader->size();

    const auto range_header = m_request.find(http::field::range);
    const auto range =
        parse_byte_range(range_header == m_request.end() ? std::string_view() : view(range_header->value()), size);
    if (!range) {
        Response res = make_response(416, "Range Not Satisfiable\n", "text/plain; charset=utf-8");
        res.set(http::field::content_range, fmt::format("bytes */{}", size));
        return write(std::move(res), false);
    }
    const std::uint64_t length = size == 0 ? 0 : range->last - range->first + 1;

    Response head = make_response(range->partial ? 206 : 200, {}, media_content_type(reader->name()));
    head.set(http::field::accept_ranges, "bytes");
    if (range->partial) {
        head.set(http::field::content_range, fmt::format("bytes {}-{}/{}", range->first, range->last, size));
    }
    head.content_length(length);
    if (method == http::verb::head || length == 0) return write(std::move(head), false);

    // One range per connection: the answer ends with the connection, which
    // is also how a range cut short (torrent removed or paused) ends.
    head.keep_alive(false);
    m_phase = Phase::media;
    m_media = std::move(reader);
    m_media_at = range->first;
    m_media_end = range->last + 1;
    m_media_label = fmt::format("torrent {} file {}", *id, *file_id);
    std::string text = fmt::format("HTTP/1.1 {} {}\r\n", head.result_int(), view(head.reason()));
    for (const auto& field : head) {
        text += fmt::format("{}: {}\r\n", view(field.name_string()), view(field.value()));
    }
    text += "\r\n";
    m_media_writing = std::move(text);

    // The client sends nothing more; a read ending means it went away, and
    // the reader (with its deadlines) goes at once.
    m_stream.expires_never();
    m_buffer.consume(m_buffer.size());
    m_stream.async_read_some(m_buffer.prepare(512), [this, self = shared_from_this()](const error_code&, std::size_t) {
        if (m_phase == Phase::media) close();
    });
    m_stream.expires_after(m_core->options().write_timeout);
    net::async_write(m_stream, net::buffer(m_media_writing),
                     [this, self = shared_from_this()](const error_code& ec, std::size_t) {
                         if (m_phase != Phase::media) return;
                         if (ec) return close();
                         pump_media();
                     });
}

void HttpConnection::pump_media() {
    if (m_media_at >= m_media_end) {
        // Done: the client closes on its side (Connection: close); the read
        // still pending notices that, or the timer gives up on it.
        m_media.reset();
        error_code ignored;
        m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
        m_keep_alive.expires_after(std::chrono::seconds(1));
        m_keep_alive.async_wait([this, self = shared_from_this()](const error_code& ec) {
            if (!ec && m_phase == Phase::media) close();
        });
        return;
    }
    // No deadline while the engine fetches: a missing piece may take a
    // while, and a client that leaves meanwhile is noticed by the read.
    const std::size_t want = std::size_t(std::min<std::uint64_t>(k_chunk_bytes, m_media_end - m_media_at));
    m_media->read(m_media_at, want,
                  [weak = weak_from_this(), executor = m_stream.get_executor()](Result<std::string> bytes) {
                      net::post(executor, [weak, bytes = std::move(bytes)]() mutable {
                          if (auto self = weak.lock()) self->on_media(std::move(bytes));
                      });
                  });
}

void HttpConnection::on_media(Result<std::string> bytes) {
    if (m_phase != Phase::media) return;
    if (!bytes || bytes->empty()) {
        logging::logger("skelvan")->info("Stream of {} ended at byte {}: {}", m_media_label, m_media_at,
                                         bytes ? std::string("no data") : bytes.error());
        return close();
    }
    m_media_writing = std::move(*bytes);
    m_stream.expires_after(m_core->options().write_timeout);
    net::async_write(m_stream, net::buffer(m_media_writing),
                     [this, self = shared_from_this()](const error_code& ec, std::size_t n) {
                         if (m_phase != Phase::media) return;
                         if (ec) return close();
                         m_media_at += n;
                         pump_media();
                     });
}

}  // namespace skelvan::web::detail
