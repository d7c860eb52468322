#pragma once

#include <string>
#include <vector>

namespace skelvan::app {

// The process's arguments as UTF-8. On Windows, argv holds them in the ANSI
// code page (a data folder or .torrent path outside it arrives garbled), so
// they are read again from the wide command line there.
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace skelvan::app
