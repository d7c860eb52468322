/*
 * Gives tests a throwaway folder, simple whole-file reads and writes, and a temporary change to an
 * environment variable. Both classes undo their effect in the destructor, so a test cleans up even
 * when an assertion makes it return early.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace skelvan::testing {

// A fresh folder under the system temp folder, removed with its contents.
class TempDir {
public:
    // Process id, clock and counter together keep names apart: the id separates test programs
    // running in parallel, the counter separates folders made within the same clock tick.
    TempDir() {
        static std::atomic<unsigned> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        m_path = std::filesystem::temp_directory_path() /
                 ("skelvan-test-" + std::to_string(::getpid()) + "-" + std::to_string(stamp) + "-" +
                  std::to_string(counter++));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() {
        std::error_code ec;
        // Gives the owner full rights back first, because a test may have restricted the folder
        // and its contents could then not be removed. The error_code forms keep the destructor
        // from throwing.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    // A copy would delete the same folder a second time, possibly while the other object still
    // uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Binary mode keeps line endings and zero bytes unchanged; an existing file is emptied first.
inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        // Copies the old value before changing it, since the pointer from getenv may not stay
        // valid after setenv. A variable that was not set leaves m_old empty, so the destructor
        // removes it instead of setting it to "".
        if (const char* old = std::getenv(name)) m_old = old;
        set(name, value);
    }
    ~ScopedEnv() { set(m_name.c_str(), m_old ? m_old->c_str() : nullptr); }

private:
    static void set(const char* name, const char* value) {
#ifdef _WIN32
        ::_putenv_s(name, value ? value : "");  // an empty value removes it
#else
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
#endif
    }

    std::string m_name;
    std::optional<std::string> m_old;
};

}  // namespace skelvan::testing
