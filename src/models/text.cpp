/*
 * Reads a whole file into a string, passing a failed read's message on as the error.
 */
#include "models/text.hpp"

namespace skelvan::models {

Result<std::string> read_file(const std::filesystem::path& path) {
    std::string error;
    auto bytes = text::read_whole_file(path, &error);
    if (!bytes) return make_error(std::move(error));
    return std::move(*bytes);
}

}  // namespace skelvan::models
