/*
 * Replaces identifying text taken from the environment with fixed marks, in one pass per variable,
 * each pass working on the output of the one before.
 */
#include "commands/redaction.hpp"

#include <cstdlib>
#include <optional>

#include "commands/text_utils.hpp"

namespace skelvan::commands {
namespace {

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    // An empty pattern matches everywhere without moving pos, so the loop below would never end.
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    // The search resumes after the match in the source, so inserted text is not scanned again:
    // "aa" to "b" turns "aaa" into "ba".
    for (auto hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, pos)) {
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::string redact_sensitive_info(std::string_view text) {
    std::string out(text);
    if (auto profile = env_text("USERPROFILE"); profile && !trim(*profile).empty()) {
        out = replace_all(out, *profile, "C:\\Users\\[REDACTED]");
    }
    if (auto home = env_text("HOME"); home && !trim(*home).empty()) {
        out = replace_all(out, *home, "/home/[REDACTED]");
    }
    // Runs last: replacing the name first would alter paths containing it, and they would no
    // longer match.
    if (auto user = env_text("USERNAME"); user && user->size() > 2) {
        out = replace_all(out, *user, "[USER]");
    }
    return out;
}

}  // namespace skelvan::commands
