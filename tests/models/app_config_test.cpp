#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "models/app_config.hpp"
#include "models/test_temp_dir.hpp"

namespace skelvan::models {
namespace {

using ::testing::HasSubstr;

const std::string k_required =
    R"("download_dir":"/dl","close_to_tray":false,"auto_start_seeding":true,"notify_on_finished":false)";

std::string with_required(const std::string& extra) {
    return "{" + k_required + (extra.empty() ? "" : "," + extra) + "}";
}

// The reading rules shared by config.json and the update_config argument.
TEST(AppConfigReader, RejectsWhatTheRulesRefuse) {
    struct Case {
        const char* what;
        std::string text;
        const char* message_part;
    };
    const Case cases[] = {
        {"not JSON", "{", "parse error"},
        {"not an object", "[1,2]", "expected an object"},
        {"missing download_dir",
         R"({"close_to_tray":true,"auto_start_seeding":true,"notify_on_finished":true})", "download_dir"},
        {"missing close_to_tray",
         R"({"download_dir":"/d","auto_start_seeding":true,"notify_on_finished":true})", "close_to_tray"},
        {"missing auto_start_seeding",
         R"({"download_dir":"/d","close_to_tray":true,"notify_on_finished":true})", "auto_start_seeding"},
        {"missing notify_on_finished",
         R"({"download_dir":"/d","close_to_tray":true,"auto_start_seeding":true})", "notify_on_finished"},
        {"negative limit", with_required(R"("download_limit_kbps":-1)"), "download_limit_kbps"},
        {"limit over 64 bits", with_required(R"("upload_limit_kbps":18446744073709551616)"),
         "upload_limit_kbps"},
        {"fractional limit", with_required(R"("download_limit_kbps":1.5)"), "download_limit_kbps"},
        {"limit as text", with_required(R"("download_limit_kbps":"500")"), "download_limit_kbps"},
        {"boolean as number",
         R"({"download_dir":"/d","close_to_tray":1,"auto_start_seeding":true,"notify_on_finished":true})",
         "close_to_tray"},
        {"download_dir null",
         R"({"download_dir":null,"close_to_tray":true,"auto_start_seeding":true,"notify_on_finished":true})",
         "download_dir"},
        {"language null", with_required(R"("language":null)"), "language"},
        {"theme as number", with_required(R"("theme":3)"), "theme"},
        {"player as boolean", with_required(R"("external_player_path":false)"), "external_player_path"},
        {"sequential as text", with_required(R"("sequential_download":"yes")"), "sequential_download"},
        {"duplicate key", with_required(R"("language":"es","language":"en")"), "duplicate key"},
        {"duplicate required key",
         R"({"download_dir":"/a","download_dir":"/b","close_to_tray":true,"auto_start_seeding":true,"notify_on_finished":true})",
         "duplicate key"},
    };
    for (const auto& c : cases) {
        auto r = parse_app_config(c.text);
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_THAT(r.error(), HasSubstr(c.message_part)) << c.what;
    }
}

TEST(AppConfigReader, AcceptsNullsMissingOptionalsAndUnknownKeys) {
    auto minimal = parse_app_config(with_required(""));
    ASSERT_TRUE(minimal.has_value()) << minimal.error();
    EXPECT_EQ(minimal->download_dir, "/dl");
    EXPECT_FALSE(minimal->close_to_tray);
    EXPECT_TRUE(minimal->auto_start_seeding);
    EXPECT_FALSE(minimal->notify_on_finished);
    EXPECT_EQ(minimal->download_limit_kbps, std::nullopt);
    EXPECT_EQ(minimal->upload_limit_kbps, std::nullopt);
    EXPECT_EQ(minimal->language, "en");
    EXPECT_EQ(minimal->theme, "dark");
    EXPECT_EQ(minimal->external_player_path, std::nullopt);
    EXPECT_FALSE(minimal->sequential_download);
    EXPECT_FALSE(minimal->prioritize_first_last_pieces);

    auto nulls = parse_app_config(
        with_required(R"("download_limit_kbps":null,"upload_limit_kbps":null,"external_player_path":null)"));
    ASSERT_TRUE(nulls.has_value()) << nulls.error();
    EXPECT_EQ(*nulls, *minimal);

    auto full = parse_app_config(with_required(
        R"("download_limit_kbps":0,"upload_limit_kbps":18446744073709551615,"language":"es","theme":"light",)"
        R"("external_player_path":"/usr/bin/vlc","sequential_download":true,"prioritize_first_last_pieces":true,)"
        R"("future_setting":{"x":[1,2]})"));
    ASSERT_TRUE(full.has_value()) << full.error();
    EXPECT_EQ(full->download_limit_kbps, 0u);
    EXPECT_EQ(full->upload_limit_kbps, 18446744073709551615u);
    EXPECT_EQ(full->language, "es");
    EXPECT_EQ(full->theme, "light");
    EXPECT_EQ(full->external_player_path, "/usr/bin/vlc");
    EXPECT_TRUE(full->sequential_download);
    EXPECT_TRUE(full->prioritize_first_last_pieces);
}

TEST(AppConfigReader, ReadsBackItsOwnWrittenForm) {
    AppConfig c;
    c.download_dir = "C:\\Users\\Ana \"Q\"\\Descargas ñ";
    c.download_limit_kbps = 500;
    c.external_player_path = "/opt/mpv";
    auto back = parse_app_config(write_app_config(c));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, c);
}

TEST(AppConfigWriter, WrittenFormIsExact) {
    AppConfig c;
    c.download_dir = "/home/ana/Descargas ñ \"x\" \\";
    c.upload_limit_kbps = 64;
    EXPECT_EQ(write_app_config(c),
              "{\n"
              "  \"download_dir\": \"/home/ana/Descargas ñ \\\"x\\\" \\\\\",\n"
              "  \"download_limit_kbps\": null,\n"
              "  \"upload_limit_kbps\": 64,\n"
              "  \"close_to_tray\": true,\n"
              "  \"auto_start_seeding\": true,\n"
              "  \"notify_on_finished\": true,\n"
              "  \"language\": \"en\",\n"
              "  \"theme\": \"dark\",\n"
              "  \"external_player_path\": null,\n"
              "  \"sequential_download\": false,\n"
              "  \"prioritize_first_last_pieces\": false\n"
              "}");
    EXPECT_EQ(
        to_json(c).dump(),
        R"({"download_dir":"/home/ana/Descargas ñ \"x\" \\","download_limit_kbps":null,"upload_limit_kbps":64,)"
        R"("close_to_tray":true,"auto_start_seeding":true,"notify_on_finished":true,"language":"en",)"
        R"("theme":"dark","external_player_path":null,"sequential_download":false,)"
        R"("prioritize_first_last_pieces":false})");
}

TEST(DefaultDownloadDir, FollowsUserDirsThenDownloadsThenRelative) {
    testing::TempDir home;
    testing::ScopedEnv set_home("HOME", home.path().c_str());
    testing::ScopedEnv no_config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(fileio::default_download_dir(), "./downloads");
    EXPECT_EQ(AppConfig{}.download_dir, "./downloads");

    std::filesystem::create_directories(home / "Downloads");
    EXPECT_EQ(fileio::default_download_dir(), (home / "Downloads").string());

    std::filesystem::create_directories(home / ".config");
    testing::write_bytes(
        home / ".config" / "user-dirs.dirs",
        "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n");
    EXPECT_EQ(fileio::default_download_dir(), (home / "Descargas").string());
}

}  // namespace
}  // namespace skelvan::models
