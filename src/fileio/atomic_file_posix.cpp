/*
 * Supplies the POSIX steps from which an atomic file replacement is built: check the target, write
 * a temporary, flush it, rename it over the target, then flush the folder. A single write uses
 * write_and_sync, while a batch uses write_unsynced for each file and then one flush_all, with
 * sync_file as the fallback when that returns false. Failures come back as the system's text for
 * errno, except in flush_all, which returns a bool, and sync_parent_dir, which reports nothing.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "fileio/atomic_file_impl.hpp"

namespace skelvan::fileio::detail {

namespace {

Error errno_error() { return make_error(std::strerror(errno)); }

}  // namespace

namespace {

Result<void> write_file(const std::filesystem::path& tmp, std::string_view content, bool sync) {
    // O_EXCL makes the open fail if the name already exists, so another writer's file is never
    // overwritten.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno_error();
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Read errno before close(), which may change it.
            Error e = errno_error();
            ::close(fd);
            return e;
        }
        // write() may accept fewer bytes than asked; the loop goes on from the first unwritten
        // one.
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (sync && ::fsync(fd) != 0) {
        Error e = errno_error();
        ::close(fd);
        return e;
    }
    // Some file systems report a delayed write error only at close.
    if (::close(fd) != 0) return errno_error();
    return {};
}

}  // namespace

Result<void> write_and_sync(const std::filesystem::path& tmp, std::string_view content) {
    return write_file(tmp, content, true);
}

Result<void> write_unsynced(const std::filesystem::path& tmp, std::string_view content) {
    return write_file(tmp, content, false);
}

bool flush_all(const std::filesystem::path& dir) {
#ifdef __linux__
    // A target given as a bare file name has an empty parent path, meaning the working folder.
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // One flush of the file system for the whole batch.
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
#else
    (void)dir;
    return false;
#endif
}

Result<void> sync_file(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno_error();
    if (::fsync(fd) != 0) {
        Error e = errno_error();
        ::close(fd);
        return e;
    }
    if (::close(fd) != 0) return errno_error();
    return {};
}

Result<void> check_target_writable(const std::filesystem::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return {};  // missing: will be created
    if (::access(target.c_str(), W_OK) != 0) return errno_error();
    // access() says yes to root for any file; honour the read-only bits anyway.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return make_error(std::strerror(EACCES));
    return {};
}

Result<void> replace_file(const std::filesystem::path& tmp, const std::filesystem::path& target) {
    if (::rename(tmp.c_str(), target.c_str()) != 0) return errno_error();
    return {};
}

void sync_parent_dir(const std::filesystem::path& target) {
    // Only the parent of `target` matters: write_files_atomic passes `dir / "."`, whose parent is
    // `dir` itself.
    auto dir = target.parent_path();
    if (dir.empty()) dir = ".";
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace skelvan::fileio::detail
