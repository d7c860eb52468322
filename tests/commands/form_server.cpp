#include "commands/form_server.hpp"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

namespace skelvan::test {
namespace {

std::string lower(std::string text) {
    // tolower is undefined for negative values other than EOF, and a char above 127 is negative
    // where char is signed, hence the cast.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The leading "; " keeps a search for name from matching inside filename. From form-data;
// name="a"; filename="b.png" the key name gives a and filename gives b.png. A missing key gives
// nullopt, which tells a plain field from a file.
std::optional<std::string> disposition_value(const std::string& header, const std::string& key) {
    const std::string needle = "; " + key + "=\"";
    const auto start = header.find(needle);
    if (start == std::string::npos) return std::nullopt;
    const auto from = start + needle.size();
    const auto end = header.find('"', from);
    return header.substr(from, end - from);
}

// Expects the boundary unquoted and as the last parameter, because all text after "boundary=" is
// used. Without a boundary the result is empty; a body cut short gives the parts completed before
// the cut.
std::vector<RecordedPart> parse_multipart(const std::string& content_type, const std::string& body) {
    const auto at = content_type.find("boundary=");
    if (at == std::string::npos) return {};
    // 9 is the length of "boundary=". A boundary of XY gives the delimiter --XY, and --XY-- closes
    // the body.
    const std::string delimiter = "--" + content_type.substr(at + 9);
    std::vector<RecordedPart> parts;
    auto pos = body.find(delimiter);
    while (pos != std::string::npos) {
        pos += delimiter.size();
        if (body.compare(pos, 2, "--") == 0) break;
        pos += 2;  // CRLF after the delimiter
        const auto header_end = body.find("\r\n\r\n", pos);
        // The line break before a delimiter belongs to the delimiter, so searching for both
        // together keeps it out of the part's content.
        const auto next = body.find("\r\n" + delimiter, header_end);
        if (header_end == std::string::npos || next == std::string::npos) break;
        RecordedPart part;
        std::size_t line_start = pos;
        while (line_start < header_end) {
            auto line_end = body.find("\r\n", line_start);
            if (line_end > header_end) line_end = header_end;
            const std::string line = body.substr(line_start, line_end - line_start);
            const auto colon = line.find(':');
            const std::string name = lower(line.substr(0, colon));
            // Skips the colon and the single space expected after it.
            const std::string value = line.substr(colon + 2);
            if (name == "content-disposition") {
                part.name = disposition_value(value, "name").value_or("");
                part.file_name = disposition_value(value, "filename");
            } else if (name == "content-type") {
                part.content_type = value;
            }
            line_start = line_end + 2;
        }
        part.content = body.substr(header_end + 4, next - header_end - 4);
        parts.push_back(std::move(part));
        // Steps over the line break only, leaving pos on the delimiter as the top of the loop
        // expects.
        pos = next + 2;
    }
    return parts;
}

}  // namespace

// Needs the openssl program on the PATH and an existing dir. The address is also given as
// subjectAltName, where clients look when they verify an IP address.
TestCertificate make_certificate(const std::filesystem::path& dir, const std::string& name) {
    TestCertificate made{dir / (name + ".crt"), dir / (name + ".key")};
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                                " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                made.key.string() + "' -out '" + made.cert.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a test certificate");
    return made;
}

struct FormServer::Impl {
    explicit Impl(const TestCertificate& c) : server(c.cert.c_str(), c.key.c_str()) {}

    httplib::SSLServer server;
    int port = 0;
    std::thread thread;
    // Guards hold, reply and requests. port needs no lock: it is set before the thread starts and
    // not changed afterwards.
    mutable std::mutex mutex;
    std::condition_variable released;
    bool hold = false;
    Reply reply;
    std::vector<RecordedRequest> requests;
};

FormServer::FormServer(const TestCertificate& certificate) : m_impl(std::make_unique<Impl>(certificate)) {
    // The POST handler keeps this raw pointer, which stays valid because the destructor joins the
    // thread before m_impl is freed.
    auto* impl = m_impl.get();
    if (!impl->server.is_valid()) throw std::runtime_error("test HTTPS server has no usable certificate");
    impl->server.Post(".*", [impl](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) {
        std::string body;
        reader([&](const char* data, size_t length) {
            body.append(data, length);
            return true;
        });
        RecordedRequest recorded{req.method, req.path, {}, parse_multipart(req.get_header_value("Content-Type"), body)};
        for (const auto& [name, value] : req.headers) recorded.headers[lower(name)] = value;
        Reply reply;
        {
            std::unique_lock lock(impl->mutex);
            // Recorded before the wait, so a test can see that a request has arrived while its
            // reply is still held.
            impl->requests.push_back(std::move(recorded));
            // The wait gives up the mutex, so set_reply() and requests() work meanwhile. After 20
            // s the reply goes out even if still held.
            impl->released.wait_for(lock, std::chrono::seconds(20), [impl] { return !impl->hold; });
            // Copied after the wait, so a reply set during the hold is the one sent.
            reply = impl->reply;
        }
        res.status = reply.status;
        if (!reply.location.empty()) res.set_header("Location", reply.location);
        res.set_content(reply.body, "text/html");
    });
    // Answers a client that follows a redirect with GET. These requests are not recorded.
    impl->server.Get(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html>redirected</html>", "text/html");
    });
    // Binding before the thread starts means base_url() has its port as soon as the constructor
    // returns.
    impl->port = impl->server.bind_to_any_port("127.0.0.1");
    if (impl->port <= 0) throw std::runtime_error("test HTTPS server could not bind");
    impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
}

FormServer::~FormServer() {
    // Comes first, or a handler still waiting on hold could delay the join by up to 20 s.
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
    m_impl->released.notify_all();
}

std::vector<RecordedRequest> FormServer::requests() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

// Binds to port 0, so that the system picks a free port, reads the number back and closes the
// socket. Nothing reserves the port afterwards, so another process may take it.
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
