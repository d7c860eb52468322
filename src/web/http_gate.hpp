#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>

#include "web/access_control.hpp"

namespace skelvan::web {

// Longest request head (request line and headers) the server reads.
inline constexpr std::size_t k_max_head_bytes = 16 * 1024;

// Where browsers upload .torrent files (a larger body limit applies).
inline constexpr std::string_view k_upload_path = "/api/upload";

// Characters of a request quoted in a log line.
inline constexpr std::size_t k_quoted_chars = 200;

// The path of a request target, percent-decoded, and the raw query after '?'.
struct RequestTarget {
    std::string path;
    std::string query;
};
RequestTarget split_target(std::string_view target);

// The percent-decoded value of `name` in a query string ("a=1&b=2").
std::optional<std::string> query_value(std::string_view query, std::string_view name);

// What the gate decided about a request head, before any body is read.
struct GateVerdict {
    enum class Action {
        pass,      // route it (after reading its body, if any)
        redirect,  // /?token=...: set the cookie and 303 to /
        refuse,    // answer `status` with `text` and close
    };
    Action action = Action::pass;
    int status = 0;
    std::string text;  // the refusal's body; names nothing the client sent
    // pass: the client waits for "100 Continue" before sending its body.
    bool expect_continue = false;
};

// The decisions taken on every request head: unambiguous framing and Host
// (one Host, one Content-Length, never both Content-Length and
// Transfer-Encoding), our Host and Origin, the token, the body limit.
// Pure and thread-safe.
class RequestGate {
public:
    using Head = boost::beast::http::request_header<>;

    // `max_upload_bytes` limits bodies sent to k_upload_path (0: the same
    // limit as every other request). With `token_in_path`, the token is the
    // path's first segment (/<token>/...) and header or cookie do not count.
    RequestGate(AccessPolicy policy, std::size_t max_body_bytes, std::size_t max_upload_bytes = 0,
                bool token_in_path = false);

    // `local_addr` is the address the connection arrived on.
    GateVerdict check(const Head& head, std::string_view local_addr) const;

    const AccessPolicy& policy() const { return m_policy; }
    std::size_t max_body_bytes() const { return m_max_body_bytes; }
    // The body limit for a request to `path` (percent-decoded).
    std::size_t body_limit(std::string_view path) const;
    // The largest of the limits, whatever the path.
    std::size_t largest_body_limit() const { return std::max(m_max_body_bytes, m_max_upload_bytes); }

private:
    AccessPolicy m_policy;
    std::size_t m_max_body_bytes;
    std::size_t m_max_upload_bytes;
    bool m_token_in_path = false;
};

// The refusal for a request the parser rejected (400, or 431 for a head
// over k_max_head_bytes, 413 for a body over the limit).
GateVerdict parse_refusal(const boost::system::error_code& ec);

// Parses `bytes` as the start of a request with the server's own parser and
// limits, and returns the gate's verdict on its head: a 400/431 refusal for a
// head that does not parse, nullopt while the head is incomplete. For tests
// and fuzzing.
std::optional<GateVerdict> check_request_bytes(const RequestGate& gate, std::string_view bytes,
                                               std::string_view local_addr);

}  // namespace skelvan::web
