/*
 * Checks that open_directory picks the right folder and that launch_detached starts a program cut
 * off from its parent. The folder test passes in an opener that only records paths, so no file
 * manager starts. The launch tests run a generated Python script in a real process; as that
 * process is not a child of the test, it reports through a file, and the tests poll until the file
 * appears. Each test works in a temporary folder of its own.
 */
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/helpers.hpp"
#include "services/open_directory.hpp"
#include "engine/process_launch.hpp"
#include "engine/torrent_engine.hpp"
#include "logging/debug_format.hpp"
#include "support/swarm.hpp"

namespace skelvan::services {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Stands in for the shell's open_path.
struct RecordingOpener {
    std::vector<std::string> opened;
    std::optional<std::string> failure;

    // The returned function keeps a pointer to this object, which must therefore outlive it. The
    // path is recorded before the failure is chosen, so a refused open still shows up in the list.
    PathOpener fn() {
        return [this](const std::string& path) -> Result<void> {
            opened.push_back(path);
            if (failure) return make_error(*failure);
            return {};
        };
    }
};

// A "player" that records its arguments, the files it holds open and its
// blocked signals into `out`, then exits. Python, because a shell resets its
// signal mask at start and would hide what it inherited.
std::filesystem::path make_player(const std::filesystem::path& dir, const std::filesystem::path& out) {
    const auto script = dir / "player.py";
    write_file(script, "#!/usr/bin/python3\n"
                       "import os, sys\n"
                       "fds = []\n"
                       "for fd in os.listdir('/proc/self/fd'):\n"
                       "    try: fds.append(os.readlink('/proc/self/fd/' + fd))\n"
                       "    except OSError: pass\n"
                       "blocked = [l for l in open('/proc/self/status') if l.startswith('SigBlk')][0]\n"
                       "tmp = sys.argv[0] + '.tmp'\n"
                       "with open(tmp, 'w') as f:\n"
                       "    f.write('\\n'.join([str(len(sys.argv) - 1)] + sys.argv[1:] + [' '.join(fds), blocked]))\n"
                       "os.rename(tmp, '" + out.string() + "')\n");
    chmod(script.c_str(), 0755);
    return script;
}

// A final newline ends the last line and adds no empty one, while an empty line in the middle is
// kept. The player's report ends with the newline of its SigBlk line, so one argument gives
// exactly four lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = text.find('\n', pos);
        lines.push_back(text.substr(pos, end - pos));
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

TEST(OpenDirectory, OpensTheFolderOrTheFileParent) {
    test::TempDir dir("skelvan-open");
    std::filesystem::create_directory(dir / "movies");
    write_file(dir / "movies" / "a.mkv", "x");
    struct Case {
        std::string path;
        std::optional<std::string> opener_failure;
        std::vector<std::string> opened;
        std::optional<std::string> error;
    };
    // A folder is opened itself, a file through its parent, and a missing path fails before the
    // opener is called, hence the empty list. An opener's own failure comes back behind a fixed
    // prefix.
    const std::vector<Case> cases = {
        {(dir / "movies").string(), std::nullopt, {(dir / "movies").string()}, std::nullopt},
        {(dir / "movies" / "a.mkv").string(), std::nullopt, {(dir / "movies").string()}, std::nullopt},
        {(dir / "missing").string(), std::nullopt, {}, "La ruta especificada no existe"},
        {(dir / "movies").string(), "no file manager", {(dir / "movies").string()},
         "Error al abrir directorio: no file manager"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RecordingOpener opener{{}, c.opener_failure};
        const auto result = open_directory(c.path, opener.fn());
        EXPECT_EQ(opener.opened, c.opened);
        ASSERT_EQ(result.has_value(), !c.error.has_value());
        if (c.error) EXPECT_EQ(result.error(), *c.error);
    }
}

TEST(LaunchDetached, StartsThePlayerWithOneArgumentAndLeavesNothingBehind) {
    test::TempDir dir("skelvan-launch");
    const auto out = dir / "args.txt";
    const auto player = make_player(dir.path(), out);

    // A descriptor without close-on-exec and a blocked signal, as a pool
    // thread of the application would have.
    const auto secret = dir / "secret.lock";
    const int leaked = open(secret.c_str(), O_RDWR | O_CREAT, 0600);
    sigset_t block, previous;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &previous);
    const auto result = engine::launch_detached(player.string(), "/videos/my movie (1).mkv");
    // Restored before the first assertion that can return early, so SIGTERM does not stay blocked
    // in the test thread.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ASSERT_TRUE(result.has_value()) << result.error();

    // Not our child: the intermediate process is already reaped.
    int status = 0;
    // With WNOHANG a child still running would give 0; -1 with ECHILD means no child is left at
    // all. errno is read right after, before another call can change it.
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    // The launch returns without waiting for the player. The script renames a finished file into
    // place, so once it exists it is whole.
    ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(out); }));
    const auto lines = lines_of(read_file(out));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[1], "/videos/my movie (1).mkv");
    EXPECT_THAT(lines[2], ::testing::Not(::testing::HasSubstr("secret.lock")));
    // SIGTERM is signal 15, bit 14 of the mask, so an inherited block would read 0000000000004000
    // here.
    EXPECT_EQ(lines[3], "SigBlk:\t0000000000000000");
    close(leaked);
}

TEST(LaunchDetached, ReportsWhyTheProgramCouldNotStart) {
    test::TempDir dir("skelvan-launch");
    write_file(dir / "not-executable", "#!/bin/sh\n");
    const auto player = make_player(dir.path(), dir / "args.txt");
    test::ScopedEnv env{{"PATH", dir.path().string() + ":/usr/bin:/bin"}};

    const auto missing = engine::launch_detached((dir / "no-such-player").string(), "/v.mkv");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory");

    const auto denied = engine::launch_detached((dir / "not-executable").string(), "/v.mkv");
    ASSERT_FALSE(denied.has_value());
    EXPECT_EQ(denied.error(), "Permission denied");

    // A bare name is looked up in PATH, as a shell would.
    const auto by_name = engine::launch_detached("player.py", "/v.mkv");
    ASSERT_TRUE(by_name.has_value()) << by_name.error();
    // args.txt can only come from this launch, as the two before it started nothing.
    EXPECT_TRUE(test::wait_until([&] { return std::filesystem::exists(dir / "args.txt"); }));
}

}  // namespace
}  // namespace skelvan::services
