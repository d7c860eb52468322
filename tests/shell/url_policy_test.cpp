/*
 * Pins down the URL and content rules for the page: where with_csp_meta puts the policy element,
 * which sources the policy admits, which URLs count as the app's own and which pass as web links.
 * Most checks are tables of input and expected result. The stream port is state that outlives a
 * call, so the test that sets it puts it back to 0.
 */
#include <gtest/gtest.h>

#include <QUrl>

#include "shell/app_scheme.hpp"
#include "shell/opener.hpp"

namespace skelvan::shell {
namespace {

TEST(CspMeta, GoesFirstInTheHead) {
    struct Case {
        const char* html;
        const char* before_meta;  // what must precede the inserted element
    };
    // The head tag is matched in either case and with attributes, and <header> must not be taken
    // for it. Without a head, the element goes right after <html>.
    const Case cases[] = {
        {"<!doctype html><html><head><script src=/a.js></script></head></html>",
         "<!doctype html><html><head>"},
        {"<html lang=\"en\"><HEAD data-x=1><title>x</title></HEAD></html>",
         "<html lang=\"en\"><HEAD data-x=1>"},
        {"<html><header>no head</header></html>", "<html>"},
        {"<header><head>\n<meta charset=utf-8>", "<header><head>"},
    };
    for (const Case& c : cases) {
        const QByteArray out = with_csp_meta(c.html);
        const QByteArray prefix(c.before_meta);
        ASSERT_TRUE(out.startsWith(prefix)) << c.html << " -> " << out.toStdString();
        EXPECT_TRUE(out.mid(prefix.size()).startsWith("<meta http-equiv=\"Content-Security-Policy\""))
            << c.html;
        // Nothing of the document is lost.
        QByteArray rest = out;
        // Cuts from the end of the prefix up to and including the next '>', which is the inserted
        // element as long as its content has no '>' of its own.
        rest.remove(prefix.size(), out.indexOf('>', prefix.size()) - prefix.size() + 1);
        EXPECT_EQ(rest, QByteArray(c.html));
    }
    EXPECT_TRUE(with_csp_meta("plain text").startsWith("<meta http-equiv="));
}

TEST(CspMeta, AdmitsOnlyTheAppsOwnScripts) {
    const QByteArray csp = content_security_policy();
    EXPECT_TRUE(csp.contains("default-src 'self'"));
    // The semicolon is part of the check: a further source after 'self' would make it fail.
    EXPECT_TRUE(csp.contains("script-src 'self';"));
    EXPECT_FALSE(csp.contains("unsafe-eval"));
    // Holds only while no stream port is set, since a port adds an http: origin to media-src.
    EXPECT_FALSE(csp.contains("http:"));
    EXPECT_FALSE(csp.contains("https:"));
    EXPECT_FALSE(csp.contains('*'));

    // Media from the stream server: that one origin, nothing wider.
    set_stream_port(41234);
    const QByteArray with_streams = content_security_policy();
    set_stream_port(0);
    EXPECT_TRUE(with_streams.contains("media-src 'self' blob: http://127.0.0.1:41234;"));
    EXPECT_FALSE(with_streams.contains('*'));
    // Port 0 must bring back exactly the earlier policy, with no trace of the stream origin.
    EXPECT_EQ(content_security_policy(), csp);
}

TEST(AppOrigin, OnlySkelvanAppCounts) {
    const std::pair<const char*, bool> cases[] = {
        {"skelvan://app/index.html", true},    {"skelvan://app/assets/index-abc.js", true},
        {"skelvan://other/index.html", false}, {"https://example.com/", false},
        {"http://localhost:1420/", false},  // only in development builds
        {"file:///etc/passwd", false},         {"data:text/html,hi", false},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(is_app_origin(QUrl(url)), expected) << url;
}

TEST(WebUrl, OnlyHttpAndHttpsWithAHost) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/help", true},  {"http://127.0.0.1:8080/x?y=1", true},
        {"  HTTPS://Example.com  ", true},   {"https://", false},
        {"javascript:alert(1)", false},      {"file:///etc/passwd", false},
        {"magnet:?xt=urn:btih:abc", false},  {"ftp://example.com/", false},
        {"skelvan://app/index.html", false}, {"", false},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(checked_web_url(url).has_value(), expected) << url;
}

}  // namespace
}  // namespace skelvan::shell
