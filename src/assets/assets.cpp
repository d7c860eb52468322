/*
 * Searches the compiled-in files linearly by exact path, treating an empty path like "/".
 */
#include "assets/assets.hpp"

namespace skelvan::assets {

std::optional<Asset> find(std::string_view path) {
    if (path.empty() || path == "/") path = "/index.html";
    for (const Asset& a : all()) {
        if (a.path == path) return a;
    }
    return std::nullopt;
}

}  // namespace skelvan::assets
