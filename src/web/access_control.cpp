/*
 * Creates the access token and checks what a request shows against it, and decides which Host and
 * Origin values are accepted. The policy's constructor builds a lower-case host list once, and the
 * checks only read it. The origin check strips the scheme and hands the rest to the host check, so
 * both follow the same list. Authorization pulls a candidate out of the bearer header or the
 * cookie and leaves the verdict to the token comparison.
 */
#include "web/access_control.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>
#include "text/utf8.hpp"
#include "web/secure_random.hpp"

namespace skelvan::web {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

Result<std::string> make_access_token() {
    std::array<unsigned char, 16> bytes{};
    if (!fill_secure_random(bytes.data(), bytes.size())) {
        return make_error("cannot generate the access token: the random generator failed");
    }
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
    // The hex string carries the token from here on, so the raw bytes are cleared from the stack.
    secure_wipe(bytes.data(), bytes.size());
    return hex;
}

bool tokens_equal(std::string_view a, std::string_view b) {
    // Empty strings do not match even each other, so a policy built with an empty token authorizes
    // nobody.
    if (a.size() != b.size() || a.empty()) return false;
    return secure_equal(a.data(), b.data(), a.size());
}

std::optional<std::string> cookie_value(std::string_view cookie_header, std::string_view name) {
    while (!cookie_header.empty()) {
        const auto semi = cookie_header.find(';');
        const std::string_view pair = text::trim_space_and_tab(cookie_header.substr(0, semi));
        // Moves on before the pair is examined, so that the continue below cannot loop on the same
        // pair.
        cookie_header = semi == std::string_view::npos ? std::string_view{} : cookie_header.substr(semi + 1);
        const auto eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        // The name is compared with its case, and the first match wins: "a=1; a=2" gives 1 for a.
        if (text::trim_space_and_tab(pair.substr(0, eq)) == name) {
            std::string_view value = text::trim_space_and_tab(pair.substr(eq + 1));
            // A lone quote is both front and back; without the size test, size() - 2 would wrap
            // around.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            return std::string(value);
        }
    }
    return std::nullopt;
}

// The result is a view into the caller's header text and must not outlive it.
std::optional<std::string_view> bearer_token(std::string_view authorization) {
    authorization = text::trim_space_and_tab(authorization);
    constexpr std::string_view scheme = "bearer ";
    // Trimming has already cut "Bearer " to six characters, so a scheme without a token fails the
    // size test.
    if (authorization.size() <= scheme.size() || lower(authorization.substr(0, scheme.size())) != scheme) {
        return std::nullopt;
    }
    return text::trim_space_and_tab(authorization.substr(scheme.size()));
}

AccessPolicy::AccessPolicy(const ListenAddress& listen, int bound_port, std::string token)
    : m_port(bound_port),
      m_token(std::move(token)),
      m_cookie_name(fmt::format("skelvan_token_{}", bound_port)) {
    const auto add = [&](std::string_view host) {
        m_hosts.push_back(fmt::format("{}:{}", lower(url_host(host)), bound_port));
        // Browsers leave the default port out of Host and Origin.
        if (bound_port == 80) m_hosts.push_back(lower(url_host(host)));
    };
    add("localhost");
    add("127.0.0.1");
    // An unspecified address is a wildcard that names no host; host_allowed() compares with the
    // connection's own address instead.
    if (listen.host != "127.0.0.1" && !listen.is_unspecified()) add(listen.host);
    if (listen.is_ipv6() && (listen.is_unspecified() || listen.is_loopback())) add("::1");
}

bool AccessPolicy::host_allowed(std::string_view host_header, std::string_view local_addr) const {
    const std::string host = lower(text::trim_space_and_tab(host_header));
    if (host.empty()) return false;
    if (std::find(m_hosts.begin(), m_hosts.end(), host) != m_hosts.end()) return true;
    if (local_addr.empty()) return false;
    return host == fmt::format("{}:{}", lower(url_host(local_addr)), m_port) ||
           (m_port == 80 && host == lower(url_host(local_addr)));
}

bool AccessPolicy::origin_allowed(std::string_view origin_header, std::string_view local_addr) const {
    const std::string_view origin = text::trim_space_and_tab(origin_header);
    if (origin.empty()) return true;
    constexpr std::string_view scheme = "http://";
    // The "null" that browsers send for an opaque origin is refused here, as is https.
    if (origin.size() <= scheme.size() || lower(origin.substr(0, scheme.size())) != scheme) return false;
    return host_allowed(origin.substr(scheme.size()), local_addr);
}

bool AccessPolicy::authorized(std::string_view authorization, std::string_view cookie_header) const {
    // A wrong bearer token does not end the check: the cookie still gets its turn.
    if (const auto bearer = bearer_token(authorization); bearer && token_matches(*bearer)) return true;
    if (const auto cookie = cookie_value(cookie_header, m_cookie_name); cookie && token_matches(*cookie)) {
        return true;
    }
    return false;
}

std::string AccessPolicy::set_cookie_header() const {
    // With neither Max-Age nor Expires, the browser drops the cookie when its session ends.
    return fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", m_cookie_name, m_token);
}

}  // namespace skelvan::web
