#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

namespace {

// FILE_RENAME_INFO as Windows 10 lays it out (Flags in place of
// ReplaceIfExists); the headers show it only to builds for Windows 10.
struct RenameInfoEx {
    DWORD flags;
    HANDLE root_directory;
    DWORD file_name_length;
    WCHAR file_name[1];
};
constexpr auto k_file_rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD k_rename_replace_if_exists = 0x1;
constexpr DWORD k_rename_posix_semantics = 0x2;

// Renames `tmp` over `target` in the same folder with POSIX semantics: the
// target's name moves to the new file even while another program holds the
// old one open (sharing delete), and that program keeps reading the old file.
// Windows 10 1709 and later on NTFS; elsewhere (older systems, FAT, Wine) it
// fails and the caller falls back to MoveFileExW.
bool replace_posix(const std::filesystem::path& tmp, const std::filesystem::path& target) {
    HANDLE file = ::CreateFileW(tmp.c_str(), DELETE | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // A bare name without a root folder renames within the file's own folder.
    const std::wstring name = target.filename().wstring();
    std::vector<char> buffer(sizeof(RenameInfoEx) + name.size() * sizeof(WCHAR));
    auto* info = reinterpret_cast<RenameInfoEx*>(buffer.data());
    info->flags = k_rename_replace_if_exists | k_rename_posix_semantics;
    info->root_directory = nullptr;
    info->file_name_length = static_cast<DWORD>(name.size() * sizeof(WCHAR));
    std::memcpy(info->file_name, name.data(), info->file_name_length);
    const bool renamed = ::SetFileInformationByHandle(file, k_file_rename_info_ex, info,
                                                      static_cast<DWORD>(buffer.size())) != 0;
    ::CloseHandle(file);
    return renamed;
}

// The classic rename cannot replace a file that is open, even when its holder
// shares delete. Such a file can still be renamed aside: the new file then
// takes its name, and the old one goes when its holder closes it. Between the
// two renames the target's name is briefly absent, so this runs only when the
// direct replace failed. Leaves GetLastError() set on failure.
bool replace_aside(const std::filesystem::path& tmp, const std::filesystem::path& target) {
    std::filesystem::path aside = tmp;
    aside += L".old";
    if (!::MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) return false;
    if (!::MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = ::GetLastError();
        ::MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
        ::SetLastError(code);
        return false;
    }
    // Held open with delete shared, the old file is deleted on its last close.
    ::DeleteFileW(aside.c_str());
    return true;
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& tmp, const std::filesystem::path& target) {
    if (replace_posix(tmp, target)) return {};
    // A virus scanner, indexer or backup tool may hold the target open for a
    // moment without FILE_SHARE_DELETE; the replace then fails with a sharing
    // violation or access denied. Try again for a while before giving up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int attempt = 1;; ++attempt) {
        if (::MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return {};
        DWORD code = ::GetLastError();
        if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) {
            if (replace_aside(tmp, target)) return {};
            code = ::GetLastError();
        }
        if ((code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) ||
            std::chrono::steady_clock::now() >= deadline) {
            ::SetLastError(code);
            return last_error();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(20 * attempt, 200)));
    }
}

void sync_parent_dir(const std::filesystem::path&) {}

}  // namespace skelvan::fileio::detail
