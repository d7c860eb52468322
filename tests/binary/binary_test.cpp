/*
 * Runs the built program as a process of its own and checks what a user would see: exit status,
 * printed text, files on disk and answers over HTTP. Runs that end by themselves go through
 * run_binary, which collects the output and waits. The last test forks by itself instead, because
 * it needs a live process to read from, send requests to and stop with a signal.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/data_lock.hpp"
#include "models/test_temp_dir.hpp"

namespace skelvan::app {
namespace {

using ::testing::HasSubstr;

struct Run {
    // Remains -1 if the shell could not be started or did not exit normally; a real exit status
    // lies between 0 and 255.
    int status = -1;
    std::string output;  // standard output and standard error together
};

// The shell parses args as written, so callers put quotes around paths. There is no time limit:
// the call blocks until the output is closed and the process has ended, which rules out a run that
// keeps serving.
Run run_binary(const std::string& args) {
    Run run;
    const std::string command = std::string("'") + SKELVAN_BINARY + "' " + args + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
    // pclose gives a wait status, not the exit code, so 101 can be compared only after WEXITSTATUS
    // has unpacked it.
    const int raw = ::pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

TEST(Binary, VersionHelpAndRefusedOptions) {
    auto version = run_binary("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "Skelvan 0.6.0\n");

    auto help = run_binary("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.output, HasSubstr("--network loopback"));

    // The bad --network value wins over the --version after it: status 2 with the reason and the
    // usage text, not status 0 with the version.
    auto refused = run_binary("--network lan --version");
    EXPECT_EQ(refused.status, 2);
    EXPECT_THAT(refused.output, HasSubstr("--network accepts only \"loopback\""));
    EXPECT_THAT(refused.output, HasSubstr("Usage: skelvan"));
}

TEST(Binary, EngineThatCannotStartEndsWithStatus101) {
    testing::TempDir dir;
    // A regular file where the data folder should be makes the start fail for root as well, which
    // taking away permissions would not.
    testing::write_bytes(dir / "not-a-folder", "x");
    auto run =
        run_binary("--headless --network loopback --data-dir '" + (dir / "not-a-folder").string() + "'");
    EXPECT_EQ(run.status, 101);
    EXPECT_THAT(run.output, HasSubstr("Failed to initialize engine: "));
}

// The running instance owns the log: a refused second start leaves it alone.
TEST(Binary, SecondStartOnAFolderInUseWritesNothingIntoItsLog) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "logs");
    testing::write_bytes(dir / "logs" / "skelvan.log", "first instance\n");
    // The test process plays the first instance. The lock has to stay in held until the run below
    // is over, or the program would find the folder free.
    auto held = DataFolderLock::acquire(dir.path());
    // The order matters: *held may be read only once has_value() is true.
    ASSERT_TRUE(held.has_value() && *held != nullptr);

    auto run = run_binary("--headless --network loopback --data-dir '" + dir.path().string() + "'");
    EXPECT_EQ(run.status, 101);
    EXPECT_THAT(run.output, HasSubstr("Another Skelvan is already running with the data folder"));
    EXPECT_EQ(testing::read_bytes(dir / "logs" / "skelvan.log"), "first instance\n");
}

// Started as a new user would on a machine without a screen, the desktop
// build serves the page over HTTP instead of ending in Qt's abort.
TEST(Binary, WithoutADisplayServesThePageOverHttp) {
    using namespace std::chrono_literals;
    testing::TempDir dir;

    // The environment of this process minus everything that names a display.
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The equals sign belongs to each prefix, so a variable whose name merely begins with
        // DISPLAY stays. QT_QPA_PLATFORM goes too, since a value such as offscreen lets Qt start
        // without a display.
        if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") ||
            entry.starts_with("QT_QPA_PLATFORM="))
            continue;
        env_text.push_back(entry);
    }
    std::vector<char*> env;
    // These pointers lead into the strings of env_text, so the loop takes references and env_text
    // must not change before execve. The null added next marks the end of the array; argv is built
    // the same way.
    for (auto& entry : env_text) env.push_back(entry.data());
    env.push_back(nullptr);
    std::string data_dir = dir.path().string();
    std::vector<std::string> arg_text = {SKELVAN_BINARY, "--network", "loopback", "--data-dir", data_dir};
    std::vector<char*> argv;
    for (auto& arg : arg_text) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // The argument arrays are complete before the fork, because the child of a process with
    // several threads may call only async-signal-safe functions until execve. Only standard output
    // goes into the pipe, so messages on standard error cannot disturb the match below.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execve(argv[0], argv.data(), env.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // Whatever fails below, the child does not outlive the test.
    struct Child {
        pid_t pid;
        int out;
        // Set once waitpid has collected the child. After that its pid may belong to another
        // process, so the destructor must not signal it.
        bool reaped = false;
        ~Child() {
            if (!reaped) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
            ::close(out);
        }
    } child{pid, out[0]};

    std::string printed;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // poll waits at most 100 ms at a time, so the deadline is checked again even if the program
    // prints nothing.
    while (printed.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{child.out, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[512];
        const ssize_t n = ::read(child.out, buffer, sizeof buffer);
        // Zero means the child closed its output, for instance by ending early; the match below
        // then fails and shows what had been printed.
        if (n <= 0) break;
        printed.append(buffer, static_cast<std::size_t>(n));
    }
    std::smatch match;
    ASSERT_TRUE(std::regex_search(
        printed, match,
        std::regex(
            R"(^No display found: serving the interface at http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32})\n$)")))
        << printed;
    // match refers into printed, which must stay unchanged until the port (group 1) and the token
    // (group 2) have been copied out.
    const int port = std::stoi(match[1]);
    const std::string token = match[2];

    // One request on its own connection; the whole answer, head and body.
    const auto http = [port](const std::string& request) {
        // Stays empty if connecting or sending fails, which the StartsWith checks then report.
        std::string answer;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t n;
            // The end of the answer is recognised by the server closing the connection, hence
            // "Connection: close" in head; on a connection kept open, recv would go on waiting.
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                answer.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return answer;
    };
    // The blank line that ends the headers is left to each request, so the POST can add its own
    // headers first.
    const std::string head = "Host: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " +
                             token + "\r\nConnection: close\r\n";

    const std::string page = http("GET / HTTP/1.1\r\n" + head + "\r\n");
    EXPECT_THAT(page, ::testing::StartsWith("HTTP/1.1 200"));
    EXPECT_THAT(page, HasSubstr("<div id=\"root\""));

    const std::string config = http("POST /api/invoke/get_config HTTP/1.1\r\n" + head +
                                    "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
    EXPECT_THAT(config, ::testing::StartsWith("HTTP/1.1 200"));
    EXPECT_THAT(config, HasSubstr(R"({"ok":{)"));
    EXPECT_THAT(config, HasSubstr(R"("download_dir":)"));

    ASSERT_EQ(::kill(child.pid, SIGTERM), 0);
    int status = 0;
    const auto exit_deadline = std::chrono::steady_clock::now() + 30s;
    while (!child.reaped && std::chrono::steady_clock::now() < exit_deadline) {
        // With WNOHANG waitpid returns 0 while the child still runs, so reaped turns true only
        // when its status has been collected.
        child.reaped = ::waitpid(child.pid, &status, WNOHANG) == child.pid;
        if (!child.reaped) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(child.reaped) << "still running after SIGTERM";
    // The default action of SIGTERM would end the process by signal and fail here; a normal exit
    // with 0 shows that the program handled it.
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace skelvan::app
