#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace skelvan::web::web_testing {

// Request headers; a "Host" among them replaces the default one.
using Headers = std::multimap<std::string, std::string>;

struct HttpResponse {
    int status = 0;
    Headers headers;
    std::string body;

    // The first value of `name` (any case), or "" when absent.
    std::string get_header_value(std::string_view name) const;
};

// A response, or nullopt when none came whole (refused, reset, timed out,
// or stopped by a receiver).
using HttpResult = std::optional<HttpResponse>;

// Called with each piece of a body as it arrives; false stops the read.
using BodyReceiver = std::function<bool(const char* data, std::size_t size)>;

// A synchronous HTTP/1.1 client for the web tests, one connection per
// request ("Connection: close"), as a browser or player would send them.
// Not thread-safe; make one per thread.
class HttpClient {
public:
    HttpClient(std::string host, int port) : m_host(std::move(host)), m_port(port) {}

    // Limit on each step of a request: connect, write, every read.
    void set_read_timeout(std::chrono::seconds limit) { m_timeout = limit; }
    // Sends "Authorization: Bearer <token>" with every request.
    void set_bearer_token(std::string token) { m_bearer = std::move(token); }

    HttpResult get(const std::string& target, const Headers& headers = {});
    // The body goes to `receiver` as it arrives instead of into the result.
    HttpResult get(const std::string& target, const Headers& headers, const BodyReceiver& receiver);
    HttpResult head(const std::string& target, const Headers& headers = {});
    HttpResult post(const std::string& target, const Headers& headers, const std::string& body,
                    const std::string& content_type);
    HttpResult post(const std::string& target, const std::string& body, const std::string& content_type) {
        return post(target, {}, body, content_type);
    }

private:
    HttpResult send(std::string_view method, const std::string& target, const Headers& headers,
                    const std::string* body, const std::string& content_type, const BodyReceiver* receiver);

    std::string m_host;
    int m_port;
    std::chrono::seconds m_timeout{300};
    std::string m_bearer;
};

}  // namespace skelvan::web::web_testing
