// The list kept between reads: what list_changes answers while torrents
// change, pass their time rules and leave, on a real loopback engine.

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/torrent_engine.hpp"
#include "models/records.hpp"
#include "support/engine_harness.hpp"
#include "support/swarm.hpp"

namespace skelvan::engine {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

using test::k_closed_tracker;

std::set<TorrentId> ids_of(const std::vector<models::TorrentSummary>& rows) {
    std::set<TorrentId> ids;
    for (const auto& row : rows) ids.insert(row.id);
    return ids;
}

TEST(ListChanges, OnlyChangedRowsTimeRulesAndRemovals) {
    test::TempDir dir;
    test::FakeClock clock;
    auto engine = test::make_loopback_engine(dir / "data", clock, {k_closed_tracker});
    std::vector<TorrentId> ids;
    for (const char* name : {"One", "Two", "Three"}) {
        test::TorrentSpec spec;
        spec.name = name;
        spec.files = {{std::string(name) + ".bin", 32 * 1024}};
        spec.trackers = {k_closed_tracker};
        spec.seed = std::uint32_t(ids.size() + 7);
        AddTorrentRequest request;
        request.source = test::make_torrent(dir / "made", spec).torrent_file.string();
        auto id = test::run_sync(engine->add_torrent(request));
        ASSERT_TRUE(id.has_value()) << id.error();
        ids.push_back(*id);
    }
    // Settled: every row carries its tracker's failure and a read brings nothing new.
    std::uint64_t version = 0;
    const auto settled = [&] {
        auto changes = engine->list_changes(version);
        version = changes.version;
        bool warned = true;
        for (const auto& row : engine->list_torrents()) warned = warned && row.tracker_warning.has_value();
        return warned && changes.rows.empty() && engine->list_changes(version).rows.empty();
    };
    ASSERT_TRUE(test::wait_until(settled, 30s));
    // The list's text (kept between reads) is the rows' JSON as they stand.
    const auto text_is_rows = [&](const char* when) {
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (const auto& row : engine->list_torrents()) rows.push_back(models::to_json(row));
        const auto text = engine->list_torrents_text();
        EXPECT_EQ(std::string(text.begin(), text.end()),
                  rows.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace))
            << when;
    };
    text_is_rows("settled");

    auto whole = engine->list_changes(0);
    EXPECT_TRUE(whole.all);
    EXPECT_EQ(ids_of(whole.rows), std::set<TorrentId>(ids.begin(), ids.end()));
    EXPECT_EQ(whole.totals.total_torrents, 3u);
    EXPECT_TRUE(whole.totals.torrents.empty());

    // Nothing changed: no row, the same version, the same shared list.
    auto idle = engine->list_changes(version);
    EXPECT_FALSE(idle.all);
    EXPECT_TRUE(idle.rows.empty());
    EXPECT_EQ(idle.version, version);
    EXPECT_EQ(engine->shared_global_stats(), engine->shared_global_stats());
    text_is_rows("idle");

    // A pause changes that row alone.
    ASSERT_TRUE(test::run_sync(engine->pause_torrent(ids[1])).has_value());
    auto paused = engine->list_changes(version);
    ASSERT_THAT(ids_of(paused.rows), ElementsAre(ids[1]));
    EXPECT_EQ(paused.rows[0].state, models::TorrentState::paused);
    EXPECT_EQ(paused.totals.total_torrents, 3u);
    version = paused.version;
    text_is_rows("paused");

    // Time alone: the running two leave "initializing" after 20 seconds and
    // are warned as stalled after 60, with no new figure from the engine.
    clock.advance(21s);
    auto started = engine->list_changes(version);
    EXPECT_EQ(ids_of(started.rows), (std::set<TorrentId>{ids[0], ids[2]}));
    for (const auto& row : started.rows) EXPECT_EQ(row.state, models::TorrentState::downloading);
    EXPECT_EQ(started.totals.active_downloads, 2u);
    version = started.version;
    clock.advance(40s);
    auto stalled = engine->list_changes(version);
    EXPECT_EQ(ids_of(stalled.rows), (std::set<TorrentId>{ids[0], ids[2]}));
    for (const auto& row : stalled.rows) EXPECT_TRUE(row.stalled);
    version = stalled.version;
    text_is_rows("stalled");

    // A removal is named once; the reader that saw nothing gets the whole list.
    ASSERT_TRUE(test::run_sync(engine->delete_torrent(ids[2], false)).has_value());
    auto removed = engine->list_changes(version);
    EXPECT_THAT(removed.removed, ElementsAre(ids[2]));
    EXPECT_TRUE(removed.rows.empty());
    EXPECT_EQ(removed.totals.total_torrents, 2u);
    EXPECT_TRUE(engine->list_changes(removed.version).removed.empty());
    EXPECT_EQ(ids_of(engine->list_changes(0).rows), (std::set<TorrentId>{ids[0], ids[1]}));
    // After the removal, a change still brings that row alone.
    ASSERT_TRUE(test::run_sync(engine->pause_torrent(ids[0])).has_value());
    auto after = engine->list_changes(removed.version);
    EXPECT_THAT(ids_of(after.rows), ElementsAre(ids[0]));
    EXPECT_TRUE(after.removed.empty());

    text_is_rows("removed");
}

}  // namespace
}  // namespace skelvan::engine
