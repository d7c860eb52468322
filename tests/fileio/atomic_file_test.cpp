#include "fileio/atomic_file.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "models/test_temp_dir.hpp"

namespace skelvan::fileio {
namespace {

class AtomicFile : public ::testing::Test {
protected:
    void TearDown() override { set_atomic_write_hook_for_tests(nullptr); }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(m_dir.path()),
                                                      std::filesystem::directory_iterator()));
    }
    testing::TempDir m_dir;
};

TEST_F(AtomicFile, CreatesAndReplacesWithoutLeftovers) {
    const auto path = m_dir / "config.json";
    ASSERT_TRUE(write_file_atomic(path, "first").has_value());
    EXPECT_EQ(testing::read_bytes(path), "first");
    ASSERT_TRUE(write_file_atomic(path, "second, longer").has_value());
    ASSERT_TRUE(write_file_atomic(path, "").has_value());
    EXPECT_EQ(testing::read_bytes(path), "");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFile, FailurePartWayLeavesTheOldFile) {
    const auto path = m_dir / "trackers.txt";
    testing::write_bytes(path, "old content");
    set_atomic_write_hook_for_tests(
        [](const std::filesystem::path& tmp, std::string_view content) -> Result<void> {
            testing::write_bytes(tmp, content.substr(0, content.size() / 2));
            return make_error("No space left on device");
        });
    auto r = write_file_atomic(path, "new content that does not fit");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "No space left on device");
    EXPECT_EQ(testing::read_bytes(path), "old content");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFile, ReadOnlyTargetAndMissingFolderAreRefused) {
    const auto path = m_dir / "config.json";
    testing::write_bytes(path, "keep");
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    auto r = write_file_atomic(path, "new");
    ASSERT_FALSE(r.has_value());
#ifndef _WIN32  // Windows words its own system messages
    EXPECT_EQ(r.error(), "Permission denied");
#endif
    EXPECT_EQ(testing::read_bytes(path), "keep");

    auto missing = write_file_atomic(m_dir / "no" / "such" / "file", "x");
    ASSERT_FALSE(missing.has_value());
#ifndef _WIN32
    EXPECT_EQ(missing.error(), "No such file or directory");
#else
    EXPECT_FALSE(missing.error().empty());
#endif
}

TEST_F(AtomicFile, BatchWritesEachFileAndAFailureKeepsOnlyThatOldFile) {
    testing::write_bytes(m_dir / "2.resume", "old two");
    testing::write_bytes(m_dir / "3.resume", "old three");
    set_atomic_write_hook_for_tests(
        [](const std::filesystem::path& tmp, std::string_view content) -> Result<void> {
            testing::write_bytes(tmp, content.substr(0, content.size() / 2));
            if (tmp.filename().string().starts_with("2.resume")) return make_error("No space left on device");
            testing::write_bytes(tmp, content);
            return {};
        });
    std::vector<FileWrite> batch{{m_dir / "1.resume", "one"},
                                 {m_dir / "2.resume", "new two"},
                                 {m_dir / "3.resume", "new three"},
                                 {m_dir / "no" / "such" / "4.resume", "four"}};
    auto results = write_files_atomic(batch);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_TRUE(results[0].has_value());
    ASSERT_FALSE(results[1].has_value());
    EXPECT_EQ(results[1].error(), "No space left on device");
    EXPECT_TRUE(results[2].has_value());
    EXPECT_FALSE(results[3].has_value());
    EXPECT_EQ(testing::read_bytes(m_dir / "1.resume"), "one");
    EXPECT_EQ(testing::read_bytes(m_dir / "2.resume"), "old two");
    EXPECT_EQ(testing::read_bytes(m_dir / "3.resume"), "new three");
    EXPECT_EQ(entries(), 3u);  // no temporaries left behind
}

TEST_F(AtomicFile, BatchWithoutHookReplacesFiles) {
    testing::write_bytes(m_dir / "index.json", "old");
    auto results = write_files_atomic({{m_dir / "index.json", "new"}, {m_dir / "7.record", "r"}});
    EXPECT_TRUE(results.at(0).has_value());
    EXPECT_TRUE(results.at(1).has_value());
    EXPECT_EQ(testing::read_bytes(m_dir / "index.json"), "new");
    EXPECT_EQ(testing::read_bytes(m_dir / "7.record"), "r");
    EXPECT_EQ(entries(), 2u);
}

}  // namespace
}  // namespace skelvan::fileio
