// What a torrent names never leaves the folder the user chose, on a real
// loopback swarm: hostile names and paths as .torrent files and magnet
// links, repeated file paths, and deletion next to symbolic links.

#include <fstream>
#include <map>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/hex.hpp>
#include <libtorrent/torrent_info.hpp>

#include "engine/path_guard.hpp"
#include "engine/torrent_engine.hpp"
#include "logging/logging.hpp"
#include "support/engine_harness.hpp"
#include "support/swarm.hpp"

namespace skelvan::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::raw_torrent;
using test::RawFile;
using test::read_bytes;
using test::run_sync;
using test::tree;
using test::wait_until;
using test::write_bytes;
using ::testing::StartsWith;

std::string content_of(std::size_t n, char fill) {
    std::string s(n, fill);
    for (std::size_t i = 0; i < n; i += 97) s[i] = char('a' + (i / 97 + std::size_t(fill)) % 26);
    return s;
}

class PathSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = test::make_loopback_engine(dir / "data", clock, {tracker.announce_url()});
    }

    fs::path chosen(std::size_t i) const { return dir / fmt::format("box{}", i) / "Downloads"; }

    test::TempDir dir;
    test::LocalTracker tracker{1};
    test::Seeder seeder;
    test::FakeClock clock;
    std::shared_ptr<TorrentEngine> engine;
};

TEST_F(PathSafetyTest, HostileNamesAndPathsNeverLeaveTheChosenFolder) {
#ifdef _WIN32
    // The seeder runs in this process and would have to store these names on
    // Windows itself; the Windows end-to-end check downloads names Windows
    // refuses from a Linux seeder instead.
    GTEST_SKIP() << "the in-process seeder cannot hold names Windows refuses";
#endif
    const std::string tr = tracker.announce_url();
    const std::string nbsp = "\xC2\xA0";
    const std::string long_name = std::string(300, 'n') + ".txt";
    struct Case {
        std::string label;
        std::string name;
        std::vector<RawFile> files;
        bool single = false;
        std::string dn;       // non-empty: added as a magnet link with this raw "dn"
        std::string refused;  // non-empty: the add fails with an error starting so
    };
    std::vector<Case> cases = {
        {"dots", ". .. .", {{{".bashrc"}, "", {}}, {{"a.txt"}, "", {}}}},
        {"dots-nbsp", "." + nbsp + ".." + nbsp + ".", {{{".bashrc"}, "", {}}, {{"b.txt"}, "", {}}}},
        {"dots-single", ". .. .", {{{"x"}, "", {}}}, true},
        // The parser itself refuses a single file without a usable name.
        {"dotdot-single", "..", {{{"x"}, "", {}}}, true, "", "Invalid torrent file: "},
        {"dotdot-multi", "..", {{{"y.txt"}, "", {}}}},
        {"climb",
         "../../Escape",
         {{{"..", "..", "up.bin"}, "", {}}, {{"/etc", "abs.txt"}, "", {}}, {{"ok", "..", "c.txt"}, "", {}}}},
        {"absolute", "/etc", {{{"/", "passwd"}, "", {}}, {{"d.txt"}, "", {}}}},
        {"separators",
         "win",
         {{{"a\\..\\..\\b.txt"}, "", {}}, {{"C:", "c.txt"}, "", {}}, {{"sl/ash", "..", "d.txt"}, "", {}}}},
        {"odd-names",
         "",
         {{{""}, "", {}},
          {{"r\xE2\x80\xAEtxt.exe"}, "", {}},
          {{"ctl\x01\x1f\x7f"}, "", {}},
          {{"."}, "", {}}}},
        {"symlink-out",
         "links",
         {{{"real.txt"}, "", {}},
          {{"up"}, "", {"..", "..", "..", ".."}},
          {{"etc"}, "", {"/etc"}},
          {{"inside"}, "", {"real.txt"}}}},
        {"magnet-dots", "plain", {{{".bashrc"}, "", {}}, {{"e.txt"}, "", {}}}, false, ".%20..%20."},
        {"magnet-nbsp", "plain2", {{{".bashrc"}, "", {}}, {{"f.txt"}, "", {}}}, false, ".%C2%A0..%C2%A0."},
        {"magnet-climb", "plain3", {{{"g.txt"}, "", {}}}, true, "..%2F..%2F"},
        // The parser shortens long names in the metadata; a magnet's name is
        // taken as it is and the folder cannot be made.
        {"long-file", "long", {{{long_name}, "", {}}, {{"h.txt"}, "", {}}}},
        {"long-folder", std::string(300, 'f'), {{{"i.txt"}, "", {}}}, true, ""},
        {"long-dn",
         "plain4",
         {{{"j.txt"}, "", {}}},
         true,
         std::string(300, 'f'),
         "Failed to create download target directory"},
    };

    // Content: distinct bytes per file, a few pieces each.
    char fill = 'A';
    for (auto& c : cases)
        for (auto& f : c.files)
            if (f.link.empty()) f.content = content_of(20000 + std::size_t(fill) * 7, fill++);

    struct Added {
        std::optional<TorrentId> id;
        std::map<std::string, int> contents;  // expected file contents (as a multiset)
    };
    std::vector<Added> added(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.label);
        std::string bytes = raw_torrent(c.name, c.files, tr, c.single);
        fs::path file = dir / "torrents" / (c.label + ".torrent");
        write_bytes(file, bytes);
        lt::error_code ec;
        lt::torrent_info info(file.string(), ec);
        // The seeder's copy, laid out where the engine's parser puts each file.
        std::size_t next = 0;
        for (lt::file_index_t f : info.files().file_range()) {
            if (ec) break;
            if (info.files().file_flags(f) & lt::file_storage::flag_symlink) {
                ++next;
                continue;
            }
            const std::string& content = c.files.at(next++).content;
            if (c.refused.empty()) write_bytes(dir / "seed" / c.label / info.files().file_path(f), content);
            ++added[i].contents[content];
        }
        if (c.refused.empty()) {
            test::MadeTorrent made;
            made.name = c.label;
            made.torrent_file = file;
            made.content_dir = dir / "seed" / c.label;
            ASSERT_TRUE(seeder.seed(made));
        }

        AddTorrentRequest request;
        request.output_folder = chosen(i).string();
        request.source = c.dn.empty() ? file.string()
                                      : fmt::format("magnet:?xt=urn:btih:{}&dn={}&tr={}",
                                                    lt::aux::to_hex(info.info_hashes().v1), c.dn, tr);
        auto id = run_sync(engine->add_torrent(request));
        if (c.refused.empty()) {
            ASSERT_TRUE(id.has_value()) << id.error();
            added[i].id = *id;
        } else {
            ASSERT_FALSE(id.has_value());
            EXPECT_THAT(id.error(), StartsWith(c.refused));
        }
    }

    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (!added[i].id) continue;
        SCOPED_TRACE(cases[i].label);
        TorrentId id = *added[i].id;
        ASSERT_TRUE(wait_until(
            [&] {
                for (const auto& row : engine->list_torrents())
                    if (row.id == id) return row.state == models::TorrentState::seeding;
                return false;
            },
            20s));
        // Every file of the torrent, complete, inside its folder below the chosen one.
        auto rows = engine->list_torrents();
        auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.id == id; });
        ASSERT_NE(row, rows.end());
        fs::path folder = row->save_path;
        EXPECT_TRUE(is_below(chosen(i), folder)) << folder;
        std::map<std::string, int> found;
        for (const auto& p : tree(folder))
            if (fs::is_regular_file(fs::symlink_status(p))) ++found[read_bytes(p)];
        EXPECT_EQ(found.size(), added[i].contents.size());
        EXPECT_TRUE(found == added[i].contents);
    }

    // Across the whole sandbox: everything new lies in a chosen folder, in
    // the engine's own data or with the seeder; no link points out of its
    // chosen folder.
    for (const auto& p : tree(dir.path())) {
        bool in_chosen = false;
        for (std::size_t i = 0; i < cases.size(); ++i) in_chosen = in_chosen || is_below(chosen(i), p);
        bool own = is_below(dir / "seed", p) || is_below(dir / "torrents", p) ||
                   (is_below(dir / "data", p) && !is_below(dir / "data" / "downloads", p));
        bool scaffold = false;  // the sandbox's own folders: box<i>, box<i>/Downloads, seed, ...
        for (std::size_t i = 0; i < cases.size(); ++i)
            scaffold = scaffold || p == chosen(i) || p == chosen(i).parent_path();
        for (const char* top : {"seed", "torrents", "data"}) scaffold = scaffold || p == dir / top;
        EXPECT_TRUE(in_chosen || own || scaffold) << p;
        if (in_chosen && fs::is_symlink(fs::symlink_status(p))) {
            fs::path target = fs::read_symlink(p);
            fs::path resolved = target.is_absolute() ? target : p.parent_path() / target;
            bool inside = false;
            for (std::size_t i = 0; i < cases.size(); ++i) inside = inside || is_below(chosen(i), resolved);
            EXPECT_TRUE(inside) << p << " -> " << target;
        }
    }
}

TEST_F(PathSafetyTest, RepeatedFilePathDownloadsCompletely) {
    const std::string first = content_of(40000, 'S'), second = content_of(30000, 'T');
    std::string bytes = raw_torrent(
        "Twins", {{{"same.txt"}, first, {}}, {{"same.txt"}, second, {}}, {{"sub", "x.bin"}, first, {}}},
        tracker.announce_url());
    fs::path file = dir / "torrents" / "twins.torrent";
    write_bytes(file, bytes);
    lt::torrent_info info(file.string());
    const std::string* contents[] = {&first, &second, &first};
    for (lt::file_index_t f : info.files().file_range())
        write_bytes(dir / "seed" / info.files().file_path(f), *contents[static_cast<int>(f)]);
    test::MadeTorrent made;
    made.torrent_file = file;
    made.content_dir = dir / "seed";
    ASSERT_TRUE(seeder.seed(made));

    AddTorrentRequest request;
    request.source = file.string();
    auto id = run_sync(engine->add_torrent(request));
    ASSERT_TRUE(id.has_value()) << id.error();
    ASSERT_TRUE(wait_until(
        [&] {
            auto rows = engine->list_torrents();
            return !rows.empty() && rows[0].state == models::TorrentState::seeding;
        },
        20s));

    // What the user is shown is where each file really is.
    auto detail = engine->get_torrent_detail(*id);
    ASSERT_TRUE(detail.has_value()) << detail.error();
    ASSERT_EQ(detail->files.size(), 3u);
    EXPECT_DOUBLE_EQ(detail->summary.progress, 100.0);
    fs::path folder = detail->summary.save_path;
    std::set<std::string> names;
    for (std::size_t i = 0; i < detail->files.size(); ++i) {
        std::string name = detail->files[i].filename;
        names.insert(name);
        std::replace(name.begin(), name.end(), '\\', '/');
        EXPECT_TRUE(read_bytes(folder / name) == *contents[i]) << name;
        EXPECT_EQ(detail->files[i].progress_bytes, contents[i]->size()) << name;
    }
    EXPECT_EQ(names.size(), 3u);
    EXPECT_TRUE(read_bytes(folder / "same.txt") == first);
    // The preview lists the same names as the running torrent.
    auto preview = run_sync(engine->preview_torrent(file.string()));
    ASSERT_TRUE(preview.has_value()) << preview.error();
    EXPECT_EQ(preview->existing_id, *id);
    ASSERT_TRUE(run_sync(engine->delete_torrent(*id, false)).has_value());
    preview = run_sync(engine->preview_torrent(file.string()));
    ASSERT_TRUE(preview.has_value()) << preview.error();
    ASSERT_EQ(preview->files.size(), detail->files.size());
    for (std::size_t i = 0; i < preview->files.size(); ++i)
        EXPECT_EQ(preview->files[i].filename, detail->files[i].filename);
}

TEST_F(PathSafetyTest, DeleteWithFilesNeverFollowsASymbolicLink) {
    logging::init_logging(dir / "log-home");
    test::TorrentSpec spec;
    spec.name = "Linked";
    spec.files = {{"sub/victim.txt", 30000}, {"top.txt", 20000}, {"plain.txt", 10000}};
    spec.single_file = false;
    spec.trackers = {tracker.announce_url()};
    auto t = test::make_torrent(dir / "made", spec);
    ASSERT_TRUE(seeder.seed(t));
    AddTorrentRequest request;
    request.source = t.torrent_file.string();
    auto id = run_sync(engine->add_torrent(request));
    ASSERT_TRUE(id.has_value()) << id.error();
    ASSERT_TRUE(wait_until([&] {
        auto rows = engine->list_torrents();
        return !rows.empty() && rows[0].state == models::TorrentState::seeding;
    }));
    const fs::path folder = dir / "data" / "downloads" / "Linked";

    // The subfolder becomes a link to a folder of the user's holding a file
    // of the same name; a file becomes a link to another file of the user's.
    const fs::path outside = dir / "outside";
    write_bytes(outside / "victim.txt", "precious");
    write_bytes(dir / "elsewhere.txt", "also precious");
    fs::remove_all(folder / "sub");
    std::error_code no_links;
    fs::create_directory_symlink(outside, folder / "sub", no_links);
    if (no_links) GTEST_SKIP() << "this system cannot make symbolic links: " << no_links.message();
    fs::remove(folder / "top.txt");
    fs::create_symlink(dir / "elsewhere.txt", folder / "top.txt");

    ASSERT_TRUE(run_sync(engine->delete_torrent(*id, true)).has_value());
    auto kept_logged = [&] {
        for (const auto& line : logging::get_recent_logs())
            if (line.find("Kept folder") != std::string::npos && line.find("Linked") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(wait_until(kept_logged));

    EXPECT_EQ(read_bytes(outside / "victim.txt"), "precious");
    EXPECT_EQ(read_bytes(dir / "elsewhere.txt"), "also precious");
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "top.txt")));  // the link itself is gone
    EXPECT_FALSE(fs::exists(folder / "plain.txt"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / "sub")));  // not the torrent's to remove
}

}  // namespace
}  // namespace skelvan::engine
