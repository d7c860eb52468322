#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>  // before Boost.Asio 1.74 headers, which use std::exchange without it
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/result.hpp"

namespace skelvan::services {

// One part of a multipart form: a text field, or a file when `file_name` is set.
struct FormPart {
    std::string name;
    std::string value;
    std::optional<std::string> file_name;
    std::optional<std::string> mime_type;
};

struct HttpResponse {
    long status = 0;
    std::string body;  // raw bytes, as received
};

// "404 Not Found": the code and its standard reason phrase.
std::string status_text(long status);

// An HTTPS-only client (redirects followed, also HTTPS-only) with a total
// time-out per request covering connect, send and receive. Certificates and
// host names are always verified, against `ca_file` when given or the
// system's store. One request at a time.
class HttpsClient {
public:
    // With `loopback_only`, redirects are not followed and no proxy is used,
    // so that the request goes exactly where its URL says (checked by the caller).
    static Result<HttpsClient> create(std::chrono::milliseconds total_timeout,
                                      std::optional<std::string> ca_file, bool loopback_only = false);
    HttpsClient(HttpsClient&&) noexcept;
    HttpsClient& operator=(HttpsClient&&) noexcept;
    ~HttpsClient();

    // POSTs the parts as multipart/form-data with extra "Name: value" header
    // lines. The transfer is driven from the calling coroutine's executor by
    // short timer waits, so no thread is held while the network is slow. The
    // error is the client's text when no response arrived.
    boost::asio::awaitable<Result<HttpResponse>> post_multipart(std::string url,
                                                                std::vector<std::string> headers,
                                                                std::string user_agent,
                                                                std::vector<FormPart> parts);

private:
    struct Impl;
    explicit HttpsClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace skelvan::services
