/*
 * Judges a request head before its body is read and answers pass, redirect or refuse.
 * RequestGate::check runs a fixed chain of tests and returns at the first that settles the matter;
 * ambiguous headers come first because the later tests read a single value of each. split_target
 * and query_value hand it the decoded path and token, while AccessPolicy decides on host, origin
 * and credentials. check_request_bytes takes raw bytes through a parser into the same chain.
 */
#include "web/http_gate.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include "text/utf8.hpp"

namespace skelvan::web {

namespace {

namespace http = boost::beast::http;

// Copies nothing: the result is valid only as long as the header fields it points into. A missing
// field reads as empty text.
std::string_view view(boost::beast::string_view text) { return {text.data(), text.size()}; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes once and keeps malformed escapes as they are: "%zz" and a trailing "%4" stay literal.
// Decoded bytes are not looked at again, so "%2B" gives '+' even where a bare '+' means a space.
std::string percent_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int hi = hex_digit(text[i + 1]);
            const int lo = hex_digit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // "%2F" gives 2 * 16 + 15 = 47, which is '/'.
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += plus_is_space && c == '+' ? ' ' : c;
    }
    return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    // The sizes must match first, since std::equal reads as many characters of b as a has. The
    // unsigned char parameters keep std::tolower defined for bytes above 127.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

GateVerdict refusal(int status, std::string text) {
    return GateVerdict{GateVerdict::Action::refuse, status, std::move(text) + "\n", false};
}

}  // namespace

RequestTarget split_target(std::string_view target) {
    const auto question = target.find('?');
    RequestTarget out;
    // Split before decoding, so that an encoded '?' stays in the path: "/a%3Fb?x=1" gives the path
    // "/a?b" and the query "x=1". The query stays raw because decoding it here could create new
    // '&' and '=' separators.
    out.path = percent_decode(target.substr(0, question), false);
    if (question != std::string_view::npos) out.query = std::string(target.substr(question + 1));
    return out;
}

std::optional<std::string> query_value(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // Drops the pair before it is compared, so the continue below moves on: "a=1&b=2" leaves
        // "b=2", then nothing.
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        const auto eq = pair.find('=');
        if (percent_decode(pair.substr(0, eq), true) != name) continue;
        // The first match wins over later duplicates. A name without '=' yields an empty string,
        // which differs from nullopt for an absent name.
        return eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1), true);
    }
    return std::nullopt;
}

RequestGate::RequestGate(AccessPolicy policy, std::size_t max_body_bytes, std::size_t max_upload_bytes,
                         bool token_in_path)
    : m_policy(std::move(policy)),
      m_max_body_bytes(max_body_bytes),
      m_max_upload_bytes(max_upload_bytes == 0 ? max_body_bytes : max_upload_bytes),
      m_token_in_path(token_in_path) {}

std::size_t RequestGate::body_limit(std::string_view path) const {
    // Expects the decoded path without its query and compares it exactly, so "/api/upload/" gets
    // the ordinary limit.
    return path == k_upload_path ? m_max_upload_bytes : m_max_body_bytes;
}

GateVerdict RequestGate::check(const Head& head, std::string_view local_addr) const {
    // Two front ends could each pick a different one of two such headers:
    // whichever we checked, the other may be what counts.
    const bool framed_twice =
        head.count(http::field::content_length) > 1 ||
        (head.count(http::field::content_length) > 0 && head.count(http::field::transfer_encoding) > 0);
    if (head.count(http::field::host) > 1 || head.count(http::field::origin) > 1 ||
        head.count(http::field::authorization) > 1 || framed_twice) {
        return refusal(400, "Bad Request: ambiguous request headers");
    }
    if (!m_policy.host_allowed(view(head[http::field::host]), local_addr)) {
        return refusal(403, "Forbidden: the Host header does not name this server");
    }
    if (!m_policy.origin_allowed(view(head[http::field::origin]), local_addr)) {
        return refusal(403, "Forbidden: cross-site request");
    }
    const RequestTarget target = split_target(view(head.target()));
    if (m_token_in_path) {
        // "/<token>/..." and nothing else: no cookie, no redirect.
        const std::string_view path = target.path;
        // The search starts after the leading slash: "/abc/0/1" finds index 4 and takes the 3
        // characters "abc". A path without a second slash is refused.
        const auto slash = path.find('/', 1);
        if (slash == std::string_view::npos || !m_policy.token_matches(path.substr(1, slash - 1))) {
            return refusal(401, "Unauthorized: the address does not carry this start's token");
        }
    } else if (target.path == "/") {
        if (const auto token = query_value(target.query, "token")) {
            // Once a token is given here it must be right: a wrong one is refused without falling
            // back to the cookie, and so is a right one sent with another method than GET.
            if (head.method() != http::verb::get || !m_policy.token_matches(*token)) {
                return refusal(401, "Unauthorized: the token is not valid for this start of Skelvan");
            }
            // Returned ahead of the authorized() test, because a browser opening this address for
            // the first time has no cookie yet.
            return GateVerdict{GateVerdict::Action::redirect, 303, {}, false};
        }
    }
    if (!m_token_in_path &&
        !m_policy.authorized(view(head[http::field::authorization]), view(head[http::field::cookie]))) {
        return refusal(401,
                       "Unauthorized: open the address with ?token=... that Skelvan printed at start-up");
    }
    if (const auto length = view(head[http::field::content_length]); !length.empty()) {
        std::uint64_t bytes = 0;
        const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), bytes);
        // A number too large for 64 bits is still a length, hence 413 and not 400. A body of
        // exactly the limit passes.
        if (ec == std::errc::result_out_of_range || (ec == std::errc() && bytes > body_limit(target.path))) {
            return refusal(413, "Payload Too Large");
        }
        // from_chars stops at the first non-digit, so "12x" parses as 12 and only the end pointer
        // gives it away.
        if (ec != std::errc() || end != length.data() + length.size()) return refusal(400, "Bad Request");
    }
    GateVerdict verdict;
    if (const auto expect = view(head[http::field::expect]); !expect.empty()) {
        if (!equals_ignoring_case(expect, "100-continue")) return refusal(417, "Expectation Failed");
        verdict.expect_continue = true;
    }
    return verdict;
}

GateVerdict parse_refusal(const boost::system::error_code& ec) {
    if (ec == http::error::header_limit) return refusal(431, "Request Header Fields Too Large");
    if (ec == http::error::body_limit) return refusal(413, "Payload Too Large");
    return refusal(400, "Bad Request");
}

std::optional<GateVerdict> check_request_bytes(const RequestGate& gate, std::string_view bytes,
                                               std::string_view local_addr) {
    http::request_parser<http::empty_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(k_max_head_bytes));
    parser.body_limit(gate.largest_body_limit());  // as the server does: the gate judges the length
    parser.eager(false);
    boost::system::error_code ec;
    parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
    // Running out of bytes within the head is no error, just a request to call again with more.
    if (ec == http::error::need_more && !parser.is_header_done()) return std::nullopt;
    if (!parser.is_header_done()) return parse_refusal(ec);
    // With the head complete, ec no longer matters: the verdict comes from the gate alone.
    return gate.check(parser.get().base(), local_addr);
}

}  // namespace skelvan::web
