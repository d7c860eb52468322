// The engine against a real swarm on 127.0.0.1: a local tracker, a seeding
// libtorrent session and the engine in its loopback profile.

#include <fstream>
#include <functional>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/torrent_engine.hpp"
#include "logging/debug_format.hpp"
#include "logging/logging.hpp"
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

// Runs the engine end to end over loopback. A test makes a torrent with known content, usually
// lets a seeder serve it, and adds it by file path or magnet link. It then polls the engine until
// a state is reached and compares the bytes on disk, the reported detail and the exact error
// texts. The engine works in the background, so a result that takes time is polled for, while one
// that must hold as soon as a call is answered is checked directly. The fixture's folder, tracker,
// seeder and clock are shared by the engine and the torrents of one test.
class SwarmTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GoogleTest builds a new fixture for each test, so every test starts with an empty data
        // folder and its own engine. The tracker member already exists here, which is what makes
        // its announce URL available.
        engine = test::make_loopback_engine(dir / "data", clock, {tracker.announce_url()});
    }

    // Builds the torrent without offering it to anyone. Tests call this directly when they need a
    // torrent nobody serves, or when a rate-limited seeder of their own is to serve it.
    test::MadeTorrent make(const std::string& name, std::vector<test::FileSpec> files, bool single = false) {
        test::TorrentSpec spec;
        spec.name = name;
        spec.files = std::move(files);
        spec.single_file = single;
        spec.trackers = {tracker.announce_url()};
        // The content seed follows from the name, so differently named torrents get different
        // content unless their hashes collide in 32 bits. std::hash is only bound to repeat its
        // values within one run, so no test may rely on fixed bytes or a fixed info hash.
        spec.seed = std::uint32_t(std::hash<std::string>{}(name));
        return test::make_torrent(dir / "made", spec);
    }

    // Uses EXPECT because ASSERT needs a function that returns void. A seeding failure is thus
    // reported here, but the test goes on and will most likely time out later in finished().
    test::MadeTorrent make_seeded(const std::string& name, std::vector<test::FileSpec> files,
                                  bool single = false) {
        auto t = make(name, std::move(files), single);
        EXPECT_TRUE(seeder.seed(t));
        return t;
    }

    // Takes the request by value and fills in the source, so a caller can reuse one request for
    // several adds. On failure it records the error and returns TorrentId(-1), so that later
    // lookups miss instead of reading a result that holds no value.
    TorrentId add(const std::string& source, AddTorrentRequest extra = {}) {
        extra.source = source;
        auto id = run_sync(engine->add_torrent(extra));
        EXPECT_TRUE(id.has_value()) << (id ? "" : id.error());
        return id ? *id : TorrentId(-1);
    }

    // "seeding" stands for complete as far as the selection goes: a torrent with unselected files
    // gets there too. A paused torrent reports "paused" even when it has all its data, so waiting
    // on one here runs into the timeout.
    bool finished(TorrentId id, std::chrono::milliseconds timeout = 15s) {
        return wait_until([&] { return state_of(*engine, id) == "seeding"; }, timeout);
    }

    fs::path downloads() const { return dir / "data" / "downloads"; }

    // Members are destroyed in reverse order, so this order matters: the fixture lets go of the
    // engine first, then the clock, seeder and tracker, and the folder goes last. Moving the
    // engine up would leave it running without the clock it was given or the folder it writes to.
    test::TempDir dir;
    test::LocalTracker tracker{1};
    test::Seeder seeder;
    // Passed to the engine in place of real time, so that a twenty-second rule can be tested by
    // moving the clock instead of sleeping.
    test::FakeClock clock;
    std::shared_ptr<TorrentEngine> engine;
};

// Covers the layout on disk and the detail of a complete torrent with nested folders. The engine
// puts a torrent in a folder named after it under the downloads folder, and the paths inside the
// torrent are relative to that folder.
TEST_F(SwarmTest, MultiFileTorrentLandsInItsOwnFolderWithoutPadFiles) {
    auto t = make_seeded("Show",
                         {{"ep1.mkv", 100000}, {"extras/notes.txt", 5000}, {"extras/deep/cover.jpg", 70000}});
    TorrentId id = add(t.torrent_file.string());
    ASSERT_TRUE(finished(id));

    // The folder is the torrent's own; no extra root inside it.
    fs::path folder = downloads() / "Show";
    for (std::size_t i = 0; i < t.files.size(); ++i) {
        EXPECT_EQ(read_bytes(folder / t.files[i].path), t.file_content(i)) << t.files[i].path;
    }
    EXPECT_FALSE(fs::exists(folder / "Show"));

    auto detail = engine->get_torrent_detail(id);
    ASSERT_TRUE(detail.has_value()) << detail.error();
    ASSERT_EQ(detail->files.size(), 3u);  // pad files are not user files
    // Metadata order (libtorrent sorts the files it puts in a torrent).
    EXPECT_EQ(detail->files[1].filename, "extras\\deep\\cover.jpg");
    // The torrent was made with forward slashes, but the engine reports inner paths with
    // backslashes. These strings are for display; the paths on disk are built from t.files.
    EXPECT_EQ(detail->files[2].filename, "extras\\notes.txt");
    EXPECT_TRUE(detail->files[0].is_video);
    EXPECT_EQ(detail->files[0].progress_bytes, 100000u);
    EXPECT_EQ(detail->summary.file_count, 3u);
    EXPECT_TRUE(detail->summary.has_video);
    // The save path is the torrent's own folder, not the downloads folder above it.
    EXPECT_EQ(detail->summary.save_path, folder.string());
    EXPECT_EQ(detail->pieces_completed, detail->pieces_total);
    EXPECT_THAT(detail->piece_states, ::testing::Each(true));

    auto video = engine->locate_video_file(id, 0);
    ASSERT_TRUE(video.has_value()) << video.error();
    EXPECT_EQ(*video, folder / "ep1.mkv");
    // Three refusals with different texts: index 1 exists but is an image, index 3 is one past the
    // last of three files, and 999 is no torrent. The file name in the message has the same
    // backslashes as the detail.
    EXPECT_EQ(engine->locate_video_file(id, 1).error(),
              "'extras\\deep\\cover.jpg' no es un archivo de video compatible");
    EXPECT_EQ(engine->locate_video_file(id, 3).error(), fmt::format("File ID 3 not found in torrent {}", id));
    EXPECT_EQ(engine->locate_video_file(999, 0).error(), "Torrent ID 999 not found");
}

// Follows one selection from the add through later changes. Calls that change it replace the whole
// set of wanted files, so an index left out of the new list becomes unwanted.
TEST_F(SwarmTest, SelectionIsHonouredOnDiskAndCanBeChangedInPlace) {
    auto t = make_seeded("Pack", {{"a.mp4", 64 * 1024}, {"b.bin", 48 * 1024}, {"c.txt", 32 * 1024}});
    // Duplicates collapse: files 0 and 2.
    AddTorrentRequest request;
    request.selected_files = std::vector<std::size_t>{2, 2, 0};
    TorrentId id = add(t.torrent_file.string(), request);
    ASSERT_TRUE(finished(id));
    fs::path folder = downloads() / "Pack";
    EXPECT_EQ(read_bytes(folder / t.files[0].path), t.file_content(0));
    EXPECT_EQ(read_bytes(folder / t.files[2].path), t.file_content(2));
    EXPECT_FALSE(fs::exists(folder / t.files[1].path));

    auto detail = engine->get_torrent_detail(id);
    ASSERT_TRUE(detail.has_value());
    EXPECT_TRUE(detail->files[0].included);
    EXPECT_FALSE(detail->files[1].included);
    EXPECT_TRUE(detail->files[2].included);
    // Totals and progress count the wanted files only: 64 KiB + 32 KiB = 98304 bytes out of 147456
    // in the torrent. That is why progress is 100 although b.bin was not downloaded.
    EXPECT_EQ(detail->summary.total_bytes, t.files[0].size + t.files[2].size);
    EXPECT_DOUBLE_EQ(detail->summary.progress, 100.0);

    // An index past the end is refused and the old selection stays.
    auto refused = run_sync(engine->update_torrent_files(id, {0, 3}));
    // One bad index is enough to refuse the request, even though the 0 beside it is valid. The
    // message names the index and the number of files.
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "File index 3 is out of range: the torrent has 3 files");
    EXPECT_FALSE(engine->get_torrent_detail(id)->files[1].included);

    // Adding file 1 makes it wanted again, in place.
    ASSERT_TRUE(run_sync(engine->update_torrent_files(id, {1, 1, 0, 2})).has_value());
    // Read without waiting: the new selection and its total must show as soon as the update is
    // answered, whether or not the data of file 1 has arrived.
    detail = engine->get_torrent_detail(id);
    ASSERT_TRUE(detail.has_value());
    for (const auto& f : detail->files) EXPECT_TRUE(f.included);
    EXPECT_EQ(detail->summary.total_bytes, t.total_size);

    // An empty selection wants nothing; the torrent stays in the session.
    ASSERT_TRUE(run_sync(engine->update_torrent_files(id, {})).has_value());
    detail = engine->get_torrent_detail(id);
    ASSERT_TRUE(detail.has_value());
    for (const auto& f : detail->files) EXPECT_FALSE(f.included);
    // has_video follows the selection, not the disk: a.mp4 was downloaded earlier, but it is no
    // longer wanted.
    EXPECT_FALSE(detail->summary.has_video);

    EXPECT_EQ(run_sync(engine->update_torrent_files(42, {0})).error(), "Torrent ID 42 not found");

    // A selection changed before the download starts is what lands on disk.
    auto other = make_seeded("Other", {{"o1.bin", 40000}, {"o2.bin", 40000}});
    AddTorrentRequest paused;
    // Starting paused keeps the first file from being created before the selection changes. With a
    // running torrent, o1.bin could already be on disk by then and the last check would fail.
    paused.start_paused = true;
    TorrentId second = add(other.torrent_file.string(), paused);
    ASSERT_TRUE(run_sync(engine->update_torrent_files(second, {1})).has_value());
    ASSERT_TRUE(run_sync(engine->resume_torrent(second)).has_value());
    ASSERT_TRUE(finished(second));
    EXPECT_EQ(read_bytes(downloads() / "Other" / other.files[1].path), other.file_content(1));
    EXPECT_FALSE(fs::exists(downloads() / "Other" / other.files[0].path));
}

// Three ways for a magnet to get its metadata: after the add, from an earlier preview, and after
// the add with a selection waiting. The first link has "&dn=Clip" cut out at the position found in
// t.magnet, so both links must be the same up to that point; if the text were not found, replace
// would throw.
TEST_F(SwarmTest, MagnetGetsMetadataFromTheSwarm) {
    auto t = make_seeded("Clip", {{"clip.mkv", 150000}}, /*single=*/true);
    // No "dn": the metadata names the folder.
    TorrentId id = add(test::magnet_with_trackers(t, {tracker.announce_url()})
                           .replace(t.magnet.find("&dn="), std::string("&dn=Clip").size(), ""));
    ASSERT_TRUE(finished(id));
    // The file of a single-file torrent is named after the torrent, not after the name given to
    // make(), and it still gets a folder of its own. Hence Clip/Clip rather than Clip/clip.mkv.
    EXPECT_EQ(read_bytes(downloads() / "Clip" / "Clip"), t.file_content(0));
    auto row = row_of(*engine, id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, "Clip");
    EXPECT_EQ(row->info_hash, t.info_hash);

    // A multi-file magnet previewed first, then added with a selection.
    auto multi = make_seeded("Season", {{"e1.mkv", 40000}, {"e2.mkv", 40000}});
    std::string link = test::magnet_with_trackers(multi, {tracker.announce_url()});
    ASSERT_TRUE(run_sync(engine->preview_torrent(link)).has_value());
    AddTorrentRequest request;
    request.selected_files = std::vector<std::size_t>{1};
    TorrentId second = add(link, request);
    ASSERT_TRUE(finished(second));
    EXPECT_EQ(read_bytes(downloads() / "Season" / multi.files[1].path), multi.file_content(1));
    EXPECT_FALSE(fs::exists(downloads() / "Season" / multi.files[0].path));
    // The folder already carries the torrent's name, so the name must not appear a second time
    // inside it.
    EXPECT_FALSE(fs::exists(downloads() / "Season" / "Season"));

    // Without a preview, a selection waits for the metadata and is then applied.
    auto later = make_seeded("Later", {{"l1.bin", 20000}, {"l2.mkv", 20000}, {"l3.bin", 20000}});
    // The number of files is not known when this add is made, so index 7 cannot be refused as it
    // is in an update. Once the three files are known, 1 applies and 7 has no effect.
    request.selected_files = std::vector<std::size_t>{1, 7};
    TorrentId third = add(test::magnet_with_trackers(later, {tracker.announce_url()}), request);
    // The file list stays empty until the metadata is in, so a count of three marks the moment
    // when the selection can be checked. The download itself need not be complete.
    ASSERT_TRUE(wait_until([&] {
        auto d = engine->get_torrent_detail(third);
        return d && d->files.size() == 3;
    }));
    auto detail = engine->get_torrent_detail(third);
    EXPECT_FALSE(detail->files[0].included);
    EXPECT_TRUE(detail->files[1].included);
    EXPECT_FALSE(detail->files[2].included);
    EXPECT_TRUE(detail->summary.has_video);
}

// The torrent is seeded because the magnet preview has to fetch the metadata from a peer. The
// order of steps matters: both previews run while the list is empty, then the torrent is added,
// and only then can a preview report an existing id.
TEST_F(SwarmTest, PreviewReadsFilesAndMagnetsAndRefusesHeldTorrents) {
    auto t = make_seeded("Album", {{"01.flac", 30000}, {"cover.jpg", 2000}, {"video/live.mp4", 50000}});
    auto preview = run_sync(engine->preview_torrent(t.torrent_file.string()));
    ASSERT_TRUE(preview.has_value()) << preview.error();
    EXPECT_EQ(preview->name, "Album");
    EXPECT_EQ(preview->info_hash, t.info_hash);
    EXPECT_EQ(preview->total_size, t.total_size);
    // The torrent was made with the local tracker's URL, yet the preview is expected to list no
    // trackers.
    EXPECT_TRUE(preview->trackers.empty());
    ASSERT_EQ(preview->files.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Ids in a preview are positions in the file list, the same numbers a later selection
        // uses.
        EXPECT_EQ(preview->files[i].id, i);
        EXPECT_EQ(preview->files[i].length, t.files[i].size);
        EXPECT_TRUE(preview->files[i].included);
        EXPECT_EQ(preview->files[i].progress_bytes, 0u);
    }
    EXPECT_EQ(preview->files[2].filename, "video\\live.mp4");
    EXPECT_TRUE(preview->files[2].is_video);

    std::string magnet = test::magnet_with_trackers(t, {tracker.announce_url()});
    auto from_magnet = run_sync(engine->preview_torrent(magnet));
    ASSERT_TRUE(from_magnet.has_value()) << from_magnet.error();
    EXPECT_EQ(from_magnet->name, "Album");
    EXPECT_EQ(from_magnet->files.size(), 3u);
    EXPECT_EQ(from_magnet->total_size, t.total_size);
    // Previews leave nothing behind.
    EXPECT_TRUE(engine->list_torrents().empty());

    // The add that follows reuses the fetched metadata.
    TorrentId id = add(magnet);
    // Checked right after the add, with no wait. A magnet whose metadata is still missing is
    // listed as "Unknown", so the real name here shows that the previewed metadata was reused.
    EXPECT_EQ(row_of(*engine, id)->name, "Album");
    ASSERT_TRUE(finished(id));

    // Previews of a torrent in the list name it.
    for (const std::string& source : {t.torrent_file.string(), magnet}) {
        auto again = run_sync(engine->preview_torrent(source));
        ASSERT_TRUE(again.has_value()) << again.error();
        EXPECT_EQ(again->existing_id, id);
    }

    // Adding it again answers the existing id and creates nothing.
    AddTorrentRequest elsewhere;
    // A second add with another folder must neither move the torrent nor create that folder; the
    // first add decides where the data lives.
    elsewhere.output_folder = (dir / "other").string();
    EXPECT_EQ(add(t.torrent_file.string(), elsewhere), id);
    EXPECT_EQ(add(magnet), id);
    EXPECT_FALSE(fs::exists(dir / "other"));
    EXPECT_EQ(engine->list_torrents().size(), 1u);

    EXPECT_EQ(run_sync(engine->preview_torrent((dir / "missing.torrent").string())).error(),
              "error reading local file " + logging::debug_quoted(dir / "missing.torrent"));
}

// Pausing takes precedence over the other states, both before any data has arrived and after the
// download is complete. The state is read directly after a pause, but polled after the last resume
// because the engine needs a moment to report seeding again.
TEST_F(SwarmTest, StartPausedPauseAndResume) {
    auto t = make_seeded("Doc", {{"doc.pdf", 200000}}, true);
    AddTorrentRequest request;
    request.start_paused = true;
    TorrentId id = add(t.torrent_file.string(), request);
    EXPECT_EQ(state_of(*engine, id), "paused");
    auto detail = engine->get_torrent_detail(id);
    ASSERT_TRUE(detail.has_value());
    EXPECT_TRUE(detail->peers.empty());
    EXPECT_EQ(detail->pieces_completed, 0u);
    EXPECT_EQ(detail->trackers[0].status, "Disabled");  // no DHT in the loopback profile
    // Rows 0 to 2 stand for DHT, PEX and LSD, and the torrent's trackers come after them. PEX is
    // idle because a paused torrent has no peers; with a peer connected it reads "Working
    // (Connected)".
    EXPECT_EQ(detail->trackers[1].status, "Idle");
    EXPECT_EQ(detail->trackers[2].status, "Disabled");
    // A torrent that was added paused must not have created its file yet.
    EXPECT_FALSE(fs::exists(downloads() / "Doc" / "Doc"));

    ASSERT_TRUE(run_sync(engine->resume_torrent(id)).has_value());
    ASSERT_TRUE(finished(id));
    ASSERT_TRUE(run_sync(engine->pause_torrent(id)).has_value());
    EXPECT_EQ(state_of(*engine, id), "paused");
    ASSERT_TRUE(run_sync(engine->resume_torrent(id)).has_value());
    EXPECT_TRUE(wait_until([&] { return state_of(*engine, id) == "seeding"; }));

    EXPECT_EQ(run_sync(engine->pause_torrent(42)).error(), "Torrent ID 42 not found");
    EXPECT_EQ(run_sync(engine->resume_torrent(42)).error(), "Torrent ID 42 not found");
}

// A torrent that has just been resumed counts as initializing for its first 20 seconds on the
// engine's clock, then as downloading even with no peers. The test moves the fake clock, so only
// the engine's own work takes real time.
TEST_F(SwarmTest, ResumedTorrentWithoutPeersIsInitializingForTwentySeconds) {
    auto t = make("Lonely", {{"x.bin", 50000}}, true);  // nobody seeds it
    AddTorrentRequest request;
    request.start_paused = true;
    TorrentId id = add(t.torrent_file.string(), request);
    ASSERT_TRUE(run_sync(engine->resume_torrent(id)).has_value());
    EXPECT_EQ(state_of(*engine, id), "initializing");
    // 19.9 s is still inside the window. The next step of 0.1 s brings the total to exactly 20 s,
    // where the window must be over, so the limit itself belongs to "downloading".
    clock.advance(19900ms);
    EXPECT_EQ(state_of(*engine, id), "initializing");
    clock.advance(100ms);
    // Once the engine runs it (not checking any more) 20 s have passed.
    EXPECT_TRUE(wait_until([&] { return state_of(*engine, id) == "downloading"; }));
    auto stats = engine->get_global_stats();
    EXPECT_EQ(stats.total_torrents, 1u);
    // A download that has no peers still counts as active.
    EXPECT_EQ(stats.active_downloads, 1u);
    EXPECT_EQ(stats.active_seeds, 0u);

    ASSERT_TRUE(run_sync(engine->pause_all()).has_value());
    EXPECT_EQ(state_of(*engine, id), "paused");
    ASSERT_TRUE(run_sync(engine->resume_all()).has_value());
    // Resuming opens a new window: the clock stands 20 s past the first resume, yet the torrent is
    // initializing again.
    EXPECT_EQ(state_of(*engine, id), "initializing");
}

// The engine waits a minute before it calls again on a peer it hung up on;
// a pause hangs up on every peer, so without care a quick pause and resume
// would leave the download idle for that long.
TEST_F(SwarmTest, ResumedDownloadReconnectsToItsPeerAtOnce) {
    // At 64 KiB a second the 8 MiB below take about 128 s, which leaves room for two pauses in the
    // middle of the download. A faster seeder or a smaller file could let it complete first and
    // make the last check fail.
    test::Seeder slow(test::Seeder::Options{.upload_rate_limit = 64 * 1024});
    auto t = make("Again", {{"big.bin", 8 * 1024 * 1024}}, true);
    ASSERT_TRUE(slow.seed(t));
    TorrentId id = add(t.torrent_file.string());
    auto bytes = [&] { return row_of(*engine, id).value().progress_bytes; };
    // Data has to be flowing before the first pause, so that the pause cuts a live connection to
    // the seeder.
    ASSERT_TRUE(wait_until([&] { return bytes() > 0; }, 30s));

    // One torrent and a batch take different paths to the engine.
    const std::vector<std::pair<std::string, std::function<bool()>>> resumes = {
        {"resume_torrent", [&] { return run_sync(engine->resume_torrent(id)).has_value(); }},
        {"resume_torrents", [&] { return run_sync(engine->resume_torrents({id})).failed.empty(); }},
    };
    for (const auto& [how, resume] : resumes) {
        // Adds the name of the resume call to any failure in this round, since both rounds run the
        // same lines.
        SCOPED_TRACE(how);
        ASSERT_TRUE(run_sync(engine->pause_torrent(id)).has_value());
        // The old connection must be gone before resuming. Otherwise bytes still arriving over it
        // would pass for a reconnect.
        ASSERT_TRUE(wait_until([&] { return row_of(*engine, id).value().peers_connected == 0; }, 30s));
        // Read after the disconnect, so that pieces which came in while the pause took effect are
        // not counted as new progress.
        std::uint64_t before = bytes();
        auto resumed_at = std::chrono::steady_clock::now();
        ASSERT_TRUE(resume());
        ASSERT_TRUE(wait_until([&] { return bytes() > before; }, 30s)) << "no progress after resume";
        auto took = std::chrono::steady_clock::now() - resumed_at;
        // Two limits work together: a peer held back for a full minute already fails the 30 s wait
        // above, and a reconnect that takes between 10 and 30 s fails here with its time.
        EXPECT_LT(took, 10s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
    EXPECT_LT(bytes(), t.total_size);  // still downloading: each pause really interrupted it
}

// Needs a download caught halfway. 2 MiB at 64 KiB a second last about 32 s, and with pieces of 16
// KiB that makes 128 pieces, about four a second.
TEST_F(SwarmTest, DetailOfARunningDownloadShowsRealPeersAndTrackers) {
    test::Seeder slow(test::Seeder::Options{.upload_rate_limit = 64 * 1024});
    auto t = make("Slow", {{"big.bin", 2 * 1024 * 1024}}, true);
    ASSERT_TRUE(slow.seed(t));
    TorrentId id = add(t.torrent_file.string());
    std::optional<models::TorrentDetail> detail;
    // The conditions are tested on one reading and that same reading is kept. Asking the engine
    // again after the wait could return a different moment, with the peer gone or other pieces
    // done.
    ASSERT_TRUE(wait_until([&] {
        auto d = engine->get_torrent_detail(id);
        if (!d || d->summary.state != models::TorrentState::downloading || d->peers.empty() ||
            d->pieces_completed == 0)
            return false;
        detail = *d;
        return true;
    }));
    const auto& peer = detail->peers.front();
    EXPECT_EQ(peer.addr, slow.endpoint());
    EXPECT_THAT(peer.client, ::testing::HasSubstr("(TCP"));
    EXPECT_EQ(detail->summary.peers_connected, 1u);
    std::size_t verified = 0;
    // The piece map and the completed count come from the same reading, so they must agree
    // exactly.
    for (bool b : detail->piece_states) verified += b ? 1 : 0;
    EXPECT_EQ(verified, detail->pieces_completed);
    EXPECT_LT(detail->pieces_completed, detail->pieces_total);
    EXPECT_EQ(detail->piece_length, 16u * 1024);

    // Three fixed rows for DHT, PEX and LSD, plus at least the local tracker.
    ASSERT_GE(detail->trackers.size(), 4u);
    EXPECT_EQ(detail->trackers[0].url, "DHT (Mainline Kademlia)");
    EXPECT_EQ(detail->trackers[1].url, "PEX (Peer Exchange)");
    EXPECT_EQ(detail->trackers[1].status, "Working (Connected)");
    EXPECT_EQ(detail->trackers[2].url, "LSD (Local Service Discovery)");
    bool found = false;
    // The tracker is looked up by URL because its place after the fixed rows is not part of what
    // is tested.
    for (const auto& row : detail->trackers) {
        if (row.url == tracker.announce_url()) {
            found = true;
            EXPECT_EQ(row.status, "Working");
        }
    }
    EXPECT_TRUE(found);
}

// Tries both ways in: a torrent file that mixes a public and a local tracker, and a magnet link
// that names only a public one.
TEST_F(SwarmTest, PublicTrackersNeverReachALoopbackTorrent) {
    test::TorrentSpec spec;
    spec.name = "Mixed trackers";
    spec.files = {{"m.bin", 1000}};
    spec.trackers = {"udp://tracker.example.org:1337/announce", tracker.announce_url()};
    auto t = test::make_torrent(dir / "made", spec);
    TorrentId from_file = add(t.torrent_file.string());
    TorrentId from_magnet = add(test::magnet_with_trackers(make("Other", {{"o.bin", 1000}}, true),
                                                           {"http://tracker.example.org/announce"}));
    for (TorrentId id : {from_file, from_magnet}) {
        auto detail = engine->get_torrent_detail(id);
        ASSERT_TRUE(detail.has_value());
        // Starts at 3 to skip the DHT, PEX and LSD rows, whose url field holds a label instead of
        // an address.
        for (std::size_t i = 3; i < detail->trackers.size(); ++i) {
            EXPECT_THAT(detail->trackers[i].url, ::testing::HasSubstr("127.0.0.1"))
                << detail->trackers[i].url;
        }
    }
}

// With nobody to send the metadata, the torrent stays in the state every magnet starts from. Calls
// that need the file list must answer with an error of their own here, not with an index error.
TEST_F(SwarmTest, MagnetWithoutMetadataHasNoFilesOrPieces) {
    auto t = make("Nowhere", {{"n.bin", 10000}}, true);  // nobody seeds it
    TorrentId id = add(t.magnet);
    auto row = row_of(*engine, id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, "Unknown");
    // The row counts one file while the detail lists none; both are expected until the metadata
    // arrives.
    EXPECT_EQ(row->file_count, 1u);
    EXPECT_EQ(row->state, models::TorrentState::initializing);
    auto detail = engine->get_torrent_detail(id);
    ASSERT_TRUE(detail.has_value());
    EXPECT_TRUE(detail->files.empty());
    EXPECT_EQ(detail->pieces_total, 0u);
    EXPECT_EQ(detail->piece_length, 0u);
    EXPECT_TRUE(detail->piece_states.empty());
    EXPECT_EQ(engine->locate_video_file(id, 0).error(), "Torrent metadata not available yet");
    EXPECT_EQ(run_sync(engine->update_torrent_files(id, {0})).error(), "Torrent metadata not available yet");
    EXPECT_EQ(engine->get_torrent_detail(77).error(), "Torrent ID 77 not found");
}

// Three torrents for three outcomes: deleted with the files kept, deleted with the files and the
// emptied folders, and deleted from a folder that also holds a file the torrent does not know.
TEST_F(SwarmTest, DeleteKeepsOrRemovesFilesAndSparesForeignOnes) {
    auto keep = make_seeded("Keep", {{"k.bin", 30000}}, true);
    auto gone = make_seeded("Gone", {{"sub/g1.bin", 30000}, {"g2.bin", 20000}});
    auto mixed = make_seeded("Mixed", {{"m.bin", 30000}});
    TorrentId keep_id = add(keep.torrent_file.string());
    TorrentId gone_id = add(gone.torrent_file.string());
    // A folder that already holds a file of the user's.
    fs::create_directories(downloads() / "Mixed");
    { std::ofstream(downloads() / "Mixed" / "mine.txt") << "user data"; }
    TorrentId mixed_id = add(mixed.torrent_file.string());
    ASSERT_TRUE(finished(keep_id));
    ASSERT_TRUE(finished(gone_id));
    ASSERT_TRUE(finished(mixed_id));

    ASSERT_TRUE(run_sync(engine->delete_torrent(keep_id, false)).has_value());
    EXPECT_FALSE(row_of(*engine, keep_id));
    EXPECT_EQ(read_bytes(downloads() / "Keep" / "Keep"), keep.file_content(0));
    // The saved state goes even when the downloaded files stay; otherwise the torrent could come
    // back at the next start.
    EXPECT_FALSE(fs::exists(dir / "data" / "session_data" / fmt::format("{}.resume", keep_id)));

    ASSERT_TRUE(run_sync(engine->delete_torrent(gone_id, true)).has_value());
    // Polled because the files may disappear after the delete has been answered. The whole folder
    // has to go, including the inner "sub".
    EXPECT_TRUE(wait_until([&] { return !fs::exists(downloads() / "Gone"); }));

    ASSERT_TRUE(run_sync(engine->delete_torrent(mixed_id, true)).has_value());
    // Only the torrent's own file may go. Removing the folder as a whole would take mine.txt with
    // it.
    EXPECT_TRUE(wait_until([&] { return !fs::exists(downloads() / "Mixed" / mixed.files[0].path); }));
    EXPECT_EQ(read_bytes(downloads() / "Mixed" / "mine.txt"), "user data");

    // Delete words an unknown id differently from pause, resume and update, so the texts are not
    // interchangeable.
    EXPECT_EQ(run_sync(engine->delete_torrent(42, true)).error(), "torrent with id 42 did not exist");
    EXPECT_TRUE(engine->list_torrents().empty());
}

// Stops the engine and starts a second one on the same data folder. The torrents cover what has to
// survive: one complete, one paused with a selection, one paused without, one magnet still lacking
// metadata, and one deleted, which must stay away.
TEST_F(SwarmTest, RestartRestoresIdsStatesAndDoesNotRecheck) {
    auto done = make_seeded("Done", {{"d.bin", 64 * 1024}}, true);
    auto held = make_seeded("Held", {{"h.bin", 32 * 1024}}, true);
    auto deleted = make_seeded("Deleted", {{"x.bin", 1000}}, true);
    auto unseeded = make("Pending", {{"p.bin", 1000}}, true);
    TorrentId done_id = add(done.torrent_file.string());
    AddTorrentRequest paused;
    paused.start_paused = true;
    auto chosen = make("Chosen", {{"c1.bin", 1000}, {"c2.mkv", 1000}});
    paused.selected_files = std::vector<std::size_t>{1};
    TorrentId chosen_id = add(chosen.torrent_file.string(), paused);
    // The request is reused, so the selection has to be cleared; index 1 would otherwise be
    // carried over to the single-file torrent.
    paused.selected_files.reset();
    TorrentId held_id = add(held.torrent_file.string(), paused);
    TorrentId magnet_id = add(unseeded.magnet);
    TorrentId deleted_id = add(deleted.torrent_file.string());
    ASSERT_TRUE(finished(done_id));
    ASSERT_TRUE(run_sync(engine->delete_torrent(deleted_id, false)).has_value());
    // Saving comes before the engine is released, and the release before the new engine opens the
    // same folder, so that two engines do not work on it at once.
    engine->save_all(5s);
    engine.reset();

    // Same size, other content: only a full check would notice.
    fs::path file = downloads() / "Done" / "Done";
    std::string bytes = read_bytes(file);
    // XOR with 0xff flips all eight bits, so the byte is sure to change whatever the random
    // content was, and the length stays the same.
    bytes[100] = char(bytes[100] ^ 0xff);
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes; }

    engine = test::make_loopback_engine(dir / "data", clock);
    auto rows = engine->list_torrents();
    // Five were added and one deleted. The rows are expected in the order of the adds, with the
    // ids from before the restart.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].id, done_id);
    EXPECT_EQ(rows[1].id, chosen_id);
    EXPECT_EQ(rows[2].id, held_id);
    EXPECT_EQ(rows[3].id, magnet_id);
    auto chosen_detail = engine->get_torrent_detail(chosen_id);
    ASSERT_TRUE(chosen_detail.has_value());
    EXPECT_FALSE(chosen_detail->files[0].included);
    EXPECT_TRUE(chosen_detail->files[1].included);
    EXPECT_EQ(chosen_detail->summary.state, models::TorrentState::paused);
    EXPECT_EQ(rows[0].name, "Done");
    // The restored torrent may need a moment to reach its state, so this is polled; the states
    // after it are read once it has.
    EXPECT_TRUE(wait_until([&] { return state_of(*engine, done_id) == "seeding"; }));
    EXPECT_EQ(state_of(*engine, held_id), "paused");
    EXPECT_EQ(state_of(*engine, magnet_id), "initializing");
    EXPECT_EQ(rows[0].save_path, (downloads() / "Done").string());

    // Ids are never reused, not even the deleted one.
    auto again = make_seeded("Again", {{"a.bin", 1000}}, true);
    // The deleted torrent was the last one added before the restart, so its id was the highest.
    // Counting on from the four restored rows could hand it out again.
    EXPECT_GT(add(again.torrent_file.string()), deleted_id);
}

// Watches two orders side by side. The sequential flag belongs to the request of one torrent,
// while the first-and-last order is taken from the config and so has to be set before the second
// add.
TEST_F(SwarmTest, SequentialAndFirstLastPiecesChangeThePieceOrder) {
    test::Seeder slow(test::Seeder::Options{.upload_rate_limit = 256 * 1024});
    auto in_order = make("InOrder", {{"movie.mkv", 2 * 1024 * 1024}}, true);
    auto ends_first = make("EndsFirst", {{"film.mp4", 2 * 1024 * 1024}}, true);
    ASSERT_TRUE(slow.seed(in_order));
    ASSERT_TRUE(slow.seed(ends_first));

    AddTorrentRequest sequential;
    sequential.sequential = true;
    TorrentId seq_id = add(in_order.torrent_file.string(), sequential);
    // Reads the current config and changes one field, so that the update leaves the other settings
    // as they are.
    auto config = engine->get_config();
    config.prioritize_first_last_pieces = true;
    ASSERT_TRUE(engine->update_config(config).has_value());
    TorrentId fl_id = add(ends_first.torrent_file.string());

    // Both torrents download at once: each is looked at from the start, so
    // that what the first-and-last one has is seen when its ends come in,
    // however long the other takes.
    std::optional<models::TorrentDetail> seq;
    std::optional<models::TorrentDetail> fl;
    ASSERT_TRUE(wait_until(
        [&] {
            // Each reading is taken once, the first time its condition holds, and then kept while
            // the other torrent catches up. Overwriting it would lose the early moment in which
            // the order shows.
            if (!seq) {
                auto d = engine->get_torrent_detail(seq_id);
                if (d && d->pieces_completed >= 12) seq = *d;
            }
            if (!fl) {
                auto d = engine->get_torrent_detail(fl_id);
                // The empty check has to come first, since front() and back() on an empty vector
                // are undefined.
                if (d && !d->piece_states.empty() && d->piece_states.front() && d->piece_states.back())
                    fl = *d;
            }
            return seq && fl;
        },
        60s));
    // Pieces come in order: at most a few in flight past the first gap.
    const auto& states = seq->piece_states;
    // Finds the first missing piece, then counts the finished ones behind it. With pieces 0, 1, 2
    // and 4 done, the gap is 3 and one piece lies past it. With no gap at all the search ends at
    // the end and the count is 0.
    auto gap = std::find(states.begin(), states.end(), false) - states.begin();
    auto after_gap = std::count(states.begin() + gap, states.end(), true);
    EXPECT_LE(after_gap, 4) << "first gap at " << gap << " of " << seq->pieces_completed << " done";

    // The ends are asked for first, in the first batch of requests: in with
    // a handful of others (in random order both would be in the first 16 of
    // 128 one time in 64; picked at random until four pieces are in, as
    // libtorrent does by default, they came after 18 to 20 here).
    std::string done_pieces;
    // Collected only for the failure message, to show which pieces came in before both ends were
    // there.
    for (std::size_t p = 0; p < fl->piece_states.size(); ++p)
        if (fl->piece_states[p]) done_pieces += fmt::format(" {}", p);
    EXPECT_LE(fl->pieces_completed, 16u) << "done:" << done_pieces;
}

// Logging starts before the first operation, and the lines are fetched once after the last.
// run_sync returns when an operation has been answered, so the log can be read without polling.
TEST_F(SwarmTest, OperationsWriteTheirLogLines) {
    logging::init_logging(dir / "log-home");
    auto t = make_seeded("Logged", {{"l.bin", 1000}}, true);
    TorrentId id = add(t.torrent_file.string());
    AddTorrentRequest again;
    // The second add differs from the first only in this flag. Its log line must show the value
    // that was asked for this time, next to the existing id.
    again.sequential = true;
    EXPECT_EQ(add(t.torrent_file.string(), again), id);
    ASSERT_TRUE(run_sync(engine->update_torrent_files(id, {0})).has_value());
    ASSERT_TRUE(run_sync(engine->delete_torrent(id, false)).has_value());

    auto lines = logging::get_recent_logs();
    // Looks for the text anywhere in a line, so whatever else a line holds does not matter.
    auto logged = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(logged(fmt::format("Added torrent ID {} ('Logged') [sequential: false]", id)));
    EXPECT_TRUE(logged(fmt::format("Torrent already managed with ID {} [sequential: true]", id)));
    EXPECT_TRUE(logged(fmt::format("Updated file selection in-place for torrent ID {}", id)));
    EXPECT_TRUE(logged(fmt::format("Deleted torrent ID {} (delete_files=false)", id)));
}

// Texts from the network reach the page repaired by the same rule as every
// other text: one U+FFFD per maximal ill-formed subpart ("\xE2\x82" is one).
TEST_F(SwarmTest, BrokenTrackerMessageIsRepairedLikeEveryOtherText) {
    // Set before the add, so that the first announce already gets this answer. The literal is
    // split because a hex escape takes every hex digit that follows: "\x82cd" would be read as one
    // escape instead of a byte and the letters "cd".
    tracker.refuse_with(
        "ab\xE2\x82"
        "cd");
    auto t = make("Refused", {{"r.bin", 1000}}, true);
    TorrentId id = add(t.torrent_file.string());
    std::string status;
    ASSERT_TRUE(wait_until([&] {
        auto d = engine->get_torrent_detail(id);
        if (!d) return false;
        for (const auto& row : d->trackers) {
            // rfind with position 0 is a prefix test. The wait accepts any refusal text, so a
            // wrongly repaired message shows up in the comparison below instead of as a timeout.
            if (row.url == tracker.announce_url() && row.status.rfind("Not working", 0) == 0) {
                status = row.status;
                return true;
            }
        }
        return false;
    }));
    // EF BF BD is U+FFFD in UTF-8. The two broken bytes become one such character, and the letters
    // on both sides stay.
    EXPECT_EQ(status,
              "Not working: ab\xEF\xBF\xBD"
              "cd");
}

}  // namespace
}  // namespace skelvan::engine
