/*
 * Decides whether a user-chosen file may go out as a screenshot and, if so, loads it. The checks
 * run from cheap to costly: extension, file type, size on disk, then a bounded read and a look at
 * the leading bytes. A failed check gives an empty optional. The MIME type follows the extension
 * alone, so it can differ from the format the signature shows.
 */
#include "services/support_images.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

#include "text/paths.hpp"
#include "text/utf8.hpp"

namespace skelvan::services {
namespace {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    // Only ASCII letters change, whatever the locale; the bytes of multi-byte characters pass
    // through.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

bool starts_with(std::string_view data, std::string_view prefix, std::size_t offset = 0) {
    return data.size() >= offset + prefix.size() && data.substr(offset, prefix.size()) == prefix;
}

bool has_image_signature(std::string_view data) {
    if (data.size() < 2) return false;
    // WebP is a RIFF container: a four-byte length sits between the two marks, so the second one
    // is looked for at offset 8.
    return starts_with(data, "\x89PNG") || starts_with(data, "\xFF\xD8\xFF") || starts_with(data, "BM") ||
           (data.size() >= 13 && starts_with(data, "RIFF") && starts_with(data, "WEBP", 8));
}

// Reads at most `limit` + 1 bytes, so a file that grew after its size was
// checked is still refused instead of read whole.
std::optional<std::string> read_bounded(const std::filesystem::path& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data;
    std::array<char, 65536> chunk{};
    // With <=, a file of exactly the limit gets one more read: 5242880 bytes fill 80 chunks, and
    // the 81st read returns 0 and ends the loop. Any byte found there makes the data too long, and
    // it is refused below.
    while (data.size() <= limit) {
        in.read(chunk.data(), chunk.size());
        const auto got = static_cast<std::size_t>(in.gcount());
        data.append(chunk.data(), got);
        if (got < chunk.size()) {
            // A short read normally means the end of the file; bad() singles out a real read
            // error, which discards the data gathered so far.
            if (in.bad()) return std::nullopt;
            break;
        }
    }
    if (data.size() > limit) return std::nullopt;
    return data;
}

}  // namespace

std::string detect_image_mime(std::string_view extension) {
    if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
    if (extension == "webp") return "image/webp";
    if (extension == "bmp") return "image/bmp";
    return "image/png";
}

std::optional<ImageAttachment> read_valid_image(const std::filesystem::path& path) {
    const auto dotted = text::path_to_utf8(path.extension());  // ".png", or empty
    if (dotted.size() < 2 || !text::is_valid_utf8(dotted)) return std::nullopt;
    // Without the dot and in lower case, "Photo.JPG" is compared as "jpg".
    const auto extension = ascii_lower(std::string_view(dotted).substr(1));
    static constexpr std::array<std::string_view, 5> k_allowed = {"png", "jpg", "jpeg", "webp", "bmp"};
    if (std::find(k_allowed.begin(), k_allowed.end(), extension) == k_allowed.end()) return std::nullopt;

    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) return std::nullopt;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > k_max_image_bytes) return std::nullopt;

    auto content = read_bounded(path, k_max_image_bytes);
    if (!content || !has_image_signature(*content)) return std::nullopt;

    if (!path.has_filename()) return std::nullopt;
    return ImageAttachment{text::lossy_utf8(text::path_to_utf8(path.filename())),
                           detect_image_mime(extension), std::move(*content)};
}

}  // namespace skelvan::services
