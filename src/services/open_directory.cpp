/*
 * Checks that a path exists, works out which folder to show and passes that folder to the opener
 * supplied by the caller.
 */
#include "services/open_directory.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "text/paths.hpp"

namespace skelvan::services {

Result<void> open_directory(const std::string& path, const PathOpener& open_path) {
    const std::filesystem::path p = text::utf8_to_path(path);
    std::error_code ec;
    const auto status = std::filesystem::status(p, ec);
    // The error_code overload does not throw on a file system error, so an unreadable path and a
    // missing one give the same message.
    if (ec || !std::filesystem::exists(status)) return make_error("La ruta especificada no existe");

    std::filesystem::path target = p;
    // For a file "/data/a.iso" the target becomes "/data"; a folder is kept as it is.
    if (!std::filesystem::is_directory(status) && p.has_parent_path()) target = p.parent_path();

    if (auto opened = open_path(text::path_to_utf8(target)); !opened) {
        return make_error(fmt::format("Error al abrir directorio: {}", opened.error()));
    }
    return {};
}

}  // namespace skelvan::services
