/*
 * Replaces personal data and secrets in a text with fixed markers. redact_sensitive_info first
 * runs plain replacements for the environment's values and the registered secrets, then makes one
 * pass over the result that finds URLs and magnet links and rewrites their parts. The registered
 * secrets are the only shared state, guarded by a mutex; the URL helpers work on views of the
 * caller's text and return new strings.
 */
#include "services/redaction.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "text/utf8.hpp"

namespace skelvan::services {
namespace {

constexpr std::string_view k_redacted = "[REDACTED]";

// Gives no value for a variable that is unset or not valid UTF-8, so callers need a single check.
std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

struct Secrets {
    std::mutex mutex;
    std::vector<std::string> values;
};

// A function-local static is built on first use, and the language makes that thread-safe, so
// secrets can be registered at any point of start-up.
Secrets& secrets() {
    static Secrets instance;
    return instance;
}

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_scheme_char(char c) { return is_alnum(c) || c == '+' || c == '-' || c == '.'; }

// Where a URL written in running text ends.
bool ends_url(char c) {
    // The cast matters where char is signed: bytes of 0x80 and above would be negative, count as
    // control characters and end the URL at the first non-ASCII letter.
    return static_cast<unsigned char>(c) <= 0x20 || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`';
}

// Looks for an unbroken run of at least 16 letters and digits with a digit in it.
// "abcdef0123456789" qualifies; "abcdefgh-12345678" does not, because the dash restarts the count
// at 8.
bool looks_like_passkey(std::string_view segment) {
    std::size_t run = 0;
    bool digit_in_run = false, qualifies = false;
    for (char c : segment) {
        if (is_alnum(c)) {
            ++run;
            digit_in_run = digit_in_run || (c >= '0' && c <= '9');
            // Once set it stays set, so a qualifying run is not undone by what follows it in the
            // segment.
            if (run >= 16 && digit_in_run) qualifies = true;
        } else {
            run = 0;
            digit_in_run = false;
        }
    }
    return qualifies;
}

// "a=1&b=2" -> "a=[REDACTED]&b=[REDACTED]"; with `only`, just those keys.
std::string redact_query(std::string_view query, const std::vector<std::string_view>* only = nullptr) {
    std::string out;
    while (true) {
        const auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        const auto eq = pair.find('=');
        const std::string_view key = pair.substr(0, eq);
        const bool wanted = only == nullptr || std::find(only->begin(), only->end(), key) != only->end();
        // A pair without "=" or with an empty value has nothing to hide and is copied. With `only`
        // holding "tr", "xt=a&tr=b" becomes "xt=a&tr=[REDACTED]".
        if (eq != std::string_view::npos && eq + 1 < pair.size() && wanted) {
            out.append(key).append("=").append(k_redacted);
        } else {
            out.append(pair);
        }
        if (amp == std::string_view::npos) break;
        out += '&';
        query.remove_prefix(amp + 1);
    }
    return out;
}

// One URL: `url` starts with the scheme and runs to the end of the URL.
std::string redact_url(std::string_view url) {
    // The caller must pass a text that contains "://"; the position is used unchecked.
    const auto sep = url.find("://");
    std::string out(url.substr(0, sep + 3));
    std::string_view rest = url.substr(sep + 3);
    // The parts are cut from the back: fragment, query, then path. A "?" or "/" inside a later
    // part would otherwise be taken for the start of an earlier one.
    const auto fragment_at = rest.find('#');
    const std::string_view fragment = fragment_at == std::string_view::npos ? "" : rest.substr(fragment_at);
    rest = rest.substr(0, fragment_at);
    const auto query_at = rest.find('?');
    std::string_view query = query_at == std::string_view::npos ? "" : rest.substr(query_at + 1);
    rest = rest.substr(0, query_at);
    const auto path_at = rest.find('/');
    std::string_view authority = rest.substr(0, path_at);
    std::string_view path = path_at == std::string_view::npos ? "" : rest.substr(path_at);

    // Uses the last "@", as a password may itself contain one: "u:p@q@host" becomes
    // "[REDACTED]@host".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        out.append(k_redacted).append("@");
        authority.remove_prefix(at + 1);
    }
    out.append(authority);
    while (!path.empty()) {
        // path starts with '/'
        const auto next = path.find('/', 1);
        // `next` counts from the leading slash, so the segment is one shorter: in "/ab/c" it is 3
        // and the segment is "ab".
        const std::string_view segment =
            path.substr(1, next == std::string_view::npos ? path.npos : next - 1);
        out += '/';
        out.append(looks_like_passkey(segment) ? k_redacted : segment);
        path = next == std::string_view::npos ? std::string_view() : path.substr(next);
    }
    // Tests the position and not the text, so a URL ending in a bare "?" keeps it.
    if (query_at != std::string_view::npos) out.append("?").append(redact_query(query));
    out.append(fragment);
    return out;
}

// Hides only the values of the keys listed here; others, such as the info hash in "xt" and the
// name in "dn", stay readable. The link must contain "?", which redact_urls ensures by searching
// for "magnet:?".
std::string redact_magnet(std::string_view link) {
    static const std::vector<std::string_view> k_sources = {"tr", "ws", "as", "xs"};
    const auto question = link.find('?');
    return std::string(link.substr(0, question + 1)) + redact_query(link.substr(question + 1), &k_sources);
}

// Copies the text between links unchanged and rewrites each link, moving `pos` forward every
// round. Whichever of a magnet link or "://" comes first is handled first, so a tracker URL
// written inside a magnet link is treated as part of that link.
std::string redact_urls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto scheme_sep = text.find("://", pos);
        const auto magnet = text.find("magnet:?", pos);
        std::size_t start = 0;
        bool is_magnet = false;
        if (magnet != std::string_view::npos &&
            (scheme_sep == std::string_view::npos || magnet < scheme_sep)) {
            start = magnet;
            is_magnet = true;
        } else if (scheme_sep != std::string_view::npos) {
            // Walks back from "://" over the scheme's characters, but not before `pos`, so text
            // already copied is not taken twice.
            start = scheme_sep;
            while (start > pos && is_scheme_char(text[start - 1])) --start;
            if (start == scheme_sep) {  // "://" without a scheme
                out.append(text.substr(pos, scheme_sep + 3 - pos));
                pos = scheme_sep + 3;
                continue;
            }
        } else {
            break;
        }
        // The search for the end starts after the 8 characters of "magnet:?" or the 3 of "://".
        std::size_t end = is_magnet ? start + 8 : scheme_sep + 3;
        while (end < text.size() && !ends_url(text[end])) ++end;
        out.append(text.substr(pos, start - pos));
        const std::string_view url = text.substr(start, end - start);
        out.append(is_magnet ? redact_magnet(url) : redact_url(url));
        pos = end;
    }
    if (pos < text.size()) out.append(text.substr(pos));
    return out;
}

}  // namespace

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    // An empty pattern matches at every position without advancing, so the loop would never end.
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (auto hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, pos)) {
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        // Continues after the match in the input, so inserted text is not searched again:
        // replacing "a" by "aa" in "aba" gives "aabaa" and stops.
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

void add_redacted_secret(std::string secret) {
    if (secret.size() < 8) return;
    auto& s = secrets();
    std::lock_guard lock(s.mutex);
    // Registering the same secret twice keeps one copy.
    if (std::find(s.values.begin(), s.values.end(), secret) == s.values.end())
        s.values.push_back(std::move(secret));
}

std::string redact_sensitive_info(std::string_view text) {
    std::string out(text);
    // Trimming only decides whether the value is blank; the search uses the value exactly as set.
    if (auto profile = env_text("USERPROFILE"); profile && !text::trim_whitespace(*profile).empty()) {
        out = replace_all(out, *profile, "C:\\Users\\[REDACTED]");
    }
    if (auto home = env_text("HOME"); home && !text::trim_whitespace(*home).empty()) {
        out = replace_all(out, *home, "/home/[REDACTED]");
    }
    // USERNAME on Windows; USER and LOGNAME on Unix systems.
    for (const char* name : {"USERNAME", "USER", "LOGNAME"}) {
        if (auto user = env_text(name); user && user->size() > 2) out = replace_all(out, *user, "[USER]");
    }
    {
        auto& s = secrets();
        std::lock_guard lock(s.mutex);
        // The lock is held through the whole loop, since another thread adding a secret could
        // reallocate the vector.
        for (const auto& secret : s.values) out = replace_all(out, secret, k_redacted);
    }
    return redact_urls(out);
}

}  // namespace skelvan::services
