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
    EXPECT_EQ(windows_safe_path("dir.\\aux.txt"), "dir_/_aux.txt");
    EXPECT_EQ(windows_safe_path("plain/file.bin"), "plain/file.bin");
}

}  // namespace
}  // namespace skelvan::text
