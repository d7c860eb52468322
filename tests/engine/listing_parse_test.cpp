// The preview's parse without libtorrent's repeated-name search must give
// what the full parse gives, or step aside.

#include <set>

#include <gtest/gtest.h>

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/load_torrent.hpp>
#include <libtorrent/torrent_info.hpp>

#include "engine/session/listing_parse.hpp"
#include "engine/torrent_engine.hpp"
#include "models/preview_json.hpp"
#include "support/engine_harness.hpp"
#include "support/swarm.hpp"

namespace skelvan::engine {
namespace {

namespace fs = std::filesystem;

// One file entry for v1(), which writes the path parts unchecked, so a case can hold "..", empty
// or overlong parts that both parses must deal with.
struct Spec {
    std::vector<std::string> path;
    std::int64_t length;
    std::string attr;  // "p": pad file
};

// Both parses in the test get these same limits, so a difference between them cannot come from one
// giving up earlier.
lt::load_torrent_limits limits() {
    lt::load_torrent_limits l;
    l.max_decode_depth = 100;
    l.max_decode_tokens = 3000000;
    l.max_pieces = 0x200000;
    return l;
}

// A v1 torrent as a hostile maker writes it; `single` makes the one entry a
// single-file torrent.
lt::entry v1(const std::string& name, const std::vector<Spec>& files, bool single = false) {
    constexpr std::int64_t piece = 16384;
    lt::entry t;
    lt::entry& info = t["info"];
    info["name"] = name;
    info["piece length"] = piece;
    std::int64_t total = 0;
    if (single) {
        // Only the length of the first entry counts here: its path and attr are dropped and name
        // stands for the file. An empty list makes at() throw.
        info["length"] = files.at(0).length;
        total = files.at(0).length;
    } else {
        lt::entry::list_type list;
        for (const auto& f : files) {
            lt::entry e;
            e["length"] = f.length;
            lt::entry::list_type parts;
            for (const auto& p : f.path) parts.emplace_back(p);
            e["path"] = parts;
            if (!f.attr.empty()) e["attr"] = f.attr;
            list.push_back(e);
            total += f.length;
        }
        info["files"] = list;
    }
    // Twenty bytes of SHA-1 for each piece, with a partial last piece rounded up: the padded cases
    // total 33768 bytes, so 3 pieces and 60 bytes. The hashes are made up, which is enough for
    // parsing since no file data is read, but their length has to fit the piece count.
    info["pieces"] = std::string(std::size_t((total + piece - 1) / piece) * 20, '\x11');
    return t;
}

// A v2-only torrent of one-piece files; `tree` maps slash-joined paths to lengths.
lt::entry v2(const std::string& name, const std::vector<std::pair<std::string, std::int64_t>>& tree) {
    lt::entry t;
    lt::entry& info = t["info"];
    info["name"] = name;
    // A v2 file no longer than one piece needs only its pieces root, so no "piece layers" are
    // written; a longer length in tree would call for them.
    info["piece length"] = 16384;
    info["meta version"] = 2;
    lt::entry& root = info["file tree"];
    for (const auto& [path, length] : tree) {
        lt::entry* node = &root;
        std::size_t start = 0;
        // Each slash steps one dictionary deeper, and operator[] creates a missing level or reuses
        // the one there. "d/a.txt" goes to "d", then "a.txt"; "d/e/b.txt" joins the same "d". The
        // empty key added under the last part marks it as a file.
        for (;;) {
            std::size_t end = path.find('/', start);
            node = &(*node)[path.substr(start, end == std::string::npos ? std::string::npos : end - start)];
            if (end == std::string::npos) break;
            start = end + 1;
        }
        (*node)[""]["length"] = length;
        (*node)[""]["pieces root"] = std::string(32, '\x22');
    }
    return t;
}

std::string bencoded(const lt::entry& e) {
    std::string out;
    lt::bencode(std::back_inserter(out), e);
    return out;
}

// The full parse, trackers put back as the session does.
std::shared_ptr<lt::torrent_info> full_parse(const std::string& bytes) {
    lt::add_torrent_params atp =
        lt::load_torrent_buffer(lt::span<const char>(bytes.data(), bytes.size()), limits());
    // URLs and tiers come back as two lists matched by index; expect_same reads them through
    // trackers(), so each pair has to be on the torrent itself.
    for (std::size_t i = 0; i < atp.trackers.size(); ++i)
        atp.ti->add_tracker(atp.trackers[i], atp.tracker_tiers[i]);
    return atp.ti;
}

void expect_same(const lt::torrent_info& fast, const lt::torrent_info& full) {
    EXPECT_EQ(fast.name(), full.name());
    EXPECT_EQ(fast.info_hashes(), full.info_hashes());
    EXPECT_EQ(fast.piece_length(), full.piece_length());
    EXPECT_EQ(fast.num_pieces(), full.num_pieces());
    EXPECT_EQ(fast.total_size(), full.total_size());
    // ASSERT leaves this helper at once, because the loop below reads full with indexes taken from
    // fast. The calling test still goes on.
    ASSERT_EQ(fast.num_files(), full.num_files());
    const auto& a = fast.files();
    const auto& b = full.files();
    for (lt::file_index_t i : a.file_range()) {
        EXPECT_EQ(a.file_path(i), b.file_path(i));
        EXPECT_EQ(a.file_size(i), b.file_size(i));
        // The flags hold the pad mark, so a pad file taken for a plain one fails here even when
        // path and size agree.
        EXPECT_EQ(a.file_flags(i), b.file_flags(i));
    }
    // The full parse shuffles each tier; the set per tier is what counts.
    auto trackers = [](const lt::torrent_info& ti) {
        // A multiset keeps repeats, so a URL held twice in a tier by one parse and once by the
        // other counts as a difference.
        std::multiset<std::pair<int, std::string>> out;
        for (const auto& ae : ti.trackers()) out.emplace(ae.tier, ae.url);
        return out;
    };
    EXPECT_EQ(trackers(fast), trackers(full));
}

class ListingParseTest : public ::testing::Test {
protected:
    void SetUp() override { engine = test::make_loopback_engine(dir / "data", clock); }

    // Members are destroyed in reverse order, so the fixture lets go of the engine before the
    // clock and the directory it was made with.
    test::TempDir dir;
    test::FakeClock clock;
    std::shared_ptr<TorrentEngine> engine;
};

// Each case is checked twice: parse_listing against full_parse on the same bytes, then the
// engine's preview of those bytes from a file, as a struct and as text.
TEST_F(ListingParseTest, GivesTheFullParsesTorrentOrStepsAside) {
    const std::int64_t x = 1000;
    lt::entry trackers = v1("T", {{{"a", "b.bin"}, x}, {{"c.bin"}, x}});
    trackers["announce"] = "http://127.0.0.1:9/ignored";
    lt::entry::list_type tiers;
    // Leading blanks, an empty URL and a number sit beside good URLs, and the next tier is no list
    // at all, so the two parses must agree on what they skip and how they number the tiers after
    // it.
    tiers.push_back(lt::entry::list_type{lt::entry("  http://127.0.0.1:1/a"),
                                         lt::entry("http://127.0.0.1:2/a"), lt::entry(""), lt::entry(7)});
    tiers.push_back(lt::entry("not a tier"));
    tiers.push_back(
        lt::entry::list_type{lt::entry("http://127.0.0.1:2/a"), lt::entry("http://127.0.0.1:3/a")});
    trackers["announce-list"] = tiers;
    trackers["url-list"] = "http://127.0.0.1:4/seed";
    trackers["comment"] = "c";
    lt::entry announce_only = v1("A", {{{"f"}, x}}, true);
    announce_only["announce"] = "\t http://127.0.0.1:5/a";
    // An announce-list that is present but empty leaves announce as the one source of trackers.
    announce_only["announce-list"] = lt::entry::list_type{};
    lt::entry wrapped = v1("W", {{{"f"}, x}}, true);
    lt::entry::list_type many;
    // Tier 256 is tier 0 again: the URL it repeats from tier 1 is kept there.
    for (int j = 0; j < 258; ++j) {
        const std::string url =
            "http://127.0.0.1:6/" + (j == 1 || j == 256 ? std::string("twice") : std::to_string(j));
        many.push_back(lt::entry::list_type{lt::entry(url)});
    }
    wrapped["announce-list"] = many;

    // A hybrid torrent with pad files, from real files.
    fs::path src = dir / "src" / "H";
    // At 20000 bytes each file spans two 16384-byte pieces, so it has a piece layer, and a file
    // that follows it needs 12768 bytes of padding first.
    for (const char* f : {"a.bin", "b.bin", "c.bin"})
        test::write_bytes(src / "d" / f, std::string(20000, 'h'));
    lt::file_storage storage;
    lt::add_files(storage, src.string());
    lt::create_torrent maker(storage, 16384);
    // The stored paths begin with "H", so the hashing starts from its parent folder.
    lt::set_piece_hashes(maker, (dir / "src").string());
    lt::entry hybrid = maker.generate();
    lt::entry hybrid_bare = hybrid;
    hybrid_bare.dict().erase("piece layers");

    // The two names differ only in character 301, so a cut before it that keeps the extension
    // makes them equal.
    const std::string long_a = std::string(300, 'L') + "a.bin";
    const std::string long_b = std::string(300, 'L') + "b.bin";
    struct Case {
        const char* what;
        lt::entry torrent;
        // True if parse_listing must return a torrent, false if it must return null.
        bool fast;
    };
    // Most false rows hold paths that meet once ASCII case is ignored, parts are dropped or names
    // are cut: "d/x" needs a folder where the file "D" stands. Pad files may share a path if their
    // sizes match, as two of 15384 do, but 15384 and 15383 under ".pad/1" may not.
    const Case cases[] = {
        {"trackers in tiers, web seed", trackers, true},
        {"announce alone", announce_only, true},
        {"tier numbers past 255", wrapped, true},
        {"single file", v1("one \"file\".mkv", {{{"x"}, x}}, true), true},
        {"non-ASCII case differs", v1("N", {{{"\xc3\x89.txt"}, x}, {{"\xc3\xa9.txt"}, x}}), true},
        {"same path", v1("D", {{{"same.txt"}, x}, {{"same.txt"}, x}}), false},
        {"same path but for ASCII case", v1("D", {{{"Same.txt"}, x}, {{"sAME.TXT"}, x}}), false},
        {"file named as a folder", v1("D", {{{"d"}, x}, {{"d", "x"}, x}}), false},
        {"file named as a folder but for case", v1("D", {{{"d", "x"}, x}, {{"D"}, x}}), false},
        {"file named as the root", v1("D", {{{"f"}, x}, {{"g"}, x}}), true},
        {"dot-dot and empty parts meet a plain path",
         v1("D", {{{"..", "a.bin"}, x}, {{"", "a.bin"}, x}, {{"a.bin"}, x}}), false},
        {"dot-dot and empty parts",
         v1("D", {{{"..", "..", "up.bin"}, x}, {{"", "e.bin"}, x}, {{".", "f"}, x}}), true},
        {"long names cut to the same", v1("D", {{{long_a}, x}, {{long_b}, x}}), false},
        {"long name", v1("D", {{{long_a}, x}, {{"b"}, x}}), true},
        {"pad files of one size",
         v1("P", {{{"a"}, x},
                  {{".pad", "15384"}, 15384, "p"},
                  {{"b"}, x},
                  {{".pad", "15384"}, 15384, "p"},
                  {{"c"}, x}}),
         true},
        {"pad files of two sizes",
         v1("P", {{{"a"}, x},
                  {{".pad", "1"}, 15384, "p"},
                  {{"b"}, x + 1},
                  {{".pad", "1"}, 15383, "p"},
                  {{"c"}, x}}),
         false},
        {"v2", v2("V", {{"d/a.txt", x}, {"d/e/b.txt", x}, {"c.txt", x}}), true},
        {"v2 ASCII case twins", v2("V", {{"d/A.txt", x}, {"d/a.txt", x}}), false},
        {"hybrid with piece layers", hybrid, false},
        {"hybrid", hybrid_bare, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = bencoded(c.torrent);
        auto full = full_parse(bytes);
        auto fast = parse_listing(bytes, limits());
        EXPECT_EQ(fast != nullptr, c.fast);
        if (fast) expect_same(*fast, *full);

        // The answer as the add's parse would give it.
        fs::path file = dir / "inputs" / (std::string(c.what) + ".torrent");
        // The label becomes the file name, so a new case needs a label of its own without a slash.
        test::write_bytes(file, bytes);
        auto preview = test::run_sync(engine->preview_torrent(file.string()));
        // This also runs for the cases where parse_listing gave null: the engine has to answer
        // them all the same.
        ASSERT_TRUE(preview.has_value()) << preview.error();
        auto text = test::run_sync(engine->preview_torrent_text(file.string()));
        ASSERT_TRUE(text.has_value()) << text.error();
        EXPECT_EQ(std::string(text->begin(), text->end()), models::to_json_text(*preview));
    }
}

}  // namespace
}  // namespace skelvan::engine
