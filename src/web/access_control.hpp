#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "web/listen_address.hpp"

namespace skelvan::web {

// A fresh random token of 128 bits from the system's CSPRNG, as 32 lower-case
// hex digits. Fails only when the generator cannot be seeded.
Result<std::string> make_access_token();

// Compares in time that depends only on the lengths, so that a guessing
// client learns nothing from how long a refusal takes.
bool tokens_equal(std::string_view a, std::string_view b);

// The value of cookie `name` in a Cookie header ("a=1; b=2"), if present.
std::optional<std::string> cookie_value(std::string_view cookie_header, std::string_view name);

// The credentials of "Authorization: Bearer <token>", if that is the scheme.
std::optional<std::string_view> bearer_token(std::string_view authorization);

// Who may talk to the web interface: a client that names one of our own
// addresses in Host (no DNS rebinding), comes from one of our own origins
// when it says where it comes from (no cross-site requests) and shows the
// token, in a Bearer header or in the cookie set by /?token=...
class AccessPolicy {
public:
    AccessPolicy(const ListenAddress& listen, int bound_port, std::string token);

    // Host header check. `local_addr` is the address the connection arrived
    // on; it is accepted too, which covers listening on 0.0.0.0.
    bool host_allowed(std::string_view host_header, std::string_view local_addr) const;

    // Origin check: an absent Origin passes (not a browser, or a same-origin
    // navigation); otherwise it must be http://<an allowed host>.
    bool origin_allowed(std::string_view origin_header, std::string_view local_addr) const;

    // True when the Authorization header or the cookie carries the token.
    bool authorized(std::string_view authorization, std::string_view cookie_header) const;

    bool token_matches(std::string_view candidate) const { return tokens_equal(candidate, m_token); }

    // The cookie's name includes the port: browsers share cookies between the
    // ports of one host, so two instances must not overwrite each other's.
    const std::string& cookie_name() const { return m_cookie_name; }
    std::string set_cookie_header() const;

private:
    std::vector<std::string> m_hosts;  // lower case, "host:port"
    int m_port;
    std::string m_token;
    std::string m_cookie_name;
};

}  // namespace skelvan::web
