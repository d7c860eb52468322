/*
 * Renders strings, paths and optional values as escaped, quoted text for messages. The string_view
 * overload does the escaping in one pass over decoded UTF-8 characters; the other quoting
 * overloads convert their argument and forward to it.
 */
#include "logging/debug_format.hpp"

#include <fmt/format.h>

#include "text/paths.hpp"
#include "text/utf8.hpp"

namespace skelvan::logging {

std::string debug_quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp;
        std::size_t len = text::decode_utf8(text, i, cp);
        // A zero length marks a byte that does not decode. Stepping over just that byte keeps the
        // loop moving and lets decoding resume at the next one.
        if (len == 0) {
            // Not UTF-8 (possible in POSIX paths): show the raw byte.
            out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        switch (cp) {
            case '\0':
                out += "\\0";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            default:
                if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
                else
                    out.append(text.substr(i, len));
        }
        i += len;
    }
    out += '"';
    return out;
}

// The explicit string_view is needed: passing text unchanged would select this same overload and
// recurse without end.
std::string debug_quoted(const std::string& text) { return debug_quoted(std::string_view(text)); }
// text must be a non-null, terminated string, because string_view measures its length.
std::string debug_quoted(const char* text) { return debug_quoted(std::string_view(text)); }

std::string debug_quoted(const std::filesystem::path& path) { return debug_quoted(text::path_to_utf8(path)); }

std::string debug_optional(const std::optional<std::uint64_t>& value) {
    return value ? fmt::format("Some({})", *value) : std::string("None");
}

std::string debug_optional_text(const std::optional<std::string>& value) {
    return value ? fmt::format("Some({})", debug_quoted(*value)) : std::string("None");
}

}  // namespace skelvan::logging
