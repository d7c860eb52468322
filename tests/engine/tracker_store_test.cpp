/*
 * Runs TrackerStore against a trackers.txt in a temporary folder and compares three views of the
 * result: the list in memory, the bytes on disk and the log lines. Each store comes from load(),
 * which reads the file or falls back to the built-in list and writes that out; save() and reset()
 * then change memory and file together. Loading keeps any non-comment text, whereas saving filters
 * by URL scheme. The write hook and the log buffer are global, so the fixture restores them around
 * each test. The last test needs no store and pins the make-up of the built-in list by counts and
 * positions.
 */
#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/tracker_store.hpp"
#include "fileio/atomic_file.hpp"
#include "logging/debug_format.hpp"
#include "logging/logging.hpp"
#include "logging/testing.hpp"
#include "models/test_temp_dir.hpp"

namespace skelvan::engine {
namespace {

using skelvan::testing::read_bytes;
using skelvan::testing::write_bytes;
using ::testing::ElementsAre;
using ::testing::EndsWith;

// Builds the exact bytes expected on disk: one entry per line, with the newline placed between
// entries, so there is none after the last.
std::string joined_defaults() {
    std::string out;
    for (const auto& t : default_trackers()) out += (out.empty() ? "" : "\n") + t;
    return out;
}

class TrackerStoreTest : public ::testing::Test {
protected:
    void SetUp() override { logging::reset_logging_for_tests(); }
    // Runs before m_data is destroyed, so logging that a test pointed at a folder inside it is
    // reset while that folder still exists. Clearing the hook keeps a simulated write failure from
    // leaking into the next test.
    void TearDown() override {
        fileio::set_atomic_write_hook_for_tests(nullptr);
        logging::reset_logging_for_tests();
    }
    std::filesystem::path file() const { return m_data / "trackers.txt"; }
    // Selects by the module tag alone, so lines of any level pass; callers match the level as part
    // of the line's ending. Order is kept, which lets them take back() as the latest engine line.
    std::vector<std::string> info_lines_of_engine() const {
        std::vector<std::string> out;
        for (const auto& line : logging::get_recent_logs()) {
            if (line.find(" skelvan::engine: ") != std::string::npos) out.push_back(line);
        }
        return out;
    }
    skelvan::testing::TempDir m_data;
};

TEST_F(TrackerStoreTest, FirstStartWritesTheBuiltInList) {
    auto store = TrackerStore::load(m_data.path());
    EXPECT_EQ(store->path(), file());
    EXPECT_EQ(store->get(), default_trackers());
    EXPECT_EQ(store->get().size(), 220u);
    EXPECT_EQ(read_bytes(file()), joined_defaults());
}

// Nine lines give five entries. Blank lines and comments go, including indented ones, and both
// line endings work. Order, duplicates and text that is no URL survive, because reading does not
// validate.
TEST_F(TrackerStoreTest, ReadForm) {
    write_bytes(file(),
                "# my trackers\r\n"
                "  udp://127.0.0.1:6969/announce  \r\n"
                "\r\n"
                "\t\r\n"
                "   # indented comment\n"
                "ws://127.0.0.1:8000/announce\n"
                "not even a url\n"
                "udp://127.0.0.1:6969/announce\n"
                "\xc2\xa0http://127.0.0.1/announce\xe3\x80\x80");
    auto store = TrackerStore::load(m_data.path());
    EXPECT_THAT(store->get(),
                ElementsAre("udp://127.0.0.1:6969/announce", "ws://127.0.0.1:8000/announce", "not even a url",
                            "udp://127.0.0.1:6969/announce", "http://127.0.0.1/announce"));
    // The parser itself returns an empty list for empty input; falling back to the defaults is the
    // job of load().
    EXPECT_EQ(parse_tracker_file(""), std::vector<std::string>{});
}

TEST_F(TrackerStoreTest, FilesWithoutEntriesOrNotUtf8AreReplaced) {
    // The last sample starts with a usable entry, yet the whole file is replaced: bytes that are
    // not UTF-8 reject the file as a unit and not line by line.
    for (std::string content : {"", "\n\n  \r\n", "# only\n# comments\n", "udp://a/announce\n\xff\xfe\n"}) {
        write_bytes(file(), content);
        auto store = TrackerStore::load(m_data.path());
        EXPECT_EQ(store->get(), default_trackers()) << content;
        EXPECT_EQ(read_bytes(file()), joined_defaults()) << content;
    }
}

TEST_F(TrackerStoreTest, SaveCleansTheList) {
    logging::init_logging(m_data / "logdata");
    auto store = TrackerStore::load(m_data.path());
    // Only the first of four inputs survives, trimmed. The blank and the magnet link are dropped,
    // and so is the upper-case HTTP, since the scheme is matched case-sensitively.
    ASSERT_TRUE(store
                    ->save({"  udp://127.0.0.1:6969/announce \t", "", "magnet:?xt=urn:btih:abc",
                            "HTTP://127.0.0.1/announce"})
                    .has_value());
    EXPECT_THAT(store->get(), ElementsAre("udp://127.0.0.1:6969/announce"));
    EXPECT_EQ(read_bytes(file()), "udp://127.0.0.1:6969/announce");
    auto lines = info_lines_of_engine();
    ASSERT_FALSE(lines.empty());
    // The logged number counts the entries kept, not the four passed in.
    EXPECT_THAT(lines.back(), EndsWith(" INFO skelvan::engine: Saved 1 master trackers"));

    ASSERT_TRUE(
        store
            ->save({"wss://127.0.0.1/announce", "ws://127.0.0.1/announce", "https://", "udp:/x",
                    "https://127.0.0.1/announce", "wss://127.0.0.1/announce", " \xe2\x80\x83", "udp://"})
            .has_value());
    EXPECT_THAT(store->get(),
                ElementsAre("wss://127.0.0.1/announce", "https://", "https://127.0.0.1/announce",
                            "wss://127.0.0.1/announce", "udp://"));
}

TEST_F(TrackerStoreTest, SavingNothingValidLeavesAnEmptyListUntilRestart) {
    auto store = TrackerStore::load(m_data.path());
    ASSERT_TRUE(store->save({"ftp://x/announce", "  "}).has_value());
    EXPECT_TRUE(store->get().empty());
    EXPECT_EQ(read_bytes(file()), "");
    // A second load on the same folder plays the restart: it finds the empty file, treats it as
    // having no entries and brings the defaults back.
    EXPECT_EQ(TrackerStore::load(m_data.path())->get(), default_trackers());
}

TEST_F(TrackerStoreTest, ResetRestoresTheBuiltInList) {
    logging::init_logging(m_data / "logdata");
    auto store = TrackerStore::load(m_data.path());
    for (int round = 0; round < 2; ++round) {  // also when the list is already the built-in one
        auto list = store->reset();
        ASSERT_TRUE(list.has_value());
        EXPECT_EQ(*list, default_trackers());
        EXPECT_EQ(store->get(), default_trackers());
        EXPECT_EQ(read_bytes(file()), joined_defaults());
    }
    auto lines = info_lines_of_engine();
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), EndsWith(" INFO skelvan::engine: Reset master trackers list to 220 defaults"));
}

TEST_F(TrackerStoreTest, FailedWritesKeepTheNewListInMemory) {
    logging::init_logging(m_data / "logdata");
    // Load before installing the hook, so the defaults really reach the disk; the later check of
    // the old file content depends on it.
    auto store = TrackerStore::load(m_data.path());
    fileio::set_atomic_write_hook_for_tests([](const std::filesystem::path&, std::string_view) {
        return Result<void>(make_error("Disk quota exceeded"));
    });

    // The error is reported, but the new list is already in use: memory holds the one new entry
    // while the file still has the defaults. The returned text leaves out the path, which appears
    // only in the log line.
    auto saved = store->save({"udp://127.0.0.1:1/announce"});
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Failed to save trackers to disk: Disk quota exceeded");
    EXPECT_THAT(store->get(), ElementsAre("udp://127.0.0.1:1/announce"));
    EXPECT_EQ(read_bytes(file()), joined_defaults());
    EXPECT_THAT(logging::get_recent_logs().back(),
                EndsWith("ERROR skelvan::engine: Failed to write trackers file " +
                         logging::debug_quoted(file()) + ": Disk quota exceeded"));

    // The hook is still installed, so this write fails too, and get() nevertheless switches back
    // to the defaults.
    auto reset = store->reset();
    ASSERT_FALSE(reset.has_value());
    EXPECT_EQ(reset.error(), "Failed to reset trackers: Disk quota exceeded");
    EXPECT_EQ(store->get(), default_trackers());
    EXPECT_THAT(logging::get_recent_logs().back(),
                EndsWith("ERROR skelvan::engine: Failed to reset trackers file " +
                         logging::debug_quoted(file()) + ": Disk quota exceeded"));
}

// The built-in list has the shape of the product's public list.
TEST(DefaultTrackers, Shape) {
    const auto& list = default_trackers();
    // Fatal on purpose, because the fixed offsets further down index into a list of this length.
    ASSERT_EQ(list.size(), 220u);
    EXPECT_EQ(std::set<std::string>(list.begin(), list.end()).size(), 212u);

    const std::regex form(R"(^(udp|http|https)://([^/:]+)(?::(\d+))?(/announce(?:\.php)?)$)");
    // Checks only for four dotted groups of digits, not that each is at most 255.
    const std::regex ipv4(R"(^\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}$)");
    std::map<std::string, int> schemes;
    std::map<std::string, std::map<std::string, int>> ports;  // scheme -> port ("" = none) -> entries
    int ipv4_hosts = 0, php = 0;
    std::vector<std::string> scheme_of;
    for (const auto& entry : list) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(entry, m, form)) << entry;
        ++schemes[m[1]];
        ++ports[m[1]][m[3]];
        // Stays parallel to the list: scheme_of[i] belongs to list[i], which the position checks
        // below rely on.
        scheme_of.push_back(m[1]);
        if (std::regex_match(m[2].str(), ipv4)) ++ipv4_hosts;
        if (m[4] == "/announce.php") {
            ++php;
            EXPECT_EQ(m[1], "http");
            EXPECT_EQ(m[3], "");
        }
    }
    // The three counts add up to 220, and each port table below adds up to its scheme's count, so
    // changing one entry usually means adjusting several numbers.
    EXPECT_EQ(schemes, (std::map<std::string, int>{{"udp", 136}, {"http", 82}, {"https", 2}}));
    EXPECT_EQ(ports["udp"], (std::map<std::string, int>{{"6969", 69},
                                                        {"1337", 20},
                                                        {"80", 18},
                                                        {"2710", 15},
                                                        {"451", 2},
                                                        {"8089", 2},
                                                        {"8000", 2},
                                                        {"3218", 1},
                                                        {"5944", 1},
                                                        {"2780", 1},
                                                        {"2730", 1},
                                                        {"2790", 1},
                                                        {"8082", 1},
                                                        {"2000", 1},
                                                        {"8080", 1}}));
    EXPECT_EQ(ports["http"], (std::map<std::string, int>{{"6969", 25},
                                                         {"", 19},
                                                         {"80", 8},
                                                         {"1337", 6},
                                                         {"8080", 5},
                                                         {"2710", 5},
                                                         {"5944", 2},
                                                         {"7777", 2},
                                                         {"1096", 2},
                                                         {"8089", 2},
                                                         {"6970", 2},
                                                         {"6881", 2},
                                                         {"3218", 1},
                                                         {"6961", 1}}));
    EXPECT_EQ(ports["https"], (std::map<std::string, int>{{"", 2}}));
    EXPECT_EQ(ipv4_hosts, 71);
    EXPECT_EQ(php, 1);

    // Opens with eight UDP entries, ends with a run of 120.
    EXPECT_TRUE(std::all_of(scheme_of.begin(), scheme_of.begin() + 8, [](auto& s) { return s == "udp"; }));
    // Together with the check above, this makes the opening run exactly eight long.
    EXPECT_NE(scheme_of[8], "udp");
    EXPECT_TRUE(std::all_of(scheme_of.end() - 120, scheme_of.end(), [](auto& s) { return s == "udp"; }));
    // Index 99 is the last entry before the final 120, so that run cannot be longer either.
    EXPECT_NE(scheme_of[220 - 121], "udp");
    // The middle is mostly HTTP.
    const auto middle_http =
        std::count_if(scheme_of.begin() + 8, scheme_of.end() - 120, [](auto& s) { return s != "udp"; });
    // The middle spans indexes 8 to 99, 92 entries. The 84 are all the http and https entries (82
    // + 2), which leaves 8 UDP ones here: 136 - 8 - 120.
    EXPECT_EQ(middle_http, 84);

    // The eight repeated addresses: UDP entries among the first eleven that
    // come back in the final run.
    const std::set<std::string> final_run(list.end() - 120, list.end());
    std::vector<std::string> repeated;
    for (std::size_t i = 0; i < 11; ++i)
        if (scheme_of[i] == "udp" && final_run.count(list[i])) repeated.push_back(list[i]);
    EXPECT_EQ(repeated.size(), 8u);
    std::map<std::string, int> occurrences;
    for (const auto& entry : list) ++occurrences[entry];
    // Each of the eight occurs exactly twice, once near the start and once in the final run, and
    // everything else once: 212 distinct entries plus 8 repeats make 220.
    for (const auto& [entry, n] : occurrences)
        EXPECT_EQ(n, std::count(repeated.begin(), repeated.end(), entry) ? 2 : 1) << entry;
}

}  // namespace
}  // namespace skelvan::engine
