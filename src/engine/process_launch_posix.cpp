#include "engine/process_launch.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace skelvan::engine {
namespace {

std::string system_text(int error) { return std::system_category().message(error); }

// The paths execvp would try, computed before fork because only
// async-signal-safe calls are allowed in the child of a threaded process.
std::vector<std::string> candidates(const std::string& program) {
    if (program.find('/') != std::string::npos) return {program};
    const char* env_path = std::getenv("PATH");
    std::string_view path = env_path != nullptr ? env_path : "/usr/local/bin:/usr/bin:/bin";
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (;;) {
        const auto end = path.find(':', pos);
        std::string dir(path.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        out.push_back(dir.empty() ? program : dir + "/" + program);
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return out;
}

// Runs in the grandchild between fork and exec: async-signal-safe calls only.
[[noreturn]] void exec_child(const std::vector<std::string>& paths, char* const argv[], int error_fd,
                             long max_fd) {
    setsid();
    // Pool threads run with every signal blocked and the application ignores
    // some; the player must start with the defaults.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    }
    // Sockets and files of the application (the listening port above all)
    // must not stay open in a player that outlives it.
    bool marked = false;
#if defined(__linux__) && defined(CLOSE_RANGE_CLOEXEC)
    marked = close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0;
#endif
    if (!marked) {
        for (long fd = 3; fd < max_fd; ++fd) fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
    int error = ENOENT;
    for (const auto& path : paths) {
        execve(path.c_str(), argv, environ);
        if (errno != ENOENT && errno != ENOTDIR) {
            error = errno;
            if (errno != EACCES) break;
        }
    }
    [[maybe_unused]] auto written = write(error_fd, &error, sizeof error);
    _exit(127);
}

}  // namespace

Result<void> launch_detached(const std::string& program, const std::string& argument) {
    const auto paths = candidates(program);
    std::string arg0 = program;
    std::string arg1 = argument;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    long max_fd = sysconf(_SC_OPEN_MAX);
    if (max_fd < 0 || max_fd > 65536) max_fd = 65536;

    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return make_error(system_text(errno));

    // Double fork: the intermediate child exits at once and is reaped here;
    // the player is adopted by init, so it never becomes our zombie.
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return make_error(system_text(error));
    }
    if (child == 0) {
        close(pipe_fds[0]);
        const pid_t grandchild = fork();
        if (grandchild < 0) {
            const int error = errno;
            [[maybe_unused]] auto written = write(pipe_fds[1], &error, sizeof error);
            _exit(127);
        }
        if (grandchild > 0) _exit(0);
        exec_child(paths, argv, pipe_fds[1], max_fd);
    }

    close(pipe_fds[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // End of file without data means exec succeeded (the pipe is closed on
    // exec); otherwise the child sent its errno.
    int error = 0;
    ssize_t got = 0;
    do {
        got = read(pipe_fds[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(pipe_fds[0]);
    if (got == static_cast<ssize_t>(sizeof error)) return make_error(system_text(error));
    if (got != 0) return make_error("the player's start could not be confirmed");
    return {};
}

}  // namespace skelvan::engine
