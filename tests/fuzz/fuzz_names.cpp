// Names and paths from torrents and magnet links: the folder name clean-up
// and the containment check must hold for any bytes.
//
// Input layout: byte 0 picks how the rest is read; the rest is a magnet
// link, a folder name, or "root\0relative" for the path check.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/names.hpp"
#include "engine/path_guard.hpp"
#include "text/utf8.hpp"

namespace {

namespace fs = std::filesystem;
using namespace skelvan;

void require(bool condition) {
    if (!condition) std::abort();
}

void check_folder_name(std::string_view raw) {
    const std::string name = engine::sanitize_folder_name(raw);
    require(!name.empty() && name != "." && name != "..");
    require(name.find('/') == std::string::npos && name.find('\\') == std::string::npos);
    // No control character among the well-formed code points (bytes that
    // are not UTF-8 are kept as they are).
    for (std::size_t i = 0; i < name.size();) {
        char32_t cp = 0;
        const std::size_t length = text::decode_utf8(name, i, cp);
        if (length == 0) {
            ++i;
            continue;
        }
        require(!(cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)));
        i += length;
    }
    // Joined to any folder, the name stays directly below it.
    const fs::path base = "/downloads";
    require(engine::is_below(base, base / name));
    require((base / name).lexically_normal().parent_path() == base);
    // Cleaning is stable.
    require(engine::sanitize_folder_name(name) == name);
}

void check_path(std::string_view root_text, std::string_view relative_text) {
    const fs::path root = fs::path("/r") / std::string(root_text);
    const fs::path relative = std::string(relative_text);
    const bool accepted = engine::check_torrent_path(root, relative).has_value();
    if (!accepted) return;
    // Accepted: below the root once normalised, and no name is too long.
    const fs::path full = (root / relative).lexically_normal();
    require(engine::is_below(root, full));
    const fs::path base = root.lexically_normal();
    auto b = base.begin();
    auto f = full.begin();
    for (; b != base.end() && !b->empty(); ++b, ++f) {
        require(f != full.end() && *f == *b);
    }
    require(f != full.end());
    for (; f != full.end(); ++f) require(*f != "..");
    for (const auto& part : relative) require(part.native().size() <= engine::k_max_name_bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            auto name = engine::extract_magnet_name(input);
            if (name) {
                require(text::is_valid_utf8(*name) && !engine::is_blank(*name));
                check_folder_name(*name);
            }
            break;
        }
        case 1:
            check_folder_name(input);
            break;
        default: {
            const auto split = input.find('\0');
            if (split == std::string_view::npos) {
                check_path("", input);
            } else {
                check_path(input.substr(0, split), input.substr(split + 1));
            }
            break;
        }
    }
    // A quote of hostile input is bounded and shows no control character.
    const std::string quoted = text::short_prefix(input, 40);
    if (quoted.size() > 40 * 4 + 3) std::abort();
    for (unsigned char c : quoted)
        if (c < 0x20) std::abort();
    return 0;
}
