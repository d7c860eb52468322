/*
 * Rewrites file names into ones Windows accepts, then settles collisions over a whole list. A path
 * is split at its separators and each piece goes through the component function, which replaces
 * characters first, then the trailing run, and tests for device names last. The list function
 * needs two passes: the first claims the names that need no change, the second fits the rewritten
 * ones around them.
 */
#include "text/windows_names.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

namespace skelvan::text {

namespace {

// Bytes from 0x80 up pass, so multi-byte UTF-8 sequences stay intact.
bool forbidden_char(unsigned char c) {
    if (c < 0x20 || c == 0x7f) return true;
    switch (c) {
        case '<': case '>': case ':': case '"': case '|': case '?': case '*': case '\\': case '/':
            return true;
        default:
            return false;
    }
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Without the casts a UTF-8 byte could reach std::tolower as a negative value, which is
        // undefined.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The device names are matched on the part before the first dot, with
// trailing spaces ignored ("nul .txt" still opens the device).
bool reserved_device_name(std::string_view name) {
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    static constexpr std::array<std::string_view, 6> plain{"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (auto r : plain)
        if (equals_ignoring_ascii_case(stem, r)) return true;
    if (stem.size() == 4 && (equals_ignoring_ascii_case(stem.substr(0, 3), "COM") ||
                             equals_ignoring_ascii_case(stem.substr(0, 3), "LPT")))
        return stem[3] >= '1' && stem[3] <= '9';
    // COM¹ COM² COM³ LPT¹ ...: superscript digits are devices too (UTF-8 C2 B9/B2/B3).
    if (stem.size() == 5 && (equals_ignoring_ascii_case(stem.substr(0, 3), "COM") ||
                             equals_ignoring_ascii_case(stem.substr(0, 3), "LPT")))
        return stem[3] == '\xC2' && (stem[4] == '\xB9' || stem[4] == '\xB2' || stem[4] == '\xB3');
    return false;
}

// Serves only as the comparison key in the set of taken paths; the output keeps its own case.
std::string folded(std::string_view path) {
    std::string out(path);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// "dir/name.ext" -> "dir/name (n).ext"; a leading dot is not an extension.
std::string numbered(const std::string& path, int n) {
    const auto slash = path.rfind('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    auto dot = path.rfind('.');
    // In "a.b/file" the last dot belongs to the directory, so the number goes at the end:
    // "a.b/file (2)".
    if (dot == std::string::npos || dot <= name_start) dot = path.size();
    return path.substr(0, dot) + " (" + std::to_string(n) + ")" + path.substr(dot);
}

}  // namespace

std::string windows_safe_name(std::string_view component) {
    std::string out;
    out.reserve(component.size() + 1);
    for (char c : component) out += forbidden_char(static_cast<unsigned char>(c)) ? '_' : c;
    // The next step would turn these two into "_" and "__".
    if (out == "." || out == "..") return out;
    // Walks back from the end to the first other character: "a. ." becomes "a___".
    for (auto it = out.rbegin(); it != out.rend() && (*it == '.' || *it == ' '); ++it) *it = '_';
    if (reserved_device_name(out)) out.insert(out.begin(), '_');
    return out;
}

std::string windows_safe_path(std::string_view path) {
    std::string out;
    out.reserve(path.size() + 4);
    while (true) {
        const auto sep = path.find_first_of("/\\");
        // Without a separator left, substr() takes the rest. Empty pieces map to themselves, so
        // "a//b" keeps both slashes.
        out += windows_safe_name(path.substr(0, sep));
        if (sep == std::string_view::npos) break;
        out += '/';
        path.remove_prefix(sep + 1);
    }
    return out;
}

std::vector<std::string> windows_safe_paths(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    out.reserve(paths.size());
    std::vector<bool> mapped;
    std::set<std::string> taken;
    for (const auto& path : paths) {
        std::string given = path;
        // Done before the comparison below, so that a change of separator alone does not count as
        // a mapping.
        std::replace(given.begin(), given.end(), '\\', '/');
        std::string safe = windows_safe_path(given);
        mapped.push_back(safe != given);
        // Claimed before any renaming: for "a?.txt" followed by "a_.txt", the second keeps its
        // name and the first becomes "a_ (2).txt".
        if (safe == given) taken.insert(folded(safe));
        out.push_back(std::move(safe));
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (!mapped[i]) continue;
        std::string candidate = out[i];
        // Each try numbers out[i] afresh, giving "a_ (3).txt" and not "a_ (2) (3).txt".
        for (int n = 2; taken.count(folded(candidate)) != 0; ++n) candidate = numbered(out[i], n);
        taken.insert(folded(candidate));
        out[i] = std::move(candidate);
    }
    return out;
}

}  // namespace skelvan::text
