/*
 * Starts a program on Windows with one argument and lets it run on its own. The UTF-8 command line
 * is widened to UTF-16 for CreateProcessW, and a failure travels back the other way, as the
 * system's message narrowed to UTF-8. Nothing is kept between calls.
 */
#include "engine/process_launch.hpp"

#include <string>

#include <windows.h>

#include "text/windows_command_line.hpp"

namespace skelvan::engine {
namespace {

std::wstring widen(const std::string& text) {
    // A length of zero is an error for MultiByteToWideChar, so empty text is answered here. The
    // first call below only measures; with the explicit length no terminator is counted or
    // written.
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

std::string system_text(DWORD error) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to a buffer of its own, hence the cast of
    // &buffer and the LocalFree. Codes without a message become "error <number>".
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length != 0 ? std::wstring(buffer, length) : L"error " + std::to_wstring(error);
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return narrow(text);
}

}  // namespace

Result<void> launch_detached(const std::string& program, const std::string& argument) {
    // Never through cmd.exe: the name of a downloaded file reaches the player
    // as one argument, whatever characters it holds.
    std::wstring command_line = widen(text::windows_command_line(program, {argument}));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No handle inheritance: the player must not keep the application's
    // sockets or files open.
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                        &process)) {
        // Read at once, before another system call can replace the error code.
        return make_error(system_text(GetLastError()));
    }
    // Closing these does not end the player; it gives up our references, which would otherwise
    // leak with each launch.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
}

}  // namespace skelvan::engine
