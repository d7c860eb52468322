/*
 * Checks and repairs UTF-8 and converts between paths and UTF-8 text. The strict check and the
 * lossy conversion walk the bytes with the same sequence decoder, so they agree on what is well
 * formed: the first stops at an ill-formed sequence, the second replaces it and goes on. Path
 * output passes through the lossy conversion as well.
 */
#include "commands/text_utils.hpp"

#include <cstddef>

#include "models/text.hpp"

namespace skelvan::commands {
namespace {

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `i`, or 0 when it is
// ill-formed; `bad` then holds the length of the maximal subpart to replace.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad) {
    // Plain char may be signed, which would make bytes from 0x80 up compare as negative.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    bad = 1;
    if (b0 < 0x80) return 1;
    std::size_t need = 0;
    // Allowed range of the second byte. Some lead bytes narrow it below: after 0xE0 it starts at
    // 0xA0, since E0 80 would begin an overlong form.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // For E2 82 41 the third byte fails at k = 2, so bad is 2: one replacement covers E2 82 and
    // the 'A' is read afresh.
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) {
            bad = k;
            return 0;
        }
        const unsigned char b = byte(i + k);
        const unsigned char first_lo = k == 1 ? lo : 0x80;
        const unsigned char first_hi = k == 1 ? hi : 0xBF;
        if (b < first_lo || b > first_hi) {
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t bad = 0;
        const std::size_t n = sequence_length(text, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t bad = 0;
        const std::size_t n = sequence_length(bytes, i, bad);
        if (n == 0) {
            out += k_replacement;
            // bad is at least 1, so the loop always advances.
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const auto u8 = path.u8string();
    return utf8_lossy(std::string_view(reinterpret_cast<const char*>(u8.data()), u8.size()));
}

std::filesystem::path utf8_to_path(std::string_view text) {
    // The char8_t string makes the path constructor read the bytes as UTF-8 whatever the locale.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string_view trim(std::string_view text) { return models::trim_whitespace(text); }

}  // namespace skelvan::commands
