#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace skelvan::web {

// Where the headless web interface listens. `host` is an IP literal without
// brackets ("127.0.0.1", "::1", "0.0.0.0"); port 0 asks for a free port.
struct ListenAddress {
    std::string host;
    int port = 0;

    bool is_ipv6() const { return host.find(':') != std::string::npos; }
    bool is_loopback() const;
    bool is_unspecified() const;  // 0.0.0.0 or ::
};

inline constexpr std::string_view k_default_listen = "127.0.0.1:0";

// Parses "ADDR:PORT": an IPv4 literal, "[IPv6]" or "localhost" (taken as
// 127.0.0.1), then a port from 0 to 65535. Host names are refused so that the
// address never depends on name resolution.
Result<ListenAddress> parse_listen_address(std::string_view text);

// The host part as it appears in a URL or a Host header: IPv6 in brackets.
std::string url_host(std::string_view host);

}  // namespace skelvan::web
