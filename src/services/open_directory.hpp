#pragma once

#include <functional>
#include <string>

#include "base/result.hpp"

namespace skelvan::services {

// Opens a path with the system's handler (the shell's open_path); the error
// is the shell's own text.
using PathOpener = std::function<Result<void>(const std::string& path)>;

// open_directory: shows `path` in the file manager: the folder itself, or the
// folder holding it when it is a file. Fails with "La ruta especificada no
// existe" when the path cannot be reached (nothing is opened) and with
// "Error al abrir directorio: {}" when the opener fails.
Result<void> open_directory(const std::string& path, const PathOpener& open_path);

}  // namespace skelvan::services
