/*
 * Splits the process's wide command line and converts each argument to UTF-8. The argc and argv
 * passed in are used only when that split fails.
 */
#include "app/arguments.hpp"

#include <windows.h>
// shellapi.h needs the base types of windows.h first.
#include <shellapi.h>

#include <filesystem>

#include "text/paths.hpp"

namespace skelvan::app {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return {argv, argv + argc};
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(count));
    // Index 0 stays in, so positions match argv.
    for (int i = 0; i < count; ++i) out.push_back(text::path_to_utf8(std::filesystem::path(wide[i])));
    ::LocalFree(wide);
    return out;
}

}  // namespace skelvan::app
