#include "engine/names.hpp"

#include <algorithm>
#include <cstdint>

#include "text/utf8.hpp"

namespace skelvan::engine {

namespace {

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

bool is_blank(std::string_view s) { return text::trim_whitespace(s).empty(); }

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
        std::string key = text::lossy_utf8(form_decode(pair.substr(0, eq)));
        std::string value =
            eq == std::string_view::npos ? std::string() : text::lossy_utf8(form_decode(pair.substr(eq + 1)));
        if (key == "dn" && !text::trim_whitespace(value).empty()) return value;
    }
    return std::nullopt;
}

std::string sanitize_folder_name(std::string_view name) {
    std::string replaced;
    replaced.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        char32_t cp = 0;
        // Bytes that are not UTF-8 are kept as they are, one at a time.
        const std::size_t length = std::max<std::size_t>(1, text::decode_utf8(name, i, cp));
        const bool valid = length > 1 || static_cast<unsigned char>(name[i]) < 0x80;
        const bool bad =
            valid && (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || cp == '"' || cp == '*' || cp == '/' ||
                      cp == ':' || cp == '<' || cp == '>' || cp == '?' || cp == '\\' || cp == '|');
        if (bad) {
            replaced += '_';
        } else {
            replaced.append(name.substr(i, length));
        }
        i += length;
    }
    // Trimmed until nothing changes: one pass of white space, dots, white
    // space leaves ". .. ." as "..", which as a folder name is the parent.
    std::string_view trimmed = replaced;
    for (;;) {
        std::string_view next = text::trim_whitespace(trim_dots(text::trim_whitespace(trimmed)));
        if (next.size() == trimmed.size()) break;
        trimmed = next;
    }
    if (trimmed.empty() || trimmed == "." || trimmed == "..") return "Torrent_Download";
    return std::string(trimmed);
}

}  // namespace skelvan::engine
