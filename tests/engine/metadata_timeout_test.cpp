// A magnet link whose metadata no peer sends: the wait ends after the limit.

#include <future>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/torrent_engine.hpp"
#include "support/engine_harness.hpp"
#include "support/swarm.hpp"

namespace skelvan::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::run_sync;

TEST(MetadataTimeout, UnansweredMagnetEndsWithAnErrorAndAddsUnderTheDefaultName) {
    test::TempDir dir;
    test::LocalTracker tracker{1};
    test::FakeClock clock;
    test::write_engine_files(dir / "data", {tracker.announce_url()});
    EngineOptions options;
    options.data_dir = dir / "data";
    options.network = NetworkProfile::loopback;
    options.clock = clock.function();
    options.metadata_timeout = 1s;
    auto created = TorrentEngine::create(std::move(options));
    ASSERT_TRUE(created.has_value()) << created.error();
    auto engine = *created;

    test::TorrentSpec spec;
    spec.name = "Nobody";
    spec.files = {{"n.bin", 20000}};
    auto t = test::make_torrent(dir / "made", spec);  // nobody seeds it
    std::string magnet = test::magnet_with_trackers(t, {tracker.announce_url()});
    const std::string expected = "No peer sent the torrent's metadata within 1 s";

    // Two previews of one torrent share the hidden fetch; both give up.
    auto first = std::async(std::launch::async, [&] { return run_sync(engine->preview_torrent(magnet)); });
    auto second = run_sync(engine->preview_torrent(magnet));
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), expected);
    auto first_result = first.get();
    ASSERT_FALSE(first_result.has_value());
    EXPECT_EQ(first_result.error(), expected);
    // A retry waits afresh, and gives up the same way.
    EXPECT_EQ(run_sync(engine->preview_torrent(magnet)).error(), expected);
    EXPECT_TRUE(engine->list_torrents().empty());

    // A magnet without a name is added under the default name after the
    // limit and keeps fetching its metadata in the list.
    std::string nameless = magnet;
    nameless.erase(nameless.find("&dn="), std::string("&dn=Nobody").size());
    AddTorrentRequest request;
    request.source = nameless;
    auto id = run_sync(engine->add_torrent(request));
    ASSERT_TRUE(id.has_value()) << id.error();
    auto rows = engine->list_torrents();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "Unknown");
    EXPECT_EQ(rows[0].state, models::TorrentState::initializing);
    EXPECT_EQ(rows[0].save_path, (dir / "data" / "downloads" / "Torrent_Download").string());
}

}  // namespace
}  // namespace skelvan::engine
