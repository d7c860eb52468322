/*
 * Checks, repairs, shortens and trims UTF-8 text, and reads whole files. decode_utf8() is the
 * strict decoder beneath validation, quoting and Unicode trimming, but it reports only that a
 * sequence is bad. lossy_utf8() uses sequence_length() instead, because it must also know how many
 * bytes one replacement covers. Both trimming functions return views into the caller's buffer,
 * which must outlive them.
 */
#include "text/utf8.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace skelvan::text {

namespace {

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `i`, or 0 when it is
// ill-formed; `bad` then holds the length of the maximal subpart to replace.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    bad = 1;
    if (b0 < 0x80) return 1;
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could only begin overlong forms of code points below 0x80, so two-byte sequences
    // start at C2.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        // The second byte settles the remaining cases: after E0, a byte below A0 would be
        // overlong; after ED, one above 9F would give a surrogate. F0 and F4 get limits against
        // overlongs and code points above U+10FFFF in the same way.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) {
            // The bytes present were a good start and are replaced together: E2 82 at the end of
            // the text gives bad = 2, hence one U+FFFD.
            bad = k;
            return 0;
        }
        const unsigned char b = byte(i + k);
        const unsigned char first_lo = k == 1 ? lo : 0x80;
        const unsigned char first_hi = k == 1 ? hi : 0xBF;
        if (b < first_lo || b > first_hi) {
            // The offending byte is not counted, as it may start the next sequence: for E2 41, bad
            // is 1 and the "A" is kept.
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

}  // namespace

// `i` must lie inside `s`. When 0 is returned, `cp` may be unset or hold a partial value, so
// callers test the length first.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        cp = (cp << 6) | (b & 0x3F);
    }
    // `min` catches overlong forms: C0 80 decodes to 0, which is below 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Fast path for ASCII runs.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        std::size_t len = decode_utf8(text, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    // Only an estimate: a single bad byte grows into the three bytes of U+FFFD.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t bad = 0;
        const std::size_t n = sequence_length(bytes, i, bad);
        if (n == 0) {
            out += k_replacement;
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string short_prefix(std::string_view text, std::size_t max_chars) {
    constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD
    std::string out;
    std::size_t i = 0;
    for (std::size_t chars = 0; i < text.size() && chars < max_chars; ++chars) {
        char32_t cp = 0;
        const std::size_t length = decode_utf8(text, i, cp);
        const bool hidden = length == 0 || cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || cp == 0x200E ||
                            cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
        out += hidden ? replacement : text.substr(i, length);
        // A bad sequence advances one byte at a time, and each step counts as a character: a
        // cut-off E2 82 gives two U+FFFD here but one in lossy_utf8().
        i += length == 0 ? 1 : length;
    }
    // The ellipsis comes on top of `max_chars`: with a limit of 3, "abcd" becomes "abc…" while
    // "abc" stays as it is.
    if (i < text.size()) out += "\xE2\x80\xA6";  // U+2026
    return out;
}

std::string_view trim_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t cp;
        std::size_t len = decode_utf8(text, begin, cp);
        if (len == 0 || !is_unicode_space(cp)) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the first byte of the last code point.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        char32_t cp;
        std::size_t len = decode_utf8(text, start, cp);
        // If the decoded character does not reach `end`, stray continuation bytes follow it, and
        // trimming stops there: 20 80 is left whole.
        if (len == 0 || start + len != end || !is_unicode_space(cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string_view trim_space_and_tab(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // Text of nothing but spaces and tabs ends here; substr() would throw on npos.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream out;
    out << in.rdbuf();
    // An empty file sets the fail bit on `out`, not on `in`, so it comes back as an empty string
    // and not as null.
    if (in.bad()) {
        if (error) *error = "read error";
        return std::nullopt;
    }
    return out.str();
}

}  // namespace skelvan::text
