#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "web/process_io.hpp"

namespace skelvan::web {

void ignore_broken_pipes() { std::signal(SIGPIPE, SIG_IGN); }

std::FILE* reserve_standard_output() {
    std::fflush(stdout);
    const int original = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (original < 0) return stdout;
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        ::close(original);
        return stdout;
    }
    std::FILE* stream = ::fdopen(original, "w");
    if (stream == nullptr) {
        ::dup2(original, STDOUT_FILENO);
        ::close(original);
        return stdout;
    }
    // Log lines now go to standard error: show each one as it comes, as a
    // terminal or a service journal expects, instead of in 4 KiB blocks.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    return stream;
}

}  // namespace skelvan::web
