#include "engine/names.hpp"

#include <cstdint>

namespace skelvan::engine {

namespace {

// One decoded code point and its byte length; invalid bytes decode as
// themselves with length 1 (callers keep them as they are).
struct CodePoint {
    std::uint32_t value;
    std::size_t length;
    bool valid;
};

CodePoint decode_at(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return {c, 1, false};
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {c, 1, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, len, true};
}

// Unicode White_Space.
bool is_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// Trims white space at both ends of a UTF-8 text.
std::string_view trim_space(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        auto cp = decode_at(s, begin);
        if (!cp.valid || !is_space(cp.value)) break;
        begin += cp.length;
    }
    std::size_t end = begin;
    std::size_t last_keep = begin;
    while (end < s.size()) {
        auto cp = decode_at(s, end);
        end += cp.length;
        if (!(cp.valid && is_space(cp.value))) last_keep = end;
    }
    return s.substr(begin, last_keep - begin);
}

std::string_view trim_dots(std::string_view s) {
    while (!s.empty() && s.front() == '.') s.remove_prefix(1);
    while (!s.empty() && s.back() == '.') s.remove_suffix(1);
    return s;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// application/x-www-form-urlencoded decoding: '+' is a space, %XX a byte,
// a malformed escape stays as written.
std::string form_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out += char(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Invalid UTF-8 from percent escapes becomes U+FFFD, as a lossy decoder does.
std::string lossy_utf8(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        auto cp = decode_at(s, i);
        bool ok = cp.valid;
        if (ok && cp.length > 1) {
            ok = !((cp.length == 2 && cp.value < 0x80) || (cp.length == 3 && cp.value < 0x800) ||
                   (cp.length == 4 && cp.value < 0x10000) || (cp.value >= 0xD800 && cp.value <= 0xDFFF) ||
                   cp.value > 0x10FFFF);
        }
        if (ok) {
            out.append(s.substr(i, cp.length));
        } else {
            out += "\xEF\xBF\xBD";
        }
        i += ok ? cp.length : 1;
    }
    return out;
}

bool valid_scheme(std::string_view scheme) {
    if (scheme.empty()) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(scheme[0])) return false;
    for (char c : scheme) {
        if (!(alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
    }
    return true;
}

}  // namespace

bool is_valid_utf8(std::string_view text) { return lossy_utf8(text) == text; }

bool is_blank(std::string_view text) { return trim_space(text).empty(); }

bool is_magnet_link(std::string_view source) {
    return source.size() >= 7 && source.substr(0, 7) == "magnet:";
}

std::optional<std::string> extract_magnet_name(std::string_view raw) {
    // As a URL parser reads it: C0 controls and spaces at both ends are
    // dropped, and tabs and line breaks anywhere are ignored.
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
    std::string link;
    link.reserve(raw.size());
    for (char c : raw) {
        if (c != '\t' && c != '\n' && c != '\r') link += c;
    }

    // An absolute URL: a scheme, then ':'.
    auto colon = link.find(':');
    if (colon == std::string::npos || !valid_scheme(std::string_view(link).substr(0, colon)))
        return std::nullopt;
    // The query lies between the first '?' and the fragment; a '?' inside
    // the fragment starts no query.
    std::string_view rest = std::string_view(link).substr(colon + 1);
    rest = rest.substr(0, rest.find('#'));
    auto question = rest.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = rest.substr(question + 1);

    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        std::string key = lossy_utf8(form_decode(pair.substr(0, eq)));
        std::string value =
            eq == std::string_view::npos ? std::string() : lossy_utf8(form_decode(pair.substr(eq + 1)));
        if (key == "dn" && !trim_space(value).empty()) return value;
    }
    return std::nullopt;
}

std::string sanitize_folder_name(std::string_view name) {
    std::string replaced;
    replaced.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        auto cp = decode_at(name, i);
        bool bad =
            cp.valid && (cp.value <= 0x1F || (cp.value >= 0x7F && cp.value <= 0x9F) || cp.value == '"' ||
                         cp.value == '*' || cp.value == '/' || cp.value == ':' || cp.value == '<' ||
                         cp.value == '>' || cp.value == '?' || cp.value == '\\' || cp.value == '|');
        if (bad) {
            replaced += '_';
        } else {
            replaced.append(name.substr(i, cp.length));
        }
        i += cp.length;
    }
    std::string_view trimmed = trim_space(trim_dots(trim_space(replaced)));
    if (trimmed.empty()) return "Torrent_Download";
    return std::string(trimmed);
}

}  // namespace skelvan::engine
