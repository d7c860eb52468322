// windows.h first: the shell headers use its base types and macros.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "fileio/downloads_dir.hpp"

// The Downloads known folder; "./downloads" when the shell cannot name it.
namespace skelvan::fileio {

std::string default_download_dir() {
    PWSTR wide = nullptr;
    std::string result;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &wide)) && wide != nullptr) {
        // Without WC_ERR_INVALID_CHARS, unpaired surrogates become U+FFFD.
        int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
        if (size > 1) {
            result.resize(static_cast<std::size_t>(size));
            ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, result.data(), size, nullptr, nullptr);
            result.pop_back();  // the terminating zero
        }
    }
    if (wide != nullptr) ::CoTaskMemFree(wide);
    return result.empty() ? std::string("./downloads") : result;
}

}  // namespace skelvan::fileio
