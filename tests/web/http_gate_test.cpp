/*
 * Tests the gate that judges a request from its head, before any body is read. Raw bytes and the
 * local address go through check_request_bytes, which gives a verdict to pass, redirect or refuse,
 * or nothing while the head is incomplete. The splitting and decoding of request targets is tested
 * at the end.
 */
#include "web/http_gate.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace skelvan::web {
namespace {

constexpr const char* k_token = "00112233445566778899aabbccddeeff";

TEST(RequestGate, DecidesOnTheHeadAlone) {
    // The last argument is the body limit that the Content-Length rows are measured against.
    const RequestGate gate(AccessPolicy(ListenAddress{"127.0.0.1", 8080}, 8080, k_token), 1024);
    const std::string host = "Host: 127.0.0.1:8080\r\n";
    const std::string bearer = std::string("Authorization: Bearer ") + k_token + "\r\n";
    struct Case {
        const char* name;
        std::string head;
        GateVerdict::Action action;
        int status;
    };
    using A = GateVerdict::Action;
    // Status 0 goes with pass, where the gate sends no answer of its own. A token in the address
    // earns a redirect on GET but does not authorise a POST. The Host and Origin rows carry a
    // valid bearer token, so their refusals show that a token does not replace those checks. A
    // length of 1025 is one over the limit and gives 413, while a number too large for 64 bits is
    // malformed and gives 400. Content-Length together with chunked is refused because the two
    // disagree on where the body ends.
    const std::vector<Case> cases = {
        {"authorised command",
         "POST /api/invoke/x HTTP/1.1\r\n" + host + bearer + "Content-Length: 2\r\n\r\n", A::pass, 0},
        {"cookie", "GET / HTTP/1.1\r\n" + host + "Cookie: a=1; skelvan_token_8080=" + k_token + "\r\n\r\n",
         A::pass, 0},
        {"token in the address", "GET /?token=" + std::string(k_token) + " HTTP/1.1\r\n" + host + "\r\n",
         A::redirect, 303},
        {"token posted to the address",
         "POST /?token=" + std::string(k_token) + " HTTP/1.1\r\n" + host + "\r\n", A::refuse, 401},
        {"no token", "GET / HTTP/1.1\r\n" + host + "\r\n", A::refuse, 401},
        {"no Host", "GET / HTTP/1.1\r\n" + bearer + "\r\n", A::refuse, 403},
        {"foreign Host", "GET / HTTP/1.1\r\nHost: evil.example:8080\r\n" + bearer + "\r\n", A::refuse, 403},
        {"two Host headers", "GET / HTTP/1.1\r\n" + host + "Host: evil.example\r\n" + bearer + "\r\n",
         A::refuse, 400},
        {"foreign Origin", "GET / HTTP/1.1\r\n" + host + bearer + "Origin: http://evil.example\r\n\r\n",
         A::refuse, 403},
        {"Content-Length over the limit",
         "POST /api/invoke/x HTTP/1.1\r\n" + host + bearer + "Content-Length: 1025\r\n\r\n", A::refuse, 413},
        {"huge Content-Length",
         "POST /api/invoke/x HTTP/1.1\r\n" + host + bearer +
             "Content-Length: 99999999999999999999999\r\n\r\n",
         A::refuse, 400},
        {"Content-Length and chunked",
         "POST /api/invoke/x HTTP/1.1\r\n" + host + bearer +
             "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n",
         A::refuse, 400},
        {"unknown expectation",
         "POST /api/invoke/x HTTP/1.1\r\n" + host + bearer + "Expect: coffee\r\nContent-Length: 2\r\n\r\n",
         A::refuse, 417},
        {"not HTTP", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", A::refuse, 400},
        {"head over the limit", "GET / HTTP/1.1\r\nX-A: " + std::string(k_max_head_bytes, 'a') + "\r\n\r\n",
         A::refuse, 431},
    };
    for (const Case& c : cases) {
        const auto verdict = check_request_bytes(gate, c.head, "127.0.0.1");
        ASSERT_TRUE(verdict) << c.name;
        EXPECT_EQ(verdict->action, c.action) << c.name;
        EXPECT_EQ(verdict->status, c.status) << c.name;
        // Holds for the oversized head too, so an answer cannot repeat the whole request.
        EXPECT_LT(verdict->text.size(), 200u) << c.name;
    }
    // The blank line that ends the head is missing, so there is no verdict yet, not even a refusal
    // for the absent token.
    EXPECT_FALSE(check_request_bytes(gate, "GET / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n", "127.0.0.1"));
    // The expectation matches in any case and is reported as a flag on the verdict; the "coffee"
    // row above shows others refused with 417.
    const auto expecting = check_request_bytes(gate,
                                               "POST /api/invoke/x HTTP/1.1\r\n" + host + bearer +
                                                   "Expect: 100-Continue\r\nContent-Length: 2\r\n\r\n",
                                               "127.0.0.1");
    ASSERT_TRUE(expecting);
    EXPECT_TRUE(expecting->expect_continue);
}

TEST(RequestTarget, SplitsAndDecodes) {
    // In the query "+" means a space and "%2B" a real plus, so "ab%2Bc+d" becomes "ab+c d".
    // Turning "+" into spaces after percent-decoding would lose that difference.
    const auto target = split_target("/assets/a%20b.js?token=ab%2Bc+d&x");
    EXPECT_EQ(target.path, "/assets/a b.js");
    EXPECT_EQ(query_value(target.query, "token"), "ab+c d");
    // A key without "=" is present with an empty value, while an absent key gives nullopt.
    EXPECT_EQ(query_value(target.query, "x"), "");
    EXPECT_EQ(query_value(target.query, "y"), std::nullopt);
}

}  // namespace
}  // namespace skelvan::web
