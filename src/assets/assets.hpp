#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace skelvan::assets {

// One file of the page compiled into the binary. The bytes live for the
// whole process.
struct Asset {
    std::string_view path;  // "/index.html", "/assets/index-abc.js", ...
    std::string_view mime;
    const unsigned char* data;
    std::size_t size;

    std::string_view bytes() const { return {reinterpret_cast<const char*>(data), size}; }
};

std::span<const Asset> all();

// Exact path lookup; "/" means "/index.html". Query strings are the caller's job.
std::optional<Asset> find(std::string_view path);

}  // namespace skelvan::assets
