/*
 * Sends multipart forms over HTTPS with libcurl from inside a Boost.Asio coroutine. create sets
 * the options that hold for the client's whole life; post_multipart adds those of one request,
 * then alternates non-blocking libcurl steps with short timer waits until the transfer ends. Both
 * use the Impl object, whose buffers libcurl writes to directly. Since handle, body and error text
 * are reused, a second request must not start before the first has finished.
 */
#include "services/support_http.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <curl/curl.h>
#include <fmt/format.h>

namespace skelvan::services {
namespace {

// Bodies past this size are cut: the service answers with a short page,
// and a misbehaving server must not exhaust memory.
constexpr std::size_t k_max_body_bytes = 8 * 1024 * 1024;

// How long the transfer sleeps between two non-blocking steps.
constexpr std::chrono::milliseconds k_poll_interval{5};

// curl_global_init must come before other libcurl use and is not thread-safe in every libcurl
// build, so call_once lets one thread run it while others wait.
void ensure_curl_global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

const char* reason_phrase(long status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "<unknown status code>";
    }
}

// The write callback libcurl calls for each piece of the body. It reports all bytes as taken even
// when it drops some, because a smaller count would make libcurl abort the transfer. With 8388600
// bytes stored and 16 arriving, there is room for 8: those are kept and 16 is returned.
size_t collect_body(char* data, size_t size, size_t count, void* user) {
    auto& body = *static_cast<std::string*>(user);
    const size_t bytes = size * count;
    // The inner min keeps the unsigned subtraction from wrapping round.
    const size_t room = k_max_body_bytes - std::min(body.size(), k_max_body_bytes);
    body.append(data, std::min(bytes, room));
    return bytes;
}

// These deleters let unique_ptr release the libcurl objects on every way out, including the early
// co_return statements.
struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct MimeDeleter {
    void operator()(curl_mime* h) const { curl_mime_free(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* h) const { curl_slist_free_all(h); }
};

}  // namespace

std::string status_text(long status) { return fmt::format("{} {}", status, reason_phrase(status)); }

// Kept on the heap because libcurl holds the addresses of `error_buffer` and `body`. Moving an
// HttpsClient moves only the pointer, so those addresses stay valid.
struct HttpsClient::Impl {
    std::unique_ptr<CURL, EasyDeleter> easy;
    char error_buffer[CURL_ERROR_SIZE] = {};
    std::string body;
};

HttpsClient::HttpsClient(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// Defaulted here and not in the header, because unique_ptr needs the complete Impl to destroy it.
HttpsClient::HttpsClient(HttpsClient&&) noexcept = default;
HttpsClient& HttpsClient::operator=(HttpsClient&&) noexcept = default;
HttpsClient::~HttpsClient() = default;

Result<HttpsClient> HttpsClient::create(std::chrono::milliseconds total_timeout,
                                        std::optional<std::string> ca_file, bool loopback_only) {
    ensure_curl_global_init();
    auto impl = std::make_unique<Impl>();
    impl->easy.reset(curl_easy_init());
    if (!impl->easy) return make_error("could not create a libcurl handle");
    CURL* h = impl->easy.get();

    CURLcode rc = CURLE_OK;
    // Remembers the first failure and skips the options after it, so one check at the end covers
    // them all. The value's type is passed on unchanged to a variadic function, so numeric options
    // must be given as long, as in 1L.
    const auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(h, option, value);
    };
    set(CURLOPT_ERRORBUFFER, impl->error_buffer);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(total_timeout.count()));
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, loopback_only ? 0L : 1L);
    set(CURLOPT_MAXREDIRS, 10L);
    // "*" matches every host, which also overrides a proxy set in the environment.
    if (loopback_only) set(CURLOPT_NOPROXY, "*");
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl copies string options, so `ca_file` need not outlive this call.
    if (ca_file) set(CURLOPT_CAINFO, ca_file->c_str());
    set(CURLOPT_WRITEFUNCTION, &collect_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&impl->body));
    // An option this libcurl does not support ends here too, so no client is returned with part of
    // its settings missing.
    if (rc != CURLE_OK) return make_error(curl_easy_strerror(rc));
    return HttpsClient(std::move(impl));
}

// The parameters are taken by value so that they live in the coroutine's frame; references could
// dangle while it is suspended.
boost::asio::awaitable<Result<HttpResponse>> HttpsClient::post_multipart(std::string url,
                                                                         std::vector<std::string> headers,
                                                                         std::string user_agent,
                                                                         std::vector<FormPart> parts) {
    CURL* h = m_impl->easy.get();
    // Clears what the previous request left behind, so that an old body or error text cannot show
    // up in this result.
    m_impl->body.clear();
    m_impl->error_buffer[0] = '\0';

    std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(h));
    if (!mime) co_return make_error("could not build the multipart form");
    for (const auto& part : parts) {
        curl_mimepart* p = curl_mime_addpart(mime.get());
        if (p == nullptr) co_return make_error("could not build the multipart form");
        curl_mime_name(p, part.name.c_str());
        // The explicit size lets a value hold zero bytes; libcurl makes its own copy of the data.
        curl_mime_data(p, part.value.data(), part.value.size());
        if (part.file_name) curl_mime_filename(p, part.file_name->c_str());
        if (part.mime_type) curl_mime_type(p, part.mime_type->c_str());
    }

    curl_slist* raw_headers = nullptr;
    for (const auto& line : headers) raw_headers = curl_slist_append(raw_headers, line.c_str());
    // A large form would otherwise wait for "100 Continue" before sending.
    raw_headers = curl_slist_append(raw_headers, "Expect:");
    // libcurl does not copy the header list, so this owner has to outlive the transfer.
    std::unique_ptr<curl_slist, SlistDeleter> header_list(raw_headers);

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());

    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), h) != CURLM_OK) {
        co_return make_error("could not start the transfer");
    }
    // Detaches the easy handle before the multi handle goes, also when the
    // coroutine is destroyed mid-transfer.
    struct Detach {
        // Declared after `mime`, `header_list` and `multi`, so it is destroyed before them. The
        // easy handle outlives this call, and clearing both options keeps it from pointing at the
        // freed form and headers.
        CURLM* multi;
        CURL* easy;
        ~Detach() {
            curl_multi_remove_handle(multi, easy);
            curl_easy_setopt(easy, CURLOPT_MIMEPOST, nullptr);
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
        }
    } detach{multi.get(), h};

    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    for (;;) {
        int running = 0;
        // Does the work that is possible now and returns without waiting for the network.
        const CURLMcode mc = curl_multi_perform(multi.get(), &running);
        if (mc != CURLM_OK) co_return make_error(curl_multi_strerror(mc));
        // No running transfers means finished, whether well or badly; the outcome is read from the
        // message queue below.
        if (running == 0) break;
        long wait_ms = -1;
        curl_multi_timeout(multi.get(), &wait_ms);
        // libcurl gives -1 when it has no time-out of its own. The wait is capped at 5 ms because
        // the sockets are not watched: -1 and 200 both become 5, while 2 stays 2.
        const auto wait = (wait_ms < 0 || wait_ms > k_poll_interval.count()) ? k_poll_interval
                                                                              : std::chrono::milliseconds(wait_ms);
        timer.expires_after(wait);
        // Suspends the coroutine, so the executor can run other work in the meantime.
        co_await timer.async_wait(boost::asio::use_awaitable);
    }

    CURLcode result = CURLE_OK;
    int queued = 0;
    // The result of a transfer run through a multi handle arrives as a message, not as a return
    // value.
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) result = msg->data.result;
    }
    // Remains 0 when no response line was received, which is how the failure branch tells a broken
    // body from no answer at all.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (result != CURLE_OK) {
        // A response whose body broke off (or ran out of time) still has
        // its status; its body counts as empty.
        if (status > 0) co_return HttpResponse{status, std::string()};
        // The buffer usually holds more detail than the general text for the code, but libcurl may
        // leave it empty.
        const std::string detail = m_impl->error_buffer[0] != '\0' ? m_impl->error_buffer : curl_easy_strerror(result);
        co_return make_error(detail);
    }
    // An HTTP error such as 404 also arrives here as a normal response; judging the status is left
    // to the caller.
    co_return HttpResponse{status, std::move(m_impl->body)};
}

}  // namespace skelvan::services
