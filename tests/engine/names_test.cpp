/*
 * Runs tables of literal inputs through four text helpers: two read magnet links, one tests for
 * blank text and one turns a torrent name into a folder name. The calls share no state, so a row
 * can be added or moved freely. Non-ASCII input is mostly spelled as UTF-8 bytes, which shows
 * exactly what is decoded, replaced or trimmed.
 */
#include "engine/names.hpp"

#include <gtest/gtest.h>

namespace skelvan::engine {
namespace {

// Blankness is judged after decoding: "%20%20" is passed over for "Second", while "+Spaced+" keeps
// both its spaces. Raw tabs and line breaks are dropped, and a query that begins after "#" does
// not count.
TEST(MagnetName, FirstNonBlankDnIsDecodedAndKeptUntrimmed) {
    struct Case {
        const char* link;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"magnet:?xt=urn:btih:abc&dn=My%20Show", "My Show"},
        {"magnet:?xt=urn:btih:abc&dn=My+Show", "My Show"},
        {"magnet:?dn=First&dn=Second", "First"},
        {"magnet:?dn=%20%20&dn=Second", "Second"},
        {"magnet:?dn=&dn=+Spaced+", " Spaced "},
        {"magnet:?dn=caf%C3%A9", "caf\xC3\xA9"},
        {"magnet:?dn=bad%FFbyte",
         "bad\xEF\xBF\xBD"
         "byte"},
        {"magnet:?dn=ab%E2%82cd",  // a cut-off character is one replacement, as everywhere
         "ab\xEF\xBF\xBD"
         "cd"},
        {"magnet:?dn=100%", "100%"},
        {"magnet:?xt=urn:btih:abc", std::nullopt},
        {"magnet:", std::nullopt},
        {"not a url", std::nullopt},
        {"1magnet:?dn=x", std::nullopt},
        {"magnet:?xt=urn:btih:abc&dn=x#frag", "x"},
        {"magnet:#frag?dn=x", std::nullopt},
        {"magnet:?dn=My\nSh\tow\r", "MyShow"},
    };
    for (const auto& c : cases) EXPECT_EQ(extract_magnet_name(c.link), c.name) << c.link;
}

// The colon is part of the match, and leading space is not skipped.
TEST(MagnetLink, OnlyLowerCaseSchemeCounts) {
    EXPECT_TRUE(is_magnet_link("magnet:?xt=urn:btih:abc"));
    EXPECT_TRUE(is_magnet_link("magnet:"));
    EXPECT_FALSE(is_magnet_link("MAGNET:?xt=urn:btih:abc"));
    EXPECT_FALSE(is_magnet_link(" magnet:?xt"));
    EXPECT_FALSE(is_magnet_link("magnet"));
}

TEST(Blank, OnlyUnicodeWhiteSpaceIsBlank) {
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \t\n"));
    EXPECT_TRUE(is_blank("\xC2\xA0\xE3\x80\x80"));  // no-break and ideographic spaces
    EXPECT_FALSE(is_blank(" a "));
    EXPECT_FALSE(is_blank("_"));
}

TEST(FolderName, ReplacesForbiddenCharactersAndTrims) {
    struct Case {
        // Not a C string, because one row ends in a NUL byte that only its explicit length of 10
        // keeps.
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"  ..Movie: Part 1?.. ", "Movie_ Part 1_"},
        {"a/b\\c|d\"e*f<g>h", "a_b_c_d_e_f_g_h"},
        {std::string("tab\there\x01\0", 10), "tab_here__"},
        {"C1 control \xC2\x85 here", "C1 control _ here"},
        {"Película año", "Película año"},
        {"...", "Torrent_Download"},
        {"   ", "Torrent_Download"},
        {"", "Torrent_Download"},
        {". .", "Torrent_Download"},
        {"\xE3\x80\x80name\xE3\x80\x80", "name"},  // ideographic spaces trimmed
        {"ubuntu.iso", "ubuntu.iso"},
        {"..", "Torrent_Download"},
        // One pass of trimming would leave ".." (the parent folder).
        {". .. .", "Torrent_Download"},
        {".\xC2\xA0..\xC2\xA0.", "Torrent_Download"},
        {" . \xE2\x80\x83. .\xE3\x80\x80. ", "Torrent_Download"},
        {". .. .x. .. .", "x"},
        {". .a. .", "a"},
        {"a . b", "a . b"},
    };
    // Forbidden characters turn into underscores one for one, and underscores are not trimmed, so
    // "1?.." ends as "1_".
    for (const auto& c : cases) EXPECT_EQ(sanitize_folder_name(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace skelvan::engine
