/*
 * Runs a local HTTPS server that records posted multipart forms and answers with a reply chosen by
 * the test. The constructor installs the handlers, binds a port and starts the listening thread;
 * the handlers and the test's calls then meet in Impl, whose mutex guards the hold flag, the reply
 * and the recorded requests. Two helpers make a certificate for it and find a port where nothing
 * listens.
 */
#include "services/form_server.hpp"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include "support/swarm.hpp"

namespace skelvan::test {
namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char may hold.
std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

TestCertificate make_certificate(const std::filesystem::path& dir, const std::string& name) {
    TestCertificate made{dir / (name + ".crt"), dir / (name + ".key")};
    // The certificate is self-signed and names the IP address as a subject alternative name,
    // because clients check an address against that entry. -nodes leaves the key without a
    // passphrase, so the server can load it unattended.
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                                " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                made.key.string() + "' -out '" + made.cert.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a test certificate");
    return made;
}

// Lives on the heap behind a unique_ptr, so its address stays fixed while the handlers and the
// thread hold a raw pointer to it.
struct FormServer::Impl {
    explicit Impl(const TestCertificate& c) : server(c.cert.c_str(), c.key.c_str()) {}

    httplib::SSLServer server;
    int port = 0;
    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable released;
    bool hold = false;
    Reply reply;
    std::vector<RecordedRequest> requests;
};

FormServer::FormServer(const TestCertificate& certificate) : m_impl(std::make_unique<Impl>(certificate)) {
    auto* impl = m_impl.get();
    if (!impl->server.is_valid()) throw std::runtime_error("test HTTPS server has no usable certificate");
    impl->server.Post(".*", [impl](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) {
        RecordedRequest recorded{req.method, req.path, {}, {}};
        // Parts are kept in the order they arrive.
        reader(
            [&](const httplib::MultipartFormData& header) {
                // A file name or content type stays nullopt unless the part carried one, so a test
                // can tell a plain field from an upload.
                RecordedPart part{header.name, std::nullopt, std::nullopt, {}};
                if (!header.filename.empty()) part.file_name = header.filename;
                if (!header.content_type.empty()) part.content_type = header.content_type;
                recorded.parts.push_back(std::move(part));
                return true;
            },
            [&](const char* data, size_t length) {
                // A part's content may arrive in several pieces. They belong to the last part
                // begun, so they are appended there.
                recorded.parts.back().content.append(data, length);
                return true;
            });
        // Lower-case names let tests look headers up without caring how the client spelled them.
        // If a header is repeated, the last one visited is kept.
        for (const auto& [name, value] : req.headers) recorded.headers[lower(name)] = value;
        Reply reply;
        {
            std::unique_lock lock(impl->mutex);
            // Recorded before the wait, so a test can see that the request arrived while its reply
            // is still held back.
            impl->requests.push_back(std::move(recorded));
            // Waiting releases the mutex, so set_reply and hold_replies can run meanwhile. After
            // 20 seconds the handler goes on by itself, which keeps a forgotten hold from blocking
            // forever. The reply is copied only afterwards, so one set during the hold is the one
            // sent.
            impl->released.wait_for(lock, std::chrono::seconds(20), [impl] { return !impl->hold; });
            reply = impl->reply;
        }
        res.status = reply.status;
        if (!reply.location.empty()) res.set_header("Location", reply.location);
        if (reply.cut_body) {
            // The provider runs after this handler has returned, so it owns a copy of the body;
            // the local reply is gone by then.
            res.set_chunked_content_provider("text/html", [body = reply.body](size_t, httplib::DataSink& sink) {
                sink.write(body.data(), body.size());
                return false;  // drops the connection before the last chunk
            });
            return;
        }
        res.set_content(reply.body, "text/html");
    });
    // Answers a client that follows a Location header with a page that can be told apart from the
    // posted reply.
    impl->server.Get(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html>redirected</html>", "text/html");
    });
    // Binding happens before the thread starts, so the port is known, and a failure reported, by
    // the time the constructor returns.
    impl->port = impl->server.bind_to_any_port("127.0.0.1");
    if (impl->port <= 0) throw std::runtime_error("test HTTPS server could not bind");
    impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    // stop() is ignored until the accept loop runs.
    if (!wait_until([impl] { return impl->server.is_running(); })) {
        throw std::runtime_error("test HTTPS server did not start");
    }
}

FormServer::~FormServer() {
    // Held handlers must be let go first, otherwise shutting down could wait for their 20 seconds
    // to pass. The join comes last, because the thread uses Impl until listening ends.
    hold_replies(false);
    m_impl->server.stop();
    m_impl->thread.join();
}

std::string FormServer::base_url() const { return "https://127.0.0.1:" + std::to_string(m_impl->port) + "/"; }

void FormServer::set_reply(Reply reply) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->reply = std::move(reply);
}

void FormServer::hold_replies(bool hold) {
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->hold = hold;
    }
    // Notified after the lock is dropped, so woken handlers do not at once block on it again. All
    // are woken, as several requests may be held together.
    m_impl->released.notify_all();
}

// Returns a copy made under the lock, so the caller can read it while new requests come in.
std::vector<RecordedRequest> FormServer::requests() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

// Binding to port 0 makes the kernel pick a free port, and getsockname reads back which one. The
// socket never listens and is closed at once, so connecting to that port is refused as long as no
// other program takes it.
int unused_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

}  // namespace skelvan::test
