/*
 * Holds the folder by keeping a file in it open without sharing, so the open handle is the lock
 * and closing it releases the folder. A sharing violation on opening is reported as another
 * running instance; other failures are logged and give a null lock.
 */
#include "app/data_lock.hpp"

#include <windows.h>

#include "logging/debug_format.hpp"
#include "logging/logging.hpp"

namespace skelvan::app {

namespace {

class FileLock final : public DataFolderLock {
public:
    explicit FileLock(HANDLE file) : m_file(file) {}
    ~FileLock() override { CloseHandle(m_file); }

private:
    HANDLE m_file;
};

}  // namespace

Result<std::unique_ptr<DataFolderLock>> DataFolderLock::acquire(const std::filesystem::path& data_dir) {
    // The file outlives the lock: OPEN_ALWAYS opens a leftover one as readily as it creates a new
    // one.
    const auto path = data_dir / ".skelvan.lock";
    // No sharing: a second process fails to open the file while we hold it.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Read at once, before another call can replace the thread's last error.
        if (GetLastError() == ERROR_SHARING_VIOLATION) {
            return make_error("Another Skelvan is already running with the data folder " +
                              logging::debug_quoted(data_dir));
        }
        logging::logger("skelvan")->warn("Cannot create the data folder lock {}",
                                         logging::debug_quoted(path));
        return std::unique_ptr<DataFolderLock>();
    }
    return std::unique_ptr<DataFolderLock>(new FileLock(file));
}

}  // namespace skelvan::app
