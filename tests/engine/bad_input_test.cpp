// Hostile or broken input: torrent files, magnet links and resume files.

#include <fstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/torrent_info.hpp>

#include "engine/torrent_engine.hpp"
#include "logging/debug_format.hpp"
#include "models/preview_json.hpp"
#include "support/engine_harness.hpp"
#include "support/swarm.hpp"

namespace skelvan::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::raw_torrent;
using test::read_bytes;
using test::run_sync;
using test::tree;
using test::wait_until;
using test::write_bytes;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Every test gets its own temporary directory, tracker, clock and engine, so a torrent or leftover
// from one test can't be seen by another. Tests call the engine's public methods, then compare the
// returned text and a listing of the directory with what was there before.
class BadInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = test::make_loopback_engine(dir / "data", clock, {tracker.announce_url()});
    }

    fs::path downloads() const { return dir / "data" / "downloads"; }

    // Members are destroyed in reverse order, so the engine, declared last, is let go before the
    // clock, tracker and directory it was built with. Keep it last.
    test::TempDir dir;
    test::LocalTracker tracker{1};
    test::FakeClock clock;
    std::shared_ptr<TorrentEngine> engine;
};

// Runs each bad file through all three entry points, preview, text preview and add, and demands
// the same error text from each.
TEST_F(BadInputTest, BrokenTorrentFilesAreRefusedWithAClearText) {
    std::string valid = raw_torrent("ok", {{{"a.bin"}, std::string(40000, 'x')}});
    std::string random;
    // A fixed formula gives the same bytes on every run. The first is 13, the second 252 (7932 &
    // 0xff), and no bencoded value starts with byte 13.
    for (int i = 0; i < 4096; ++i) random += char((i * 7919 + 13) & 0xff);
    // Opening and closing marks balance, so this is well-formed bencode whose only oddity is lists
    // nested 200,000 deep.
    std::string bomb = std::string(200000, 'l') + std::string(200000, 'e');
    // 600,000 declared files: more bencode tokens than the parser allows.
    std::string many = "d4:infod5:filesl";
    for (int i = 0; i < 600000; ++i) many += "d6:lengthi1e4:pathl1:aee";
    // The first e ends the file list, the remaining keys follow in the sorted order bencode asks
    // for, and the last two close the info and outer dictionaries.
    many += "e4:name4:many12:piece lengthi16384e6:pieces20:01234567890123456789ee";

    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"random bytes", random}, {"truncated bencode", valid.substr(0, valid.size() / 2)},
        {"nesting bomb", bomb},   {"huge file count", many},
        {"empty file", ""},       {"no info dictionary", "d8:announce3:abce"},
    };
    // Taken after SetUp, so whatever the engine creates at start is already in the listing and
    // isn't blamed on the refused files.
    auto before = tree(dir.path());
    for (const auto& c : cases) {
        fs::path file = dir / "inputs" / (std::string(c.what) + ".torrent");
        write_bytes(file, c.bytes);
        auto preview = run_sync(engine->preview_torrent(file.string()));
        // Stops the test if a file is wrongly accepted, since the lines below read error(), which
        // only a failed result holds.
        ASSERT_FALSE(preview.has_value()) << c.what;
        EXPECT_THAT(preview.error(), StartsWith("Invalid torrent file: ")) << c.what;
        EXPECT_EQ(run_sync(engine->preview_torrent_text(file.string())).error(), preview.error()) << c.what;
        AddTorrentRequest request;
        request.source = file.string();
        auto added = run_sync(engine->add_torrent(request));
        ASSERT_FALSE(added.has_value()) << c.what;
        EXPECT_EQ(added.error(), preview.error()) << c.what;
    }
    EXPECT_TRUE(engine->list_torrents().empty());
    // Nothing was created for the refused adds (only the inputs themselves).
    for (const auto& p : tree(dir.path())) {
        // A new data/downloads/ok, for example, has no "inputs" in its path and would fail here.
        if (!before.count(p)) EXPECT_THAT(p.string(), HasSubstr("inputs")) << p;
    }

    // Reading comes before parsing, so a path that can't be read gets another prefix than a file
    // with bad content.
    auto missing = run_sync(engine->preview_torrent((dir / "nope.torrent").string()));
    EXPECT_EQ(missing.error(), "error reading local file " + logging::debug_quoted(dir / "nope.torrent"));
    auto folder = run_sync(engine->preview_torrent(dir.path().string()));
    EXPECT_THAT(folder.error(), StartsWith("error reading local file "));
    // The link has a full 40-digit hash, but the scheme is matched in lower case only, so this
    // text is taken for a local path.
    EXPECT_THAT(
        run_sync(engine->preview_torrent("MAGNET:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"))
            .error(),
        StartsWith("error reading local file "));
}

TEST_F(BadInputTest, MalformedMagnetLinksAreRefused) {
    // In turn: a hash that isn't hex, one of 16 digits where SHA-1 needs 40, a link with a name
    // but no hash, and the bare scheme.
    const char* links[] = {
        "magnet:?xt=urn:btih:zzzz",
        "magnet:?xt=urn:btih:0123456789abcdef",
        "magnet:?dn=no-hash",
        "magnet:",
    };
    for (const char* link : links) {
        auto preview = run_sync(engine->preview_torrent(link));
        ASSERT_FALSE(preview.has_value()) << link;
        EXPECT_THAT(preview.error(), StartsWith("Invalid magnet link: ")) << link;
        AddTorrentRequest request;
        request.source = link;
        auto added = run_sync(engine->add_torrent(request));
        ASSERT_FALSE(added.has_value()) << link;
        EXPECT_THAT(added.error(), StartsWith("Invalid magnet link: ")) << link;
    }
    EXPECT_TRUE(engine->list_torrents().empty());
}

// Builds a torrent whose name and paths point upwards or to an absolute place, downloads it fully
// from a local seeder, then checks where each new path landed.
TEST_F(BadInputTest, PathsThatTryToLeaveTheFolderStayInside) {
    // Equal sizes but different letters, so a file stored under another one's name shows up in its
    // content, not in its length.
    std::string a(20000, 'a'), b(20000, 'b'), c(20000, 'c');
    std::string bytes = raw_torrent(
        "../../Escape", {{{"..", "..", "up.mkv"}, a}, {{"/etc", "abs.txt"}, b}, {{"ok", "..", "c.txt"}, c}},
        tracker.announce_url());
    fs::path file = dir / "escape.torrent";
    write_bytes(file, bytes);

    auto preview = run_sync(engine->preview_torrent(file.string()));
    ASSERT_TRUE(preview.has_value()) << preview.error();
    ASSERT_EQ(preview->files.size(), 3u);
    // The shown names may keep no parent step and may not start with a separator of either Windows
    // or POSIX.
    for (const auto& f : preview->files) {
        EXPECT_THAT(f.filename, ::testing::Not(HasSubstr(".."))) << f.filename;
        EXPECT_THAT(f.filename, ::testing::Not(StartsWith("\\"))) << f.filename;
        EXPECT_THAT(f.filename, ::testing::Not(StartsWith("/"))) << f.filename;
    }

    // Seed the same torrent from where libtorrent puts its files.
    test::MadeTorrent made;
    made.name = "escape";
    made.torrent_file = file;
    made.content_dir = dir / "seed";
    // Loading the file makes libtorrent clean the paths. Writing the seed data at file_path(i)
    // puts it where the seeder's own libtorrent will look, which the raw names would not.
    lt::torrent_info info(file.string());
    const std::string* contents[] = {&a, &b, &c};
    // Index i picks both path and content, so this relies on libtorrent keeping the order of the
    // raw list: 0 is a, 1 is b, 2 is c.
    for (lt::file_index_t i : info.files().file_range()) {
        write_bytes(made.content_dir / info.files().file_path(i), *contents[static_cast<int>(i)]);
    }
    test::Seeder seeder;
    ASSERT_TRUE(seeder.seed(made));

    // Listed only after the seed data is written, so the seeder's files don't count as the
    // engine's.
    auto outside_before = tree(dir.path());
    AddTorrentRequest request;
    request.source = file.string();
    auto id = run_sync(engine->add_torrent(request));
    ASSERT_TRUE(id.has_value()) << id.error();
    // Waiting for seeding means all three files have been written by the time the directory is
    // listed.
    ASSERT_TRUE(wait_until([&] {
        auto rows = engine->list_torrents();
        return !rows.empty() && rows[0].state == models::TorrentState::seeding;
    }));
    auto row = engine->list_torrents().at(0);
    fs::path folder = row.save_path;
    // Although the name holds two parent steps, the folder must sit exactly one level below
    // downloads.
    EXPECT_EQ(folder.parent_path(), downloads());
    // Everything new lies inside the torrent's folder.
    for (const auto& p : tree(dir.path())) {
        if (outside_before.count(p)) continue;
        // Lexical: the engine's temporary resume files can vanish between the
        // listing and this check, and fs::relative would then throw.
        auto rel = p.lexically_normal().lexically_relative(folder.lexically_normal());
        // A path in the folder gives something like "up.mkv", a sibling gives "../other" and
        // fails. An empty result means the two can't be related, and its first part must not be
        // read.
        bool inside = p == folder || (!rel.empty() && *rel.begin() != "..");
        // The engine's own records under data are allowed. A path below downloads but outside the
        // torrent's folder meets neither condition.
        bool engine_state = p.string().find((dir / "data").string()) == 0 &&
                            p.string().find("downloads") == std::string::npos;
        EXPECT_TRUE(inside || engine_state) << p;
    }
    // File 0 is the entry that began with two parent steps. Its content must be the letter a
    // throughout.
    auto video = engine->locate_video_file(*id, 0);
    ASSERT_TRUE(video.has_value()) << video.error();
    EXPECT_EQ(read_bytes(*video), a);
    EXPECT_EQ(fs::relative(*video, folder).begin()->string() != "..", true);
}

// The command's text is written from the parsed torrent, name by name; it
// must say what the preview's records say, whatever the names hold, and for
// a torrent of the list as well.
TEST_F(BadInputTest, PreviewTextSaysWhatThePreviewSays) {
    const std::string x(20000, 'x');
    struct Case {
        std::string label;
        std::string name;
        std::vector<test::RawFile> files;
        bool single = false;
    };
    // The names cover what a JSON writer must escape or repair: quotes, backslashes, control
    // bytes, a lone \xff, a two-byte sequence cut after \xc3, and valid accents and Japanese.
    // Parent steps, empty parts and repeated paths make the path cleaning change names too.
    const std::vector<Case> cases = {
        {"single", "one \"file\".mkv", {{{"ignored"}, x}}, true},
        {"hostile names",
         "Na\"me \xff",
         {{{"quote \" back\\slash", "a.mp4"}, x},
          {{"control \x01\t\x7f.txt"}, x},
          {{"broken \xff\xc3 utf8.avi"}, x},
          {{"caf\xc3\xa9", "\xe6\x97\xa5.MKV"}, x},
          {{"..", "..", "up.bin"}, x},
          {{"", "empty part.bin"}, x}}},
        {"repeated paths", "Dup", {{{"same.txt"}, x}, {{"same.txt"}, x}, {{"d", "same.txt"}, x}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::path file = dir / "inputs" / (c.label + ".torrent");
        write_bytes(file, raw_torrent(c.name, c.files, tracker.announce_url(), c.single));
        auto preview = run_sync(engine->preview_torrent(file.string()));
        ASSERT_TRUE(preview.has_value()) << preview.error();
        // Cleaning may rename an entry but never drop or merge one, even when two paths are equal.
        ASSERT_EQ(preview->files.size(), c.files.size());
        auto text = run_sync(engine->preview_torrent_text(file.string()));
        ASSERT_TRUE(text.has_value()) << text.error();
        EXPECT_EQ(std::string(text->begin(), text->end()), models::to_json_text(*preview));
    }

    // A torrent of the list answers from its own metadata.
    fs::path file = dir / "inputs" / "hostile names.torrent";
    AddTorrentRequest request;
    request.source = file.string();
    request.start_paused = true;
    auto id = run_sync(engine->add_torrent(request));
    ASSERT_TRUE(id.has_value()) << id.error();
    auto preview = run_sync(engine->preview_torrent(file.string()));
    ASSERT_TRUE(preview.has_value()) << preview.error();
    // A set existing_id shows the preview recognised the listed torrent, so the text compared
    // below is the one for a torrent of the list.
    EXPECT_EQ(preview->existing_id, *id);
    auto text = run_sync(engine->preview_torrent_text(file.string()));
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(std::string(text->begin(), text->end()), models::to_json_text(*preview));
}

TEST_F(BadInputTest, CorruptResumeFilesFallBackToTheMetadataCopyAndStrayFilesAreIgnored) {
    std::vector<TorrentId> ids;
    // Three torrents for three fates: the first gets garbage, the second a cut resume file, and
    // the third stays intact for comparison.
    for (int i = 0; i < 3; ++i) {
        test::TorrentSpec spec;
        spec.name = fmt::format("t{}", i);
        spec.files = {{"f.bin", 1000}};
        spec.seed = std::uint32_t(i + 1);
        auto t = test::make_torrent(dir / "made", spec);
        AddTorrentRequest request;
        request.source = t.torrent_file.string();
        request.start_paused = true;
        auto id = run_sync(engine->add_torrent(request));
        ASSERT_TRUE(id.has_value()) << id.error();
        ids.push_back(*id);
    }
    // Saving first makes sure there are resume files to damage. The engine is then dropped so that
    // it can't write over the damage.
    engine->save_all(5s);
    engine.reset();

    fs::path session = dir / "data" / "session_data";
    write_bytes(session / fmt::format("{}.resume", ids[0]), "this is not bencode");
    std::string whole = read_bytes(session / fmt::format("{}.resume", ids[1]));
    // Keeping the first third gives a file that starts as proper bencode and breaks off later,
    // unlike the plain text above.
    write_bytes(session / fmt::format("{}.resume", ids[1]), whole.substr(0, whole.size() / 3));
    // This one is valid bencode, but its name is no id and its info is a number. The row count of
    // three below shows it adds no torrent.
    write_bytes(session / "stray.resume", "d4:infoi1ee");
    write_bytes(session / "index.json", "{broken");

    engine = test::make_loopback_engine(dir / "data", clock);
    auto rows = engine->list_torrents();
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Id, order and paused state must hold for the two damaged torrents too, not just the
        // intact one.
        EXPECT_EQ(rows[i].id, ids[i]);
        EXPECT_EQ(rows[i].state, models::TorrentState::paused);
    }

    // A broken index never makes ids go back.
    test::TorrentSpec spec;
    spec.name = "fresh";
    spec.files = {{"f.bin", 1000}};
    auto t = test::make_torrent(dir / "made", spec);
    AddTorrentRequest request;
    request.source = t.torrent_file.string();
    request.start_paused = true;
    auto id = run_sync(engine->add_torrent(request));
    ASSERT_TRUE(id.has_value());
    // Resume files are named by id, so a number given out twice would make two torrents share one
    // file.
    EXPECT_GT(*id, ids[2]);
}

}  // namespace
}  // namespace skelvan::engine
