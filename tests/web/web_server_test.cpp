/*
 * Drives a running web server over HTTP and checks who may run a command and what comes back. A
 * request that passes the checks ends in the fixture's answer function, which a test may replace,
 * and the fixture counts the calls, so a refusal can be shown to have run nothing. Events take the
 * other way, from the hub through an open stream to a reader thread. Where threads meet, a test
 * first waits for a subscriber or a call to show up before it publishes or stops the server.
 */
#include "web/web_server.hpp"

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/swarm.hpp"
#include "web/event_hub.hpp"
#include "web/headless_shell.hpp"
#include "web/web_server_fixture.hpp"

namespace skelvan::web {
namespace {

using namespace std::chrono_literals;

using web_testing::k_token;
using web_testing::WebServerTest;

TEST_F(WebServerTest, InvokeHandsTheBodyToTheCommandAndWrapsItsAnswer) {
    // ordered_json keeps name before args, which the exact comparison of the body needs. Parsing
    // args here also shows that the command got valid JSON.
    answer = [](const std::string& name, const std::string& args) -> app::CommandResult {
        // The byte 0xFF never occurs in UTF-8, so it can't go into JSON as it is; the caller gets
        // the replacement character U+FFFD, bytes EF BF BD, in its place.
        if (name == "fails") return make_error("no \xff valid");
        return nlohmann::ordered_json{{"name", name}, {"args", nlohmann::json::parse(args)}};
    };
    auto c = client();
    auto ok = c.post("/api/invoke/echo", auth(), R"({"id": 5})", "application/json");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, R"({"ok":{"name":"echo","args":{"id":5}}})");
    EXPECT_EQ(ok->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(ok->get_header_value("Content-Type"), "application/json");

    // An empty body reaches the command as an empty object; an empty string would make the parse
    // above throw.
    auto empty = c.post("/api/invoke/echo", auth(), "", "application/json");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->body, R"({"ok":{"name":"echo","args":{}}})");

    auto failed = c.post("/api/invoke/fails", auth(), "{}", "application/json");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 200);
    EXPECT_EQ(nlohmann::json::parse(failed->body)["error"], "no \xEF\xBF\xBD valid");
}

struct Refusal {
    const char* name;
    const char* method;
    const char* path;
    web_testing::Headers headers;
    std::string body;
    int status;
};

TEST_F(WebServerTest, RefusedRequestsRunNothing) {
    const std::string bearer = std::string("Bearer ") + k_token;
    const std::string host = "127.0.0.1:" + std::to_string(port);
    // The cases expecting 403, 413 or 404 carry the right token, so the status shows which other
    // check refused them. The right token in a cookie named for port 1 still counts as none and
    // gives 401.
    const std::vector<Refusal> cases = {
        {"no token", "POST", "/api/invoke/x", {}, "{}", 401},
        {"wrong token", "POST", "/api/invoke/x", {{"Authorization", "Bearer 00"}}, "{}", 401},
        {"token of another port",
         "POST",
         "/api/invoke/x",
         {{"Cookie", std::string("skelvan_token_1=") + k_token}},
         "{}",
         401},
        {"page without token", "GET", "/", {}, "", 401},
        {"wrong token in URL", "GET", "/?token=0011", {}, "", 401},
        {"events without token", "GET", "/api/events", {}, "", 401},
        {"foreign Host",
         "POST",
         "/api/invoke/x",
         {{"Authorization", bearer}, {"Host", "evil.example:80"}},
         "{}",
         403},
        {"rebound name",
         "GET",
         "/",
         {{"Authorization", bearer}, {"Host", "evil.example:" + std::to_string(port)}},
         "",
         403},
        {"cross-site Origin",
         "POST",
         "/api/invoke/x",
         {{"Authorization", bearer}, {"Origin", "http://evil.example"}},
         "{}",
         403},
        {"opaque Origin",
         "POST",
         "/api/invoke/x",
         {{"Authorization", bearer}, {"Origin", "null"}},
         "{}",
         403},
        {"body over the limit",
         "POST",
         "/api/invoke/x",
         {{"Authorization", bearer}},
         std::string(1025, ' '),
         413},
        {"unknown path", "GET", "/nope.js", {{"Authorization", bearer}}, "", 404},
    };
    for (const Refusal& r : cases) {
        auto c = client();
        web_testing::Headers headers = r.headers;
        auto res = std::string(r.method) == "GET" ? c.get(r.path, headers)
                                                  : c.post(r.path, headers, r.body, "application/json");
        ASSERT_TRUE(res) << r.name;
        EXPECT_EQ(res->status, r.status) << r.name;
        // An absent header reads as an empty string here. A refusal must not hand out the cookie,
        // above all not for a wrong token in the address.
        EXPECT_EQ(res->get_header_value("Set-Cookie"), "") << r.name;
    }
    EXPECT_EQ(call_count(), 0u);

    auto c = client();
    auto same_origin =
        c.post("/api/invoke/x", auth({{"Origin", "http://" + host}}), "{}", "application/json");
    ASSERT_TRUE(same_origin);
    EXPECT_EQ(same_origin->status, 200);
}

TEST_F(WebServerTest, TokenInTheAddressSetsTheCookieThatThenOpensEverything) {
    auto c = client();
    auto redirect = c.get(std::string("/?token=") + k_token);
    ASSERT_TRUE(redirect);
    EXPECT_EQ(redirect->status, 303);
    EXPECT_EQ(redirect->get_header_value("Location"), "/");
    const std::string set_cookie = redirect->get_header_value("Set-Cookie");
    EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos) << set_cookie;
    EXPECT_NE(set_cookie.find("SameSite=Strict"), std::string::npos) << set_cookie;
    // Cuts the attributes off and keeps the name=value pair, which is all that a browser sends
    // back. The requests below carry this and no Authorization header.
    const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));

    auto page = c.get("/", {{"Cookie", cookie}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type").rfind("text/html", 0), 0u);
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"),
              std::string::npos);
    EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");

    auto call = c.post("/api/invoke/x", {{"Cookie", cookie}}, "{}", "application/json");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->status, 200);
}

TEST_F(WebServerTest, EventStreamCarriesPublishedEvents) {
    std::promise<std::string> first_event;
    std::atomic<bool> got{false};
    std::thread reader([&] {
        auto c = client();
        std::string buffer;
        c.get("/api/events", auth(), [&](const char* data, size_t size) {
            // Data comes in pieces that can end anywhere, so it is gathered until a whole event
            // with its closing blank line is there. Returning false then ends the request, which
            // keeps set_value from being called twice.
            buffer.append(data, size);
            const auto at = buffer.find("data: ");
            if (at == std::string::npos) return true;
            const auto end = buffer.find("\n\n", at);
            if (end == std::string::npos) return true;
            first_event.set_value(buffer.substr(at, end - at));
            got = true;
            return false;
        });
    });
    // Publish until the stream has subscribed and delivered (it may connect late).
    auto future = first_event.get_future();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!got && std::chrono::steady_clock::now() < deadline) {
        // Without a subscriber an event would have no one to go to. Publishing again each round is
        // harmless, as every copy is the same and the reader stops at the first.
        if (hub.subscriber_count() > 0)
            hub.publish(event_message("torrent://stats", {{"total_torrents", 0}}));
        future.wait_for(50ms);
    }
    reader.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(future.get(), R"(data: {"event":"torrent://stats","payload":{"total_torrents":0}})");
    // The stream's end released its subscription.
    EXPECT_TRUE(test::wait_until([&] { return hub.subscriber_count() == 0; }));
}

TEST_F(WebServerTest, StopGivesUpOnCallsThatNeverAnswer) {
    std::promise<void> never;
    // Shared ownership keeps the future alive for a command that is still waiting when the test's
    // own variables are gone.
    auto blocked = std::make_shared<std::shared_future<void>>(never.get_future().share());
    answer = [blocked](const std::string&, const std::string&) -> app::CommandResult {
        blocked->wait();
        return nlohmann::ordered_json();
    };
    std::thread caller([&] {
        auto c = client();
        auto res = c.post("/api/invoke/hangs", auth(), "{}", "application/json");
        if (res) EXPECT_EQ(res->status, 503);
    });
    ASSERT_TRUE(test::wait_until([&] { return call_count() == 1; }));
    server->stop();  // returns although the command still runs
    caller.join();
    // Lets the blocked command return, only after stop() and the caller have finished without it.
    never.set_value();
}

}  // namespace
}  // namespace skelvan::web
