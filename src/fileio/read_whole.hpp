#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace skelvan::fileio {

// A whole file's bytes, held for one pass of parsing.
struct FileBytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;

    std::string_view view() const { return {data.get(), size}; }
};

// Reads `path`, whose size the caller has checked to be `size` bytes, into
// memory that is not zero-filled first (and advised as huge pages): a .torrent
// of 100,000 files is 7 MB, and zero-filling fresh memory before the read
// cost more than the read. None when the file cannot be read or has fewer
// than `size` bytes.
std::optional<FileBytes> read_whole_file(const std::filesystem::path& path, std::uintmax_t size);

}  // namespace skelvan::fileio
