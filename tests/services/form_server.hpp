#pragma once

// A local HTTPS form endpoint for the support-message tests: 127.0.0.1 on an
// ephemeral port, a self-signed certificate made for the run, and a record
// of every request with its multipart parts in the order they arrived.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace skelvan::test {

// A key and a self-signed certificate for 127.0.0.1 (subject alternative
// name IP:127.0.0.1), written as PEM files into `dir`.
struct TestCertificate {
    std::filesystem::path cert;
    std::filesystem::path key;
};
TestCertificate make_certificate(const std::filesystem::path& dir, const std::string& name);

struct RecordedPart {
    std::string name;
    std::optional<std::string> file_name;
    std::optional<std::string> content_type;
    std::string content;
};

struct RecordedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::vector<RecordedPart> parts;
};

struct Reply {
    int status = 200;
    std::string body = "<html>ok</html>";
    std::string location;  // set with a 3xx status to redirect
    bool cut_body = false;  // send the headers and part of the body, then drop the connection
};

class FormServer {
public:
    explicit FormServer(const TestCertificate& certificate);
    ~FormServer();
    FormServer(const FormServer&) = delete;
    FormServer& operator=(const FormServer&) = delete;

    std::string base_url() const;  // "https://127.0.0.1:<port>/"

    // The answer to POSTs; GETs (a followed redirect) get "<html>redirected</html>".
    void set_reply(Reply reply);
    // While held, POST handlers wait (for time-out tests); released on destruction.
    void hold_replies(bool hold);

    std::vector<RecordedRequest> requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// A 127.0.0.1 port with nothing listening on it.
int unused_port();

}  // namespace skelvan::test
