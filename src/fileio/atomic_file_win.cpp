#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <string>

#include "fileio/atomic_file_impl.hpp"

namespace skelvan::fileio::detail {

namespace {

Error last_error() {
    DWORD code = ::GetLastError();
    wchar_t* buffer = nullptr;
    DWORD len = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (len > 0 && buffer) {
        int size =
            ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
        text.resize(static_cast<std::size_t>(size));
        ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(len), text.data(), size, nullptr, nullptr);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
    }
    if (buffer) ::LocalFree(buffer);
    if (text.empty()) text = "Windows error " + std::to_string(code);
    return make_error(text);
}

}  // namespace

Result<void> write_and_sync(const std::filesystem::path& tmp, std::string_view content) {
    HANDLE file =
        ::CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, data, chunk, &written, nullptr)) {
            Error e = last_error();
            ::CloseHandle(file);
            return e;
        }
        data += written;
        left -= written;
    }
    if (!::FlushFileBuffers(file)) {
        Error e = last_error();
        ::CloseHandle(file);
        return e;
    }
    ::CloseHandle(file);
    return {};
}

// Windows has no flush of a whole volume for an unprivileged process: each
// temporary is flushed as it is written.
Result<void> write_unsynced(const std::filesystem::path& tmp, std::string_view content) {
    return write_and_sync(tmp, content);
}

bool flush_all(const std::filesystem::path&) { return true; }

Result<void> sync_file(const std::filesystem::path&) { return {}; }

Result<void> check_target_writable(const std::filesystem::path& target) {
    DWORD attrs = ::GetFileAttributesW(target.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return {};
    if (attrs & FILE_ATTRIBUTE_READONLY) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return last_error();
    }
    return {};
}

Result<void> replace_file(const std::filesystem::path& tmp, const std::filesystem::path& target) {
    // A virus scanner, indexer or backup tool may hold the target open for a
    // moment without FILE_SHARE_DELETE; the replace then fails with a sharing
    // violation or access denied. Try again a few times before giving up.
    constexpr int attempts = 10;
    for (int attempt = 1;; ++attempt) {
        if (::MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return {};
        const DWORD code = ::GetLastError();
        if (attempt == attempts || (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED))
            return last_error();
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
    }
}

void sync_parent_dir(const std::filesystem::path&) {}

}  // namespace skelvan::fileio::detail
