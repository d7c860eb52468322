/*
 * Runs two path functions over tables of literal paths: is_below, which tells whether a path lies
 * strictly inside a root, and check_torrent_path, which accepts a torrent's relative path or
 * returns an error text. The tests create no file or folder, so the paths in the tables need not
 * exist.
 */
#include "engine/path_guard.hpp"

#include <gtest/gtest.h>

namespace skelvan::engine {
namespace {

namespace fs = std::filesystem;

// The root itself does not count as below, however it is spelled. Whole components are compared,
// not text: "/dl/Showcase/a" begins with "/dl/Show" yet is outside, and "dl/../dl/a" leaves and
// comes back, so it is inside.
TEST(PathGuard, BelowMeansStrictlyInsideAfterNormalising) {
    struct Case {
        // An empty root gives the same answers as ".": "a" is below it, "../a" is not.
        const char* root;
        const char* path;
        bool below;
    };
    const Case cases[] = {
        {"/dl/Show", "/dl/Show/a.txt", true},
        {"/dl/Show", "/dl/Show/sub/../a.txt", true},
        {"/dl/Show/", "/dl/Show//sub/./a", true},
        {"/dl/Show", "/dl/Show/..a", true},
        {"/dl/Show", "/dl/Show/. .. .", true},  // a plain name on disk
        {"/dl/Show", "/dl/Show", false},
        {"/dl/Show", "/dl/Show/", false},
        {"/dl/Show", "/dl/Show/.", false},
        {"/dl/Show", "/dl/Show/sub/..", false},
        {"/dl/Show", "/dl/Show/..", false},
        {"/dl/Show", "/dl/Show/../Show2/a", false},
        {"/dl/Show", "/dl/Showcase/a", false},
        {"/dl/Show", "/dl/Show/../../etc/passwd", false},
        {"/dl/Show", "/etc/passwd", false},
        {"/dl/Show", "dl/Show/a", false},
        {"/dl/Show", "", false},
        {"", "a", true},
        {"", "../a", false},
        {"", "/a", false},
        {"dl", "dl/a", true},
        {"dl", "dl/../dl/a", true},
        {"dl", "dl/../x", false},
        {".", "a", true},
        {".", "../a", false},
        {".", ".", false},
        {"/", "/etc", true},
        {"/dl/Show", "/dl/Show/C:/x", true},  // a name like any other here
#ifdef _WIN32
        {"/dl/Show", "/dl/Show/a\\..\\..\\b", false},  // a separator there
#else
        {"/dl/Show", "/dl/Show/a\\..\\..\\b", true},
#endif
    };
    for (const auto& c : cases) EXPECT_EQ(is_below(c.root, c.path), c.below) << c.root << " | " << c.path;
}

TEST(PathGuard, TorrentPathsMustStayInsideAndFit) {
    const fs::path root = "/dl/Show";
    struct Case {
        fs::path relative;
        std::string error;  // empty: accepted
    };
    // Past the 255 characters accepted below for one name. Errors quote at most 40 characters and
    // then an ellipsis: "../" plus 37 n's makes 40, while the too-long error quotes the offending
    // name alone, without "sub/".
    const std::string long_name(300, 'n');
    const Case cases[] = {
        {"a.txt", ""},
        {"sub/deep/a.txt", ""},
        {fs::path(std::string(255, 'n')), ""},
        {"r\xE2\x80\xAEtxt.exe", ""},
        {"..", "Unsafe file path in torrent: .."},
        {"../../etc/passwd", "Unsafe file path in torrent: ../../etc/passwd"},
        {"sub/../../x", "Unsafe file path in torrent: sub/../../x"},
        {"/etc/passwd", "Unsafe file path in torrent: /etc/passwd"},
        {".", "Unsafe file path in torrent: ."},
        {"", "Unsafe file path in torrent: "},
        {"sub/..", "Unsafe file path in torrent: sub/.."},
        {"../" + long_name, "Unsafe file path in torrent: ../" + std::string(37, 'n') + "\xE2\x80\xA6"},
        {"sub/" + long_name + "/x",
         "File name too long in torrent: " + std::string(40, 'n') + "\xE2\x80\xA6"},
    };
    for (const auto& c : cases) {
        auto checked = check_torrent_path(root, c.relative);
        if (c.error.empty()) {
            // The streamed error() is evaluated only when the expectation fails, so an accepted
            // path never reaches it.
            EXPECT_TRUE(checked.has_value()) << c.relative << ": " << checked.error();
        } else {
            // Fatal, because the next line reads error(), which needs a refused result.
            ASSERT_FALSE(checked.has_value()) << c.relative;
            EXPECT_EQ(checked.error(), c.error) << c.relative;
        }
    }
}

}  // namespace
}  // namespace skelvan::engine
