#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "fileio/downloads_dir.hpp"
#include "text/utf8.hpp"

// The Downloads folder on freedesktop systems: XDG_DOWNLOAD_DIR from
// user-dirs.dirs (the file xdg-user-dirs maintains), else ~/Downloads when it
// exists, else "./downloads".
namespace skelvan::fileio {

namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::filesystem::path(v);
}

// The value of XDG_DOWNLOAD_DIR in user-dirs.dirs: a shell-style line
//   XDG_DOWNLOAD_DIR="$HOME/Downloads"
// where only a leading $HOME is expanded, as xdg-user-dirs documents.
std::optional<std::filesystem::path> from_user_dirs(const std::filesystem::path& home) {
    auto config = env_path("XDG_CONFIG_HOME");
    if (!config || !config->is_absolute()) config = home / ".config";
    std::ifstream in(*config / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string prefix = "XDG_DOWNLOAD_DIR=\"";
        if (line.rfind(prefix, 0) != 0) continue;
        auto end = line.rfind('"');
        if (end == std::string::npos || end < prefix.size()) continue;
        std::string value = line.substr(prefix.size(), end - prefix.size());
        std::filesystem::path result;
        if (value.rfind("$HOME", 0) == 0) {
            std::string rest = value.substr(5);
            while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
            result = rest.empty() ? home : home / rest;
        } else {
            result = value;
        }
        // A value equal to $HOME means the user disabled the folder.
        if (!result.is_absolute() || result == home) return std::nullopt;
        return result;
    }
    return std::nullopt;
}

}  // namespace

std::string default_download_dir() {
    auto home = env_path("HOME");
    if (home && home->is_absolute()) {
        if (auto dir = from_user_dirs(*home)) return text::lossy_utf8(dir->string());
        std::error_code ec;
        auto downloads = *home / "Downloads";
        if (std::filesystem::is_directory(downloads, ec)) return text::lossy_utf8(downloads.string());
    }
    return "./downloads";
}

}  // namespace skelvan::fileio
