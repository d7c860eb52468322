// The once-a-minute save asks libtorrent for the resume data of changed
// torrents only: the engine flags every running torrent as modified (its
// clocks, failed announces), and bencoding thousands of them each minute
// was most of an idle client's work. Real session on loopback.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/session/session.hpp"
#include "support/engine_harness.hpp"
#include "support/swarm.hpp"

namespace skelvan::engine {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using test::k_closed_tracker;

class PeriodicSaveTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }

    void start() {
        SessionConfig config;
        config.session_dir = dir / "session_data";
        config.default_save_path = dir / "downloads";
        config.network = NetworkProfile::loopback;
        config.settings.download_dir = config.default_save_path.string();
        std::filesystem::create_directories(config.session_dir);
        auto started = Session::start(std::move(config));
        ASSERT_TRUE(started.has_value()) << started.error();
        session = std::move(*started);
    }

    TorrentId add(const test::MadeTorrent& t) {
        auto meta = session->load_torrent_file(t.torrent_file);
        EXPECT_TRUE(meta.has_value());
        if (!meta) return 0;
        AddOptions options;
        options.save_path = dir / "downloads" / t.name;
        auto added = test::run_sync(session->add(AddSource{{}, *meta}, options));
        EXPECT_TRUE(added.has_value()) << (added ? "" : added.error());
        return added ? added->id : 0;
    }

    std::optional<TorrentSnapshot> snapshot(TorrentId id) const { return session->snapshot(id); }

    test::TempDir dir;
    test::LocalTracker tracker{1};
    // Slow enough that the download spans several looks at it.
    test::Seeder seeder{test::Seeder::Options{64 * 1024, {}}};
    std::unique_ptr<Session> session;
};

TEST_F(PeriodicSaveTest, AsksOnlyTorrentsWhoseStoredContentChanged) {
    test::TorrentSpec seeded_spec;
    seeded_spec.name = "Seeded";
    seeded_spec.files = {{"s.bin", 512 * 1024}};
    seeded_spec.trackers = {tracker.announce_url()};
    auto seeded_torrent = test::make_torrent(dir / "made", seeded_spec);
    ASSERT_TRUE(seeder.seed(seeded_torrent));
    test::TorrentSpec idle_spec;
    idle_spec.name = "Idle";
    idle_spec.files = {{"a.bin", 20000}, {"b.bin", 20000}};
    idle_spec.single_file = false;
    idle_spec.trackers = {k_closed_tracker};
    idle_spec.seed = 9;
    auto idle_torrent = test::make_torrent(dir / "made", idle_spec);

    const TorrentId seeded = add(seeded_torrent);
    const TorrentId idle = add(idle_torrent);
    // Pieces arriving are a change the file keeps: the downloading torrent
    // is asked for, the one that fails its announces is not.
    std::vector<TorrentId> asked;
    ASSERT_TRUE(test::wait_until(
        [&] {
            asked = session->save_changed();
            auto s = snapshot(seeded);
            return !asked.empty() || (s && s->finished);
        },
        30s));
    EXPECT_THAT(asked, ElementsAre(seeded));
    ASSERT_TRUE(test::wait_until(
        [&] {
            auto s = snapshot(seeded);
            return s && s->finished && s->live && s->live->peers == 0;
        },
        60s));
    ASSERT_TRUE(test::wait_until([&] { return session->save_changed().empty(); }, 30s));

    // The seeding torrent's clock moves, the other one keeps failing its
    // announces: libtorrent flags both as modified, but their files would
    // hold the same.
    const std::uint64_t seconds = snapshot(seeded)->seeding_seconds;
    ASSERT_TRUE(test::wait_until([&] { return snapshot(seeded)->seeding_seconds >= seconds + 2; }, 30s));
    EXPECT_THAT(session->save_changed(), IsEmpty());

    // A change saved by the operation that made it is not asked for again,
    // and it is on disk without any save at exit.
    auto skipped = test::run_sync(session->set_priorities(idle, {{1, models::FilePriority::skip}}));
    ASSERT_TRUE(skipped.has_value()) << skipped.error();
    EXPECT_THAT(session->save_changed(), IsEmpty());
    session.reset();
    start();
    auto detail = session->detail(idle);
    ASSERT_TRUE(detail.has_value()) << detail.error();
    ASSERT_EQ(detail->files.size(), 2u);
    EXPECT_TRUE(detail->files[0].included);
    EXPECT_FALSE(detail->files[1].included);
}

}  // namespace
}  // namespace skelvan::engine
