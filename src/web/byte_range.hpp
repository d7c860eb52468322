#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace skelvan::web {

// The bytes to serve of a file of `size` bytes, `first` to `last` inclusive.
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    bool partial = false;  // from a Range header: 206, else 200 with the whole file
};

// What a Range header asks of a file of `size` bytes. One range per request:
// "bytes=a-b", "bytes=a-" and "bytes=-n" are honoured; a header that is
// absent, malformed or names several ranges is ignored (the whole file).
// nullopt when the range starts past the end (416), or the file is empty
// and a range was asked for.
std::optional<ByteRange> parse_byte_range(std::string_view header, std::uint64_t size);

// Content-Type by the name's extension: the video types, else
// application/octet-stream.
std::string_view media_content_type(std::string_view name);

}  // namespace skelvan::web
