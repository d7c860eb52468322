/*
 * Checks which command lines the parser accepts, which it refuses and with what message, that the
 * usage text names the options, and how the data folder is chosen. Parser cases go through a
 * helper that builds an argv from strings. The default folder comes from environment variables,
 * which the non-Windows test sets itself.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/application.hpp"
#include "app/command_line.hpp"
#include "models/test_temp_dir.hpp"

namespace skelvan::app {
namespace {

using ::testing::HasSubstr;

// Puts a program name in front, as a real argv has. The pointers lead into the strings of `args`,
// a copy of the caller's list that lives until the parser has returned.
Result<CommandLine> parse(std::vector<std::string> args) {
    args.insert(args.begin(), "skelvan");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, AcceptedForms) {
    auto none = parse({});
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->data_dir, std::nullopt);
    EXPECT_EQ(none->network, engine::NetworkProfile::shipping);
    EXPECT_FALSE(none->headless || none->show_help || none->show_version);

    // Sources may follow options in any number. After "--" an argument is a source even if it
    // starts with dashes, so --weird.torrent is kept as one.
    auto all = parse({"--data-dir", "/tmp/d", "--network", "loopback", "--headless", "--web-listen",
                      "127.0.0.1:8080", "magnet:?xt=urn:btih:abc", "a b.torrent", "--", "--weird.torrent"});
    ASSERT_TRUE(all.has_value()) << all.error();
    EXPECT_EQ(all->data_dir, std::filesystem::path("/tmp/d"));
    EXPECT_EQ(all->network, engine::NetworkProfile::loopback);
    EXPECT_TRUE(all->headless);
    EXPECT_EQ(all->web_listen, "127.0.0.1:8080");
    EXPECT_EQ(all->sources,
              (std::vector<std::string>{"magnet:?xt=urn:btih:abc", "a b.torrent", "--weird.torrent"}));

    // The "=" form gives the same values as the two-argument form, and --version and --help are
    // both recorded rather than the first one winning.
    auto joined =
        parse({"--data-dir=./x", "--network=loopback", "--web-listen=[::1]:0", "--version", "--help"});
    ASSERT_TRUE(joined.has_value()) << joined.error();
    EXPECT_EQ(joined->data_dir, std::filesystem::path("./x"));
    EXPECT_EQ(joined->network, engine::NetworkProfile::loopback);
    EXPECT_EQ(joined->web_listen, "[::1]:0");
    EXPECT_TRUE(joined->show_version && joined->show_help);
}

// Messages are matched in part. An empty value after "=" counts as a missing one. Naming the
// default profile, shipping, is refused as well, and 99999 is above the highest port, 65535.
TEST(CommandLine, RefusedForms) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--network", "shipping"}, "--network accepts only \"loopback\""},
        {{"--network", "lan"}, "\"lan\""},
        {{"--network"}, "--network needs"},
        {{"--data-dir"}, "--data-dir needs"},
        {{"--data-dir="}, "--data-dir needs"},
        {{"--web-listen", "8080"}, "--web-listen expects ADDR:PORT"},
        {{"--web-listen", "127.0.0.1:99999"}, "--web-listen expects"},
        {{"--verbose"}, "unknown option: --verbose"},
        {{"-x"}, "unknown option: -x"},
        {{"--headless=yes"}, "--headless takes no value"},
    };
    for (const auto& [args, message] : cases) {
        auto r = parse(args);
        ASSERT_FALSE(r.has_value()) << args[0];
        EXPECT_THAT(r.error(), HasSubstr(message)) << args[0];
    }
}

TEST(CommandLine, UsageListsEveryOption) {
    for (const char* option : {"--data-dir DIR", "--network loopback", "--headless", "--web-listen ADDR:PORT",
                               "--version", "--help", "SKELVAN_LOG"})
        EXPECT_THAT(usage_text(), HasSubstr(option));
}

#ifdef _WIN32
// The RoamingAppData known folder, which the system also gives as %APPDATA%.
TEST(DataDir, OverrideThenRoamingAppData) {
    EXPECT_EQ(resolve_data_dir(std::filesystem::path("D:/given")), std::filesystem::path("D:/given"));
    const char* roaming = std::getenv("APPDATA");
    ASSERT_NE(roaming, nullptr);
    const auto resolved = resolve_data_dir(std::nullopt);
    EXPECT_EQ(resolved, std::filesystem::path(roaming) / "com.skelvan.app");
    // These two pin the place itself, which comparing with the variable alone would not.
    EXPECT_EQ(resolved.parent_path().filename(), "Roaming");
    EXPECT_EQ(resolved.parent_path().parent_path().filename(), "AppData");
}
#else
TEST(DataDir, OverrideThenXdgThenHomeThenRelative) {
    testing::ScopedEnv xdg("XDG_DATA_HOME", "/srv/xdg");
    testing::ScopedEnv home("HOME", "/home/ana");
    EXPECT_EQ(resolve_data_dir(std::filesystem::path("/given")), std::filesystem::path("/given"));
    EXPECT_EQ(resolve_data_dir(std::nullopt), std::filesystem::path("/srv/xdg/com.skelvan.app"));
    {
        // A relative XDG_DATA_HOME is passed over, and the folder under HOME is used instead.
        testing::ScopedEnv relative("XDG_DATA_HOME", "relative/dir");
        EXPECT_EQ(resolve_data_dir(std::nullopt),
                  std::filesystem::path("/home/ana/.local/share/com.skelvan.app"));
    }
    testing::ScopedEnv no_xdg("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(resolve_data_dir(std::nullopt),
              std::filesystem::path("/home/ana/.local/share/com.skelvan.app"));
    // With neither variable to go by, the last resort is a folder relative to the working
    // directory.
    testing::ScopedEnv no_home("HOME", nullptr);
    EXPECT_EQ(resolve_data_dir(std::nullopt), std::filesystem::path("./skelvan_data"));
}
#endif

}  // namespace
}  // namespace skelvan::app
