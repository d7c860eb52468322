#pragma once

#include <string>
#include <string_view>

namespace skelvan::services {

// Removes the user's identity and secrets from a text before it leaves the
// machine, in this order (each replacement case-sensitive, every occurrence):
//  1. USERPROFILE becomes "C:\Users\[REDACTED]", then HOME "/home/[REDACTED]";
//     a variable that is unset, not UTF-8 or blank is skipped.
//  2. The user name from USERNAME, USER and LOGNAME becomes "[USER]"; a name
//     of two bytes or fewer is skipped, as it would match far too much.
//  3. Secrets registered with add_redacted_secret become "[REDACTED]".
//  4. In URLs (scheme://...): the user:password part, every query value and
//     every path segment that looks like a passkey (16 or more letters and
//     digits, at least one digit) become "[REDACTED]"; in magnet links the
//     tracker and source addresses (tr, ws, as, xs) do too. Torrent names and
//     folder names stay: the user chooses to send them.
// Reads the environment on each call. Thread-safe.
std::string redact_sensitive_info(std::string_view text);

// Adds a secret of this process (the headless access token) to what
// redact_sensitive_info removes. Secrets shorter than 8 bytes are ignored.
// Thread-safe.
void add_redacted_secret(std::string secret);

// Every occurrence of `from` in `text` replaced by `to`, left to right.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace skelvan::services
