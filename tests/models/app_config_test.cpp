/*
 * Pins down how AppConfig is read from JSON text, written back to it and given its default
 * download folder. The reader tests build one object by joining a fixed set of required members
 * with the member under test, so a refusal can be traced to that single member. Other tests
 * compare whole AppConfig values, or send a config through write_app_config and parse_app_config
 * and expect the same value back. The writer test fixes the output byte for byte. The last test
 * changes the process environment and a temporary home folder step by step, and each step builds
 * on the one before.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "models/app_config.hpp"
#include "models/test_temp_dir.hpp"

namespace skelvan::models {
namespace {

using ::testing::HasSubstr;

// The four members the reader insists on, without the enclosing braces. Two are false although
// AppConfig's own defaults for them are true, so a reader that ignored them and kept the defaults
// would be noticed.
const std::string k_required =
    R"("download_dir":"/dl","close_to_tray":false,"auto_start_seeding":true,"notify_on_finished":false)";

// Builds a valid object plus optional members. The argument must be bare members with no braces
// and no leading comma: "\"theme\":3" becomes {...,"theme":3}, while an empty string adds no
// comma, because a trailing comma would itself be a parse error.
std::string with_required(const std::string& extra) {
    return "{" + k_required + (extra.empty() ? "" : "," + extra) + "}";
}

// The reading rules shared by config.json and the update_config argument.
TEST(AppConfigReader, RejectsWhatTheRulesRefuse) {
    // One refused text: a label printed on failure, the input, and a fragment the error message
    // must contain. For a bad or missing member the fragment is the key, so the message has to
    // tell the user which setting is wrong.
    struct Case {
        const char* what;
        std::string text;
        const char* message_part;
    };
    // Missing-key cases spell out the whole object, since with_required would supply the key. The
    // over-large limit is 2^64, one more than the value the next test accepts. A null language is
    // refused although the key may be left out, because it is a plain string with a default and
    // not an optional value. The duplicate cases cover both an optional and a required key, so
    // neither a first-wins nor a last-wins reading passes.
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
        // ASSERT leaves the whole test at the first text that is wrongly accepted, so error() is
        // not asked of a result that holds a value. The label tells which case it was.
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_THAT(r.error(), HasSubstr(c.message_part)) << c.what;
    }
}

// Separates three situations: a key that is absent, a key that is null, and a key the reader does
// not know. The first takes the default, the second equals absence for the optional settings, and
// the third is ignored whatever its value holds.
TEST(AppConfigReader, AcceptsNullsMissingOptionalsAndUnknownKeys) {
    auto minimal = parse_app_config(with_required(""));
    // The text after << is evaluated only when the assertion fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(minimal.has_value()) << minimal.error();
    EXPECT_EQ(minimal->download_dir, "/dl");
    EXPECT_FALSE(minimal->close_to_tray);
    EXPECT_TRUE(minimal->auto_start_seeding);
    EXPECT_FALSE(minimal->notify_on_finished);
    // No limit is an empty optional, which differs from a limit of 0; further down, an explicit 0
    // has to come back as 0.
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
    // Whole-value comparison: null for the two limits and the player path must give the same
    // config as leaving them out, with no side effect on another field.
    EXPECT_EQ(*nulls, *minimal);

    // Sets every optional key of this group to something other than its default, so a key that is
    // parsed but not stored shows up. The unknown key holds nested containers, which the reader
    // has to pass over as a whole.
    auto full = parse_app_config(with_required(
        R"("download_limit_kbps":0,"upload_limit_kbps":18446744073709551615,"language":"es","theme":"light",)"
        R"("external_player_path":"/usr/bin/vlc","sequential_download":true,"prioritize_first_last_pieces":true,)"
        R"("future_setting":{"x":[1,2]})"));
    ASSERT_TRUE(full.has_value()) << full.error();
    EXPECT_EQ(full->download_limit_kbps, 0u);
    // 18446744073709551615 is 2^64 - 1, the largest value of the 64-bit type. A reader that went
    // through double would round it to 2^64.
    EXPECT_EQ(full->upload_limit_kbps, 18446744073709551615u);
    EXPECT_EQ(full->language, "es");
    EXPECT_EQ(full->theme, "light");
    EXPECT_EQ(full->external_player_path, "/usr/bin/vlc");
    EXPECT_TRUE(full->sequential_download);
    EXPECT_TRUE(full->prioritize_first_last_pieces);
}

// The network, seeding and queueing keys: optional, checked like the others.
TEST(AppConfigReader, NetworkKeysDefaultWhenAbsentAndRefuseBadValues) {
    // A file of the version before them loads with the defaults.
    auto old = parse_app_config(with_required(R"("language":"es")"));
    ASSERT_TRUE(old.has_value()) << old.error();
    // Starts from AppConfig's defaults and changes only what the text sets differently.
    // auto_start_seeding is left alone because the required text and the default are both true.
    // Comparing the whole struct covers network keys that have no line of their own below.
    AppConfig expected;
    expected.download_dir = "/dl";
    expected.close_to_tray = false;
    expected.notify_on_finished = false;
    expected.language = "es";
    EXPECT_EQ(*old, expected);
    EXPECT_EQ(old->listen_port, 4240);
    EXPECT_TRUE(old->enable_dht && old->enable_pex && old->enable_lsd && old->enable_upnp);
    EXPECT_EQ(old->encryption, Encryption::prefer);
    EXPECT_EQ(old->proxy_type, ProxyType::none);
    EXPECT_FALSE(old->queueing_enabled);
    EXPECT_EQ(old->ratio_limit, std::nullopt);

    // Uses values at the edges of the accepted ranges: 65535 for listen_port and 1 for proxy_port,
    // where the refused list below has 65536 and 0. max_active_uploads takes 0, so zero is a legal
    // count there.
    auto full = parse_app_config(with_required(
        R"("listen_port":65535,"enable_dht":false,"enable_pex":false,"enable_lsd":false,"enable_upnp":false,)"
        R"("encryption":"require","proxy_type":"socks5","proxy_host":"proxy.lan","proxy_port":1,)"
        R"("proxy_username":"ana","proxy_password":"pw","proxy_peer_connections":false,)"
        R"("network_interface":"eth0","max_connections":200,"max_connections_per_torrent":50,)"
        R"("alt_download_limit_kbps":10,"alt_upload_limit_kbps":5,"alt_speed_enabled":true,)"
        R"("ratio_limit":1.5,"seeding_time_limit_minutes":90,"queueing_enabled":true,)"
        R"("max_active_downloads":2,"max_active_uploads":0)"));
    ASSERT_TRUE(full.has_value()) << full.error();
    EXPECT_EQ(full->listen_port, 65535);
    EXPECT_EQ(full->encryption, Encryption::require);
    EXPECT_EQ(full->proxy_type, ProxyType::socks5);
    EXPECT_EQ(full->proxy_password, "pw");
    EXPECT_EQ(full->network_interface, "eth0");
    // 1.5 has an exact binary form, so comparing with == is sound here; a value such as 0.1 would
    // depend on both sides rounding alike.
    EXPECT_EQ(full->ratio_limit, 1.5);
    EXPECT_EQ(full->seeding_time_limit_minutes, 90u);
    EXPECT_EQ(full->max_active_uploads, 0u);
    // Written back: every key but the password, and it reads back whole.
    const std::string written = write_app_config(*full);
    // Looks for the value with its quotes, which is how it would appear as a JSON string. The bare
    // letters could turn up inside some other text and fail the test for no reason.
    EXPECT_EQ(written.find("\"pw\""), std::string::npos);
    auto back = parse_app_config(written);
    ASSERT_TRUE(back.has_value()) << back.error();
    // Since the writer leaves the password out, reading back yields an empty optional. The
    // expected value is therefore a copy with only that field reset; all other fields must survive
    // the trip.
    AppConfig without_secret = *full;
    without_secret.proxy_password.reset();
    EXPECT_EQ(*back, without_secret);

    // A single bad member to add to the valid required text, and the key that the error message
    // must name.
    struct Case {
        const char* extra;
        const char* key;
    };
    // Covers wrong types, values outside the range and unknown words. Enum words are matched with
    // exact case, so "SOCKS5" fails where "socks5" is accepted above. Null is refused for
    // encryption and max_active_downloads, which have a concrete default instead of an unset
    // state.
    const Case bad[] = {
        {R"("listen_port":1023)", "listen_port"},
        {R"("listen_port":65536)", "listen_port"},
        {R"("listen_port":"4240")", "listen_port"},
        {R"("proxy_port":0)", "proxy_port"},
        {R"("encryption":"always")", "encryption"},
        {R"("encryption":null)", "encryption"},
        {R"("proxy_type":"SOCKS5")", "proxy_type"},
        {R"("enable_dht":"no")", "enable_dht"},
        {R"("ratio_limit":-0.5)", "ratio_limit"},
        {R"("ratio_limit":"2")", "ratio_limit"},
        {R"("seeding_time_limit_minutes":1.5)", "seeding_time_limit_minutes"},
        {R"("max_active_downloads":null)", "max_active_downloads"},
        {R"("max_connections":-1)", "max_connections"},
        {R"("network_interface":7)", "network_interface"},
    };
    for (const auto& c : bad) {
        // The rest of the object is valid, so the added member is the only possible cause of the
        // refusal.
        auto r = parse_app_config(with_required(c.extra));
        ASSERT_FALSE(r.has_value()) << c.extra;
        EXPECT_THAT(r.error(), HasSubstr(c.key)) << c.extra;
    }
}

// Puts backslashes, quotes and a non-ASCII letter in the path, the characters that break a writer
// which escapes too little or a reader which unescapes wrongly. No password is set, so full
// equality can be expected here.
TEST(AppConfigReader, ReadsBackItsOwnWrittenForm) {
    AppConfig c;
    c.download_dir = "C:\\Users\\Ana \"Q\"\\Descargas ñ";
    c.download_limit_kbps = 500;
    c.external_player_path = "/opt/mpv";
    auto back = parse_app_config(write_app_config(c));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, c);
}

// Guards the file's layout: two-space indent, fixed key order, no newline at the end, and null
// written out for unset values instead of dropping the key. The path is set by hand because its
// default depends on the machine. A quote becomes \" and a backslash \\, while ñ stays as raw
// UTF-8. A new setting has to be added to both expected texts at its place in the order.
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
              "  \"prioritize_first_last_pieces\": false,\n"
              "  \"listen_port\": 4240,\n"
              "  \"enable_dht\": true,\n"
              "  \"enable_pex\": true,\n"
              "  \"enable_lsd\": true,\n"
              "  \"enable_upnp\": true,\n"
              "  \"encryption\": \"prefer\",\n"
              "  \"proxy_type\": \"none\",\n"
              "  \"proxy_host\": \"\",\n"
              "  \"proxy_port\": 1080,\n"
              "  \"proxy_username\": null,\n"
              "  \"proxy_peer_connections\": true,\n"
              "  \"network_interface\": null,\n"
              "  \"max_connections\": null,\n"
              "  \"max_connections_per_torrent\": null,\n"
              "  \"alt_download_limit_kbps\": null,\n"
              "  \"alt_upload_limit_kbps\": null,\n"
              "  \"alt_speed_enabled\": false,\n"
              "  \"ratio_limit\": null,\n"
              "  \"seeding_time_limit_minutes\": null,\n"
              "  \"queueing_enabled\": false,\n"
              "  \"max_active_downloads\": 3,\n"
              "  \"max_active_uploads\": 3\n"
              "}");
    // The JSON tree printed without whitespace must carry the same keys in the same order as the
    // file. The raw string shows the JSON escapes as they are, without a second layer of C++
    // escaping.
    EXPECT_EQ(
        to_json(c).dump(),
        R"({"download_dir":"/home/ana/Descargas ñ \"x\" \\","download_limit_kbps":null,"upload_limit_kbps":64,)"
        R"("close_to_tray":true,"auto_start_seeding":true,"notify_on_finished":true,"language":"en",)"
        R"("theme":"dark","external_player_path":null,"sequential_download":false,)"
        R"("prioritize_first_last_pieces":false,"listen_port":4240,"enable_dht":true,"enable_pex":true,)"
        R"("enable_lsd":true,"enable_upnp":true,"encryption":"prefer","proxy_type":"none","proxy_host":"",)"
        R"("proxy_port":1080,"proxy_username":null,"proxy_peer_connections":true,"network_interface":null,)"
        R"("max_connections":null,"max_connections_per_torrent":null,"alt_download_limit_kbps":null,)"
        R"("alt_upload_limit_kbps":null,"alt_speed_enabled":false,"ratio_limit":null,)"
        R"("seeding_time_limit_minutes":null,"queueing_enabled":false,"max_active_downloads":3,)"
        R"("max_active_uploads":3})");
}

#ifndef _WIN32
// The XDG rules; Windows asks the shell for the Downloads known folder.
TEST(DefaultDownloadDir, FollowsUserDirsThenDownloadsThenRelative) {
    // Here testing means skelvan::testing, found from inside skelvan::models; GoogleTest's own
    // namespace needs the leading ::. The folder is declared before the environment guards, so
    // destruction runs the other way round: HOME is restored first and the folder removed
    // afterwards.
    testing::TempDir home;
    testing::ScopedEnv set_home("HOME", home.path().c_str());
    // Without XDG_CONFIG_HOME the lookup falls back to .config under HOME. A value inherited from
    // the developer's session would lead the test to real user settings.
    testing::ScopedEnv no_config("XDG_CONFIG_HOME", nullptr);
    // The home folder is still empty, with neither a user-dirs file nor a Downloads folder, so the
    // relative path is the last resort.
    EXPECT_EQ(fileio::default_download_dir(), "./downloads");
    EXPECT_EQ(AppConfig{}.download_dir, "./downloads");

    // Creating the folder is enough to change the answer, so the function has to look at the disk
    // again on each call and must not cache its first result.
    std::filesystem::create_directories(home / "Downloads");
    EXPECT_EQ(fileio::default_download_dir(), (home / "Downloads").string());

    std::filesystem::create_directories(home / ".config");
    // The wanted entry comes after a comment and another XDG entry, so the reader has to skip
    // both, then strip the quotes and expand $HOME. Downloads still exists at this point, which
    // shows that the configured folder wins. Descargas is never created, so the configured path is
    // returned without having to exist.
    testing::write_bytes(
        home / ".config" / "user-dirs.dirs",
        "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n");
    EXPECT_EQ(fileio::default_download_dir(), (home / "Descargas").string());
}
#endif

}  // namespace
}  // namespace skelvan::models
