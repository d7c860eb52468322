/*
 * Checks the rules that decide who may use the web server: the random token, the reading of
 * cookies and bearer headers, the Host and Origin checks, and the parsing of the listen address.
 * The text of a listen address goes through parse_listen_address; its result, the port in use and
 * a token then make an AccessPolicy, whose answers are compared with the expected ones. The port
 * is passed separately because a listen address may name port 0. The tests share no state and can
 * run in any order.
 */
#include "web/access_control.hpp"

#include <set>

#include <gtest/gtest.h>

#include "web/listen_address.hpp"

namespace skelvan::web {
namespace {

TEST(AccessToken, Is128RandomBitsInHex) {
    // Collects every token, so a repeat would leave fewer than 50 entries. Each token has 32 hex
    // digits of 4 bits, which makes the 128 bits.
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        auto token = make_access_token();
        // This has to be an ASSERT, because the lines below dereference the token.
        ASSERT_TRUE(token) << token.error();
        EXPECT_EQ(token->size(), 32u);
        EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos) << *token;
        seen.insert(*token);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(AccessToken, ComparisonNeedsTheWholeToken) {
    EXPECT_TRUE(tokens_equal("00ff", "00ff"));
    EXPECT_FALSE(tokens_equal("00ff", "00fe"));
    EXPECT_FALSE(tokens_equal("00ff", "00f"));
    EXPECT_FALSE(tokens_equal("00ff", "00ff0"));
    // Two empty tokens count as different, so a missing token read as "" can never match an empty
    // one.
    EXPECT_FALSE(tokens_equal("", ""));
}

TEST(AccessHeaders, CookieAndBearerParsing) {
    EXPECT_EQ(cookie_value("a=1; skelvan_token_80=abc; b=2", "skelvan_token_80"), "abc");
    EXPECT_EQ(cookie_value("skelvan_token_80=\"abc\"", "skelvan_token_80"), "abc");
    // The wanted name is a suffix of this cookie's name, so a plain substring search would find it
    // by mistake. The whole name has to match.
    EXPECT_EQ(cookie_value("xskelvan_token_80=abc", "skelvan_token_80"), std::nullopt);
    // A name without "=" counts as absent, not as an empty value.
    EXPECT_EQ(cookie_value("skelvan_token_80", "skelvan_token_80"), std::nullopt);
    EXPECT_EQ(cookie_value("", "skelvan_token_80"), std::nullopt);

    EXPECT_EQ(bearer_token("Bearer abc"), "abc");
    // The scheme matches in any case, and spaces around the token are dropped.
    EXPECT_EQ(bearer_token("bearer  abc "), "abc");
    EXPECT_EQ(bearer_token("Basic abc"), std::nullopt);
    EXPECT_EQ(bearer_token("Bearer"), std::nullopt);
}

struct HostCase {
    const char* listen;
    const char* header;
    const char* local_addr;
    bool allowed;
};

class HostCheck : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostCheck, AdmitsOnlyOurOwnAddresses) {
    const HostCase& c = GetParam();
    const auto listen = parse_listen_address(c.listen);
    ASSERT_TRUE(listen) << listen.error();
    const int port = listen->port == 0 ? 4321 : listen->port;
    const AccessPolicy policy(*listen, port, "t");
    EXPECT_EQ(policy.host_allowed(c.header, c.local_addr), c.allowed) << c.listen << " / " << c.header;
    // Origin follows the same list, with the scheme in front.
    EXPECT_EQ(policy.origin_allowed(std::string("http://") + c.header, c.local_addr), c.allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostCheck,
    ::testing::Values(HostCase{"127.0.0.1:0", "127.0.0.1:4321", "127.0.0.1", true},
                      HostCase{"127.0.0.1:0", "localhost:4321", "127.0.0.1", true},
                      HostCase{"127.0.0.1:0", "LOCALHOST:4321", "127.0.0.1", true},
                      HostCase{"127.0.0.1:0", "localhost:4322", "127.0.0.1", false},
                      HostCase{"127.0.0.1:0", "localhost", "127.0.0.1", false},
                      HostCase{"127.0.0.1:0", "evil.example:4321", "127.0.0.1", false},
                      HostCase{"127.0.0.1:0", "localhost.evil.example:4321", "127.0.0.1", false},
                      HostCase{"127.0.0.1:0", "127.0.0.1:4321@evil", "127.0.0.1", false},
                      HostCase{"127.0.0.1:0", "", "127.0.0.1", false},
                      HostCase{"127.0.0.2:9000", "127.0.0.2:9000", "127.0.0.2", true},
                      HostCase{"[::1]:9000", "[::1]:9000", "::1", true},
                      HostCase{"0.0.0.0:9000", "192.168.1.20:9000", "192.168.1.20", true},
                      HostCase{"0.0.0.0:9000", "192.168.1.21:9000", "192.168.1.20", false},
                      HostCase{"0.0.0.0:9000", "nas.local:9000", "192.168.1.20", false},
                      HostCase{"127.0.0.1:80", "localhost", "127.0.0.1", true}));

// An empty string means that no Origin header was sent, which passes. The literal "null", which
// browsers send for opaque origins, is a value like any other and is refused. The https row has
// the right host and port, so the scheme alone makes it fail.
TEST(OriginCheck, AbsentPassesOthersMustBeOurs) {
    const AccessPolicy policy(*parse_listen_address("127.0.0.1:0"), 4321, "t");
    EXPECT_TRUE(policy.origin_allowed("", "127.0.0.1"));
    EXPECT_FALSE(policy.origin_allowed("null", "127.0.0.1"));
    EXPECT_FALSE(policy.origin_allowed("https://127.0.0.1:4321", "127.0.0.1"));
    EXPECT_FALSE(policy.origin_allowed("http://evil.example", "127.0.0.1"));
}

// The cookie's name carries the port because browsers share cookies between all ports of a host;
// without it, two instances on one machine would overwrite each other's token. The right token
// under the name for port 4322 is therefore refused here.
TEST(Authorization, BearerOrThisInstancesCookie) {
    const AccessPolicy policy(*parse_listen_address("127.0.0.1:0"), 4321, "0123456789abcdef0123456789abcdef");
    const std::string token = "0123456789abcdef0123456789abcdef";
    EXPECT_TRUE(policy.authorized("Bearer " + token, ""));
    EXPECT_TRUE(policy.authorized("", "other=1; skelvan_token_4321=" + token));
    EXPECT_FALSE(policy.authorized("", "skelvan_token_4322=" + token));
    EXPECT_FALSE(policy.authorized("Bearer " + token.substr(1), ""));
    EXPECT_FALSE(policy.authorized("", ""));

    const std::string cookie = policy.set_cookie_header();
    // With start position 0, rfind can match only at the very beginning, so this is a prefix test.
    EXPECT_EQ(cookie.rfind("skelvan_token_4321=" + token + ";", 0), 0u) << cookie;
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_NE(cookie.find("Path=/"), std::string::npos);
}

// One row of the parsing table. When host is nullptr the test returns early, so port and loopback
// are not compared.
struct ListenCase {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
    bool loopback;
};

class ListenParse : public ::testing::TestWithParam<ListenCase> {};

TEST_P(ListenParse, AcceptsIpLiteralsAndLocalhostOnly) {
    const ListenCase& c = GetParam();
    const auto parsed = parse_listen_address(c.text);
    if (!c.host) {
        EXPECT_FALSE(parsed) << c.text;
        // A failed EXPECT does not end the test, so this check keeps error() from being called on
        // a successful result. The message must quote the refused text.
        if (!parsed) EXPECT_NE(parsed.error().find(c.text), std::string::npos) << parsed.error();
        return;
    }
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->port, c.port);
    EXPECT_EQ(parsed->is_loopback(), c.loopback);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ListenParse,
    ::testing::Values(
        ListenCase{"127.0.0.1:0", "127.0.0.1", 0, true},
        ListenCase{"localhost:8080", "127.0.0.1", 8080, true},
        ListenCase{"127.3.4.5:65535", "127.3.4.5", 65535, true}, ListenCase{"[::1]:8080", "::1", 8080, true},
        ListenCase{"0.0.0.0:8080", "0.0.0.0", 8080, false},
        ListenCase{"192.168.1.5:1", "192.168.1.5", 1, false}, ListenCase{"127.0.0.1", nullptr, 0, false},
        ListenCase{"127.0.0.1:", nullptr, 0, false}, ListenCase{"127.0.0.1:65536", nullptr, 0, false},
        ListenCase{"127.0.0.1:-1", nullptr, 0, false}, ListenCase{"127.0.0.1:80x", nullptr, 0, false},
        ListenCase{"::1:8080", nullptr, 0, false}, ListenCase{"[127.0.0.1]:8080", nullptr, 0, false},
        ListenCase{"example.com:8080", nullptr, 0, false}, ListenCase{":8080", nullptr, 0, false}));

}  // namespace
}  // namespace skelvan::web
