#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace skelvan::services {

// Largest screenshot attached to a support message.
inline constexpr std::size_t k_max_image_bytes = 5242880;

// A screenshot accepted for a support message.
struct ImageAttachment {
    std::string file_name;  // the path's last component, UTF-8 (lossy)
    std::string mime_type;  // from the extension, see detect_image_mime
    std::string content;    // the file's bytes
};

// MIME type for a lower-case extension: "jpg"/"jpeg" image/jpeg, "webp"
// image/webp, "bmp" image/bmp, anything else image/png.
std::string detect_image_mime(std::string_view extension);

// The image at `path` if it qualifies: a png/jpg/jpeg/webp/bmp extension, a
// regular file of at most 5 MiB, readable, and starting with a PNG, JPEG,
// BMP or WebP signature (which need not match the extension). Nothing
// otherwise; no reason is given.
std::optional<ImageAttachment> read_valid_image(const std::filesystem::path& path);

}  // namespace skelvan::services
