/*
 * Turns the text of a listen address into an IP literal and a port, and formats such a host for
 * URLs. parse_listen_address splits, unwraps brackets, then checks address and port, returning an
 * error that quotes the input at the first failure. The is_ methods parse the stored host again on
 * each call.
 */
#include "web/listen_address.hpp"

#include <charconv>

#include <fmt/format.h>
#include <boost/asio/ip/address.hpp>

namespace skelvan::web {

namespace {

boost::asio::ip::address to_address(const std::string& host) {
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(host, ec);
    return ec ? boost::asio::ip::address{} : address;
}

}  // namespace

bool ListenAddress::is_loopback() const { return to_address(host).is_loopback(); }

bool ListenAddress::is_unspecified() const { return to_address(host).is_unspecified(); }

Result<ListenAddress> parse_listen_address(std::string_view text) {
    const auto invalid = [&](std::string_view why) {
        return make_error(fmt::format("invalid --web-listen address \"{}\": {}", text, why));
    };
    // The last colon separates the port, as IPv6 has colons of its own: "[::1]:8080" gives "[::1]"
    // and "8080".
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return invalid("expected ADDR:PORT");
    std::string host(text.substr(0, colon));
    const std::string_view port_text = text.substr(colon + 1);

    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        if (host.find(':') == std::string::npos) return invalid("brackets are only for IPv6 addresses");
    } else if (host.find(':') != std::string::npos) {
        return invalid("write IPv6 addresses in brackets, e.g. [::1]:8080");
    }
    if (host == "localhost") host = "127.0.0.1";

    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(host, ec);
    if (ec || host.empty()) return invalid("the address must be an IP address or localhost");
    if (address.is_v6() && address.to_v6().scope_id() != 0)
        return invalid("scoped IPv6 addresses are not supported");

    int port = -1;
    const auto [end, err] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // The end check refuses "80x", which from_chars would read as 80; "-1" parses and fails the
    // range test.
    if (port_text.empty() || err != std::errc{} || end != port_text.data() + port_text.size() || port < 0 ||
        port > 65535) {
        return invalid("the port must be a number from 0 to 65535");
    }
    // Stores the normalized spelling, so "[0:0:0:0:0:0:0:1]:80" yields the host "::1".
    return ListenAddress{address.to_string(), port};
}

std::string url_host(std::string_view host) {
    if (host.find(':') != std::string_view::npos) return fmt::format("[{}]", host);
    return std::string(host);
}

}  // namespace skelvan::web
