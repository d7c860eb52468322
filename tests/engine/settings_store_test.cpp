/*
 * Tests the store that keeps the application settings in config.json. Loading reads the file or
 * falls back to defaults; update takes a new record, passes its speed limits to a RateLimitSink
 * and writes the file. Real files in temporary folders are compared byte for byte, while a
 * recording sink and a hook in the atomic writer take the place of the engine and of a full disk.
 * A failed write is reported but does not undo the new record or limits, so memory and disk can
 * differ until the next start.
 */
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/settings_store.hpp"
#include "fileio/atomic_file.hpp"
#include "logging/debug_format.hpp"
#include "logging/logging.hpp"
#include "logging/testing.hpp"
#include "models/test_temp_dir.hpp"

namespace skelvan::engine {
namespace {

using skelvan::testing::read_bytes;
using skelvan::testing::write_bytes;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// Keeps the limits as they were handed over, still in KiB per second, so a test can check their
// values and how often they were applied.
struct RecordingSink : RateLimitSink {
    void set_rate_limits(std::optional<std::uint64_t> down, std::optional<std::uint64_t> up) override {
        calls.emplace_back(down, up);
    }
    std::vector<std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>> calls;
};

// A data folder whose default Downloads folder is the relative fallback.
class SettingsStoreTest : public ::testing::Test {
protected:
    // Log state is shared by the whole process, and lines left by an earlier test would spoil the
    // checks on the most recent one.
    void SetUp() override { logging::reset_logging_for_tests(); }
    void TearDown() override {
        // A test that stops at a failed ASSERT never reaches its own reset, and the hook would
        // then break the writes of the tests after it.
        fileio::set_atomic_write_hook_for_tests(nullptr);
        logging::reset_logging_for_tests();
    }
    std::filesystem::path config_path() const { return m_data / "config.json"; }

    skelvan::testing::TempDir m_home;
    // Has to stay below m_home: members are built in the order they are declared, and this one
    // needs the folder's path.
    skelvan::testing::ScopedEnv m_env_home{"HOME", m_home.path().string().c_str()};
    skelvan::testing::ScopedEnv m_env_config{"XDG_CONFIG_HOME", nullptr};
    skelvan::testing::TempDir m_data;
};

// The default download folder at a first start: the relative fallback, as the
// test's HOME has no Downloads folder; on Windows the Downloads known folder.
std::string default_downloads() {
#ifdef _WIN32
    return (std::filesystem::path(std::getenv("USERPROFILE")) / "Downloads").string();
#else
    return "./downloads";
#endif
}

// The exact bytes of a first file: key order, two-space indent, null for unset values and no
// newline at the end. The folder goes through the JSON library so that backslashes in a Windows
// path come out escaped.
const std::string k_first_start_file =
    "{\n"
    "  \"download_dir\": " +
    nlohmann::json(default_downloads()).dump() +
    ",\n"
    "  \"download_limit_kbps\": null,\n"
    "  \"upload_limit_kbps\": null,\n"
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
    "}";

TEST_F(SettingsStoreTest, FirstStartWritesTheDefaults) {
    auto store = SettingsStore::load(m_data.path());
    EXPECT_EQ(store->path(), config_path());
    EXPECT_EQ(read_bytes(config_path()), k_first_start_file);
    // A default AppConfig already holds the download folder worked out for this system, which is
    // why this check and the next can both hold.
    EXPECT_EQ(store->get(), models::AppConfig{});
    EXPECT_EQ(store->get().download_dir, default_downloads());
}

TEST_F(SettingsStoreTest, StartUpReadingFallsBackToDefaultsAndLeavesTheFile) {
    // The cases below that leave out close_to_tray or download_dir show that a missing key from
    // this group costs the whole file, not just that one value.
    const std::string required =
        R"("download_dir":"/media/dl","close_to_tray":false,"auto_start_seeding":false,"notify_on_finished":false)";
    // Every value set in kept and full differs from its default, so a silent fall back to defaults
    // cannot pass for a successful read.
    models::AppConfig kept;
    kept.download_dir = "/media/dl";
    kept.close_to_tray = kept.auto_start_seeding = kept.notify_on_finished = false;
    models::AppConfig full = kept;
    full.download_limit_kbps = 100;
    // Zero has to stay distinct from null in the record, even though kbps_to_rate_limit turns both
    // into 0.
    full.upload_limit_kbps = 0;
    full.language = "es";
    full.theme = "light";
    full.external_player_path = "/usr/bin/mpv";
    full.sequential_download = full.prioritize_first_last_pieces = true;

    std::string garbage(10 * 1024 * 1024, '\0');
    // Repeatable noise: 7919 is odd, so each run of 256 bytes holds every byte value once. It
    // starts with 13, a carriage return that JSON allows as white space, then 252, which no JSON
    // text can begin with.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919 + 13) % 256);

    struct Case {
        const char* what;
        std::string file;
        std::optional<models::AppConfig> expected;  // null: defaults
    };
    // A file is taken as a whole or not at all. Absent or null optional keys, unknown keys and
    // another key order are fine, but one wrong type, a negative or oversized number, a repeated
    // key or broken UTF-8 discards the good values beside it too. The oversized limit, about
    // 1.0e20, is beyond the 64-bit maximum of about 1.8e19.
    const Case cases[] = {
        {"all keys",
         "{" + required +
             R"(,"download_limit_kbps":100,"upload_limit_kbps":0,"language":"es","theme":"light",)"
             R"("external_player_path":"/usr/bin/mpv","sequential_download":true,)"
             R"("prioritize_first_last_pieces":true})",
         full},
        {"only required keys", "{" + required + "}", kept},
        {"nulls for optionals",
         "{" + required +
             R"(,"download_limit_kbps":null,"upload_limit_kbps":null,"external_player_path":null})",
         kept},
        {"unknown key", "{" + required + R"(,"colour":"blue"})", kept},
        {"keys in another order",
         R"({"notify_on_finished":false,"language":"es","theme":"light",)"
         R"("auto_start_seeding":false,"close_to_tray":false,"download_dir":"/media/dl",)"
         R"("upload_limit_kbps":0,"download_limit_kbps":100,"sequential_download":true,)"
         R"("prioritize_first_last_pieces":true,"external_player_path":"/usr/bin/mpv"})",
         full},
        {"missing close_to_tray",
         R"({"download_dir":"/media/dl","auto_start_seeding":false,"notify_on_finished":false})",
         std::nullopt},
        {"missing download_dir",
         R"({"close_to_tray":false,"auto_start_seeding":false,"notify_on_finished":false})", std::nullopt},
        {"wrong type", "{" + required + R"(,"sequential_download":"true"})", std::nullopt},
        {"negative limit", "{" + required + R"(,"download_limit_kbps":-5})", std::nullopt},
        {"limit over 64 bits", "{" + required + R"(,"upload_limit_kbps":99999999999999999999})",
         std::nullopt},
        {"duplicate key", "{" + required + R"(,"theme":"light","theme":"dark"})", std::nullopt},
        {"not JSON", "download_dir = /media/dl", std::nullopt},
        {"empty file", "", std::nullopt},
        {"not an object", "[]", std::nullopt},
        {"not UTF-8", "{" + required + ",\"language\":\"\xff\xfe\"}", std::nullopt},
        {"10 MB of garbage", garbage, std::nullopt},
    };
    for (const auto& c : cases) {
        write_bytes(config_path(), c.file);
        auto store = SettingsStore::load(m_data.path());
        EXPECT_EQ(store->get(), c.expected.value_or(models::AppConfig{})) << c.what;
        // Compared inside EXPECT_TRUE so that a failure prints the name of the case and not 10 MB
        // of bytes. Leaving the file alone lets the user still repair it by hand.
        EXPECT_TRUE(read_bytes(config_path()) == c.file) << c.what << ": file changed";
    }
}

TEST_F(SettingsStoreTest, UnreadableFileGivesDefaults) {
    std::filesystem::create_directory(config_path());  // exists, but cannot be read as a file
    auto store = SettingsStore::load(m_data.path());
    EXPECT_EQ(store->get(), models::AppConfig{});
    // The defaults live in memory only; what stands at the path must not be replaced.
    EXPECT_TRUE(std::filesystem::is_directory(config_path()));
}

TEST_F(SettingsStoreTest, UnwritableFolderAtFirstStartStillGivesDefaults) {
    // Neither folder level exists beforehand. A failure to write the first file must not keep the
    // store from being created.
    auto store = SettingsStore::load(m_data / "missing" / "folder");
    EXPECT_EQ(store->get(), models::AppConfig{});
}

TEST_F(SettingsStoreTest, UpdateReplacesRecordAppliesLimitsAndWritesTheFile) {
    logging::init_logging(m_data / "logdata");
    // The extra key is ignored when loading and has to be gone after the update, because the file
    // is written from the record and not patched.
    write_bytes(config_path(), R"({"download_dir":"/d","close_to_tray":true,"auto_start_seeding":true,)"
                               R"("notify_on_finished":true,"obsolete_key":1})");
    auto store = SettingsStore::load(m_data.path());
    RecordingSink sink;
    models::AppConfig next = store->get();
    next.download_limit_kbps = 500;
    next.language = "es";
    next.theme = "light";
    next.sequential_download = true;
    // Backslashes are escaped in JSON, so the reload below also proves that such a path survives
    // the round trip.
    next.external_player_path = "C:\\Program Files\\VLC\\vlc.exe";

    ASSERT_TRUE(store->update(next, sink).has_value());
    EXPECT_EQ(store->get(), next);
    // Both limits arrive in one call, in KiB per second. The unset upload limit is passed as null
    // and not left out, so an earlier limit can be lifted.
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0].first, 500u);
    EXPECT_EQ(sink.calls[0].second, std::nullopt);
    EXPECT_EQ(read_bytes(config_path()), models::write_app_config(next));
    EXPECT_THAT(read_bytes(config_path()), ::testing::Not(HasSubstr("obsolete_key")));
    EXPECT_EQ(SettingsStore::load(m_data.path())->get(), next);

    auto lines = logging::get_recent_logs();
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), EndsWith(" INFO skelvan::engine: Updated app configuration successfully"));
}

TEST_F(SettingsStoreTest, FailedWriteKeepsTheOldFileButTheNewRecordStays) {
    logging::init_logging(m_data / "logdata");
    auto store = SettingsStore::load(m_data.path());
    const auto old_file = read_bytes(config_path());
    // Acts out a disk that fills up: ten bytes reach the temporary file, then the write fails.
    // Only the temporary is touched, so the old file can survive.
    fileio::set_atomic_write_hook_for_tests([](const std::filesystem::path& tmp, std::string_view content) {
        write_bytes(tmp, content.substr(0, 10));
        return Result<void>(make_error("No space left on device"));
    });
    RecordingSink sink;
    models::AppConfig next = store->get();
    next.upload_limit_kbps = 64;

    auto result = store->update(next, sink);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Failed to save configuration: No space left on device");
    // The record and the limits have changed although update returned an error; a caller must not
    // take the error to mean that nothing happened.
    EXPECT_EQ(store->get(), next);
    EXPECT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(read_bytes(config_path()), old_file);
    // Counting the entries shows that the half-written temporary was removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_data.path()), {}),
              2);  // config.json, logdata
    EXPECT_THAT(logging::get_recent_logs().back(),
                EndsWith("ERROR skelvan::engine: Failed to write configuration file " +
                         logging::debug_quoted(config_path()) + ": No space left on device"));

    fileio::set_atomic_write_hook_for_tests(nullptr);
    // The upload limit of 64 existed in memory only, so a new store reads null again from the
    // untouched file.
    EXPECT_EQ(SettingsStore::load(m_data.path())->get(),
              models::AppConfig{});  // a restart brings the old values
}

TEST_F(SettingsStoreTest, ReadOnlyFileIsNotReplaced) {
    auto store = SettingsStore::load(m_data.path());
    // On POSIX a rename needs write permission on the folder, not on the file it replaces, so an
    // atomic write alone would get past this. The refusal has to come from looking at the file
    // itself.
    std::filesystem::permissions(config_path(), std::filesystem::perms::owner_read);
    RecordingSink sink;
    models::AppConfig next = store->get();
    next.theme = "light";
    auto result = store->update(next, sink);
    ASSERT_FALSE(result.has_value());
#ifndef _WIN32  // Windows words its own system messages
    EXPECT_EQ(result.error(), "Failed to save configuration: Permission denied");
#else
    EXPECT_THAT(result.error(), ::testing::StartsWith("Failed to save configuration: "));
#endif
    // As with a full disk, the new theme is in force for this run while the file keeps the
    // first-start contents.
    EXPECT_EQ(store->get().theme, "light");
    EXPECT_EQ(read_bytes(config_path()), k_first_start_file);
}

TEST(RateLimit, KibPerSecondToBytesPerSecond) {
    // The result must fit an int. 2097151 * 1024 = 2147482624 still does; 2097152 * 1024 = 2^31 is
    // one more than the maximum and is capped. The larger cases catch a conversion that narrows or
    // multiplies first: 4194304 * 1024 = 2^32 would be cut to 0, which means no limit, and the
    // 64-bit maximum would wrap around.
    const std::pair<std::optional<std::uint64_t>, int> cases[] = {
        {std::nullopt, 0},
        {0, 0},
        {1, 1024},
        {500, 512000},
        {2097151, 2147482624},
        {2097152, std::numeric_limits<int>::max()},
        {4194304, std::numeric_limits<int>::max()},
        {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<int>::max()},
    };
    for (const auto& [kbps, expected] : cases)
        EXPECT_EQ(kbps_to_rate_limit(kbps), expected) << (kbps ? std::to_string(*kbps) : "none");
}

}  // namespace
}  // namespace skelvan::engine
