// Redaction of the user's identity. With a planted identity (profile, home
// and user name that share no character with the replacement markers), the
// output never holds the user name, so neither the home nor the profile
// folder. An input holding a NUL byte also plants an identity of its own:
// the bytes before the NUL are the user name (home "/home/<name>", profile
// "C:\Users\<name>"), the bytes after it the text; the same check applies
// when that name is one redaction would use and shares no byte with the
// markers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "services/redaction.hpp"
#include "text/utf8.hpp"

using skelvan::services::redact_sensitive_info;

namespace {

constexpr std::string_view k_markers = "C:\\Users\\[REDACTED]/home/[REDACTED][USER]";
constexpr const char* k_user = "qzx9fuzzy";

[[noreturn]] void fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "fuzz_redaction: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// The three variables live in buffers of our own handed to putenv once and
// rewritten in place: setenv would keep every value ever set (glibc never
// frees them), and the run would end out of memory.
constexpr std::size_t k_max_user = 4000;
char g_username[k_max_user + 32];
char g_home[k_max_user + 32];
char g_profile[k_max_user + 32];

void put(char* buffer, std::string_view name_and_prefix, std::string_view user) {
    std::memcpy(buffer, name_and_prefix.data(), name_and_prefix.size());
    std::memcpy(buffer + name_and_prefix.size(), user.data(), user.size());
    buffer[name_and_prefix.size() + user.size()] = '\0';
}

void plant(std::string_view user) {
    put(g_username, "USERNAME=", user);
    put(g_home, "HOME=/home/", user);
    put(g_profile, "USERPROFILE=C:\\Users\\", user);
}

// A name redaction replaces (UTF-8, over two bytes) and that no replacement
// can help spell.
bool checkable(std::string_view user) {
    return user.size() > 2 && skelvan::text::is_valid_utf8(user) &&
           user.find_first_of(k_markers) == std::string_view::npos;
}

void check(std::string_view text, std::string_view user) {
    const std::string out = redact_sensitive_info(text);
    if (checkable(user) && out.find(user) != std::string::npos) fail("the user name survives", out);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    plant(k_user);
    ::putenv(g_username);
    ::putenv(g_home);
    ::putenv(g_profile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check(input, k_user);

    if (auto nul = input.find('\0'); nul != std::string_view::npos) {
        const std::string_view user = input.substr(0, std::min(nul, k_max_user));
        plant(user);
        check(input.substr(nul + 1), user);
        plant(k_user);
    }
    return 0;
}
