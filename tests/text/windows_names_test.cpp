/*
 * Checks the mapping of names to ones Windows accepts at three levels: a single name, a path
 * mapped component by component, and a list whose results must stay distinct.
 */
#include "text/windows_names.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace skelvan::text {
namespace {

TEST(WindowsSafeName, MapsWhatWindowsRefusesAndKeepsTheRest) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // Trailing dots and spaces are replaced one for one, so the three characters ". ." become
    // "___". A device name counts in any case and up to the first dot, spaces before it ignored;
    // "CON." needs no prefix because "CON_" is no longer reserved.
    const std::vector<Case> cases = {
        {"movie.mkv", "movie.mkv"},
        {"Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt", "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt"},  // outside ANSI
        {"a<b>c:d\"e|f?g*h", "a_b_c_d_e_f_g_h"},
        {"back\\slash", "back_slash"},
        {"tab\there\x01\x1f", "tab_here__"},
        {"ends with dot.", "ends with dot_"},
        {"ends with space ", "ends with space_"},
        {"mixed. .", "mixed___"},
        {"CON", "_CON"},
        {"con", "_con"},
        {"NUL.txt", "_NUL.txt"},
        {"nul.tar.gz", "_nul.tar.gz"},
        {"Aux .txt", "_Aux .txt"},
        {"COM1", "_COM1"},
        {"lpt9.log", "_lpt9.log"},
        {"COM\xC2\xB9", "_COM\xC2\xB9"},
        {"CONOUT$", "_CONOUT$"},
        {"COM0", "COM0"},
        {"COM10", "COM10"},
        {"CONSOLE", "CONSOLE"},
        {"NULL.txt", "NULL.txt"},
        {"my CON.txt", "my CON.txt"},
        {"CON.", "CON_"},
        {".hidden", ".hidden"},
        {"..", ".."},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(windows_safe_name(c.input), c.expected) << c.input;
}

TEST(WindowsSafeName, IsStableWhenAppliedTwice) {
    for (std::string name : {"CON", "a?.", "lpt1.txt ", "plain"}) {
        const std::string once = windows_safe_name(name);
        EXPECT_EQ(windows_safe_name(once), once) << name;
    }
}

TEST(WindowsSafePath, MapsEachComponentAndJoinsWithSlash) {
    EXPECT_EQ(windows_safe_path("Album/CON/track?.mp3"), "Album/_CON/track_.mp3");
    // A backslash separates components here, while windows_safe_name turns it into an underscore.
    EXPECT_EQ(windows_safe_path("dir.\\aux.txt"), "dir_/_aux.txt");
    EXPECT_EQ(windows_safe_path("plain/file.bin"), "plain/file.bin");
}

// Mapped names never land on another file of the same torrent.
TEST(WindowsSafePaths, NumbersMappedPathsThatCollideIgnoringCase) {
    const std::vector<std::string> given = {
        "a_.txt", "a?.txt", "A*.txt", "CON", "_con", "dir\\b.", "dir/B_", ".cfg?", "keep.bin",
    };
    // Names that need no mapping keep their text even when listed later: "CON" maps to "_CON",
    // which clashes with the later "_con", so the mapped one takes " (2)". The number goes before
    // the extension.
    const std::vector<std::string> expected = {
        "a_.txt", "a_ (2).txt", "A_ (3).txt", "_CON (2)", "_con", "dir/b_ (2)", "dir/B_", ".cfg_", "keep.bin",
    };
    EXPECT_EQ(windows_safe_paths(given), expected);
}

}  // namespace
}  // namespace skelvan::text
