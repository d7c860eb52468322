/*
 * Checks how engine snapshots turn into the rows and totals of the torrent list. A TorrentSnapshot
 * goes through make_summary, which works out the state word, speeds, ratio and ETA text;
 * make_global_stats then adds up finished rows. NoSpeedSince is the state kept between calls:
 * make_summary sets, reads and drops its start times, so the order of calls within a test matters.
 * The current time is an argument, which lets the twenty-second limit be tested without waiting.
 */
#include "engine/torrent_rows.hpp"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace skelvan::engine {
namespace {

using namespace std::chrono_literals;

// A running torrent with metadata but no data received and no speed, which make_summary takes for
// a stalled start. Tests change just the fields they are about.
TorrentSnapshot live_snapshot(TorrentId id) {
    TorrentSnapshot s;
    s.id = id;
    s.info_hash = std::string(40, 'a');
    s.state = EngineState::live;
    s.has_metadata = true;
    s.name = "name";
    s.total_bytes = 1000;
    s.live = LiveStats{};
    return s;
}

TEST(Eta, FormatsHoursMinutesSeconds) {
    // 3725 s is 1 h 2 m 5 s: from one hour up the seconds are dropped, while a smaller unit of
    // zero is still printed.
    EXPECT_EQ(format_eta(3725), "1h 2m");
    EXPECT_EQ(format_eta(3600), "1h 0m");
    EXPECT_EQ(format_eta(250), "4m 10s");
    EXPECT_EQ(format_eta(60), "1m 0s");
    EXPECT_EQ(format_eta(59), "59s");
    EXPECT_EQ(format_eta(0), "0s");
}

TEST(Ratio, UploadedOverDownloaded) {
    EXPECT_DOUBLE_EQ(share_ratio(0, 0), 0.0);
    // With nothing downloaded there is no quotient, so any upload gives the fixed value 999.99;
    // nothing over nothing stays 0.
    EXPECT_DOUBLE_EQ(share_ratio(5, 0), 999.99);
    EXPECT_DOUBLE_EQ(share_ratio(500, 1000), 0.5);
}

TEST(SummaryState, StalledStartReadsInitializingForTwentyWholeSeconds) {
    NoSpeedSince since;
    TimePoint t0{std::chrono::hours(5)};
    auto s = live_snapshot(7);
    EXPECT_EQ(make_summary(s, since, t0).state, models::TorrentState::initializing);
    EXPECT_EQ(since.get(7), t0);
    EXPECT_EQ(make_summary(s, since, t0 + 19900ms).state, models::TorrentState::initializing);
    EXPECT_EQ(make_summary(s, since, t0 + 20s).state, models::TorrentState::downloading);
    EXPECT_EQ(since.get(7), t0) << "an existing entry is kept";

    // Data arrived in this run: downloading, entry dropped.
    s.live->session_download = 10;
    EXPECT_EQ(make_summary(s, since, t0 + 1s).state, models::TorrentState::downloading);
    EXPECT_FALSE(since.get(7));
    // Stalling again later is not a new start.
    s.live->download_rate = 0;
    // Two seconds after t0 would still be within the limit, but session_download remains 10, and
    // that marks the start as over.
    EXPECT_EQ(make_summary(s, since, t0 + 2s).state, models::TorrentState::downloading);
}

TEST(SummaryState, EngineStatesMapToWords) {
    NoSpeedSince since;
    TimePoint now{std::chrono::hours(1)};
    // The entry is planted first, so the check below proves that seeding removes it and not merely
    // that none was made.
    since.set(1, now);

    auto seeding = live_snapshot(1);
    seeding.finished = true;
    EXPECT_EQ(make_summary(seeding, since, now).state, models::TorrentState::seeding);
    EXPECT_FALSE(since.get(1));

    since.set(2, now);
    auto paused = live_snapshot(2);
    paused.state = EngineState::paused;
    paused.live.reset();
    auto row = make_summary(paused, since, now);
    EXPECT_EQ(row.state, models::TorrentState::paused);
    EXPECT_EQ(row.download_speed, 0);
    EXPECT_FALSE(row.eta);
    EXPECT_FALSE(since.get(2));

    auto failed = live_snapshot(3);
    failed.state = EngineState::error;
    failed.error = "No space left on device";
    failed.live.reset();
    row = make_summary(failed, since, now);
    EXPECT_EQ(row.state, models::TorrentState::error);
    // The engine's own text gives way to a general message, whereas held_reason, set below, is
    // shown word for word.
    EXPECT_EQ(row.error, "Torrent encountered an error");
    // The adapter's own reasons say what to do about it.
    failed.held_reason = "Files missing: /data/Show";
    EXPECT_EQ(make_summary(failed, since, now).error, "Files missing: /data/Show");

    auto checking = live_snapshot(4);
    checking.state = EngineState::initializing;
    checking.live.reset();
    EXPECT_EQ(make_summary(checking, since, now).state, models::TorrentState::initializing);
    // The engine's initializing state reads the same as a stalled start but leaves no start time
    // behind.
    EXPECT_FALSE(since.get(4));
}

TEST(SummaryFields, LiveFiguresAndMissingMetadata) {
    NoSpeedSince since;
    TimePoint now{std::chrono::hours(1)};
    auto s = live_snapshot(9);
    s.progress_bytes = 250;
    s.uploaded_bytes = 500;
    s.live->download_rate = 1024;
    s.live->upload_rate = 512;
    s.live->session_download = 250;
    s.live->peers = 3;
    s.live->connecting = 2;
    s.live->queued = 4;
    s.live->eta_seconds = 250;
    auto row = make_summary(s, since, now);
    // 250 of 1000 bytes is 25 percent, and 500 uploaded against 250 gives a ratio of 2. The 3
    // connected peers are reported as seeders too, and leechers are connecting plus queued, 2 + 4
    // = 6.
    EXPECT_DOUBLE_EQ(row.progress, 25.0);
    EXPECT_DOUBLE_EQ(row.ratio, 2.0);
    EXPECT_EQ(row.uploaded_bytes, 500u);
    EXPECT_EQ(row.seeders, 3u);
    EXPECT_EQ(row.peers_connected, 3u);
    EXPECT_EQ(row.leechers, 6u);
    EXPECT_EQ(row.eta, "4m 10s");

    // No name, size or live figures are set here, so the row has to fall back to a placeholder
    // name, one file and a progress of 0.
    TorrentSnapshot bare;
    bare.id = 10;
    bare.has_metadata = false;
    bare.state = EngineState::initializing;
    row = make_summary(bare, since, now);
    EXPECT_EQ(row.name, "Unknown");
    EXPECT_EQ(row.file_count, 1u);
    EXPECT_FALSE(row.has_video);
    EXPECT_EQ(row.progress, 0);
}

TEST(NoSpeedSinceMap, RetainDropsTorrentsThatLeft) {
    NoSpeedSince since;
    TimePoint now{std::chrono::hours(1)};
    since.set(1, now);
    since.set(2, now);
    since.retain({2});
    EXPECT_FALSE(since.get(1));
    EXPECT_TRUE(since.get(2));
}

// The statistics count downloads (initializing included) and seeds by
// state alone, sum the speeds of every row and keep the rows in order.
TEST(GlobalStatsOfRows, CountsActiveDownloadsAndSeedsByState) {
    using models::TorrentState;
    // The speeds are distinct powers of two, so a sum shows which rows went in: 127 takes all
    // seven, paused and failed ones included. Uploads are half of that, 63.5.
    const std::pair<TorrentState, double> rows_in[] = {
        {TorrentState::initializing, 1}, {TorrentState::downloading, 2}, {TorrentState::seeding, 4},
        {TorrentState::paused, 8},       {TorrentState::error, 16},      {TorrentState::downloading, 32},
        {TorrentState::seeding, 64},
    };
    std::vector<models::TorrentSummary> rows;
    for (const auto& [state, speed] : rows_in) {
        models::TorrentSummary row;
        // The size before the push gives ids 0 to 6, which the order check below compares with the
        // positions.
        row.id = rows.size();
        row.state = state;
        row.download_speed = speed;
        row.upload_speed = speed / 2;
        rows.push_back(row);
    }
    const auto stats = make_global_stats(rows);
    EXPECT_EQ(stats.active_downloads, 3u);
    EXPECT_EQ(stats.active_seeds, 2u);
    EXPECT_EQ(stats.total_torrents, 7u);
    EXPECT_DOUBLE_EQ(stats.total_download_speed, 127);
    EXPECT_DOUBLE_EQ(stats.total_upload_speed, 63.5);
    ASSERT_EQ(stats.torrents.size(), 7u);
    for (std::size_t i = 0; i < stats.torrents.size(); ++i) EXPECT_EQ(stats.torrents[i].id, i);

    EXPECT_EQ(models::to_json(make_global_stats({})).dump(), models::to_json(models::GlobalStats{}).dump());
}

}  // namespace
}  // namespace skelvan::engine
