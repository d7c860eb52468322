// What the add dialog and the list learn from the engine around adding:
// duplicates at preview, the trackers a duplicate brings, uploads kept in
// the data folder, warning states, payload rates and a full disk.

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <libtorrent/torrent_info.hpp>

#include "engine/torrent_engine.hpp"
#include "support/engine_harness.hpp"
#include "support/swarm.hpp"

namespace skelvan::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_bytes;
using test::row_of;
using test::run_sync;
using test::state_of;
using test::wait_until;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Nothing listens on port 1 of the loopback address: announces are refused.
const std::string k_closed_tracker = "http://127.0.0.1:1/announce";

class AddFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = test::make_loopback_engine(dir / "data", clock, {tracker.announce_url()});
    }

    test::MadeTorrent make(const std::string& name, std::uint64_t size, std::vector<std::string> trackers) {
        test::TorrentSpec spec;
        spec.name = name;
        spec.files = {{name + ".bin", size}};
        spec.trackers = std::move(trackers);
        spec.seed = std::uint32_t(std::hash<std::string>{}(name));
        return test::make_torrent(dir / "made", spec);
    }

    TorrentId add(const std::string& source) {
        AddTorrentRequest request;
        request.source = source;
        auto id = run_sync(engine->add_torrent(request));
        EXPECT_TRUE(id.has_value()) << (id ? "" : id.error());
        return id ? *id : TorrentId(-1);
    }

    std::vector<std::string> tracker_urls(TorrentId id) {
        std::vector<std::string> urls;
        auto detail = engine->get_torrent_detail(id);
        if (!detail) return urls;
        for (const auto& t : detail->trackers) urls.push_back(t.url);
        return urls;
    }

    fs::path downloads() const { return dir / "data" / "downloads"; }

    test::TempDir dir;
    test::LocalTracker tracker{1};
    test::FakeClock clock;
    std::shared_ptr<TorrentEngine> engine;
};

TEST_F(AddFlowTest, DuplicatePreviewNamesTheTorrentItsFilesAndTheTrackersItLacks) {
    const std::string extra = "http://127.0.0.1:2/announce";
    auto t = make("Dup", 64 * 1024, {tracker.announce_url()});
    TorrentId id = add(t.torrent_file.string());

    // From a magnet link: the list's torrent answers, nothing is fetched.
    // A tracker outside loopback is never offered in this profile.
    const std::string magnet =
        test::magnet_with_trackers(t, {tracker.announce_url(), extra, "http://192.0.2.1/announce"});
    auto from_magnet = run_sync(engine->preview_torrent(magnet));
    ASSERT_TRUE(from_magnet.has_value()) << from_magnet.error();
    EXPECT_EQ(from_magnet->existing_id, id);
    EXPECT_EQ(from_magnet->info_hash, t.info_hash);
    ASSERT_EQ(from_magnet->files.size(), 1u);
    EXPECT_EQ(from_magnet->files[0].length, 64u * 1024);
    EXPECT_THAT(from_magnet->missing_trackers, ElementsAre(extra));

    // From the same file: it brings nothing new.
    auto from_file = run_sync(engine->preview_torrent(t.torrent_file.string()));
    ASSERT_TRUE(from_file.has_value()) << from_file.error();
    EXPECT_EQ(from_file->existing_id, id);
    EXPECT_TRUE(from_file->missing_trackers.empty());

    // A hybrid torrent is found by its v2 hash alone too.
    libtorrent::torrent_info info(t.torrent_file.string());
    ASSERT_TRUE(info.info_hashes().has_v2());
    std::ostringstream v2;
    v2 << info.info_hashes().v2;
    auto from_v2 = run_sync(engine->preview_torrent("magnet:?xt=urn:btmh:1220" + v2.str()));
    ASSERT_TRUE(from_v2.has_value()) << from_v2.error();
    EXPECT_EQ(from_v2->existing_id, id);

    // A torrent not in the list is no duplicate.
    auto other = make("Other", 16 * 1024, {});
    auto fresh = run_sync(engine->preview_torrent(other.torrent_file.string()));
    ASSERT_TRUE(fresh.has_value()) << fresh.error();
    EXPECT_EQ(fresh->existing_id, std::nullopt);
    EXPECT_TRUE(fresh->missing_trackers.empty());

    // The offered tracker joins the torrent once, and the add keeps
    // answering the existing id.
    auto added = run_sync(engine->add_torrent_trackers(id, {extra, extra, tracker.announce_url()}));
    ASSERT_TRUE(added.has_value()) << added.error();
    EXPECT_EQ(*added, 1u);
    EXPECT_THAT(tracker_urls(id), ::testing::Contains(extra));
    auto again = run_sync(engine->preview_torrent(magnet));
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->missing_trackers.empty());
    EXPECT_EQ(add(magnet), id);
    EXPECT_EQ(run_sync(engine->add_torrent_trackers(999, {extra})).error(), "Torrent ID 999 not found");
}

TEST_F(AddFlowTest, UploadsAreKeptUnderTheirHashAndGoOnceAdded) {
    auto t = make("Up", 32 * 1024, {});
    const std::string bytes = read_bytes(t.torrent_file);

    auto kept = engine->store_upload(bytes);
    ASSERT_TRUE(kept.has_value()) << kept.error();
    const fs::path stored = dir / "data" / "uploads" / (t.info_hash + ".torrent");
    EXPECT_EQ(fs::path(kept->source), fs::absolute(stored));
    EXPECT_EQ(kept->name, "Up");
    EXPECT_EQ(kept->info_hash, t.info_hash);
    EXPECT_EQ(read_bytes(stored), bytes);

    for (const std::string bad : {std::string("hello"), std::string(), bytes.substr(0, bytes.size() / 2)}) {
        auto refused = engine->store_upload(bad);
        ASSERT_FALSE(refused.has_value());
        EXPECT_THAT(refused.error(), StartsWith("Not a torrent file: "));
    }

    auto preview = run_sync(engine->preview_torrent(kept->source));
    ASSERT_TRUE(preview.has_value()) << preview.error();
    EXPECT_EQ(preview->name, "Up");
    add(kept->source);
    EXPECT_FALSE(fs::exists(stored));
}

TEST_F(AddFlowTest, APeerlessDownloadStallsAndWarnsWhenEveryTrackerFails) {
    auto t = make("Lonely", 64 * 1024, {k_closed_tracker});
    // No global tracker either: the torrent's one tracker is all it has.
    engine.reset();
    test::TempDir data;
    engine = test::make_loopback_engine(data.path(), clock, {k_closed_tracker});
    TorrentId id = add(t.torrent_file.string());

    ASSERT_TRUE(wait_until([&] { return row_of(*engine, id)->tracker_warning.has_value(); }, 30s));
    auto row = *row_of(*engine, id);
    EXPECT_THAT(*row.tracker_warning, HasSubstr("refused"));
    EXPECT_FALSE(row.stalled);
    EXPECT_EQ(row.download_speed, 0);
    EXPECT_EQ(row.upload_speed, 0);

    clock.advance(59s);
    EXPECT_FALSE(row_of(*engine, id)->stalled);
    clock.advance(2s);
    row = *row_of(*engine, id);
    EXPECT_EQ(row.state, models::TorrentState::downloading);  // the state word stays
    EXPECT_TRUE(row.stalled);

    // Paused, it is neither.
    ASSERT_TRUE(run_sync(engine->pause_torrent(id)).has_value());
    row = *row_of(*engine, id);
    EXPECT_FALSE(row.stalled);
    EXPECT_EQ(row.tracker_warning, std::nullopt);
}

// The warning follows each announce's outcome, and an edited list at once:
// the tracker's own reason (repaired), the first tracker's text while every
// one fails, none while one answers.
TEST_F(AddFlowTest, TheTrackerWarningFollowsAnnouncesAndEditedLists) {
    test::LocalTracker own{1};
    own.refuse_with("Closed for \xE2\x82 maintenance");
    const std::string reason = "Closed for \xEF\xBF\xBD maintenance";
    auto t = make("Watched", 64 * 1024, {own.announce_url()});
    engine.reset();
    test::TempDir data;
    engine = test::make_loopback_engine(data.path(), clock, {own.announce_url()});
    TorrentId id = add(t.torrent_file.string());
    const auto warning = [&] { return row_of(*engine, id)->tracker_warning; };
    ASSERT_TRUE(wait_until([&] { return warning().has_value(); }, 30s));
    EXPECT_EQ(warning(), reason);

    ASSERT_TRUE(run_sync(engine->set_torrent_trackers(id, {{own.announce_url(), 0}, {k_closed_tracker, 1}}))
                    .has_value());
    ASSERT_TRUE(wait_until([&] { return warning().has_value(); }, 30s));
    EXPECT_EQ(warning(), reason);

    const std::size_t before = own.announce_count();
    ASSERT_TRUE(
        run_sync(engine->set_torrent_trackers(id, {{tracker.announce_url(), 0}, {own.announce_url(), 1}}))
            .has_value());
    ASSERT_TRUE(
        wait_until([&] { return own.announce_count() > before && tracker.announce_count() > 0; }, 30s));
    // Both outcomes handled: the refusal has not brought the warning back.
    ASSERT_TRUE(wait_until(
        [&] {
            auto detail = engine->get_torrent_detail(id);
            if (!detail) return false;
            for (const auto& row : detail->trackers)
                if (row.url == own.announce_url()) return row.status.rfind("Not working", 0) == 0;
            return false;
        },
        30s));
    EXPECT_EQ(warning(), std::nullopt);
}

TEST_F(AddFlowTest, ADownloadWithASeederIsNotStalledAndFinishedRowsShowNoSpeed) {
    test::Seeder slow({.upload_rate_limit = 64 * 1024});
    auto t = make("Served", 512 * 1024, {tracker.announce_url()});
    ASSERT_TRUE(slow.seed(t));
    TorrentId id = add(t.torrent_file.string());

    ASSERT_TRUE(wait_until([&] { return row_of(*engine, id)->peers_connected > 0; }, 30s));
    (void)row_of(*engine, id);
    clock.advance(61s);
    auto row = *row_of(*engine, id);
    if (row.state == models::TorrentState::downloading) EXPECT_FALSE(row.stalled);
    EXPECT_EQ(row.tracker_warning, std::nullopt);

    ASSERT_TRUE(wait_until([&] { return state_of(*engine, id) == "seeding"; }, 60s));
    // The engine's fading average does not reach the row.
    EXPECT_EQ(row_of(*engine, id)->download_speed, 0);
    ASSERT_TRUE(wait_until([&] { return row_of(*engine, id)->peers_connected == 0; }, 30s));
    auto stats = engine->get_global_stats();
    ASSERT_EQ(stats.torrents.size(), 1u);
    EXPECT_EQ(stats.torrents[0].upload_speed, 0);
    EXPECT_EQ(stats.total_download_speed, 0);
    EXPECT_EQ(stats.total_upload_speed, 0);
}

#ifndef _WIN32
// Writes past `bytes` in any file fail with EFBIG while it lives: the
// process's own file size limit, which needs no privileges (a full disk
// answers ENOSPC, taken the same way).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { lift(); }
    void lift() {
        if (m_lifted) return;
        m_lifted = true;
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_old_handler);
    }

private:
    rlimit m_saved{};
    void (*m_old_handler)(int) = SIG_DFL;
    bool m_lifted = false;
};
#endif

TEST_F(AddFlowTest, AFullDiskPausesTheDownloadUntilItIsResumed) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no per-process file size limit to stand in for a full disk";
#else
    test::Seeder seeder;
    auto t = make("Big", 1024 * 1024, {tracker.announce_url()});
    ASSERT_TRUE(seeder.seed(t));

    FileSizeLimit limit(256 * 1024);
    TorrentId id = add(t.torrent_file.string());
    const std::string folder = (downloads() / "Big").string();
    ASSERT_TRUE(wait_until([&] { return state_of(*engine, id) == "error"; }, 60s));
    auto row = *row_of(*engine, id);
    EXPECT_EQ(row.error, "Disk full: " + folder);
    EXPECT_EQ(row.download_speed, 0);
    limit.lift();

    // It stays stopped until the user resumes it, then completes cleanly.
    EXPECT_EQ(state_of(*engine, id), "error");
    ASSERT_TRUE(run_sync(engine->resume_torrent(id)).has_value());
    ASSERT_TRUE(wait_until([&] { return state_of(*engine, id) == "seeding"; }, 60s));
    EXPECT_EQ(read_bytes(fs::path(folder) / "Big"), t.file_content(0));
    EXPECT_EQ(row_of(*engine, id)->error, std::nullopt);
#endif
}

}  // namespace
}  // namespace skelvan::engine
