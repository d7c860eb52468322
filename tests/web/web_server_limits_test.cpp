// The server under hostile clients: commands that never answer, slow and
// idle connections, oversized or ambiguous requests. Every test ends with a
// well-behaved request that must still be answered.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/swarm.hpp"
#include "web/web_server.hpp"
#include "web/web_server_fixture.hpp"

namespace skelvan::web {
namespace {

using namespace std::chrono_literals;
using web_testing::invoke_request;
using web_testing::k_token;
using web_testing::RawClient;
using web_testing::WebServerTest;

// Generous: an answer that is merely slow passes; one that never comes fails.
constexpr auto k_answer_limit = 10s;

// The extra text must be whole header lines, each with its own line break, because the last break
// written here is the blank line that ends the head.
std::string get_request(int port, std::string_view path, std::string_view extra = {}) {
    return "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nAuthorization: Bearer " + k_token + "\r\n" + std::string(extra) + "\r\n";
}

// Commands named "hang" never answer: their replies are only kept, and
// called at the end of the test.
class PendingCallsTest : public WebServerTest {
protected:
    void adjust(WebServerOptions& options) override { options.max_pending_calls_per_client = 8; }

    // A hung reply is moved into the list, so its caller stays pending until the test calls it or
    // the connection goes.
    void invoke(std::string name, std::string, app::Dispatcher::Reply reply) override {
        if (name != "hang") {
            reply(nlohmann::ordered_json{{"name", name}});
            return;
        }
        std::lock_guard lock(mutex);
        hung.push_back(std::move(reply));
    }

    std::size_t hung_count() {
        std::lock_guard lock(mutex);
        return hung.size();
    }

    std::vector<app::Dispatcher::Reply> hung;
};

TEST_F(PendingCallsTest, HungCommandsBlockNobodyAndHangingUpFreesTheirPlaces) {
    // 100 hung calls from 5 addresses, 20 each: 8 per address wait, 12 are refused.
    std::vector<std::unique_ptr<RawClient>> hangers;
    int refused = 0;
    for (int i = 0; i < 100; ++i) {
        // i % 5 spreads the calls over five loopback addresses, so clients 0, 5, 10 and so on
        // share the first one. The hang-up further down relies on this order.
        auto c = std::make_unique<RawClient>(port, "127.0.0." + std::to_string(11 + i % 5));
        ASSERT_TRUE(c->connected());
        ASSERT_TRUE(c->send(invoke_request(port, "hang")));
        hangers.push_back(std::move(c));
    }
    // All 40 waiting calls must have reached invoke before the answers are read. The count alone
    // could be 40 in passing; the 60 refusals counted below show that it stopped there.
    ASSERT_TRUE(test::wait_until([&] { return hung_count() == 40; }, 20s)) << hung_count();
    for (auto& c : hangers) {
        // A hung call has no answer to read, so a timeout here means waiting, not failure. The 40
        // waits of 50 ms add up to about 2 s.
        if (auto res = c->read_response(50ms)) {
            EXPECT_EQ(res->result_int(), 503);
            EXPECT_LT(res->body().size(), 200u);
            ++refused;
        }
    }
    EXPECT_EQ(refused, 60);

    // Others are served at once: the page and a command from 127.0.0.1.
    RawClient page(port);
    ASSERT_TRUE(page.send(get_request(port, "/")));
    auto res = page.read_response(k_answer_limit);
    ASSERT_TRUE(res) << "the page was not served while 40 commands hang";
    EXPECT_EQ(res->result_int(), 200);
    ASSERT_TRUE(page.send(invoke_request(port, "echo")));
    res = page.read_response(k_answer_limit);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body(), R"({"ok":{"name":"echo"}})");

    // 127.0.0.11 hangs up: its calls are detached and it may call again.
    for (std::size_t i = 0; i < hangers.size(); i += 5) hangers[i].reset();
    // The server learns of the hang-ups in its own time. Until places are free a new call may
    // still get 503, so each round opens a fresh connection and tries again. An echo is answered
    // at once and keeps no place.
    EXPECT_TRUE(test::wait_until(
        [&] {
            RawClient again(port, "127.0.0.11");
            if (!again.send(invoke_request(port, "echo"))) return false;
            auto answer = again.read_response(k_answer_limit);
            return answer && answer->result_int() == 200;
        },
        20s));

    // Late replies, for callers gone and callers still there, touch nothing dead.
    std::vector<app::Dispatcher::Reply> replies;
    {
        std::lock_guard lock(mutex);
        replies.swap(hung);
    }
    // Of the 40 replies, 20 run while the server is up and 20 after stop(). The list is in order
    // of arrival, so either half can mix callers that hung up with callers still connected.
    for (std::size_t i = 0; i < replies.size() / 2; ++i) replies[i](nlohmann::ordered_json("late"));
    server->stop();
    for (std::size_t i = replies.size() / 2; i < replies.size(); ++i)
        replies[i](nlohmann::ordered_json("late"));
}

class ConnectionLimitsTest : public WebServerTest {
protected:
    void adjust(WebServerOptions& options) override {
        options.header_timeout = 500ms;
        options.idle_timeout = 500ms;
        options.max_connections_per_client = 16;
    }
};

TEST_F(ConnectionLimitsTest, SlowAndIdleConnectionsDoNotStarveAnAuthorisedRequest) {
    // 270 connections: half-sent heads and silent ones, from several
    // addresses and beyond the cap of 16 per address.
    std::vector<std::unique_ptr<RawClient>> crowd;
    // 270 connections over nine addresses make 30 each, 14 above the cap. The first of these
    // addresses is also the one the real request comes from.
    for (int i = 0; i < 270; ++i) {
        auto c = std::make_unique<RawClient>(port, "127.0.0." + std::to_string(1 + i % 9));
        // Every fourth client stops inside a header name. The result of the send is not checked,
        // as the server may already have closed a connection over the cap.
        if (i % 4 == 0) c->send("POST /api/invoke/x HTTP/1.1\r\nHo");
        crowd.push_back(std::move(c));
    }
    RawClient c(port);
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send(invoke_request(port, "x")));
    auto res = c.read_response(k_answer_limit);
    ASSERT_TRUE(res) << "no answer with 270 slow or idle connections open";
    EXPECT_EQ(res->result_int(), 200);
}

TEST_F(ConnectionLimitsTest, DeadlinesCloseSlowHeadsAndIdleConnections) {
    // A head sent one byte at a time never completes within the deadline,
    // although every single read is quick.
    RawClient slow(port);
    const std::string head = get_request(port, "/");
    bool closed = false;
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    // At up to 50 ms a byte, the 500 ms deadline passes after some ten bytes, far from the end of
    // the head.
    for (std::size_t i = 0; !closed && std::chrono::steady_clock::now() < give_up; ++i) {
        // The last two bytes, the blank line that would complete the head, are never sent: from
        // there on the loop sends x instead. A failed send means that the connection is gone, so
        // the loop ends.
        if (!slow.send(std::string(1, i < head.size() - 2 ? head[i] : 'x'))) break;
        closed = slow.closed_within(50ms);
    }
    EXPECT_TRUE(closed || !slow.send("x")) << "the server kept reading a dribbled head";

    // A kept-alive connection that says nothing more is closed too.
    RawClient idle(port);
    ASSERT_TRUE(idle.send(get_request(port, "/")));
    // The answer has to be read first, so that what closes the connection afterwards is silence
    // and not an unfinished request.
    ASSERT_TRUE(idle.read_response(k_answer_limit));
    EXPECT_TRUE(idle.closed_within(k_answer_limit));
}

#ifdef _WIN32
using NativeSocket = SOCKET;
using SocketLength = int;
// Sockets are kernel handles there: multiples of four.
constexpr NativeSocket k_socket_end = 1 << 16, k_socket_step = 4;
#else
using NativeSocket = int;
using SocketLength = socklen_t;
constexpr NativeSocket k_socket_end = 4096, k_socket_step = 1;
#endif

// The server's end of a connection from `client_port`: the socket of this
// process whose peer is that port.
std::optional<NativeSocket> server_side_socket(int server_port, int client_port) {
    // Tries the possible handle values one by one, which works because server and client run in
    // this one process. A number that is no open socket fails the first call.
    for (NativeSocket fd = 0; fd < k_socket_end; fd += k_socket_step) {
        sockaddr_in local{};
        sockaddr_in peer{};
        SocketLength local_size = sizeof local;
        SocketLength peer_size = sizeof peer;
        // getpeername fails for a listening socket, which has no peer. The family is checked
        // before the ports are read, since the sockaddr_in layout only fits IPv4.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 ||
            local.sin_family != AF_INET) {
            continue;
        }
        // The client's own socket is in this process too, with the ports the other way round. With
        // server port 8080 and client port 50000, the match is local 8080 and peer 50000; the
        // client's end is skipped.
        if (ntohs(local.sin_port) == server_port && ntohs(peer.sin_port) == client_port) return fd;
    }
    return std::nullopt;
}

TEST_F(WebServerTest, KeptAliveConnectionsAnswerAtOnce) {
    // Without TCP_NODELAY the tail of an answer may wait for the client's
    // delayed ACK, about 40 ms an answer.
    RawClient c(port);
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(c.send(invoke_request(port, "x", R"({"i": 1})")));
        auto res = c.read_response(k_answer_limit);
        ASSERT_TRUE(res) << "command " << i;
        ASSERT_EQ(res->result_int(), 200);
    }
    const auto fd = server_side_socket(port, c.local_port());
    ASSERT_TRUE(fd);
    int no_delay = 0;
    SocketLength size = sizeof no_delay;
    ASSERT_EQ(::getsockopt(*fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&no_delay), &size), 0);
    EXPECT_NE(no_delay, 0);
}

// Bodies up to the limit pass whatever their type; beyond it 413, chunked or
// not, and the refusal echoes none of it.
class BodyLimitTest : public WebServerTest {
protected:
    void adjust(WebServerOptions& options) override { options.max_body_bytes = 16 * 1024; }
};

// Writes each piece as its size in hex and its data, then a chunk of size zero. A body of 9010
// bytes in pieces of 1000 gives nine chunks marked 3e8 and one marked a. The piece size must not
// be 0, or the loop would not advance.
std::string chunked(const std::string& body, std::size_t piece) {
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += piece) {
        const std::string part = body.substr(at, piece);
        out += fmt::format("{:x}\r\n{}\r\n", part.size(), part);
    }
    return out + "0\r\n\r\n";
}

TEST_F(BodyLimitTest, TheLimitHoldsForEveryEncodingAndType) {
    const std::string small = R"({"pad":")" + std::string(9000, 'a') + R"("})";
    // 0xE2 opens a multi-byte character in UTF-8 and nothing here completes it, so this body is
    // not valid text. The refusal must cope without quoting it.
    const std::string large = R"({"pad":")" + std::string(40000, '\xe2') + R"("})";
    struct Case {
        const char* name;
        std::string headers;
        std::string body;
        int status;
    };
    // The large body has 40010 bytes. In pieces of 4096 the fourth chunk reaches exactly the limit
    // of 16384 and the fifth goes over, so sizes must be added up across chunks. In one piece, the
    // first size line, 9c4a, already announces too much.
    const std::vector<Case> cases = {
        {"9 KB without a type", fmt::format("Content-Length: {}\r\n", small.size()), small, 200},
        {"9 KB as text", fmt::format("Content-Type: text/plain\r\nContent-Length: {}\r\n", small.size()),
         small, 200},
        {"9 KB as a form",
         fmt::format("Content-Type: application/x-www-form-urlencoded\r\nContent-Length: {}\r\n",
                     small.size()),
         small, 200},
        {"9 KB chunked", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n",
         chunked(small, 1000), 200},
        {"40 KB chunked", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n",
         chunked(large, 4096), 413},
        {"40 KB chunked in one piece", "Transfer-Encoding: chunked\r\n", chunked(large, large.size()), 413},
        {"40 KB as text", fmt::format("Content-Type: text/plain\r\nContent-Length: {}\r\n", large.size()),
         large, 413},
    };
    for (const Case& c : cases) {
        RawClient raw(port);
        const std::string head = fmt::format(
            "POST /api/invoke/x HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n"
            "Authorization: Bearer {}\r\n{}\r\n",
            port, k_token, c.headers);
        // The server may refuse before the whole body is sent.
        raw.send(head + c.body);
        auto res = raw.read_response(k_answer_limit);
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->result_int(), c.status) << c.name;
        EXPECT_LT(res->body().size(), 300u) << c.name << ": " << res->body().substr(0, 300);
    }
    std::lock_guard lock(mutex);
    // Only the four accepted cases reached a command. Each saw the same 9010 bytes, so the chunk
    // framing was taken off and no type changed the body.
    ASSERT_EQ(calls.size(), 4u);
    for (const auto& call : calls) EXPECT_EQ(call.second, small);
}

TEST_F(BodyLimitTest, AnnouncedOversizedBodyIsRefusedBeforeItIsSent) {
    RawClient raw(port);
    // The client sends the head and then waits, as Expect allows. The 413 has to rest on
    // Content-Length alone; a server that waited for the body would leave the read to time out.
    ASSERT_TRUE(
        raw.send(fmt::format("POST /api/invoke/x HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n"
                             "Authorization: Bearer {}\r\nExpect: 100-continue\r\n"
                             "Content-Length: 99999999\r\n\r\n",
                             port, k_token)));
    auto res = raw.read_response(k_answer_limit);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->result_int(), 413);
    EXPECT_EQ(call_count(), 0u);
}

TEST_F(WebServerTest, AmbiguousHeadsAreRefused) {
    const std::string good = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string token = std::string("Authorization: Bearer ") + k_token + "\r\n";
    struct Case {
        const char* name;
        std::string headers;
    };
    // Each head carries the valid token, and the body of two bytes matches the stated length of 2,
    // so the repeated or conflicting header is left as the reason for the 400.
    const std::vector<Case> cases = {
        {"two Host headers, ours first", good + "Host: evil.example\r\n" + token + "Content-Length: 2\r\n"},
        {"two identical Host headers", good + good + token + "Content-Length: 2\r\n"},
        {"two Content-Length", good + token + "Content-Length: 2\r\nContent-Length: 2\r\n"},
        {"Content-Length and chunked", good + token + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n"},
        {"two Origin headers", good + token + "Origin: http://127.0.0.1:" + std::to_string(port) +
                                   "\r\nOrigin: http://evil.example\r\nContent-Length: 2\r\n"},
    };
    for (const Case& c : cases) {
        RawClient raw(port);
        raw.send("POST /api/invoke/x HTTP/1.1\r\n" + c.headers + "\r\n{}");
        auto res = raw.read_response(k_answer_limit);
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->result_int(), 400) << c.name;
    }
    EXPECT_EQ(call_count(), 0u);
}

TEST_F(WebServerTest, ErrorTextsEchoAtMostAShortPrefixOfTheRequest) {
    const std::string long_name(20000, 'n');
    // The long part sits in a different place each time: file path, command name, target of an
    // unknown method, header name. Quoted in full, it would far exceed the 300 bytes allowed.
    const std::vector<std::string> requests = {
        get_request(port, "/" + std::string(6000, 'p') + ".js"),
        get_request(port, "/api/invoke/" + std::string(6000, 'c')),
        "BREW /" + std::string(6000, 'q') + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
            "\r\n\r\n",
        "GET / HTTP/1.1\r\nX-" + long_name + ": 1\r\n\r\n",
    };
    for (const auto& request : requests) {
        RawClient raw(port);
        raw.send(request);
        auto res = raw.read_response(k_answer_limit);
        ASSERT_TRUE(res) << request.substr(0, 40);
        EXPECT_GE(res->result_int(), 400) << request.substr(0, 40);
        EXPECT_LT(res->body().size(), 300u) << request.substr(0, 40);
    }
}

TEST_F(WebServerTest, EventStreamsAreCappedKeptAliveAndEndedAtStop) {
    std::vector<std::unique_ptr<RawClient>> streams;
    // Sixteen streams fill the cap. Each opening is read before the next request goes out, so all
    // are running when the seventeenth asks and gets 503.
    for (int i = 0; i < 16; ++i) {
        auto c = std::make_unique<RawClient>(port);
        ASSERT_TRUE(c->send(get_request(port, "/api/events")));
        const std::string opening = c->read_text(k_answer_limit, "retry: 2000\n\n");
        ASSERT_NE(opening.find("text/event-stream"), std::string::npos) << opening;
        streams.push_back(std::move(c));
    }
    RawClient extra(port);
    ASSERT_TRUE(extra.send(get_request(port, "/api/events")));
    auto refused = extra.read_response(k_answer_limit);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->result_int(), 503);

    EXPECT_NE(streams[0]->read_text(k_answer_limit, ": keep-alive\n\n").find(": keep-alive"),
              std::string::npos);
    hub.publish(R"({"event":"e","payload":1})");
    EXPECT_NE(streams[1]->read_text(k_answer_limit, "}\n\n").find(R"(data: {"event":"e","payload":1})"),
              std::string::npos);

    const auto before = std::chrono::steady_clock::now();
    server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    // The stream ends with the last chunk, then the connection closes.
    const std::string tail = streams[2]->read_text(k_answer_limit);
    // A chunk of size zero marks a complete HTTP body, which tells an orderly end from a
    // connection that was cut.
    EXPECT_NE(tail.find("0\r\n\r\n"), std::string::npos) << tail;
    EXPECT_TRUE(streams[2]->closed_within(k_answer_limit));
}

}  // namespace
}  // namespace skelvan::web
