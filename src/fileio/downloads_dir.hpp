#pragma once

#include <string>

namespace skelvan::fileio {

// The user's Downloads folder when the platform names one, else "./downloads".
std::string default_download_dir();

}  // namespace skelvan::fileio
