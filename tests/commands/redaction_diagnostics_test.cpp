/*
 * Checks how user names and home folders are taken out of text, and the exact layout of the
 * diagnostic report. The redaction cases share one test body, which sets three environment
 * variables from the case and compares the whole result. The report is built from fixed figures
 * and compared as one string, so even a changed space fails.
 */
#include <gtest/gtest.h>

#include "commands/diagnostics.hpp"
#include "commands/helpers.hpp"
#include "commands/redaction.hpp"

namespace skelvan::commands {
namespace {

using test::ScopedEnv;

struct RedactionCase {
    const char* label;
    std::optional<std::string> profile, home, user;
    std::string text, expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RedactionCase. Failures then show the label, not raw bytes.
void PrintTo(const RedactionCase& c, std::ostream* os) { *os << c.label; }

class Redaction : public ::testing::TestWithParam<RedactionCase> {};

// The order shows in the first case: the profile path turns into C:\Users\[REDACTED] first, and
// only the bob left outside it becomes [USER]. With the name replaced first, the path would
// contain [USER].
TEST_P(Redaction, ReplacesProfileHomeThenUserName) {
    const auto& c = GetParam();
    ScopedEnv env{{"USERPROFILE", c.profile}, {"HOME", c.home}, {"USERNAME", c.user}};
    EXPECT_EQ(redact_sensitive_info(c.text), c.expected);
}

// The labels become part of the test names, so they must be unique and made of letters, digits and
// underscores.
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
        RedactionCase{"case_sensitive", std::nullopt, std::nullopt, "dave", "Dave dave DAVE", "Dave [USER] DAVE"},
        RedactionCase{"invalid_utf8_skipped", std::nullopt, "/home/\xff", "erin", "/home/\xff erin",
                      "/home/\xff [USER]"},
        RedactionCase{"nothing_set", std::nullopt, std::nullopt, std::nullopt, "C:\\Users\\x", "C:\\Users\\x"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DiagnosticReport, HasTheFixedLinesAndTheTailAsGiven) {
    models::GlobalStats stats;
    // 1536 / 1024 = 1.5, printed as 1.50 KB/s, which pins both the divisor and the two decimals.
    stats.total_download_speed = 1536;
    stats.total_upload_speed = 0;
    stats.total_torrents = 3;
    stats.active_downloads = 1;
    stats.active_seeds = 2;
    // The system and processor names come from the same helpers at run time, so the expected text
    // fits whichever machine runs the test.
    const std::string expected_head = std::string("=== Skelvan v0.6.0 Diagnostic Report ===\n") + "OS: " + os_family() +
                                      " (" + cpu_arch() + ")\n" +
                                      "Active Torrents: 3 (Downloading: 1, Seeding: 2)\n"
                                      "Global Speeds: Down 1.50 KB/s | Up 0.00 KB/s\n";
    const std::string rule = std::string(46, '=') + "\n\nRecent Tracing Logs (last lines):\n";

    EXPECT_EQ(build_diagnostic_report(stats, std::nullopt, ""),
              expected_head + "Log File Path: desconocido\n" + rule);
    EXPECT_EQ(build_diagnostic_report(stats, std::filesystem::path("/data/logs/skelvan.log"), "a\nb\n"),
              expected_head + "Log File Path: /data/logs/skelvan.log\n" + rule + "a\nb\n");
}

}  // namespace
}  // namespace skelvan::commands
