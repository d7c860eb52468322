// Playing a torrent's video and the diagnostic report against a real
// loopback engine holding one paused torrent.

#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/diagnostics.hpp"
#include "services/helpers.hpp"
#include "engine/torrent_engine.hpp"
#include "logging/debug_format.hpp"
#include "support/engine_harness.hpp"
#include "support/swarm.hpp"

namespace skelvan::services {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PlayVideo : public ::testing::Test {
protected:
    void SetUp() override {
        test::test_log_file();
        engine = test::make_loopback_engine(dir / "data", clock);
        test::TorrentSpec spec;
        spec.name = "Show";
        spec.files = {{"clip.MKV", 40000}, {"notes.txt", 1000}};
        spec.single_file = false;
        const auto made = test::make_torrent(dir / "made", spec);
        engine::AddTorrentRequest request;
        request.source = made.torrent_file.string();
        request.start_paused = true;
        auto added = test::run_sync(engine->add_torrent(request));
        ASSERT_TRUE(added.has_value()) << added.error();
        id = *added;
        auto detail = engine->get_torrent_detail(id);
        ASSERT_TRUE(detail.has_value()) << detail.error();
        ASSERT_EQ(detail->files.size(), 2u);
        std::string relative = detail->files[0].filename;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        video = fs::path(detail->summary.save_path) / relative;
        text_name = detail->files[1].filename;
    }

    // Result of play_video with `player` as the setting and a recording opener.
    Result<void> play(std::size_t file_id, std::optional<std::string> player,
                      std::optional<std::string> opener_failure = std::nullopt, std::size_t torrent = SIZE_MAX) {
        auto config = engine->get_config();
        config.external_player_path = std::move(player);
        EXPECT_TRUE(engine->update_config(config).has_value());
        return engine->play_video(torrent == SIZE_MAX ? id : torrent, file_id,
                                  [&, opener_failure](const std::string& path) -> Result<void> {
                                      opened.push_back(path);
                                      if (opener_failure) return make_error(*opener_failure);
                                      return {};
                                  });
    }

    test::TempDir dir{"skelvan-play"};
    test::FakeClock clock;
    std::shared_ptr<engine::TorrentEngine> engine;
    models::TorrentId id = 0;
    fs::path video;
    std::string text_name;
    std::vector<std::string> opened;
};

TEST_F(PlayVideo, RefusesWhatCannotBePlayed) {
    const std::string not_on_disk = "El archivo de video aún no existe en el disco: " + logging::debug_quoted(video);
    struct Case {
        std::size_t file_id;
        std::size_t torrent;
        std::string error;
    };
    const std::vector<Case> cases = {
        {0, id, not_on_disk},
        {2, id, "File ID 2 not found in torrent " + std::to_string(id)},
        {1, id, "'" + text_name + "' no es un archivo de video compatible"},
        {0, id + 100, "Torrent ID " + std::to_string(id + 100) + " not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const auto result = play(c.file_id, std::nullopt, std::nullopt, c.torrent);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(PlayVideo, HandsThePartialFileToThePlayerOrTheDefaultApplication) {
    fs::create_directories(video.parent_path());
    std::ofstream(video, std::ios::binary) << "only the first bytes";

    const auto out = dir / "args.txt";
    const auto script = dir / "player.sh";
    std::ofstream(script) << "#!/bin/sh\n{ echo \"$#\"; echo \"$1\"; } > '" << out.string() << ".tmp'\nmv '"
                          << out.string() << ".tmp' '" << out.string() << "'\n";
    chmod(script.c_str(), 0755);
    const std::string padded = "  " + script.string() + "  ";

    struct Case {
        const char* label;
        std::optional<std::string> player;
        std::optional<std::string> opener_failure;
        std::optional<std::string> error;
        bool opens_default;
    };
    const std::vector<Case> cases = {
        {"no_player_default_handler", std::nullopt, std::nullopt, std::nullopt, true},
        {"blank_player_default_handler", "   ", std::nullopt, std::nullopt, true},
        {"unicode_blank_player_default_handler", "\u3000\u00A0", std::nullopt, std::nullopt, true},
        {"default_handler_fails", std::nullopt, "no handler", "Failed to open video file: no handler", true},
        {"missing_player_no_fallback", (dir / "no-player").string(), std::nullopt,
         "Failed to launch custom player: No such file or directory", false},
        {"trimmed_player_started", padded, "unused", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        opened.clear();
        const auto result = play(0, c.player, c.opener_failure);
        ASSERT_EQ(result.has_value(), !c.error.has_value());
        if (c.error) EXPECT_EQ(result.error(), *c.error);
        EXPECT_EQ(opened, c.opens_default ? std::vector<std::string>{video.string()} : std::vector<std::string>{});
    }
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(out); }));
    EXPECT_EQ(read_file(out), "1\n" + video.string() + "\n");
    EXPECT_TRUE(test::logged("Launching video " + logging::debug_quoted(video) + " (Custom player: " +
                             logging::debug_optional_text(padded) + ")"));
}

TEST_F(PlayVideo, DiagnosticReportNamesTheTorrentCountAndLogFile) {
    const auto report = get_diagnostic_logs(*engine);
    EXPECT_THAT(report, HasSubstr("\nActive Torrents: 1 (Downloading: 0, Seeding: 0)\n"));
    EXPECT_THAT(report, HasSubstr("\nLog File Path: " + test::test_log_file().string() + "\n"));
    EXPECT_THAT(report, HasSubstr("\nRecent Tracing Logs (last lines):\n"));
}

}  // namespace
}  // namespace skelvan::services
