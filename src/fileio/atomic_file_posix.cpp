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

Result<void> write_and_sync(const std::filesystem::path& tmp, std::string_view content) {
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno_error();
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            Error e = errno_error();
            ::close(fd);
            return e;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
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
    auto dir = target.parent_path();
    if (dir.empty()) dir = ".";
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace skelvan::fileio::detail
