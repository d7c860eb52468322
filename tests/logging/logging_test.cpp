/*
 * Checks the logging module from start-up to the text read back: lines go through named loggers
 * and are then compared in the in-memory buffer, in the log file on disk, or in both. The module's
 * state is global to the process, so the fixture resets it around each test and gives each one its
 * own folder. A test prepares the environment and any existing files first, then calls
 * init_logging, then logs. Initialisation itself adds three lines under the default filter, and
 * the expected counts build on that. The level filter and the quoting helpers are tested as plain
 * functions, without the fixture.
 */
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logging/capture_writer.hpp"
#include "logging/debug_format.hpp"
#include "logging/filter.hpp"
#include "logging/logging.hpp"
#include "logging/testing.hpp"
#include "models/test_temp_dir.hpp"

namespace skelvan::logging {
namespace {

namespace fs = std::filesystem;
using skelvan::testing::read_bytes;
using skelvan::testing::write_bytes;

// Level names are right-aligned to five characters, hence the space before INFO and WARN. The dot
// does not match a line break and regex_match needs the whole string, so two records run together
// on separate lines would not pass as one.
const std::regex k_line(
    R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z (TRACE|DEBUG| INFO| WARN|ERROR) [a-z0-9_:]+: .*)");

// Splits on line feeds only: a carriage return would stay in the line, and a final line feed adds
// no empty entry. That lets the result be compared directly with the buffer's list.
std::vector<std::string> file_lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::string text = read_bytes(path), line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// TearDown runs before the members are destroyed, so the logger is reset while its folder still
// exists. The environment override is a member so that it is in place before SetUp and the test
// body, keeping a filter set in the developer's shell from changing the line counts.
class Logging : public ::testing::Test {
protected:
    void SetUp() override { reset_logging_for_tests(); }
    void TearDown() override { reset_logging_for_tests(); }
    fs::path log_path() const { return m_dir / "logs" / "skelvan.log"; }

    skelvan::testing::TempDir m_dir;
    skelvan::testing::ScopedEnv m_no_filter{k_filter_env, nullptr};
};

// Calls made before init_logging must be harmless: the logger can be used but its line is dropped,
// there is no path, and the tail is an empty string rather than an error.
TEST_F(Logging, NothingIsWrittenBeforeInit) {
    logger("skelvan")->info("too early");
    EXPECT_TRUE(get_recent_logs().empty());
    EXPECT_EQ(get_log_file_path(), std::nullopt);
    EXPECT_EQ(read_log_file_tail(10), "");
}

TEST_F(Logging, StartLinesAndLineFormat) {
    init_logging(m_dir.path());
    ASSERT_EQ(get_log_file_path(), fs::absolute(log_path()));
    logger("skelvan::engine")->debug("engine detail");
    logger("skelvan::commands")->warn("careful");
    logger("libtorrent")->error("broken");

    auto lines = get_recent_logs();
    // Three start lines plus the three logged here. The debug line counts because the default
    // filter lets skelvan targets through from debug up.
    ASSERT_EQ(lines.size(), 6u);
    for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, k_line)) << line;
    EXPECT_THAT(lines[0],
                ::testing::EndsWith(" INFO skelvan::logging: === Skelvan v0.6.0 logging initialized ==="));
    // The path is logged in quoted form, so a Windows path appears with doubled backslashes;
    // comparing with the plain path would fail there.
    EXPECT_THAT(lines[1], ::testing::EndsWith(" INFO skelvan::logging: Log file: " +
                                              debug_quoted(fs::absolute(log_path()))));
#ifdef _WIN32
    EXPECT_THAT(lines[2], ::testing::EndsWith(" INFO skelvan::logging: System: windows (x86_64)"));
#else
    EXPECT_THAT(lines[2], ::testing::EndsWith(" INFO skelvan::logging: System: linux (x86_64)"));
#endif
    EXPECT_THAT(lines[3], ::testing::EndsWith("Z DEBUG skelvan::engine: engine detail"));
    EXPECT_THAT(lines[4], ::testing::EndsWith("Z  WARN skelvan::commands: careful"));
    EXPECT_THAT(lines[5], ::testing::EndsWith("Z ERROR libtorrent: broken"));
    // File and buffer must hold the same lines in the same order.
    EXPECT_EQ(file_lines(log_path()), lines);
}

TEST_F(Logging, TimestampIsUtcWithMicroseconds) {
    // The message is built by hand so that its time can be fixed, which allows an exact
    // comparison. 1,738,310,709 s after the epoch is 2025-01-31 08:05:09 UTC, and the remaining
    // 123,456 µs become the fraction.
    spdlog::details::log_msg msg(spdlog::source_loc{}, "skelvan", spdlog::level::info, "hi");
    msg.time = std::chrono::system_clock::time_point(std::chrono::microseconds(1'738'310'709'123'456LL));
    EXPECT_EQ(format_log_line(msg), "2025-01-31T08:05:09.123456Z  INFO skelvan: hi\n");
    // Seven microseconds shows that the fraction is padded with zeros to six digits.
    msg.time = std::chrono::system_clock::time_point(std::chrono::microseconds(7));
    msg.level = spdlog::level::trace;
    EXPECT_EQ(format_log_line(msg), "1970-01-01T00:00:00.000007Z TRACE skelvan: hi\n");
}

TEST_F(Logging, MultiLineMessageBecomesTrimmedLines) {
    init_logging(m_dir.path());
    // Splitting at line feeds gives four pieces; the blank one is dropped and the others are
    // trimmed, the carriage return included. Only the first carries the time and level prefix, so
    // the buffer grows from 3 to 6 lines and the last two do not match k_line.
    logger("skelvan")->info("first line  \r\n\n   second\t\n  third  ");
    auto lines = get_recent_logs();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_THAT(lines[3], ::testing::EndsWith(" INFO skelvan: first line"));
    EXPECT_EQ(lines[4], "second");
    EXPECT_EQ(lines[5], "third");
    EXPECT_EQ(file_lines(log_path()), lines);
}

TEST_F(Logging, TextThatIsNotUtf8GoesToStandardOutputOnly) {
    init_logging(m_dir.path());
    const auto before = read_bytes(log_path());
    // The writer reports all 13 bytes as written although neither the buffer nor the file takes
    // them, so its caller sees no short write.
    EXPECT_EQ(LogCaptureWriter{}.write("bad \xff\xfe bytes\n"), 13u);
    EXPECT_EQ(get_recent_logs().size(), 3u);
    EXPECT_EQ(read_bytes(log_path()), before);
}

TEST_F(Logging, BufferKeepsTheLatest500Lines) {
    init_logging(m_dir.path());
    auto log = logger("skelvan");
    // 3 start lines + 497 = 500, exactly full, so the very first line must still be there.
    for (int i = 1; i <= 497; ++i) log->info("line {}", i);
    auto full = get_recent_logs();
    ASSERT_EQ(full.size(), 500u);
    EXPECT_THAT(full.front(), ::testing::HasSubstr("logging initialized"));

    log->info("line 498");  // the 501st line
    // One line more pushes out only the oldest, which leaves the "Log file" line in front.
    auto lines = get_recent_logs();
    ASSERT_EQ(lines.size(), 500u);
    EXPECT_THAT(lines.front(), ::testing::HasSubstr("Log file: "));
    EXPECT_THAT(lines.back(), ::testing::EndsWith("line 498"));
}

// Grows the log to `target` bytes with one line of the exact length needed.
void log_until_size(const fs::path& path, std::uintmax_t target) {
    // Only the length of this sample matters. It is 43 characters for any time, because the
    // timestamp and level have fixed widths; another logger name or a changed line format would
    // need a new sample.
    const std::string prefix_example = "2025-01-31T08:05:09.123456Z  INFO skelvan: ";
    const auto size = fs::file_size(path);
    // Guards the unsigned subtraction below, which would wrap to a huge length if the file were
    // already too big. A failure returns from this helper only, not from the calling test.
    ASSERT_GT(target, size + prefix_example.size() + 1);
    const auto message_len = target - size - prefix_example.size() - 1;  // 1 for the line feed
    logger("skelvan")->info("{}", std::string(message_len, 'x'));
}

TEST_F(Logging, RotatesWhenTheFileReaches5MiB) {
    fs::create_directories(m_dir / "logs");
    write_bytes(m_dir / "logs" / "skelvan.log.old", "previous rotated copy\n");
    // 5,000,001 bytes stay under the limit of 5 * 1024 * 1024 = 5,242,880 with room for the start
    // lines, so initialisation does not rotate and one long line can fill the rest.
    write_bytes(log_path(), std::string(5'000'000, 'a') + "\n");
    init_logging(m_dir.path());

    // One byte below the limit: nothing may move yet, and the older rotated copy must be
    // untouched.
    log_until_size(log_path(), 5'242'879);
    EXPECT_EQ(fs::file_size(log_path()), 5'242'879u);
    EXPECT_EQ(read_bytes(m_dir / "logs" / "skelvan.log.old"), "previous rotated copy\n");

    // This line takes 43 + 1 + 1 = 45 bytes, bringing the file to 5,242,924. It is written whole
    // before the rotation, so it ends the old file and the new one starts empty.
    logger("skelvan")->info("x");  // crosses 5,242,880: rotates at once
    EXPECT_EQ(fs::file_size(log_path()), 0u);
    EXPECT_GT(fs::file_size(m_dir / "logs" / "skelvan.log.old"), 5'242'879u);
    EXPECT_THAT(file_lines(m_dir / "logs" / "skelvan.log.old").back(), ::testing::EndsWith("skelvan: x"));

    logger("skelvan")->info("first of the new file");
    auto fresh = file_lines(log_path());
    // A single line, as the start lines are not repeated after a rotation.
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_THAT(fresh[0], ::testing::EndsWith("first of the new file"));
}

TEST_F(Logging, RotatesAtExactly5MiB) {
    fs::create_directories(m_dir / "logs");
    write_bytes(log_path(), std::string(5'000'000, 'a') + "\n");
    init_logging(m_dir.path());
    // The limit is inclusive: reaching 5,242,880 is enough, and the line that reaches it triggers
    // the rotation.
    log_until_size(log_path(), 5'242'880);
    EXPECT_EQ(fs::file_size(log_path()), 0u);
    EXPECT_EQ(fs::file_size(m_dir / "logs" / "skelvan.log.old"), 5'242'880u);
}

TEST_F(Logging, TailOfTheLogFile) {
    init_logging(m_dir.path());
    std::string short_text, long_text, expected_tail;
    for (int i = 1; i <= 150; ++i) short_text += "line " + std::to_string(i) + "\n";
    for (int i = 1; i <= 250; ++i) {
        long_text += "line " + std::to_string(i) + "\r\n";
        // The last 200 of 250 lines are 51 to 250. They are expected joined by line feeds, without
        // carriage returns or a final line feed, whereas the shorter text above comes back byte
        // for byte.
        if (i >= 51) expected_tail += (i > 51 ? "\n" : "") + ("line " + std::to_string(i));
    }
    write_bytes(log_path(), short_text);
    EXPECT_EQ(read_log_file_tail(200), short_text);
    write_bytes(log_path(), long_text);
    EXPECT_EQ(read_log_file_tail(200), expected_tail);

    // Unreadable as UTF-8 or gone: the buffer stands in.
    const std::string from_buffer = ::testing::PrintToString(get_recent_logs().size());
    write_bytes(log_path(), "\xff\xfe\n");
    auto recent = get_recent_logs();
    // The files above were written past the logger, so the buffer still holds just the three start
    // lines. That is under 200, so the fallback is the whole buffer joined by line feeds.
    std::string joined;
    for (std::size_t i = 0; i < recent.size(); ++i) joined += (i ? "\n" : "") + recent[i];
    EXPECT_EQ(read_log_file_tail(200), joined);
#ifndef _WIN32  // Windows cannot delete the file while the logger holds it open
    fs::remove(log_path());
    EXPECT_EQ(read_log_file_tail(200), joined);
#endif
}

TEST_F(Logging, UnopenableFileLeavesBufferWorking) {
    // A regular file named "logs" keeps the log folder from being created. Initialisation must
    // carry on with the buffer alone: three start lines and one more.
    write_bytes(m_dir / "logs", "a file where the folder should be");
    init_logging(m_dir.path());
    logger("skelvan")->info("still buffered");
    EXPECT_EQ(get_recent_logs().size(), 4u);
    // The intended path is still reported even though no file could be opened there.
    EXPECT_EQ(get_log_file_path(), fs::absolute(log_path()));
    EXPECT_THAT(read_log_file_tail(1), ::testing::EndsWith("still buffered"));
}

TEST_F(Logging, LinesFromManyThreadsStayWhole) {
    init_logging(m_dir.path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            auto log = logger("skelvan::t" + std::to_string(t));
            for (int i = 0; i < 200; ++i) log->info("thread {} line {} {}", t, i, std::string(100, 'z'));
        });
    for (auto& th : threads) th.join();
    auto lines = file_lines(log_path());
    // 4 threads * 200 lines + 3 start lines. The file is read because the buffer would keep only
    // 500 of them, and the pattern check catches a line broken up by another thread.
    ASSERT_EQ(lines.size(), 803u);
    for (const auto& line : lines) ASSERT_TRUE(std::regex_match(line, k_line)) << line;
}

TEST_F(Logging, FilterFromTheEnvironment) {
    // Must be set before init_logging. The bare "warn" applies to targets without their own
    // directive, so the three info start lines are hidden too, and only the three lines marked as
    // shown remain.
    skelvan::testing::ScopedEnv filter(k_filter_env, "warn,skelvan::engine=trace");
    init_logging(m_dir.path());
    logger("skelvan")->info("hidden");
    logger("skelvan::engine")->trace("shown trace");
    logger("skelvan::engine::session")->trace("shown below");
    logger("libtorrent")->warn("shown warn");
    auto lines = get_recent_logs();
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_THAT(lines[0], ::testing::EndsWith("TRACE skelvan::engine: shown trace"));
}

TEST_F(Logging, MalformedOrBlankEnvironmentFilterFallsBackToDefaults) {
    for (const char* value : {"skelvan=loud", " \t", "\xC2\xA0\xE3\x80\x80"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(value)));
        // Each value needs a fresh start; without the reset, lines from the previous pass would
        // still count.
        reset_logging_for_tests();
        skelvan::testing::ScopedEnv filter(k_filter_env, value);
        init_logging(m_dir.path());
        logger("skelvan::engine")->debug("debug kept");
        logger("libtorrent::dht")->info("dht info dropped");
        logger("other")->debug("other debug dropped");
        // Three start lines plus the engine's debug line. The defaults hold libtorrent::dht at
        // warn and unlisted targets at info, so the other two are dropped.
        EXPECT_EQ(get_recent_logs().size(), 4u) << ::testing::PrintToString(get_recent_logs());
    }
}

TEST(LevelFilter, Directives) {
    using spdlog::level::level_enum;
    struct Case {
        const char* directives;
        const char* target;
        level_enum level;
    };
    // A directive covers its target and whatever follows it after "::", so "skelvan" covers
    // "skelvan::commands" but not "skelvanx". The longest match wins whatever the order, and of
    // two equal targets the later wins. A target without a level means trace, a level without a
    // target sets the default, and with no default an unmatched target is off.
    const Case cases[] = {
        {"info,skelvan=debug,libtorrent=info,libtorrent::dht=warn", "skelvan", level_enum::debug},
        {"info,skelvan=debug,libtorrent=info,libtorrent::dht=warn", "skelvan::commands", level_enum::debug},
        {"info,skelvan=debug,libtorrent=info,libtorrent::dht=warn", "skelvanx", level_enum::info},
        {"info,skelvan=debug,libtorrent=info,libtorrent::dht=warn", "libtorrent::dht", level_enum::warn},
        {"info,skelvan=debug,libtorrent=info,libtorrent::dht=warn", "libtorrent::dht::node",
         level_enum::warn},
        {"info,skelvan=debug,libtorrent=info,libtorrent::dht=warn", "libtorrent::dhtx", level_enum::info},
        {"info,skelvan=debug,libtorrent=info,libtorrent::dht=warn", "anything", level_enum::info},
        {"skelvan::engine=error, skelvan=trace", "skelvan::engine::x", level_enum::err},
        {"skelvan=trace,skelvan::engine=error", "skelvan::logging", level_enum::trace},
        {"skelvan=warn,skelvan=debug", "skelvan", level_enum::debug},
        {"skelvan", "skelvan", level_enum::trace},
        {"skelvan=INFO", "other", level_enum::off},
        {"Warning,", "other", level_enum::warn},
        {"off", "skelvan", level_enum::off},
        {"skelvan=warn\xC2\xA0, libtorrent = error\xE3\x80\x80", "libtorrent",
         level_enum::err},  // Unicode spaces
    };
    for (const auto& c : cases) {
        auto f = LevelFilter::parse(c.directives);
        ASSERT_TRUE(f.has_value()) << c.directives;
        EXPECT_EQ(f->level_for(c.target), c.level) << c.directives << " / " << c.target;
    }
    // Refused in turn: an unknown level, an empty target, a space inside a target, and a second
    // equals sign.
    for (const char* bad : {"skelvan=loud", "=info", "a b=info", "skelvan=debug=x"})
        EXPECT_FALSE(LevelFilter::parse(bad).has_value()) << bad;
    EXPECT_EQ(LevelFilter::defaults().level_for("skelvan::engine"), level_enum::debug);
    EXPECT_EQ(LevelFilter::defaults().level_for("libtorrent::dht"), level_enum::warn);
}

TEST(DebugFormat, QuotedForms) {
    EXPECT_EQ(debug_quoted("C:\\a \"b\""), R"("C:\\a \"b\"")");
    // The NUL is appended as a character because a string literal would end there when converted.
    // It has a short escape, the other control character is written as hex in braces, and the
    // accented letter and single quote stay as they are.
    EXPECT_EQ(debug_quoted(std::string("tab\tnl\ncr\r nul") + '\0' + "\x1b" + " ñ '"),
              R"("tab\tnl\ncr\r nul\0\u{1b} ñ '")");
    EXPECT_EQ(debug_quoted(std::filesystem::path("/data/com.skelvan.app/config.json")),
              R"("/data/com.skelvan.app/config.json")");
    EXPECT_EQ(debug_optional(500), "Some(500)");
    EXPECT_EQ(debug_optional(std::nullopt), "None");
    // Text inside an optional is quoted, unlike the number above.
    EXPECT_EQ(debug_optional_text(std::string("vlc")), "Some(\"vlc\")");
    EXPECT_EQ(debug_optional_text(std::nullopt), "None");
}

}  // namespace
}  // namespace skelvan::logging
