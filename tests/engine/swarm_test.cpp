// The engine against a real swarm on 127.0.0.1: a local tracker, a seeding
// libtorrent session and the engine in its loopback profile.

#include <fstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/torrent_engine.hpp"
#include "support/engine_harness.hpp"
#include "support/swarm.hpp"

namespace skelvan::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::run_sync;
using test::wait_until;

std::optional<models::TorrentSummary> row_of(TorrentEngine& engine, TorrentId id) {
    for (auto& row : engine.list_torrents())
        if (row.id == id) return row;
    return std::nullopt;
}

std::string state_of(TorrentEngine& engine, TorrentId id) {
    auto row = row_of(engine, id);
    return row ? row->state : "absent";
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SwarmTest : public ::testing::Test {
protected:
    void SetUp() override { engine = test::make_loopback_engine(dir / "data", clock, {tracker.announce_url()}); }

    test::MadeTorrent make(const std::string& name, std::vector<test::FileSpec> files, bool single = false) {
        test::TorrentSpec spec;
        spec.name = name;
        spec.files = std::move(files);
        spec.single_file = single;
        spec.trackers = {tracker.announce_url()};
        spec.seed = std::uint32_t(std::hash<std::string>{}(name));
        return test::make_torrent(dir / "made", spec);
    }

    test::MadeTorrent make_seeded(const std::string& name, std::vector<test::FileSpec> files, bool single = false) {
        auto t = make(name, std::move(files), single);
        EXPECT_TRUE(seeder.seed(t));
        return t;
    }

    TorrentId add(const std::string& source, AddTorrentRequest extra = {}) {
        extra.source = source;
        auto id = run_sync(engine->add_torrent(extra));
        EXPECT_TRUE(id.has_value()) << (id ? "" : id.error());
        return id ? *id : TorrentId(-1);
    }

    bool finished(TorrentId id, std::chrono::milliseconds timeout = 15s) {
        return wait_until([&] { return state_of(*engine, id) == "seeding"; }, timeout);
    }

    fs::path downloads() const { return dir / "data" / "downloads"; }

    test::TempDir dir;
    test::LocalTracker tracker{1};
    test::Seeder seeder;
    test::FakeClock clock;
    std::shared_ptr<TorrentEngine> engine;
};

TEST_F(SwarmTest, MultiFileTorrentLandsInItsOwnFolderWithoutPadFiles) {
    auto t = make_seeded("Show", {{"ep1.mkv", 100000}, {"extras/notes.txt", 5000}, {"extras/deep/cover.jpg", 70000}});
    TorrentId id = add(t.torrent_file.string());
    ASSERT_TRUE(finished(id));

    // The folder is the torrent's own; no extra root inside it.
    fs::path folder = downloads() / "Show";
    for (std::size_t i = 0; i < t.files.size(); ++i) {
        EXPECT_EQ(read_file(folder / t.files[i].path), t.file_content(i)) << t.files[i].path;
    }
    EXPECT_FALSE(fs::exists(folder / "Show"));

    auto detail = engine->get_torrent_detail(id);
    ASSERT_TRUE(detail.has_value()) << detail.error();
    ASSERT_EQ(detail->files.size(), 3u);  // pad files are not user files
    // Metadata order (libtorrent sorts the files it puts in a torrent).
    EXPECT_EQ(detail->files[1].filename, "extras\\deep\\cover.jpg");
    EXPECT_EQ(detail->files[2].filename, "extras\\notes.txt");
    EXPECT_TRUE(detail->files[0].is_video);
    EXPECT_EQ(detail->files[0].progress_bytes, 100000u);
    EXPECT_EQ(detail->summary.file_count, 3u);
    EXPECT_TRUE(detail->summary.has_video);
    EXPECT_EQ(detail->summary.save_path, folder.string());
    EXPECT_EQ(detail->pieces_completed, detail->pieces_total);
    EXPECT_THAT(detail->piece_states, ::testing::Each(true));

    auto video = engine->locate_video_file(id, 0);
    ASSERT_TRUE(video.has_value()) << video.error();
    EXPECT_EQ(*video, folder / "ep1.mkv");
    EXPECT_EQ(engine->locate_video_file(id, 1).error(), "'extras\\deep\\cover.jpg' no es un archivo de video compatible");
    EXPECT_EQ(engine->locate_video_file(id, 3).error(), fmt::format("File ID 3 not found in torrent {}", id));
    EXPECT_EQ(engine->locate_video_file(999, 0).error(), "Torrent ID 999 not found");
}

}  // namespace
}  // namespace skelvan::engine
