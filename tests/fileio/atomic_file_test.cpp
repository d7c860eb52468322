/*
 * Checks that the atomic writers either replace a file completely or leave the old one as it was,
 * with no temporary left in the folder. Tests write into a temporary folder, read the target back
 * and count the folder's entries to spot leftovers. A global hook stands in for the step that
 * fills the temporary, which lets a test fail it half-way. The Windows part holds the target open
 * through a second handle, to see how replacing copes with different sharing modes.
 */
#include "fileio/atomic_file.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <thread>
#endif

#include "models/test_temp_dir.hpp"

namespace skelvan::fileio {
namespace {

class AtomicFile : public ::testing::Test {
protected:
    // The hook is global, so it is cleared even after a failed assertion; tests that expect real
    // writes depend on that.
    void TearDown() override { set_atomic_write_hook_for_tests(nullptr); }
    // Counts the direct children of the folder without descending, so a temporary left beside its
    // target raises the number by one.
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
    // Empty content is a valid write: the file stays and becomes zero bytes long.
    ASSERT_TRUE(write_file_atomic(path, "").has_value());
    EXPECT_EQ(testing::read_bytes(path), "");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFile, FailurePartWayLeavesTheOldFile) {
    const auto path = m_dir / "trackers.txt";
    testing::write_bytes(path, "old content");
    set_atomic_write_hook_for_tests(
        [](const std::filesystem::path& tmp, std::string_view content) -> Result<void> {
            // The hook receives the temporary's path, not the target's. It writes 14 of the 29
            // bytes and then fails, as a full disk would.
            testing::write_bytes(tmp, content.substr(0, content.size() / 2));
            return make_error("No space left on device");
        });
    auto r = write_file_atomic(path, "new content that does not fit");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "No space left on device");
    EXPECT_EQ(testing::read_bytes(path), "old content");
    // Only the target remains, so the half-written temporary was removed on the error path.
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFile, ReadOnlyTargetAndMissingFolderAreRefused) {
    const auto path = m_dir / "config.json";
    testing::write_bytes(path, "keep");
    // Takes write permission away from the target only. On POSIX a rename needs permission on the
    // folder, not on the file it replaces, so a plain write-and-rename would not be stopped by
    // this.
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    auto r = write_file_atomic(path, "new");
    ASSERT_FALSE(r.has_value());
#ifndef _WIN32  // Windows words its own system messages
    EXPECT_EQ(r.error(), "Permission denied");
#endif
    EXPECT_EQ(testing::read_bytes(path), "keep");

    // Parent folders are not created on demand; the write fails instead.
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
            // Matching by prefix works because a temporary's name begins with its target's name; a
            // different naming scheme would keep this failure from firing.
            if (tmp.filename().string().starts_with("2.resume")) return make_error("No space left on device");
            testing::write_bytes(tmp, content);
            return {};
        });
    std::vector<FileWrite> batch{{m_dir / "1.resume", "one"},
                                 {m_dir / "2.resume", "new two"},
                                 {m_dir / "3.resume", "new three"},
                                 {m_dir / "no" / "such" / "4.resume", "four"}};
    // Results come back in batch order, one per file. The second fails in the hook and the fourth
    // for lack of its folder, and neither stops the third from being written.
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
    // One batch can both replace an existing file and create a new one.
    auto results = write_files_atomic({{m_dir / "index.json", "new"}, {m_dir / "7.record", "r"}});
    EXPECT_TRUE(results.at(0).has_value());
    EXPECT_TRUE(results.at(1).has_value());
    EXPECT_EQ(testing::read_bytes(m_dir / "index.json"), "new");
    EXPECT_EQ(testing::read_bytes(m_dir / "7.record"), "r");
    EXPECT_EQ(entries(), 2u);
}

#ifdef _WIN32
// Another program (an editor, an indexer, a virus scanner) holding the file
// open must not make saves fail.
class HeldFile {
public:
    // The share argument says what others may do to the file while this handle is open.
    // OPEN_EXISTING never creates the file, so a failed open shows up through is_open().
    HeldFile(const std::filesystem::path& path, DWORD share)
        : m_handle(::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldFile() { close(); }
    bool is_open() const { return m_handle != INVALID_HANDLE_VALUE; }
    // Resetting the handle makes a second call harmless, which matters because the destructor
    // calls this again after an explicit close.
    void close() {
        if (is_open()) ::CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }
    // Reads through the open handle, so it shows the file that was opened even after the path
    // names another one. It rewinds first and returns at most 64 bytes.
    std::string read() const {
        char buffer[64];
        DWORD got = 0;
        ::SetFilePointer(m_handle, 0, nullptr, FILE_BEGIN);
        if (!::ReadFile(m_handle, buffer, sizeof buffer, &got, nullptr)) return "<read failed>";
        return std::string(buffer, got);
    }

private:
    HANDLE m_handle;
};

TEST_F(AtomicFile, ReplacesAFileHeldOpenWithEverySharingMode) {
    const auto path = m_dir / "config.json";
    testing::write_bytes(path, "old");
    // Sharing delete access is what allows the file to be replaced under an open handle.
    HeldFile held(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_TRUE(held.is_open());

    auto r = write_file_atomic(path, "new");
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(testing::read_bytes(path), "new");
    EXPECT_EQ(held.read(), "old");  // the holder keeps the file it opened
    // A second save has to work while the handle to the first file is still open.
    ASSERT_TRUE(write_file_atomic(path, "newer").has_value());
    EXPECT_EQ(testing::read_bytes(path), "newer");

    held.close();
    EXPECT_EQ(entries(), 1u);  // the old file went with its last handle
}

TEST_F(AtomicFile, WaitsForAHolderThatDoesNotShareDeleteAndGivesUpOnOneThatStays) {
    const auto path = m_dir / "config.json";
    testing::write_bytes(path, "old");
    {
        // Without delete sharing, Windows refuses to replace the file until this handle closes, so
        // the save has to retry.
        HeldFile held(path, FILE_SHARE_READ);
        ASSERT_TRUE(held.is_open());
        // Let go once the save has written its temporary, that is while it replaces.
        std::thread holder([&] {
            // The target alone is one entry, so a second one means the temporary exists. The
            // deadline ends the loop even if none ever shows up, which keeps join() from hanging.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (entries() < 2 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            held.close();
        });
        auto r = write_file_atomic(path, "new");
        // Join before the assertion: a failing ASSERT returns from the test, and destroying a
        // thread that is still joinable terminates the program.
        holder.join();
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(testing::read_bytes(path), "new");
        EXPECT_EQ(entries(), 1u);
    }

    HeldFile stays(path, FILE_SHARE_READ);
    ASSERT_TRUE(stays.is_open());
    // This holder never lets go, so the retries must end in an error, with the old content kept
    // and the temporary removed.
    auto refused = write_file_atomic(path, "lost");
    ASSERT_FALSE(refused.has_value());
    EXPECT_FALSE(refused.error().empty());
    stays.close();
    EXPECT_EQ(testing::read_bytes(path), "new");
    EXPECT_EQ(entries(), 1u);
}
#endif

}  // namespace
}  // namespace skelvan::fileio
