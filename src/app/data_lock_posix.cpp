/*
 * Takes the folder lock with flock() on a file inside the folder and ties it to an open
 * descriptor: the lock object closes that descriptor when destroyed, which releases the lock. The
 * file itself stays behind, so its presence says nothing about a holder.
 */
#include "app/data_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "logging/debug_format.hpp"
#include "logging/logging.hpp"

namespace skelvan::app {

namespace {

class FlockLock final : public DataFolderLock {
public:
    explicit FlockLock(int fd) : m_fd(fd) {}
    ~FlockLock() override { ::close(m_fd); }

private:
    int m_fd;
};

}  // namespace

Result<std::unique_ptr<DataFolderLock>> DataFolderLock::acquire(const std::filesystem::path& data_dir) {
    const auto path = data_dir / ".skelvan.lock";
    // O_CLOEXEC keeps a program started from here from inheriting the descriptor, which could hold
    // the lock after this process ends.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        logging::logger("skelvan")->warn("Cannot create the data folder lock {}", logging::debug_quoted(path));
        return std::unique_ptr<DataFolderLock>();
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return make_error("Another Skelvan is already running with the data folder " +
                              logging::debug_quoted(data_dir));
        }
        return std::unique_ptr<DataFolderLock>();
    }
    return std::unique_ptr<DataFolderLock>(new FlockLock(fd));
}

}  // namespace skelvan::app
