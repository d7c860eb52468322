#include "text/utf8.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace skelvan::text
