#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/data_lock.hpp"
#include "models/test_temp_dir.hpp"

namespace skelvan::app {
namespace {

using ::testing::HasSubstr;

struct Run {
    int status = -1;
    std::string output;  // standard output and standard error together
};

Run run_binary(const std::string& args) {
    Run run;
    const std::string command = std::string("'") + SKELVAN_BINARY + "' " + args + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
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

    auto refused = run_binary("--network lan --version");
    EXPECT_EQ(refused.status, 2);
    EXPECT_THAT(refused.output, HasSubstr("--network accepts only \"loopback\""));
    EXPECT_THAT(refused.output, HasSubstr("Usage: skelvan"));
}

TEST(Binary, EngineThatCannotStartEndsWithStatus101) {
    testing::TempDir dir;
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
    auto held = DataFolderLock::acquire(dir.path());
    ASSERT_TRUE(held.has_value() && *held != nullptr);

    auto run = run_binary("--headless --network loopback --data-dir '" + dir.path().string() + "'");
    EXPECT_EQ(run.status, 101);
    EXPECT_THAT(run.output, HasSubstr("Another Skelvan is already running with the data folder"));
    EXPECT_EQ(testing::read_bytes(dir / "logs" / "skelvan.log"), "first instance\n");
}

}  // namespace
}  // namespace skelvan::app
