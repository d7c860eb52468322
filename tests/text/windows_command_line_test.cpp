/*
 * Pins down how arguments are quoted for a Windows command line. One table of argument and quoted
 * pairs feeds two tests: its quoted texts are compared literally, and on Windows its arguments are
 * joined into one line that the system parser splits again, so a new row is covered by both.
 */
#include "text/windows_command_line.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "text/paths.hpp"
#endif

namespace skelvan::text {
namespace {

struct QuoteCase {
    std::string argument;
    std::string quoted;
};

// Backslashes count only before a quote; everything else is literal.
const std::vector<QuoteCase>& quote_cases() {
    // A run of n backslashes before an inner quote becomes 2n+1: one gives three, two give five. A
    // trailing run doubles, since the closing quote follows it: two give four.
    static const std::vector<QuoteCase> cases = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"with space.mkv", R"("with space.mkv")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(C:\Videos\a b.mkv)", R"("C:\Videos\a b.mkv")"},
        {R"(C:\Videos\)", R"("C:\Videos\\")"},
        {R"(ends\\)", R"("ends\\\\")"},
        {R"(a\"b)", R"("a\\\"b")"},
        {R"(a\\"b)", R"("a\\\\\"b")"},
        {"tab\tand %PATH% & | ^ <x>", "\"tab\tand %PATH% & | ^ <x>\""},
        {"\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xAC.mp4", "\"\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xAC.mp4\""},
    };
    return cases;
}

TEST(WindowsQuoteArgument, FollowsTheCommandLineToArgvRules) {
    for (const auto& c : quote_cases()) EXPECT_EQ(windows_quote_argument(c.argument), c.quoted) << c.argument;
}

TEST(WindowsCommandLine, QuotesTheProgramLiterallyAndEachArgument) {
    EXPECT_EQ(windows_command_line(R"(C:\Program Files\Player\play.exe)", {R"(D:\My Films\)", "x"}),
              R"("C:\Program Files\Player\play.exe" "D:\My Films\\" "x")");
}

#ifdef _WIN32
// The system's own parser gives every argument back unchanged.
TEST(WindowsCommandLine, RoundTripsThroughCommandLineToArgvW) {
    std::vector<std::string> arguments;
    for (const auto& c : quote_cases()) arguments.push_back(c.argument);
    const std::string line = windows_command_line(R"(C:\Program Files\play.exe)", arguments);
    const std::wstring wide = utf8_to_path(line).wstring();
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(wide.c_str(), &count);
    ASSERT_NE(argv, nullptr);
    // The extra one is the program at argv[0]. Stopping here on a mismatch keeps the loop below
    // from indexing past the end of `arguments`.
    ASSERT_EQ(count, static_cast<int>(arguments.size()) + 1);
    EXPECT_EQ(std::wstring(argv[0]), L"C:\\Program Files\\play.exe");
    for (int i = 1; i < count; ++i)
        EXPECT_EQ(path_to_utf8(std::filesystem::path(argv[i])), arguments[static_cast<std::size_t>(i - 1)]);
    ::LocalFree(argv);
}
#endif

}  // namespace
}  // namespace skelvan::text
