/*
 * Tests parse_json_strict on its own, through the text it must refuse and the few forms close to
 * those that it must accept. Each case is a direct call that inspects either the error message or
 * the parsed tree.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "models/json_strict.hpp"

namespace skelvan::models {
namespace {

using ::testing::HasSubstr;

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The same key in a parent and its child, or in two array elements, belongs to different objects
// and is accepted.
TEST(StrictJson, RefusesDuplicateKeysAtAnyDepthButNotAcrossObjects) {
    EXPECT_THAT(parse_json_strict(R"({"a":1,"a":2})").error(), HasSubstr("duplicate key \"a\""));
    EXPECT_THAT(parse_json_strict(R"({"x":{"b":1,"c":{},"b":2}})").error(), HasSubstr("duplicate key \"b\""));
    auto ok = parse_json_strict(R"({"a":{"a":1},"b":[{"a":1},{"a":2}]})");
    ASSERT_TRUE(ok.has_value()) << ok.error();
    EXPECT_EQ((*ok)["b"][1]["a"], 2);
}

// The message is matched only at 65, the first refused depth; the million-level texts just have to
// be refused.
TEST(StrictJson, LimitsNestingDepth) {
    EXPECT_TRUE(parse_json_strict(nested_arrays(64)).has_value());
    EXPECT_THAT(parse_json_strict(nested_arrays(65)).error(), HasSubstr("nested deeper than 64"));
    // Far beyond the limit: refused early, no stack exhaustion.
    EXPECT_FALSE(parse_json_strict(nested_arrays(1'000'000)).has_value());
    EXPECT_FALSE(parse_json_strict(std::string(1'000'000, '{')).has_value());
}

// Includes a trailing comma, a cut-off literal, text after the end of the value, and a string
// holding the byte 0xff, which is never valid in UTF-8.
TEST(StrictJson, RefusesMalformedText) {
    for (std::string text : {"", "{", "{\"a\":}", "[1,]", "nul", "{\"a\":1} x", "\"\xff\""})
        EXPECT_FALSE(parse_json_strict(text).has_value()) << text;
    std::string garbage(10 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 131 + 7) % 251);
    EXPECT_FALSE(parse_json_strict(garbage).has_value());
}

}  // namespace
}  // namespace skelvan::models
