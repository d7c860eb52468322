#include "engine/path_guard.hpp"

#include <algorithm>
#include <vector>

#include "text/paths.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

namespace skelvan::engine {

namespace {

// The names of a normalised path; a trailing separator adds no name, and a
// lone "." (what normalising an empty relative path gives) has none.
std::vector<fs::path> names_of(const fs::path& path) {
    std::vector<fs::path> out;
    for (const auto& part : path.lexically_normal()) {
        if (part.empty() || part == ".") continue;
        out.push_back(part);
    }
    return out;
}

}  // namespace

bool is_below(const fs::path& root, const fs::path& path) {
    if (path.empty()) return false;
    // An absolute path is never below a relative root, nor the reverse; on
    // Windows neither is a path from the top of the current drive ("\\a").
    if (root.is_absolute() != path.is_absolute() || root.has_root_name() != path.has_root_name() ||
        root.has_root_directory() != path.has_root_directory())
        return false;
    const auto base = names_of(root);
    const auto full = names_of(path);
    if (full.size() <= base.size()) return false;
    for (std::size_t i = 0; i < base.size(); ++i) {
        if (base[i] != full[i]) return false;
    }
    // Below a relative root, what follows it must not climb back out
    // (normalising keeps leading ".." of a relative path).
    for (std::size_t i = base.size(); i < full.size(); ++i) {
        if (full[i] == "..") return false;
    }
    return true;
}

Result<void> check_torrent_path(const fs::path& root, const fs::path& relative) {
    const std::string shown = text::path_to_utf8(relative);
    if (relative.empty() || relative.has_root_path() || !is_below(root, root / relative)) {
        return make_error("Unsafe file path in torrent: " + text::short_prefix(shown, k_quoted_chars));
    }
    for (const auto& part : relative) {
        const std::string name = text::path_to_utf8(part);
        if (name.size() > k_max_name_bytes) {
            return make_error("File name too long in torrent: " + text::short_prefix(name, k_quoted_chars));
        }
    }
    return {};
}

}  // namespace skelvan::engine
