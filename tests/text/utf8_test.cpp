#include "text/utf8.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/paths.hpp"

namespace skelvan::text {
namespace {

// Quotes of hostile input in error texts and log lines.
TEST(ShortPrefix, KeepsWholeCharactersAndHidesWhatCouldGarbleTheText) {
    struct Case {
        std::string input;
        std::size_t max_chars;
        std::string expected;
    };
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string replacement = "\xEF\xBF\xBD";
    const std::vector<Case> cases = {
        {"short", 40, "short"},
        {"abcdef", 3, "abc" + ellipsis},
        {std::string(200, 'a'), 200, std::string(200, 'a')},
        {std::string(201, 'a'), 200, std::string(200, 'a') + ellipsis},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9" + ellipsis},   // characters, not bytes
        {"a\nb\xE2\x80\xAE", 40, "a" + replacement + "b" + replacement},  // line feed, right-to-left override
        {"bad \xFF byte", 40, "bad " + replacement + " byte"},
        {"", 40, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(short_prefix(c.input, c.max_chars), c.expected) << c.input.substr(0, 20);
    EXPECT_EQ(short_prefix(std::string(1 << 20, 'x')).size(), 80u + ellipsis.size());
}

// One U+FFFD per maximal ill-formed subpart, so every reader of a broken
// name (the list, the preview, the folder name) shows the same text.
TEST(LossyUtf8, ReplacesEachMaximalIllFormedSubpartOnce) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::string r = "\xEF\xBF\xBD";
    const std::vector<Case> cases = {
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"ab\xE2\x82"
         "cd",
         "ab" + r + "cd"},    // truncated three-byte sequence
        {"\xF0\x9F\x98", r},  // truncated four-byte sequence at the end
        {"a\xFF\xFE"
         "b",
         "a" + r + r + "b"},                           // bytes that never start a sequence
        {"\xC0\xAF", r + r},                           // overlong '/'
        {"\xED\xA0\x80", r + r + r},                   // surrogate U+D800
        {"\xF4\x90\x80\x80", r + r + r + r},           // above U+10FFFF
        {"\x80\xBF", r + r},                           // stray continuation bytes
        {"\xE2\x82\xAC\xE2\x82", "\xE2\x82\xAC" + r},  // whole euro sign, then half of one
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lossy_utf8(c.input), c.expected) << ::testing::PrintToString(c.input);
        EXPECT_TRUE(is_valid_utf8(lossy_utf8(c.input)));
    }
}

TEST(Trim, UnicodeWhiteSpaceForWhatPeopleTypeSpaceAndTabForHttpHeaders) {
    struct Case {
        std::string input;
        std::string unicode;
        std::string space_and_tab;
    };
    const std::vector<Case> cases = {
        {"  a b \t", "a b", "a b"},
        {"\t\n x\r\n", "x", "\n x\r\n"},
        {"\xC2\xA0name\xE3\x80\x80", "name", "\xC2\xA0name\xE3\x80\x80"},  // no-break, ideographic
        {" \xE2\x80\x83 ", "", "\xE2\x80\x83"},                            // em space only
        {"", "", ""},
        {" \xFF ", "\xFF", "\xFF"},  // an ill-formed byte is not white space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_whitespace(c.input), c.unicode) << ::testing::PrintToString(c.input);
        EXPECT_EQ(trim_space_and_tab(c.input), c.space_and_tab) << ::testing::PrintToString(c.input);
    }
}

TEST(PathText, RoundTripsByteForByte) {
    for (const std::string name : {"Pel\xC3\xAD"
                                   "cula a\xC3\xB1o/\xE4\xB8\xAD.mkv",
                                   "plain/name.txt"}) {
        const std::filesystem::path path = utf8_to_path(name);
        EXPECT_EQ(path_to_utf8(path), name);
        EXPECT_EQ(path_to_utf8(path.filename()), name.substr(name.rfind('/') + 1));
    }
#ifndef _WIN32
    // A POSIX file name need not be UTF-8: the bytes survive the round trip
    // (the path still names the file), and lossy_utf8 makes them showable.
    const std::filesystem::path latin1 = std::string("caf\xE9");
    EXPECT_EQ(utf8_to_path(path_to_utf8(latin1)), latin1);
    EXPECT_EQ(lossy_utf8(path_to_utf8(latin1)), "caf\xEF\xBF\xBD");
#endif
}

}  // namespace
}  // namespace skelvan::text
