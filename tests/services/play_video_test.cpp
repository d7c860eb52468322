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

// Each test gets a fresh engine with one paused torrent of two files: video is where file 0
// belongs on disk, and text_name is file 1 as the engine spells it. Tests call play() or the
// engine directly and read what reached the opener from opened.
class PlayVideo : public ::testing::Test {
protected:
    void SetUp() override {
        // Called for its effect: logging has to run before the engine works, as later tests look
        // for a log line and for the log path in the report.
        test::test_log_file();
        engine = test::make_loopback_engine(dir / "data", clock);
        test::TorrentSpec spec;
        spec.name = "Show";
        // The upper-case ending must still count as video; the text file is the one to be refused.
        spec.files = {{"clip.MKV", 40000}, {"notes.txt", 1000}};
        spec.single_file = false;
        const auto made = test::make_torrent(dir / "made", spec);
        engine::AddTorrentRequest request;
        request.source = made.torrent_file.string();
        // Paused, the torrent fetches nothing, so file 0 stays incomplete and the report counts no
        // download.
        request.start_paused = true;
        auto added = test::run_sync(engine->add_torrent(request));
        ASSERT_TRUE(added.has_value()) << added.error();
        id = *added;
        auto detail = engine->get_torrent_detail(id);
        ASSERT_TRUE(detail.has_value()) << detail.error();
        ASSERT_EQ(detail->files.size(), 2u);
        std::string relative = detail->files[0].filename;
        // On Linux a backslash is an ordinary character in a path, so a name such as Show\clip.MKV
        // would stay one component instead of a folder and a file.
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
        // SIZE_MAX stands for the fixture's torrent, because a non-static member cannot be a
        // default argument. No page player is passed, so the opener is the only callback the
        // engine can reach from here.
        return engine->play_video(torrent == SIZE_MAX ? id : torrent, file_id,
                                  [&, opener_failure](const std::string& path) -> Result<void> {
                                      opened.push_back(path);
                                      if (opener_failure) return make_error(*opener_failure);
                                      return {};
                                  });
    }

    // Members are destroyed in reverse order, so this fixture's handle to the engine is released
    // before the clock and the folder its data lives in.
    test::TempDir dir{"skelvan-play"};
    test::FakeClock clock;
    std::shared_ptr<engine::TorrentEngine> engine;
    models::TorrentId id = 0;
    fs::path video;
    std::string text_name;
    std::vector<std::string> opened;
};

TEST_F(PlayVideo, RefusesWhatCannotBePlayed) {
    struct Case {
        std::size_t file_id;
        std::size_t torrent;
        std::string error;
    };
    const std::vector<Case> cases = {
        {0, id, "Streaming is not available"},  // partly downloaded, nothing serves streams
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

// A partly downloaded video is never handed over by path: the player gets
// its stream address, and without a player the page's own player does.
TEST_F(PlayVideo, HandsAPartialFileOverByItsStreamAddress) {
    fs::create_directories(video.parent_path());
    // These 20 bytes stand where the 40000-byte video belongs, so the empty opened list below
    // shows that the stream address was chosen, not that the file was missing.
    std::ofstream(video, std::ios::binary) << "only the first bytes";
    engine->set_stream_base("http://127.0.0.1:9/t0k");
    // The address is the base, the torrent ID, the file ID and the bare file name without the Show
    // folder; torrent 1 would end in /stream/1/0/clip.MKV.
    const std::string url = "http://127.0.0.1:9/t0k/stream/" + std::to_string(id) + "/0/clip.MKV";
    EXPECT_EQ(engine->stream_url(id, 0).value(), url);

    const auto out = dir / "args.txt";
    const auto script = dir / "player.sh";
    // Written under a temporary name and then moved, so the file the test waits for is complete as
    // soon as it exists.
    std::ofstream(script) << "#!/bin/sh\n{ echo \"$#\"; echo \"$1\"; } > '" << out.string() << ".tmp'\nmv '"
                          << out.string() << ".tmp' '" << out.string() << "'\n";
    chmod(script.c_str(), 0755);
    const std::string padded = "  " + script.string() + "  ";

    struct Case {
        const char* label;
        std::optional<std::string> player;
        bool page_player;
        std::optional<std::string> error;
        bool plays_in_page;
    };
    // Ideographic and no-break spaces count as blank, so that setting acts like none. A player
    // that cannot start is an error even with a page player at hand. Only the last case starts the
    // script, so the file read after the loop comes from it.
    const std::vector<Case> cases = {
        {"no_player_plays_in_page", std::nullopt, true, std::nullopt, true},
        {"blank_player_plays_in_page", "\u3000\u00A0", true, std::nullopt, true},
        {"no_player_no_page", std::nullopt, false, "Streaming is not available", false},
        {"missing_player_no_fallback", (dir / "no-player").string(), true,
         "Failed to launch custom player: No such file or directory", false},
        {"trimmed_player_started", padded, true, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        opened.clear();
        std::vector<std::string> in_page;
        auto config = engine->get_config();
        config.external_player_path = c.player;
        ASSERT_TRUE(engine->update_config(config).has_value());
        engine::TorrentEngine::PagePlayer page;
        if (c.page_player) page = [&](const std::string& u) -> Result<void> {
            in_page.push_back(u);
            return {};
        };
        const auto result = engine->play_video(
            id, 0,
            [&](const std::string& path) -> Result<void> {
                opened.push_back(path);
                return {};
            },
            page);
        ASSERT_EQ(result.has_value(), !c.error.has_value());
        if (c.error) EXPECT_EQ(result.error(), *c.error);
        EXPECT_TRUE(opened.empty());
        EXPECT_EQ(in_page, c.plays_in_page ? std::vector<std::string>{url} : std::vector<std::string>{});
    }
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(out); }));
    EXPECT_EQ(read_file(out), "1\n" + url + "\n");
    // The launch used the trimmed path, but the log line quotes the setting with its spaces.
    EXPECT_TRUE(test::logged("Streaming video 0 of torrent " + std::to_string(id) + " (Custom player: " +
                             logging::debug_optional_text(padded) + ")"));
}

// A complete video goes by path, to the player or the default application.
TEST_F(PlayVideo, HandsACompleteFileOverByPath) {
    test::TorrentSpec spec;
    spec.name = "done.mp4";
    spec.files = {{"done.mp4", 30000}};
    spec.single_file = true;
    spec.seed = 9;
    const auto made = test::make_torrent(dir / "made-done", spec);
    engine::AddTorrentRequest request;
    request.source = made.torrent_file.string();
    // Already on disk where the torrent goes: the check finds it complete.
    test::write_bytes(dir / "out" / "done.mp4" / "done.mp4", made.file_content(0));
    // Only out is named here, yet the bytes above lie in out/done.mp4/done.mp4: the torrent goes
    // into a folder of its own name, even with a single file.
    request.output_folder = (dir / "out").string();
    auto added = test::run_sync(engine->add_torrent(request));
    ASSERT_TRUE(added.has_value()) << added.error();
    ASSERT_TRUE(test::wait_until([&] { return test::state_of(*engine, *added) == "seeding"; }, std::chrono::seconds(30)));
    auto detail = engine->get_torrent_detail(*added);
    ASSERT_TRUE(detail.has_value());
    const auto path = (fs::path(detail->summary.save_path) / detail->files[0].filename).string();

    struct Case {
        std::optional<std::string> opener_failure;
        std::optional<std::string> error;
    };
    for (const Case& c : {Case{std::nullopt, std::nullopt},
                          Case{"no handler", "Failed to open video file: no handler"}}) {
        opened.clear();
        // No player, stream base or page player is set, so success can only come from the path.
        const auto result = play(0, std::nullopt, c.opener_failure, *added);
        ASSERT_EQ(result.has_value(), !c.error.has_value());
        if (c.error) EXPECT_EQ(result.error(), *c.error);
        EXPECT_EQ(opened, std::vector<std::string>{path});
    }
}

TEST_F(PlayVideo, DiagnosticReportNamesTheTorrentCountAndLogFile) {
    const auto report = get_diagnostic_logs(*engine);
    // The paused torrent counts in the total but in neither group. The newlines around the text
    // pin it to a whole line.
    EXPECT_THAT(report, HasSubstr("\nActive Torrents: 1 (Downloading: 0, Seeding: 0)\n"));
    EXPECT_THAT(report, HasSubstr("\nLog File Path: " + test::test_log_file().string() + "\n"));
    EXPECT_THAT(report, HasSubstr("\nRecent Tracing Logs (last lines):\n"));
}

}  // namespace
}  // namespace skelvan::services
