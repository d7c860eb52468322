/*
 * Checks the strict JSON parser's refusals and the promise of write_file_atomic that a target
 * holds either its old content or all of the new. The parser tests feed text straight to
 * parse_json_strict. The file tests share a fixture that owns a temporary folder, counts its
 * entries to reveal leftover temporary files, and clears the write hook after each test.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "models/atomic_file.hpp"
#include "models/json_strict.hpp"
#include "models/test_temp_dir.hpp"

namespace skelvan::models {
namespace {

using ::testing::HasSubstr;

// Brackets opened and then closed, so the depth argument is exactly the nesting: 2 gives [[]].
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Duplicates count within one object only. The second text repeats "b" with a nested object in
// between, so the keys seen so far must survive entering and leaving a child.
TEST(StrictJson, RefusesDuplicateKeysAtAnyDepthButNotAcrossObjects) {
    EXPECT_THAT(parse_json_strict(R"({"a":1,"a":2})").error(), HasSubstr("duplicate key \"a\""));
    EXPECT_THAT(parse_json_strict(R"({"x":{"b":1,"c":{},"b":2}})").error(), HasSubstr("duplicate key \"b\""));
    auto ok = parse_json_strict(R"({"a":{"a":1},"b":[{"a":1},{"a":2}]})");
    ASSERT_TRUE(ok.has_value()) << ok.error();
    EXPECT_EQ((*ok)["b"][1]["a"], 2);
}

// 64 levels pass and 65 fail, which fixes the limit on both sides.
TEST(StrictJson, LimitsNestingDepth) {
    EXPECT_TRUE(parse_json_strict(nested_arrays(64)).has_value());
    EXPECT_THAT(parse_json_strict(nested_arrays(65)).error(), HasSubstr("nested deeper than 64"));
    // Far beyond the limit: refused early, no stack exhaustion.
    EXPECT_FALSE(parse_json_strict(nested_arrays(1'000'000)).has_value());
    EXPECT_FALSE(parse_json_strict(std::string(1'000'000, '{')).has_value());
}

TEST(StrictJson, RefusesMalformedText) {
    for (std::string text : {"", "{", "{\"a\":}", "[1,]", "nul", "{\"a\":1} x", "\"\xff\""})
        EXPECT_FALSE(parse_json_strict(text).has_value()) << text;
    std::string garbage(10 * 1024 * 1024, '\0');
    // Makes a repeatable byte pattern: 251 is prime, so the values run through all of 0 to 250
    // before repeating. It starts 7, 138, and 7 is a control character that cannot begin JSON
    // text.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 131 + 7) % 251);
    EXPECT_FALSE(parse_json_strict(garbage).has_value());
}

class AtomicFile : public ::testing::Test {
protected:
    // The hook outlives a single test, so one left in place would make later writes in the same
    // process fail.
    void TearDown() override { set_atomic_write_hook_for_tests(nullptr); }
    // Counts direct children only; 1 means the target is there and no temporary file beside it.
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
    // Empty content must still replace the longer text, leaving a file of zero bytes.
    ASSERT_TRUE(write_file_atomic(path, "").has_value());
    EXPECT_EQ(testing::read_bytes(path), "");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFile, FailurePartWayLeavesTheOldFile) {
    const auto path = m_dir / "trackers.txt";
    testing::write_bytes(path, "old content");
    // Stands in for the step that fills the temporary file: it writes 14 of the 29 bytes, "new
    // content th", and then reports a full disk. The target must stay as it was, the hook's
    // message must reach the caller, and the half-written file must be gone.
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
    // On POSIX a rename needs write access to the folder, not to the file it replaces, so a rename
    // alone would not give this refusal.
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    auto r = write_file_atomic(path, "new");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Permission denied");
    EXPECT_EQ(testing::read_bytes(path), "keep");

    auto missing = write_file_atomic(m_dir / "no" / "such" / "file", "x");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
}  // namespace skelvan::models
