// Per-torrent controls against a real swarm on 127.0.0.1: recheck, moving
// the data, the magnet link, limits, file priorities and trackers, and what
// of them survives a restart.

#ifndef _WIN32
#include <unistd.h>
#endif

#include <sstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/read_resume_data.hpp>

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

// Holds one engine, a tracker and a seeder that talk over loopback. A typical test makes and seeds
// a torrent with make_seeded, hands it to the engine with add, waits in finished, uses a control,
// and reads the result through detail, from disk or after restart.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    // The data folder is the same at each call, which is what lets restart bring back the earlier
    // torrents. The tracker's URL is passed again each time as the session-wide one.
    void start() { engine = test::make_loopback_engine(dir / "data", clock, {tracker.announce_url()}); }
    // The old engine is released before start builds the next one. Assigning directly would
    // construct the new engine while the old one still had the same data folder.
    void restart() {
        engine->save_all(10s);
        engine.reset();
        start();
    }

    // The caller chooses the seeder, so a test can shut it down later. With single_file off, the
    // files land in a folder with the torrent's name, even if there is only one.
    test::MadeTorrent make_seeded(const std::string& name, std::vector<test::FileSpec> files,
                                  test::Seeder& by) {
        test::TorrentSpec spec;
        spec.name = name;
        spec.files = std::move(files);
        spec.single_file = false;
        spec.trackers = {tracker.announce_url()};
        // Seeding the content from the name gives differently named torrents different data.
        spec.seed = std::uint32_t(std::hash<std::string>{}(name));
        auto t = test::make_torrent(dir / "made", spec);
        // EXPECT is used in these helpers because a fatal ASSERT can't be used in a function that
        // returns a value.
        EXPECT_TRUE(by.seed(t));
        return t;
    }

    TorrentId add(const test::MadeTorrent& t, bool paused = false) {
        AddTorrentRequest request;
        request.source = t.torrent_file.string();
        request.start_paused = paused;
        auto id = run_sync(engine->add_torrent(request));
        EXPECT_TRUE(id.has_value()) << (id ? "" : id.error());
        // After a failure the test goes on with id -1 instead of reading a value that isn't there.
        return id ? *id : TorrentId(-1);
    }

    // Polls the current state and returns at once if the row already says seeding, so it doesn't
    // prove that a new check or download has taken place.
    bool finished(TorrentId id, std::chrono::milliseconds timeout = 20s) {
        return wait_until([&] { return state_of(*engine, id) == "seeding"; }, timeout);
    }

    // The file priorities the torrent's resume file holds.
    std::vector<int> stored_priorities(TorrentId id) {
        const std::string bytes = read_bytes(dir / "data" / "session_data" / fmt::format("{}.resume", id));
        lt::error_code ec;
        const lt::add_torrent_params params = lt::read_resume_data(bytes, ec);
        EXPECT_FALSE(ec) << ec.message();
        std::vector<int> out;
        // The priority is a strong type over one byte. Widening it to int lets it be compared with
        // plain numbers and printed as one.
        for (auto p : params.file_priorities) out.push_back(int(static_cast<std::uint8_t>(p)));
        return out;
    }

    // Returns an empty detail on error, so a caller can read fields directly. The failure is still
    // recorded.
    models::TorrentDetail detail(TorrentId id) {
        auto d = engine->get_torrent_detail(id);
        EXPECT_TRUE(d.has_value()) << (d ? "" : d.error());
        return d ? *d : models::TorrentDetail{};
    }

    void expect_files_at(const fs::path& folder, const test::MadeTorrent& t) {
        for (std::size_t i = 0; i < t.files.size(); ++i)
            EXPECT_EQ(read_bytes(folder / t.files[i].path), t.file_content(i)) << folder / t.files[i].path;
    }

    fs::path downloads() const { return dir / "data" / "downloads"; }

    // The engine is declared last and so goes first, while the clock, seeder, tracker and
    // directory still exist.
    test::TempDir dir;
    test::LocalTracker tracker{1};
    test::Seeder seeder;
    test::FakeClock clock;
    std::shared_ptr<TorrentEngine> engine;
};

// Overwrites a few bytes in the middle of a file, as a bad disk would.
void corrupt(const fs::path& file, std::uint64_t at) {
    std::string bytes = read_bytes(file);
    // Inverting changes every byte it touches, whatever it held, and leaves the size alone. Near
    // the end fewer than 16 bytes change: in a 70,000-byte file, starting at 69,990 flips ten.
    for (std::uint64_t i = at; i < at + 16 && i < bytes.size(); ++i) bytes[i] = char(~bytes[i]);
    test::write_bytes(file, bytes);
}

TEST_F(ControlsTest, RecheckFindsACorruptedPieceKeepsPausedAndFetchesItAgainOnResume) {
    auto t = make_seeded("Check", {{"a.bin", 96 * 1024}, {"b.bin", 64 * 1024}}, seeder);
    TorrentId id = add(t);
    ASSERT_TRUE(finished(id));
    // Read while the torrent is complete, so that one damaged piece can later be told as total -
    // 1.
    const std::size_t total = detail(id).pieces_total;

    // Pausing first makes paused the state the recheck has to return to.
    ASSERT_TRUE(run_sync(engine->pause_torrent(id)).has_value());
    corrupt(downloads() / "Check" / "a.bin", 40000);
    auto rechecked = run_sync(engine->recheck_torrent(id));
    ASSERT_TRUE(rechecked.has_value()) << rechecked.error();
    // The check runs and the torrent is paused again, one piece short.
    ASSERT_TRUE(wait_until(
        [&] {
            auto d = detail(id);
            // One snapshot must meet all three conditions. The piece count alone could match while
            // the check is still running, before the torrent is paused again.
            return d.pieces_completed == total - 1 && d.summary.state == models::TorrentState::paused &&
                   !d.summary.activity;
        },
        20s))
        << detail(id).pieces_completed << " of " << total << " " << detail(id).summary.state << " "
        << detail(id).summary.activity.value_or("-");
    // a.bin comes first, so file and torrent offsets agree. With 16 KiB pieces, 40000 / 16384 is
    // 2, and the 16 changed bytes all lie in piece 2, which spans 32768 to 49151.
    EXPECT_FALSE(detail(id).piece_states[40000 / (16 * 1024)]);

    // A seeder that never met this engine as a fellow seed sends the piece.
    test::Seeder fresh;
    ASSERT_TRUE(fresh.seed(t));
    ASSERT_TRUE(run_sync(engine->resume_torrent(id)).has_value());
    // Announcing right away lets the engine learn of the new seeder without waiting for the
    // tracker's next interval.
    ASSERT_TRUE(engine->reannounce_torrent(id).has_value());
    ASSERT_TRUE(finished(id)) << detail(id).pieces_completed << " " << detail(id).summary.state << " "
                              << detail(id).summary.activity.value_or("-") << " " << detail(id).peers.size();
    expect_files_at(downloads() / "Check", t);

    EXPECT_EQ(run_sync(engine->recheck_torrent(999)).error(), "Torrent ID 999 not found");
    EXPECT_EQ(engine->reannounce_torrent(999).error(), "Torrent ID 999 not found");
}

// Pieces hashed off the network thread: SHA-1 over the whole piece pad
// bytes included, SHA-256 per block up to the file's end. Odd file sizes give
// short last pieces, short last blocks and (v1) pad files.
TEST_F(ControlsTest, EveryKindOfPieceHashPassesOnDownloadAndFailsOnDamage) {
    // SetUp's engine uses the same data folder, so it has to go before this one is built with
    // other arguments.
    engine.reset();
    engine = test::make_loopback_engine(dir / "data", clock, {tracker.announce_url()}, {}, 2);
    using Hashes = test::TorrentSpec::Hashes;
    // One torrent for each metadata format. The name also serves as the download folder, which
    // keeps the three apart.
    const struct {
        const char* name;
        Hashes hashes;
    } kinds[] = {{"SHA1", Hashes::v1_only}, {"SHA256", Hashes::v2_only}, {"Both", Hashes::hybrid}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        test::TorrentSpec spec;
        spec.name = kind.name;
        // With 32 KiB pieces, a.bin leaves 17,233 bytes for its second piece, which is one full 16
        // KiB block and one of 849 bytes. b.bin is smaller than a block, and c.bin ends with a
        // piece of 4,464 bytes.
        spec.files = {{"a.bin", 50001}, {"b.bin", 3000}, {"c.bin", 70000}};
        spec.single_file = false;
        spec.piece_size = 32 * 1024;
        spec.hashes = kind.hashes;
        spec.trackers = {tracker.announce_url()};
        spec.seed = std::uint32_t(std::hash<std::string>{}(kind.name));
        auto t = test::make_torrent(dir / "made", spec);
        ASSERT_TRUE(seeder.seed(t));
        TorrentId id = add(t);
        ASSERT_TRUE(finished(id));
        expect_files_at(downloads() / kind.name, t);
        const std::size_t total = detail(id).pieces_total;

        ASSERT_TRUE(run_sync(engine->pause_torrent(id)).has_value());
        corrupt(downloads() / kind.name / "c.bin", 69990);  // the torrent's last block
        ASSERT_TRUE(run_sync(engine->recheck_torrent(id)).has_value());
        ASSERT_TRUE(wait_until(
            [&] {
                auto d = detail(id);
                return d.pieces_completed == total - 1 && !d.summary.activity;
            },
            20s))
            << detail(id).pieces_completed << " of " << total;
        // c.bin is the last file and the damage is in its last ten bytes, so the missing piece has
        // to be the last one.
        EXPECT_FALSE(detail(id).piece_states.back());
    }
}

TEST_F(ControlsTest, MovedDataIsIdenticalKeepsSeedingAndTheNewFolderSurvivesARestart) {
    // Held by pointer so that it can be destroyed in the middle of the test, unlike the fixture's
    // seeder.
    auto source = std::make_unique<test::Seeder>();
    auto t = make_seeded("Move", {{"a.bin", 80 * 1024}, {"sub/b.bin", 40 * 1024}}, *source);
    TorrentId id = add(t);
    ASSERT_TRUE(finished(id));
    source.reset();  // from now on the engine is the only seeder

    const fs::path elsewhere = dir / "elsewhere";
    // The argument is the parent folder. The torrent's own folder, Move, is carried along beneath
    // it, subfolder included.
    auto moved = run_sync(engine->move_torrent(id, elsewhere.string()));
    ASSERT_TRUE(moved.has_value()) << moved.error();
    expect_files_at(elsewhere / "Move", t);
    EXPECT_FALSE(fs::exists(downloads() / "Move"));
    EXPECT_EQ(row_of(*engine, id)->save_path, (elsewhere / "Move").string());
    EXPECT_FALSE(detail(id).move_error);
    EXPECT_TRUE(finished(id));

    // A second client fetches everything from the new place.
    test::TempDir other_dir("skelvan-leech");
    // Has its own data folder but shares the tracker, through which it finds the first engine.
    // With the source gone, that engine is the only place the data can come from.
    auto leecher = test::make_loopback_engine(other_dir.path(), clock, {tracker.announce_url()});
    AddTorrentRequest request;
    request.source = t.torrent_file.string();
    auto other = run_sync(leecher->add_torrent(request));
    ASSERT_TRUE(other.has_value()) << other.error();
    ASSERT_TRUE(wait_until([&] { return state_of(*leecher, *other) == "seeding"; }, 30s));
    expect_files_at(other_dir.path() / "downloads" / "Move", t);
    // Stopped before the restart, because it has become a seed itself and could refill pieces the
    // restarted engine failed to find on disk.
    leecher.reset();

    restart();
    EXPECT_EQ(row_of(*engine, id)->save_path, (elsewhere / "Move").string());
    EXPECT_TRUE(finished(id));
    // A full count after the restart shows that the data was found in the new folder, not just
    // that the path was remembered.
    EXPECT_EQ(detail(id).pieces_completed, detail(id).pieces_total);
}

// Whether a folder without write permission refuses this process: not for the
// superuser, nor on Windows (a folder's read-only attribute guards nothing).
bool read_only_folders_refuse() {
#ifdef _WIN32
    return false;
#else
    // The effective user id is the one used for permission checks, so a process running with
    // raised rights is judged correctly.
    return ::geteuid() != 0;
#endif
}

TEST_F(ControlsTest, AFailedMoveLosesNothingAndTellsWhy) {
    auto t = make_seeded("Stay", {{"a.bin", 64 * 1024}, {"b.bin", 32 * 1024}}, seeder);
    TorrentId id = add(t);
    ASSERT_TRUE(finished(id));

    // A file standing where the folder would go fails for every user; a
    // read-only folder only for one that is not the superuser.
    std::vector<fs::path> targets{dir / "blocker" / "inside"};
    test::write_bytes(dir / "blocker", "not a folder");
    if (read_only_folders_refuse()) {
        fs::create_directories(dir / "readonly");
        // Read and execute let the folder be listed and entered, while creating anything in it is
        // refused.
        fs::permissions(dir / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
        targets.push_back(dir / "readonly");
    }
    // Every round starts from what the previous failure left, so the torrent must still be whole,
    // in its old place and seeding each time.
    for (const auto& target : targets) {
        auto moved = run_sync(engine->move_torrent(id, target.string()));
        ASSERT_FALSE(moved.has_value()) << target;
        EXPECT_FALSE(moved.error().empty());
        auto d = detail(id);
        ASSERT_TRUE(d.move_error) << target;
        // The reason is given twice, as the call's result and in the detail, where it can still be
        // read afterwards.
        EXPECT_EQ(*d.move_error, moved.error());
        EXPECT_EQ(d.summary.save_path, (downloads() / "Stay").string());
        expect_files_at(downloads() / "Stay", t);
        EXPECT_TRUE(finished(id));
    }
    // Removing entries from a folder needs write permission on it, so this is given back before
    // the test ends.
    if (read_only_folders_refuse()) fs::permissions(dir / "readonly", fs::perms::owner_all);

    // Bad arguments change nothing.
    EXPECT_THAT(run_sync(engine->move_torrent(id, "relative/folder")).error(),
                ::testing::HasSubstr("must be an absolute path"));
    // A folder can't be moved into itself, so a target below the torrent's own folder is turned
    // down with its own message.
    EXPECT_THAT(run_sync(engine->move_torrent(id, (downloads() / "Stay" / "deeper").string())).error(),
                ::testing::HasSubstr("its own folder"));
    EXPECT_EQ(run_sync(engine->move_torrent(999, (dir / "x").string())).error(), "Torrent ID 999 not found");
    expect_files_at(downloads() / "Stay", t);
}

TEST_F(ControlsTest, MovingOntoTheSameFilesReusesThemAfterACheck) {
    auto t = make_seeded("Twin", {{"a.bin", 64 * 1024}, {"b.bin", 48 * 1024}}, seeder);
    TorrentId id = add(t);
    ASSERT_TRUE(finished(id));
    const fs::path target = dir / "copy";
    fs::create_directories(target);
    // The copy goes exactly where the move will want to put the data, so the engine meets a
    // complete set of files there.
    fs::copy(downloads() / "Twin", target / "Twin", fs::copy_options::recursive);

    auto moved = run_sync(engine->move_torrent(id, target.string()));
    ASSERT_TRUE(moved.has_value()) << moved.error();
    EXPECT_EQ(row_of(*engine, id)->save_path, (target / "Twin").string());
    // Existing files count only once they have been checked, so the torrent has to come back to
    // seeding before the pieces are counted.
    ASSERT_TRUE(finished(id));
    EXPECT_EQ(detail(id).pieces_completed, detail(id).pieces_total);
    expect_files_at(target / "Twin", t);
}

TEST_F(ControlsTest, MagnetLinkRoundTripsThroughTheParser) {
    // The name needs escaping in a link. A bare & would end the name after "Name with spaces" and
    // turn the rest into another parameter.
    auto t = make_seeded("Name with spaces & more", {{"a.bin", 32 * 1024}, {"b.bin", 16 * 1024}}, seeder);
    TorrentId id = add(t);
    auto link = engine->get_magnet_link(id);
    ASSERT_TRUE(link.has_value()) << link.error();
    EXPECT_THAT(*link, ::testing::StartsWith("magnet:?xt=urn:btih:" + t.info_hash + "&dn="));

    lt::error_code ec;
    lt::add_torrent_params parsed = lt::parse_magnet_uri(*link, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(parsed.name, "Name with spaces & more");
    std::ostringstream hash;
    // Streaming a libtorrent hash writes it as hex, the form info_hash has.
    hash << parsed.info_hashes.v1;
    EXPECT_EQ(hash.str(), t.info_hash);
    // The torrent's own tracker; the session-wide one is the same URL here.
    EXPECT_THAT(parsed.trackers, ::testing::ElementsAre(tracker.announce_url()));

    // A user's list is the torrent's own list.
    ASSERT_TRUE(
        run_sync(engine->set_torrent_trackers(id, {{"udp://127.0.0.1:9/announce?x=1&y=2", 0}})).has_value());
    // This URL has its own ? and &. Unescaped, it would be cut after x=1. Exactly one tracker in
    // the result also shows that the new list replaced the old one.
    parsed = lt::parse_magnet_uri(*engine->get_magnet_link(id), ec);
    ASSERT_FALSE(ec);
    EXPECT_THAT(parsed.trackers, ::testing::ElementsAre("udp://127.0.0.1:9/announce?x=1&y=2"));

    EXPECT_EQ(engine->get_magnet_link(999).error(), "Torrent ID 999 not found");
}

TEST_F(ControlsTest, LimitsShowInTheDetailAndSurviveARestart) {
    auto t = make_seeded("Limit", {{"a.bin", 32 * 1024}, {"b.bin", 16 * 1024}}, seeder);
    TorrentId id = add(t);
    EXPECT_FALSE(detail(id).download_limit_kib);
    EXPECT_FALSE(detail(id).upload_limit_kib);

    // Download comes first, then upload. Two different values reveal a swap of the two, here or in
    // the saved state.
    ASSERT_TRUE(run_sync(engine->set_torrent_limits(id, 300, 40)).has_value());
    EXPECT_EQ(detail(id).download_limit_kib, std::optional<std::uint64_t>(300));
    EXPECT_EQ(detail(id).upload_limit_kib, std::optional<std::uint64_t>(40));
    restart();
    EXPECT_EQ(detail(id).download_limit_kib, std::optional<std::uint64_t>(300));
    EXPECT_EQ(detail(id).upload_limit_kib, std::optional<std::uint64_t>(40));

    // None and 0 both lift a limit.
    ASSERT_TRUE(run_sync(engine->set_torrent_limits(id, std::nullopt, 0)).has_value());
    // A lifted limit reads as no value and not as 0, whichever way it was lifted.
    EXPECT_FALSE(detail(id).download_limit_kib);
    EXPECT_FALSE(detail(id).upload_limit_kib);
    EXPECT_EQ(run_sync(engine->set_torrent_limits(999, 1, 1)).error(), "Torrent ID 999 not found");
}

// Keeps the order of the detail's files, so position i in the result is the file that
// set_file_priorities calls i.
std::vector<std::string> priorities_of(const models::TorrentDetail& d) {
    std::vector<std::string> out;
    for (const auto& f : d.files) out.push_back(f.priority);
    return out;
}

std::vector<bool> included_of(const models::TorrentDetail& d) {
    std::vector<bool> out;
    for (const auto& f : d.files) out.push_back(f.included);
    return out;
}

TEST_F(ControlsTest, PrioritiesDecideWhatIsFetchedAndStayConsistentWithTheSelection) {
    auto t = make_seeded("Prio", {{"a.bin", 64 * 1024}, {"b.bin", 64 * 1024}, {"c.bin", 64 * 1024}}, seeder);
    // Added paused so that nothing is fetched before the priorities are set. Otherwise c.bin could
    // already be on disk.
    TorrentId id = add(t, /*paused=*/true);
    ASSERT_TRUE(wait_until([&] { return detail(id).files.size() == 3; }));
    // Metadata order: a.bin, b.bin, c.bin.
    using P = models::FilePriority;
    ASSERT_TRUE(
        run_sync(engine->set_file_priorities(id, {{0, P::low}, {1, P::high}, {2, P::skip}})).has_value());
    EXPECT_THAT(priorities_of(detail(id)), ::testing::ElementsAre("low", "high", "skip"));
    EXPECT_THAT(included_of(detail(id)), ::testing::ElementsAre(true, true, false));
    // The engine applies new priorities on a disk thread after the call
    // returns; the command answers only once its resume file has them.
    EXPECT_THAT(stored_priorities(id), ::testing::ElementsAre(1, 7, 0));

    ASSERT_TRUE(run_sync(engine->resume_torrent(id)).has_value());
    // Seeding is reached without c.bin, so only the wanted files count towards completion.
    ASSERT_TRUE(finished(id, 30s));
    // At 64 KiB each file fills whole 16 KiB pieces. No piece is shared between b.bin and c.bin,
    // so fetching b.bin brings in nothing of the skipped file.
    EXPECT_FALSE(fs::exists(downloads() / "Prio" / "c.bin"));

    // The selection command keeps the levels of the files it keeps.
    ASSERT_TRUE(run_sync(engine->update_torrent_files(id, {1, 2})).has_value());
    EXPECT_THAT(priorities_of(detail(id)), ::testing::ElementsAre("skip", "high", "normal"));
    EXPECT_THAT(stored_priorities(id), ::testing::ElementsAre(0, 7, 4));
    restart();
    EXPECT_THAT(priorities_of(detail(id)), ::testing::ElementsAre("skip", "high", "normal"));
    EXPECT_THAT(included_of(detail(id)), ::testing::ElementsAre(false, true, true));

    // Three files have indexes 0 to 2, so 3 is the first one past the end.
    EXPECT_THAT(run_sync(engine->set_file_priorities(id, {{3, P::high}})).error(),
                ::testing::HasSubstr("out of range"));
    EXPECT_EQ(run_sync(engine->set_file_priorities(999, {{0, P::high}})).error(), "Torrent ID 999 not found");
}

TEST_F(ControlsTest, TrackersAreReplacedWithTiersAnnouncedToAndKeptAcrossARestart) {
    auto t = make_seeded("Trk", {{"a.bin", 32 * 1024}, {"b.bin", 16 * 1024}}, seeder);
    TorrentId id = add(t);
    ASSERT_TRUE(finished(id));
    // Another host name: the engine would put a UDP tracker of the same host first.
    const std::string other = "udp://127.0.0.2:9/announce";

    // Rows without a tier are left out, so the comparison covers only entries that have a place in
    // the tracker list.
    auto tiers_of = [&](const models::TorrentDetail& d) {
        std::vector<std::pair<std::string, int>> out;
        for (const auto& row : d.trackers)
            if (row.tier) out.emplace_back(row.url, *row.tier);
        return out;
    };
    ASSERT_TRUE(
        run_sync(engine->set_torrent_trackers(id, {{tracker.announce_url(), 0}, {other, 3}})).has_value());
    using Row = std::pair<std::string, int>;
    // The gap between 0 and 3 must stay: tiers are kept as given and not renumbered.
    EXPECT_THAT(tiers_of(detail(id)), ::testing::ElementsAre(Row{tracker.announce_url(), 0}, Row{other, 3}));

    // The engine has already announced on its own, so the count is taken just before the call and
    // has to rise above that.
    const auto announces = tracker.announce_count();
    ASSERT_TRUE(engine->reannounce_torrent(id).has_value());
    EXPECT_TRUE(wait_until([&] { return tracker.announce_count() > announces; }, 15s));

    // Removing the session-wide tracker sticks across a restart.
    ASSERT_TRUE(run_sync(engine->set_torrent_trackers(id, {{other, 2}})).has_value());
    // start hands the session-wide tracker to the new engine again, yet it must not come back into
    // a list the user has set.
    restart();
    EXPECT_THAT(tiers_of(detail(id)), ::testing::ElementsAre(Row{other, 2}));

    // The first three fail as URLs: a scheme that isn't accepted, no scheme at all, and no host.
    // The fourth is well formed and is refused only because its host isn't a loopback address.
    const struct {
        std::string url;
        std::string error;
    } refused[] = {
        {"ftp://127.0.0.1/announce", "Invalid tracker URL"},
        {"127.0.0.1:80/announce", "Invalid tracker URL"},
        {"http://", "Invalid tracker URL"},
        {"http://tracker.invalid/announce", "not allowed in the loopback network profile"},
    };
    for (const auto& c : refused) {
        auto set = run_sync(engine->set_torrent_trackers(id, {{c.url, 0}}));
        ASSERT_FALSE(set.has_value()) << c.url;
        EXPECT_THAT(set.error(), ::testing::HasSubstr(c.error)) << c.url;
    }
    // A refused list must leave the earlier one as it was, with its tier.
    EXPECT_THAT(tiers_of(detail(id)), ::testing::ElementsAre(Row{other, 2}));
    EXPECT_EQ(run_sync(engine->set_torrent_trackers(999, {})).error(), "Torrent ID 999 not found");
}

}  // namespace
}  // namespace skelvan::engine
