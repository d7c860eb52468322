// What the engine finds on disk at start: temporaries of cut-short writes,
// damaged resume data, download folders that went away.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>

#include <sys/stat.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>

#include "engine/session/resume_format.hpp"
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
using test::write_bytes;

boost::asio::awaitable<bool> restored(std::shared_ptr<TorrentEngine> engine) {
    co_await engine->restored();
    co_return true;
}

class StoredDataTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }

    void start() { engine = test::make_loopback_engine(data(), clock, {tracker.announce_url()}); }
    void stop() {
        engine->save_all(5s);
        engine.reset();
    }

    fs::path data() const { return dir / "data"; }
    fs::path session_dir() const { return data() / "session_data"; }
    fs::path downloads() const { return data() / "downloads"; }
    fs::path stored(TorrentId id, const char* suffix) const {
        return session_dir() / fmt::format("{}{}", id, suffix);
    }

    test::MadeTorrent make_seeded(const std::string& name, std::vector<test::FileSpec> files) {
        test::TorrentSpec spec;
        spec.name = name;
        spec.files = std::move(files);
        spec.single_file = spec.files.size() == 1;
        spec.trackers = {tracker.announce_url()};
        spec.seed = std::uint32_t(std::hash<std::string>{}(name));
        auto t = test::make_torrent(dir / "made", spec);
        EXPECT_TRUE(seeder.seed(t));
        return t;
    }

    TorrentId add(const std::string& source, AddTorrentRequest request = {}) {
        request.source = source;
        auto id = run_sync(engine->add_torrent(request));
        EXPECT_TRUE(id.has_value()) << (id ? "" : id.error());
        return id ? *id : TorrentId(-1);
    }

    bool seeding(TorrentId id) {
        return wait_until([&] { return state_of(*engine, id) == "seeding"; }, 20s);
    }

    // Holds the restored torrents back from the engine until opened (or
    // the engine stops): the list must not need them.
    struct RestoreGate {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
        void release() {
            {
                std::lock_guard lock(mutex);
                open = true;
            }
            cv.notify_all();
        }
    };
    void start_held() {
        gate = std::make_shared<RestoreGate>();
        engine = test::make_loopback_engine(data(), clock, {tracker.announce_url()},
                                            [g = gate](std::stop_token stop) {
                                                // Polls the token: a stop callback could hang
                                                // the stop under Wine (see restore_stop).
                                                std::unique_lock lock(g->mutex);
                                                while (!g->open && !stop.stop_requested())
                                                    g->cv.wait_for(lock, 10ms);
                                            });
    }
    std::shared_ptr<RestoreGate> gate;

    test::TempDir dir;
    test::LocalTracker tracker{1};
    test::Seeder seeder;
    test::FakeClock clock;
    std::shared_ptr<TorrentEngine> engine;
};

TEST_F(StoredDataTest, StartRemovesOnlyTheTemporariesOfOurOwnWrites) {
    engine.reset();
    const std::vector<fs::path> ours = {
        data() / "config.json.tmp-0123456789abcdef",
        data() / "trackers.txt.tmp-fedcba9876543210",
        session_dir() / "index.json.tmp-00000000deadbeef",
        session_dir() / "7.resume.tmp-1111222233334444",
    };
    const std::vector<fs::path> foreign = {
#ifndef _WIN32  // Windows folders ignore case: this would be the same file as ours
        data() / "config.json.tmp-0123456789ABCDEF",  // upper case: not our format
#endif
        data() / "notes.tmp-0123",                     // too short
        data() / "notes.tmp-0123456789abcdeg",         // not hex
        data() / ".tmp-0123456789abcdef",              // no target name
        data() / "config.json.tmp-0123456789abcdef0",  // one digit too many
        data() / "config.json.tmp-0123456789abcdef.bak",
        session_dir() / "7.resume",
        downloads() / "movie.mkv.tmp-0123456789abcdef",  // the user's downloads are never swept
        session_dir() / "sub" / "x.tmp-0123456789abcdef",
    };
    for (const auto& p : ours) write_bytes(p, "half");
    for (const auto& p : foreign) write_bytes(p, "keep");
    // A folder and a link named like ours are not our temporaries either.
    fs::create_directories(data() / "dir.tmp-0123456789abcdef");
    std::error_code no_links;  // Wine, and Windows without the privilege, cannot make links
    fs::create_symlink(data() / "notes.tmp-0123", session_dir() / "link.tmp-0123456789abcdef", no_links);

    start();
    for (const auto& p : ours) EXPECT_FALSE(fs::exists(p)) << p;
    for (const auto& p : foreign) EXPECT_EQ(read_bytes(p), "keep") << p;
    EXPECT_TRUE(fs::is_directory(data() / "dir.tmp-0123456789abcdef"));
    if (!no_links) EXPECT_TRUE(fs::is_symlink(session_dir() / "link.tmp-0123456789abcdef"));
}

struct Damage {
    const char* kind;
    std::function<std::string(const std::string&)> apply;
};

const std::vector<Damage>& damages() {
    static const std::vector<Damage> table = {
        {"truncated", [](const std::string& s) { return s.substr(0, s.size() / 2); }},
        {"empty", [](const std::string&) { return std::string(); }},
        {"random bytes",
         [](const std::string& s) {
             std::string out;
             for (std::size_t i = 0; i < s.size(); ++i) out += char((i * 7919 + 13) & 0xff);
             return out;
         }},
        {"NUL-filled", [](const std::string& s) { return std::string(s.size(), '\0'); }},
        {"one byte", [](const std::string&) { return std::string("d"); }},
    };
    return table;
}

TEST_F(StoredDataTest, DamagedResumeDataCostsARecheckNotTheTorrent) {
    struct Case {
        Damage damage;
        test::MadeTorrent torrent;
        TorrentId id = 0;
    };
    std::vector<Case> cases;
    for (const auto& damage : damages()) {
        Case c{damage,
               make_seeded(fmt::format("Kept {}", damage.kind), {{"a.bin", 40000}, {"b.mkv", 70000}})};
        cases.push_back(std::move(c));
    }
    // The first keeps a selection, so the record must carry it.
    AddTorrentRequest only_second;
    only_second.selected_files = std::vector<std::size_t>{1};
    for (auto& c : cases)
        c.id = add(c.torrent.torrent_file.string(), &c == &cases[0] ? only_second : AddTorrentRequest{});
    auto stopped = make_seeded("Stopped", {{"s.bin", 30000}});
    TorrentId stopped_id = add(stopped.torrent_file.string());
    for (auto& c : cases) ASSERT_TRUE(seeding(c.id)) << c.damage.kind;
    ASSERT_TRUE(seeding(stopped_id));
    ASSERT_TRUE(run_sync(engine->pause_torrent(stopped_id)).has_value());
    stop();

    for (auto& c : cases) {
        fs::path resume = stored(c.id, ".resume");
        write_bytes(resume, c.damage.apply(read_bytes(resume)));
        // A flipped byte that only a real check notices: it is fetched again.
        fs::path file = downloads() / c.torrent.name / c.torrent.files[1].path;
        std::string bytes = read_bytes(file);
        bytes[10] = char(bytes[10] ^ 0xff);
        write_bytes(file, bytes);
    }
    write_bytes(stored(stopped_id, ".resume"), "");

    start();
    for (auto& c : cases) {
        SCOPED_TRACE(c.damage.kind);
        auto row = row_of(*engine, c.id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->name, c.torrent.name);
        EXPECT_EQ(row->save_path, (downloads() / c.torrent.name).string());
        EXPECT_TRUE(seeding(c.id));
        fs::path folder = downloads() / c.torrent.name;
        EXPECT_EQ(read_bytes(folder / c.torrent.files[1].path), c.torrent.file_content(1));
        EXPECT_FALSE(fs::exists(folder / c.torrent.name));  // same layout as before, no extra root
        auto detail = engine->get_torrent_detail(c.id);
        ASSERT_TRUE(detail.has_value());
        EXPECT_EQ(detail->files[0].included, &c != &cases[0]);
        EXPECT_TRUE(detail->files[1].included);
    }
    EXPECT_EQ(state_of(*engine, stopped_id), "paused");
    stop();

    // Both copies damaged: listed in the error state, the reason shown.
    for (auto& c : cases) {
        for (const char* suffix : {".resume", ".torrent"}) {
            fs::path p = stored(c.id, suffix);
            write_bytes(p, c.damage.apply(read_bytes(p)));
        }
    }
    start();
    for (auto& c : cases) {
        SCOPED_TRACE(c.damage.kind);
        auto row = row_of(*engine, c.id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->state, models::TorrentState::error);
        ASSERT_TRUE(row->error);
        EXPECT_THAT(*row->error, ::testing::StartsWith("Resume data damaged: "));
        EXPECT_GT(row->error->size(), std::string("Resume data damaged: ").size());
        EXPECT_EQ(run_sync(engine->resume_torrent(c.id)).error(), *row->error);
        EXPECT_TRUE(engine->get_torrent_detail(c.id).has_value());
    }
    // Removing one with its files touches none of them: nothing safe is known.
    auto& gone = cases[0];
    ASSERT_TRUE(run_sync(engine->delete_torrent(gone.id, true)).has_value());
    EXPECT_FALSE(row_of(*engine, gone.id));
    for (const char* suffix : {".resume", ".torrent", ".record"})
        EXPECT_FALSE(fs::exists(stored(gone.id, suffix)));
    stop();
    start();
    EXPECT_FALSE(row_of(*engine, gone.id));
    EXPECT_EQ(read_bytes(downloads() / gone.torrent.name / gone.torrent.files[1].path),
              gone.torrent.file_content(1));
}

// The start trusts a good resume file over the record beside it and checks
// the record afterwards: a damaged one is written again from the running
// torrent, so a resume file damaged later still restores as it was left.
TEST_F(StoredDataTest, ADamagedRecordIsWrittenAgainAfterTheStart) {
    auto t = make_seeded("Recorded", {{"a.bin", 40000}, {"b.bin", 30000}});
    AddTorrentRequest only_second;
    only_second.selected_files = std::vector<std::size_t>{1};
    TorrentId id = add(t.torrent_file.string(), only_second);
    ASSERT_TRUE(seeding(id));
    ASSERT_TRUE(run_sync(engine->pause_torrent(id)).has_value());
    stop();
    const std::string good = read_bytes(stored(id, ".record"));
    ASSERT_FALSE(good.empty());

    for (const std::string& damaged : {std::string("d4:junki1ee"), std::string("garbage")}) {
        SCOPED_TRACE(damaged);
        write_bytes(stored(id, ".record"), damaged);
        start();
        EXPECT_EQ(state_of(*engine, id), "paused");
        EXPECT_TRUE(wait_until([&] { return read_bytes(stored(id, ".record")) == good; }, 20s));
        stop();
    }

    write_bytes(stored(id, ".resume"), "");
    start();
    EXPECT_EQ(state_of(*engine, id), "paused");
    auto detail = engine->get_torrent_detail(id);
    ASSERT_TRUE(detail.has_value());
    EXPECT_FALSE(detail->files[0].included);
    EXPECT_TRUE(detail->files[1].included);
}

TEST_F(StoredDataTest, MissingFilesHoldTheTorrentUntilItIsResumed) {
    auto moved = make_seeded("Moved", {{"m1.bin", 50000}, {"m2.bin", 30000}});
    auto deleted = make_seeded("Deleted", {{"d.bin", 60000}});
    TorrentId moved_id = add(moved.torrent_file.string());
    TorrentId deleted_id = add(deleted.torrent_file.string());
    ASSERT_TRUE(seeding(moved_id));
    ASSERT_TRUE(seeding(deleted_id));
    stop();

    fs::path moved_folder = downloads() / "Moved";
    fs::rename(moved_folder, dir / "elsewhere");
    fs::remove(downloads() / "Deleted" / "Deleted");

    start();
    for (auto [id, folder] :
         {std::pair{moved_id, moved_folder}, std::pair{deleted_id, downloads() / "Deleted"}}) {
        auto row = row_of(*engine, id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->state, models::TorrentState::error);
        EXPECT_EQ(row->error, "Files missing: " + folder.string());
        EXPECT_EQ(row->progress, 0.0);
    }
    // Nothing runs for it: pausing changes nothing, the folder stays away.
    ASSERT_TRUE(run_sync(engine->pause_all()).has_value());
    EXPECT_EQ(state_of(*engine, moved_id), "error");
    ASSERT_TRUE(engine->get_torrent_detail(moved_id).has_value());
    EXPECT_FALSE(fs::exists(moved_folder));
    EXPECT_FALSE(fs::exists(downloads() / "Deleted" / "Deleted"));
    // A restart while held keeps it held.
    stop();
    start();
    EXPECT_EQ(state_of(*engine, moved_id), "error");

    // Resuming checks and downloads again, into the same place.
    ASSERT_TRUE(run_sync(engine->resume_torrent(moved_id)).has_value());
    ASSERT_TRUE(run_sync(engine->resume_torrent(deleted_id)).has_value());
    ASSERT_TRUE(seeding(moved_id));
    ASSERT_TRUE(seeding(deleted_id));
    for (std::size_t i = 0; i < moved.files.size(); ++i)
        EXPECT_EQ(read_bytes(moved_folder / moved.files[i].path), moved.file_content(i));
    EXPECT_EQ(read_bytes(downloads() / "Deleted" / "Deleted"), deleted.file_content(0));
    EXPECT_EQ(row_of(*engine, moved_id)->error, std::nullopt);
}


// The exit writes the torrents that changed since their last save and
// leaves the others' files alone; a restart finds every torrent as it was
// left, the one changed just before the exit included. Two ids for one
// torrent (a copied resume file) give one row, under the first id.
TEST_F(StoredDataTest, ExitWritesOnlyWhatChangedAndARestartFindsEveryTorrent) {
    std::vector<TorrentId> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(add(make_seeded(fmt::format("Still {}", i), {{"s.bin", 20000}}).torrent_file.string()));
    for (TorrentId id : ids) ASSERT_TRUE(seeding(id));
    engine->save_all(5s);
    // Which file stands at the path: an atomic rewrite puts another one there.
    auto inode = [&](TorrentId id) -> std::uint64_t {
#ifdef _WIN32
        // The C runtime gives no inode numbers and whole-second write times
        // here: the content tells the changed file, not whether an unchanged
        // one was written again.
        std::ifstream in(stored(id, ".resume"), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return std::uint64_t(std::hash<std::string>{}(bytes));
#else
        struct stat st {};
        return ::stat(stored(id, ".resume").c_str(), &st) == 0 ? std::uint64_t(st.st_ino) : 0;
#endif
    };
    std::vector<std::uint64_t> before;
    for (TorrentId id : ids) before.push_back(inode(id));

    // Changed just before the exit, without waiting for its save.
    auto paused = run_sync(engine->pause_torrents({ids[0]}));
    ASSERT_TRUE(paused.failed.empty());
    stop();
    EXPECT_NE(inode(ids[0]), before[0]);
    for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(inode(ids[i]), before[i]) << "rewritten: " << ids[i];

    const TorrentId copy_id = ids.back() + 10;
    fs::copy_file(stored(ids[1], ".resume"), stored(copy_id, ".resume"));
    start();
    EXPECT_EQ(engine->list_torrents().size(), ids.size());
    EXPECT_EQ(state_of(*engine, ids[0]), "paused");
    for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_TRUE(seeding(ids[i]));
    EXPECT_FALSE(row_of(*engine, copy_id));
    // The counter is past every id found, the skipped one included.
    auto again = make_seeded("After", {{"a.bin", 1000}});
    EXPECT_GT(add(again.torrent_file.string()), copy_id);
}

TEST(ResumeDigestTest, LeavesOutTheClocksAndTrackerOrderInATierAndCountsNoPieceHadAlike) {
    using Tiers = std::vector<std::vector<std::string>>;
    auto file = [](const std::string& pieces, int active_time,
                   const Tiers& tiers = {{"http://a/", "http://b/"}}) {
        lt::entry e(lt::entry::dictionary_t);
        e["active_time"] = active_time;
        e["name"] = "Idle";
        e["pieces"] = pieces;
        auto& list = e["trackers"].list();
        for (const auto& tier : tiers) {
            lt::entry::list_type urls;
            for (const auto& url : tier) urls.emplace_back(url);
            list.emplace_back(std::move(urls));
        }
        std::string bytes;
        lt::bencode(std::back_inserter(bytes), e);
        return bytes;
    };
    const auto none = resume_digest(file("", 0));
    EXPECT_NE(none, 0u);
    EXPECT_EQ(resume_digest(file(std::string(3, '\0'), 7)), none);
    EXPECT_NE(resume_digest(file(std::string("\1\0\0", 3), 0)), none);
    EXPECT_NE(resume_digest(file(std::string("\0\0\2", 3), 0)), none);  // verified in seed mode
    // A refused tracker moves to the end of its tier; moving it to another tier is a change.
    EXPECT_EQ(resume_digest(file("", 0, {{"http://b/", "http://a/"}})), none);
    EXPECT_NE(resume_digest(file("", 0, {{"http://a/"}, {"http://b/"}})), none);
    EXPECT_NE(resume_digest(file("", 0, {{"http://a/"}})), none);
    EXPECT_EQ(resume_digest("not bencoded"), 0u);
}

TEST_F(StoredDataTest, TorrentsThatFetchedNothingAreNotWrittenAgainAtExit) {
    // No session tracker: their only tracker refuses at once, so nothing a
    // resume file keeps changes. The engine's first resume data of a new
    // torrent may come before its first check (no piece bitfield) and the
    // exit's after it (a bitfield of zeros): the same for a restore.
    engine.reset();
    const fs::path idle_data = dir / "idle-data";
    engine = test::make_loopback_engine(idle_data, clock);
    auto resume = [&](TorrentId id) { return idle_data / "session_data" / fmt::format("{}.resume", id); };
    std::vector<TorrentId> ids;
    for (int i = 0; i < 6; ++i) {
        test::TorrentSpec spec;
        spec.name = fmt::format("Idle {}", i);
        spec.files = {{"i.bin", 40000}};
        spec.single_file = true;
        spec.trackers = {"http://127.0.0.1:1/announce"};
        ids.push_back(add(test::make_torrent(dir / "made", spec).torrent_file.string()));
    }
    ASSERT_TRUE(wait_until([&] {
        return std::all_of(ids.begin(), ids.end(), [&](TorrentId id) { return fs::exists(resume(id)); });
    }));
    // Past their first check and their tracker's refusal.
    std::this_thread::sleep_for(500ms);
    std::vector<std::string> before;
    for (TorrentId id : ids) before.push_back(read_bytes(resume(id)));
    stop();
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(read_bytes(resume(ids[i])), before[i]) << "rewritten: " << ids[i];
}

TEST_F(StoredDataTest, ManyStoredFilesAreReadInParallelAndTheFirstIdKeepsEachTorrent) {
    // Enough files to be read on several threads, each torrent stored under
    // many ids: whatever thread reads which file, the lowest id keeps it,
    // every other copy is skipped, and the originals keep their state.
    std::vector<TorrentId> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(add(make_seeded(fmt::format("Many {}", i), {{"m.bin", 9000}}).torrent_file.string()));
    for (TorrentId id : ids) ASSERT_TRUE(seeding(id));
    ASSERT_TRUE(run_sync(engine->pause_torrents({ids[1]})).failed.empty());
    stop();
    // Copies named in reverse: the last one written has the lowest id after the originals.
    for (int j = 119; j >= 0; --j)
        fs::copy_file(stored(ids[std::size_t(j) % ids.size()], ".resume"),
                      stored(ids.back() + 1 + TorrentId(j), ".resume"));

    start();
    auto rows = engine->list_torrents();
    std::vector<TorrentId> listed;
    for (const auto& row : rows) listed.push_back(row.id);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, ids);
    ASSERT_TRUE(run_sync(restored(engine)));
    EXPECT_TRUE(seeding(ids[0]));
    EXPECT_EQ(state_of(*engine, ids[1]), "paused");
    EXPECT_TRUE(seeding(ids[2]));
    EXPECT_EQ(engine->list_torrents().size(), ids.size());
}

TEST_F(StoredDataTest, RestoredTorrentsAreListedBeforeTheEngineAddsThemAndCommandsWaitForIt) {
    auto two = make_seeded("Two files", {{"a.bin", 30000}, {"b.bin", 20000}});
    const TorrentId running = add(make_seeded("Running", {{"r.bin", 40000}}).torrent_file.string());
    const TorrentId paused = add(two.torrent_file.string());
    const TorrentId removed = add(make_seeded("Removed", {{"x.bin", 10000}}).torrent_file.string());
    for (TorrentId id : {running, paused, removed}) ASSERT_TRUE(seeding(id));
    ASSERT_TRUE(run_sync(engine->pause_torrent(paused)).has_value());
    const auto running_row = row_of(*engine, running);
    stop();

    start_held();
    EXPECT_TRUE(engine->restoring());
    // The rows come from the resume files alone.
    auto r = row_of(*engine, running);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->name, running_row->name);
    EXPECT_EQ(r->total_bytes, 40000u);
    EXPECT_EQ(r->progress_bytes, 40000u);
    EXPECT_DOUBLE_EQ(r->progress, 100.0);
    EXPECT_EQ(state_of(*engine, paused), "paused");
    EXPECT_EQ(row_of(*engine, paused)->total_bytes, 50000u);
    EXPECT_EQ(engine->list_torrents().size(), 3u);

    // Issued while the engine has none of them: each waits, then acts.
    auto on_pool = [](auto op) { return std::async(std::launch::async, [op = std::move(op)]() mutable {
                                     return run_sync(std::move(op), 60s);
                                 }); };
    auto pause = on_pool(engine->pause_torrent(running));
    auto skip = on_pool(engine->set_file_priorities(paused, {{1, models::FilePriority::skip}}));
    auto remove = on_pool(engine->delete_torrent(removed, false));
    EXPECT_EQ(pause.wait_for(300ms), std::future_status::timeout);
    EXPECT_TRUE(engine->restoring());
    EXPECT_EQ(state_of(*engine, running), "initializing");

    gate->release();
    EXPECT_TRUE(run_sync(restored(engine)));
    EXPECT_TRUE(pause.get().has_value());
    EXPECT_TRUE(skip.get().has_value());
    EXPECT_TRUE(remove.get().has_value());
    EXPECT_FALSE(engine->restoring());
    EXPECT_EQ(state_of(*engine, running), "paused");
    EXPECT_EQ(state_of(*engine, removed), "absent");
    EXPECT_FALSE(fs::exists(stored(removed, ".resume")));

    // And it all lasts: a restart finds what the commands did.
    stop();
    start_held();
    const auto listed = engine->list_torrents();
    gate->release();
    ASSERT_TRUE(run_sync(restored(engine)));
    EXPECT_EQ(state_of(*engine, running), "paused");
    EXPECT_EQ(state_of(*engine, paused), "paused");
    EXPECT_EQ(state_of(*engine, removed), "absent");
    auto detail = engine->get_torrent_detail(paused);
    ASSERT_TRUE(detail) << detail.error();
    ASSERT_EQ(detail->files.size(), 2u);
    EXPECT_EQ(detail->files[0].priority, "normal");
    EXPECT_EQ(detail->files[1].priority, "skip");
    // What the start listed is what the engine says once it has them.
    ASSERT_EQ(listed.size(), 2u);
    for (const auto& row : listed) {
        auto live = row_of(*engine, row.id);
        ASSERT_TRUE(live);
        EXPECT_EQ(row.name, live->name);
        EXPECT_EQ(row.state, live->state);
        EXPECT_EQ(row.total_bytes, live->total_bytes) << row.name;
        EXPECT_EQ(row.progress_bytes, live->progress_bytes) << row.name;
        EXPECT_EQ(row.file_count, live->file_count);
        EXPECT_EQ(row.save_path, live->save_path);
    }
}

TEST_F(StoredDataTest, AStopDuringTheRestoreLeavesEveryFileAsItWas) {
    const TorrentId running = add(make_seeded("Kept running", {{"k.bin", 25000}}).torrent_file.string());
    const TorrentId paused = add(make_seeded("Kept paused", {{"p.bin", 15000}}).torrent_file.string());
    for (TorrentId id : {running, paused}) ASSERT_TRUE(seeding(id));
    ASSERT_TRUE(run_sync(engine->pause_torrent(paused)).has_value());
    stop();
    std::vector<std::string> before;
    for (TorrentId id : {running, paused})
        for (const char* suffix : {".resume", ".torrent", ".record"}) before.push_back(read_bytes(stored(id, suffix)));

    // Stopped (exit save included) while the engine has none of them.
    start_held();
    EXPECT_EQ(engine->list_torrents().size(), 2u);
    stop();
    std::vector<std::string> after;
    for (TorrentId id : {running, paused})
        for (const char* suffix : {".resume", ".torrent", ".record"}) after.push_back(read_bytes(stored(id, suffix)));
    EXPECT_EQ(after, before);

    start();
    EXPECT_TRUE(seeding(running));
    EXPECT_EQ(state_of(*engine, paused), "paused");
}

}  // namespace
}  // namespace skelvan::engine
