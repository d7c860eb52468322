/*
 * Works out which bytes of a file a Range header asks for, and picks a content type from a file
 * name. Parsing has three outcomes: a partial range, the whole file when the header is not
 * understood, and nullopt when it is understood but cannot be met. Syntax is therefore checked
 * before the range is compared with the size.
 */
#include "web/byte_range.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <string>
#include <utility>

namespace skelvan::web {

namespace {

// The whole text must be digits: "12x" stops short of the end, and a value over 64 bits sets ec;
// both give nullopt.
std::optional<std::uint64_t> number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<ByteRange> parse_byte_range(std::string_view header, std::uint64_t size) {
    // An empty file also gets last = 0, the same as a one-byte file, so callers must look at the
    // size as well.
    const ByteRange whole{0, size == 0 ? 0 : size - 1, false};
    header = trim(header);
    constexpr std::string_view k_unit = "bytes=";
    if (header.size() < k_unit.size()) return whole;
    for (std::size_t i = 0; i < k_unit.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(header[i])) != k_unit[i]) return whole;
    const std::string_view spec = trim(header.substr(k_unit.size()));
    if (spec.find(',') != std::string_view::npos) return whole;
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos) return whole;
    const std::string_view from = trim(spec.substr(0, dash));
    const std::string_view to = trim(spec.substr(dash + 1));
    if (from.empty()) {
        // The last n bytes.
        const auto n = number(to);
        if (!n) return whole;
        if (*n == 0 || size == 0) return std::nullopt;
        // Of 1000 bytes, "-200" gives 800 to 999, and "-5000" is cut to the whole file, 0 to 999.
        return ByteRange{size - std::min(*n, size), size - 1, true};
    }
    const auto first = number(from);
    if (!first) return whole;
    std::optional<std::uint64_t> last;
    if (!to.empty()) {
        last = number(to);
        // A reversed range such as "5-2" is ignored, even when 5 lies past the end.
        if (!last || *last < *first) return whole;
    }
    // Also catches size 0, so that size - 1 below cannot wrap around.
    if (*first >= size) return std::nullopt;
    // Of 1000 bytes, both "900-" and "900-5000" give 900 to 999.
    return ByteRange{*first, std::min(last.value_or(size - 1), size - 1), true};
}

std::string_view media_content_type(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> k_types = {{
        {".mp4", "video/mp4"},        {".mkv", "video/x-matroska"}, {".avi", "video/x-msvideo"},
        {".mov", "video/quicktime"},  {".wmv", "video/x-ms-wmv"},   {".flv", "video/x-flv"},
        {".webm", "video/webm"},      {".m4v", "video/x-m4v"},      {".ts", "video/mp2t"},
        {".vob", "video/mpeg"},       {".ogv", "video/ogg"},        {".3gp", "video/3gpp"},
        {".mpg", "video/mpeg"},       {".m2ts", "video/mp2t"},      {".mpeg", "video/mpeg"},
        {".divx", "video/divx"},
    }};
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // The dot is part of each suffix, so "x.m2ts" does not match ".ts".
    for (const auto& [suffix, type] : k_types)
        if (lower.size() >= suffix.size() && lower.ends_with(suffix)) return type;
    return "application/octet-stream";
}

}  // namespace skelvan::web
