#pragma once

#include <string>
#include <string_view>

namespace skelvan::commands {

// Removes the user's identity from a text before it leaves the machine:
// every occurrence (case-sensitive) of USERPROFILE becomes
// "C:\Users\[REDACTED]", then of HOME "/home/[REDACTED]", then of USERNAME
// "[USER]". A variable that is unset, not UTF-8 or blank is skipped, and so
// is a USERNAME of two bytes or fewer, which would match far too much.
// Reads the environment on each call.
std::string redact_sensitive_info(std::string_view text);

// Every occurrence of `from` in `text` replaced by `to`, left to right.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace skelvan::commands
