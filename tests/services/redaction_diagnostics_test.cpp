#include <gtest/gtest.h>

#include "services/diagnostics.hpp"
#include "services/helpers.hpp"
#include "services/redaction.hpp"

namespace skelvan::services {
namespace {

using test::ScopedEnv;

struct RedactionCase {
    const char* label;
    std::optional<std::string> profile, home, user;
    std::string text, expected;
    std::optional<std::string> unix_user = std::nullopt;  // USER and LOGNAME
};

void PrintTo(const RedactionCase& c, std::ostream* os) { *os << c.label; }

class Redaction : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(Redaction, ReplacesProfileHomeThenUserName) {
    const auto& c = GetParam();
    ScopedEnv env{{"USERPROFILE", c.profile},
                  {"HOME", c.home},
                  {"USERNAME", c.user},
                  {"USER", c.unix_user},
                  {"LOGNAME", c.unix_user}};
    EXPECT_EQ(redact_sensitive_info(c.text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Redaction,
    ::testing::Values(
        RedactionCase{"profile_then_bare_name", "C:\\Users\\bob", std::nullopt, "bob",
                      "open C:\\Users\\bob\\Downloads\\x.mkv by bob; bob again",
                      "open C:\\Users\\[REDACTED]\\Downloads\\x.mkv by [USER]; [USER] again"},
        RedactionCase{"home_on_posix", std::nullopt, "/home/alice", "alice", "/home/alice/.cache alice",
                      "/home/[REDACTED]/.cache [USER]"},
        RedactionCase{"two_letter_user_left_alone", std::nullopt, std::nullopt, "al", "al walks", "al walks"},
        RedactionCase{"blank_values_skipped", "   ", " ", "carol", "   keep   carol", "   keep   [USER]"},
        RedactionCase{"case_sensitive", std::nullopt, std::nullopt, "dave", "Dave dave DAVE",
                      "Dave [USER] DAVE"},
        RedactionCase{"invalid_utf8_skipped", std::nullopt, "/home/\xff", "erin", "/home/\xff erin",
                      "/home/\xff [USER]"},
        RedactionCase{"nothing_set", std::nullopt, std::nullopt, std::nullopt, "C:\\Users\\x",
                      "C:\\Users\\x"},
        RedactionCase{"unix_user_name", std::nullopt, "/home/frank", std::nullopt,
                      "/home/frank/Videos by frank", "/home/[REDACTED]/Videos by [USER]", "frank"},
        RedactionCase{
            "passkey_in_query", std::nullopt, std::nullopt, std::nullopt,
            "announce to https://t.example:8443/announce.php?passkey=s3cr3t&uploaded=0 failed",
            "announce to https://t.example:8443/announce.php?passkey=[REDACTED]&uploaded=[REDACTED] failed"},
        RedactionCase{"passkey_in_path", std::nullopt, std::nullopt, std::nullopt,
                      "\"http://t.example/0123456789abcdef0123456789abcdef/announce\" Not working",
                      "\"http://t.example/[REDACTED]/announce\" Not working"},
        RedactionCase{"user_and_password", std::nullopt, std::nullopt, std::nullopt,
                      "udp://me:hunter2@t.example:6969/announce", "udp://[REDACTED]@t.example:6969/announce"},
        RedactionCase{"magnet_trackers_not_name", std::nullopt, std::nullopt, std::nullopt,
                      "add magnet:?xt=urn:btih:abc&dn=My+Show&tr=http%3A%2F%2Ft%2Fpk123 now",
                      "add magnet:?xt=urn:btih:abc&dn=My+Show&tr=[REDACTED] now"},
        RedactionCase{"names_and_plain_urls_stay", std::nullopt, std::nullopt, std::nullopt,
                      "Added torrent ID 3 ('Big Show S01') http://t.example/announce",
                      "Added torrent ID 3 ('Big Show S01') http://t.example/announce"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RedactionSecrets, RegisteredSecretsAreRemoved) {
    const std::string token = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    add_redacted_secret(token);
    EXPECT_EQ(redact_sensitive_info("open /?token=" + token + " and " + token),
              "open /?token=[REDACTED] and [REDACTED]");
}

TEST(DiagnosticReport, HasTheFixedLinesAndTheTailAsGiven) {
    models::GlobalStats stats;
    stats.total_download_speed = 1536;
    stats.total_upload_speed = 0;
    stats.total_torrents = 3;
    stats.active_downloads = 1;
    stats.active_seeds = 2;
    const std::string expected_head = std::string("=== Skelvan v0.6.0 Diagnostic Report ===\n") +
                                      "OS: " + os_family() + " (" + cpu_arch() + ")\n" +
                                      "Active Torrents: 3 (Downloading: 1, Seeding: 2)\n"
                                      "Global Speeds: Down 1.50 KB/s | Up 0.00 KB/s\n";
    const std::string rule = std::string(46, '=') + "\n\nRecent Tracing Logs (last lines):\n";

    EXPECT_EQ(build_diagnostic_report(stats, std::nullopt, ""),
              expected_head + "Log File Path: desconocido\n" + rule);
    EXPECT_EQ(build_diagnostic_report(stats, std::filesystem::path("/data/logs/skelvan.log"), "a\nb\n"),
              expected_head + "Log File Path: /data/logs/skelvan.log\n" + rule + "a\nb\n");
}

}  // namespace
}  // namespace skelvan::services
