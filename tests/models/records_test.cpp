/*
 * Fixes the JSON that the record types turn into, down to key order, number form and nulls. A
 * shared sample summary feeds the tree tests, which compare dumped text or single members. Preview
 * records have a second, hand-written output path, and those tests use the tree's dump as the
 * reference for it, for whole previews and for ones written a file at a time. The remaining tests
 * cover state words, large integers and the recognition of video names.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "models/preview_json.hpp"
#include "models/records.hpp"

namespace skelvan::models {
namespace {

// Leaves the optional members unset so that callers see their nulls. Progress is 100 while only 5
// of 10 bytes are done: the expected JSON repeats both, so the conversion must copy fields and not
// work them out from each other.
TorrentSummary sample_summary() {
    TorrentSummary s;
    s.id = 7;
    s.info_hash = std::string(40, 'a');
    s.name = "Ubuntu";
    s.state = TorrentState::downloading;
    s.progress = 100;
    s.progress_bytes = 5;
    s.total_bytes = 10;
    s.uploaded_bytes = 3;
    s.download_speed = 1.5;
    s.upload_speed = 0;
    s.seeders = 2;
    s.leechers = 1;
    s.peers_connected = 2;
    s.ratio = 0.6;
    s.save_path = "/d/Ubuntu";
    s.file_count = 1;
    s.has_video = true;
    return s;
}

TEST(Records, SummaryHasEveryKeyInOrderWithNullOptionals) {
    EXPECT_EQ(
        to_json(sample_summary()).dump(),
        R"({"id":7,"info_hash":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","name":"Ubuntu",)"
        R"("state":"downloading","progress":100.0,"progress_bytes":5,"total_bytes":10,"uploaded_bytes":3,)"
        R"("download_speed":1.5,"upload_speed":0.0,"eta":null,"seeders":2,"leechers":1,)"
        R"("peers_connected":2,"ratio":0.6,"save_path":"/d/Ubuntu","error":null,"file_count":1,)"
        R"("has_video":true,"stalled":false,"tracker_warning":null,"activity":null,"activity_progress":null,"stream_ready_ahead_s":null})");
    // Setting the optional members shows that they come out as plain strings, not wrapped or still
    // null.
    auto s = sample_summary();
    s.eta = "1h 2m";
    s.error = "disk full";
    s.stalled = true;
    s.tracker_warning = "Connection refused";
    auto j = to_json(s);
    EXPECT_EQ(j["eta"], "1h 2m");
    EXPECT_EQ(j["error"], "disk full");
    EXPECT_EQ(j["stalled"], true);
    EXPECT_EQ(j["tracker_warning"], "Connection refused");
}

// Every state is written as its word, reads back from that word alone (exact
// case), and the word is what the summary's JSON carries.
TEST(Records, TorrentStateWords) {
    const std::pair<TorrentState, const char*> words[] = {
        {TorrentState::initializing, "initializing"},
        {TorrentState::downloading, "downloading"},
        {TorrentState::seeding, "seeding"},
        {TorrentState::paused, "paused"},
        {TorrentState::error, "error"},
    };
    for (const auto& [state, word] : words) {
        EXPECT_EQ(to_string(state), word);
        EXPECT_EQ(torrent_state_from_string(word), state) << word;
        auto s = sample_summary();
        s.state = state;
        EXPECT_EQ(to_json(s)["state"], word);
        // Goes through the JSON conversion as well as the plain function, so the two ways of
        // reading a word cannot drift apart.
        EXPECT_EQ(nlohmann::json(word).get<TorrentState>(), state) << word;
    }
    // Near misses: empty, wrong case, trailing space, and "stalled", which is a separate flag in
    // the summary and not a state. The JSON conversion has to throw for them; falling back to some
    // default state would hide bad input.
    for (const char* other : {"", "Seeding", "paused ", "stalled", "checking"}) {
        EXPECT_EQ(torrent_state_from_string(other), std::nullopt) << other;
        EXPECT_THROW(nlohmann::json(other).get<TorrentState>(), std::exception) << other;
    }
}

// The library keeps NaN and infinity as floats in the tree and prints null only when dumping.
// Checking is_null() on the tree therefore requires the conversion itself to replace them, also in
// a torrent nested in the statistics.
TEST(Records, NonFiniteFloatsAreNull) {
    GlobalStats g;
    g.total_download_speed = std::numeric_limits<double>::quiet_NaN();
    g.total_upload_speed = std::numeric_limits<double>::infinity();
    auto s = sample_summary();
    s.ratio = -std::numeric_limits<double>::infinity();
    g.torrents.push_back(s);
    auto j = to_json(g);
    EXPECT_TRUE(j["total_download_speed"].is_null());
    EXPECT_TRUE(j["total_upload_speed"].is_null());
    EXPECT_TRUE(j["torrents"][0]["ratio"].is_null());
    // rfind with position 0 can match only at the start, so this is a test for a prefix. It leaves
    // the rest of the long text unchecked.
    EXPECT_EQ(
        j.dump().rfind(R"({"total_download_speed":null,"total_upload_speed":null,"active_downloads":0,)", 0),
        0u);
}

// An empty list must be written as [] and not as null, so a client can loop over it without a
// special case.
TEST(Records, GlobalStatsBeginsAndEndsAsDeclared) {
    GlobalStats g;
    auto j = to_json(g);
    EXPECT_EQ(j.dump(),
              R"({"total_download_speed":0.0,"total_upload_speed":0.0,"active_downloads":0,"active_seeds":0,)"
              R"("total_torrents":0,"torrents":[]})");
}

TEST(Records, DetailAndItsItems) {
    TorrentDetail d;
    d.summary = sample_summary();
    // Aggregate order matters here: id, filename, length, progress_bytes, included, is_video.
    // Priority is not given and shows up below as "normal". Swapping two members of the same type
    // would still compile, but the dump would then show 10 and 4 exchanged.
    d.files.push_back({0, "dir\\a.mkv", 10, 4, false, true});
    d.pieces_total = 3;
    d.pieces_completed = 1;
    d.piece_length = 16384;
    d.piece_states = {true, false, false};
    d.trackers.push_back({"udp://127.0.0.1:6969/announce", "Working"});
    d.peers.push_back({"127.0.0.1:6881", "qB 4.6", 10.0, 0.5});
    auto j = to_json(d);
    // Walks the object in its stored order to check the names and order of the top-level keys
    // apart from their values.
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"summary", "files", "pieces_total", "pieces_completed",
                                              "piece_length", "piece_states", "trackers", "peers", "download_limit_kib", "upload_limit_kib", "move_error", "seed_ratio_limit", "seed_time_limit_minutes"}));
    EXPECT_EQ(
        j["files"].dump(),
        R"([{"id":0,"filename":"dir\\a.mkv","length":10,"progress_bytes":4,"included":false,"is_video":true,"priority":"normal"}])");
    // The conversion has to give real JSON booleans, not 0 and 1.
    EXPECT_EQ(j["piece_states"].dump(), "[true,false,false]");
    EXPECT_EQ(j["trackers"].dump(), R"([{"url":"udp://127.0.0.1:6969/announce","status":"Working","tier":null}])");
    EXPECT_EQ(j["peers"].dump(),
              R"([{"addr":"127.0.0.1:6881","client":"qB 4.6","down_speed":10.0,"up_speed":0.5}])");
}

// First the form with nothing known about an existing torrent, where existing_id is null and both
// lists are empty, then the form with those members filled.
TEST(Records, PreviewForm) {
    TorrentMetadataPreview p;
    p.name = "Unknown Torrent";
    p.total_size = 42;
    p.info_hash = std::string(40, 'f');
    p.files.push_back({0, "only.bin", 42, 0, true, false});
    EXPECT_EQ(
        to_json(p).dump(),
        R"({"name":"Unknown Torrent","total_size":42,"info_hash":"ffffffffffffffffffffffffffffffffffffffff",)"
        R"("files":[{"id":0,"filename":"only.bin","length":42,"progress_bytes":0,"included":true,)"
        R"("is_video":false,"priority":"normal"}],"trackers":[],"existing_id":null,"missing_trackers":[]})");
    p.existing_id = 3;
    p.missing_trackers = {"http://127.0.0.1:1/announce"};
    auto j = to_json(p);
    EXPECT_EQ(j["existing_id"], 3);
    EXPECT_EQ(j["missing_trackers"].dump(), R"(["http://127.0.0.1:1/announce"])");
}

// The preview's text is written by hand for speed; it must say exactly what
// its JSON tree says, whatever the names hold.
TEST(Records, PreviewTextMatchesItsTree) {
    // Names that are hard to write as JSON: quotes, control bytes, valid sequences of two to four
    // bytes, and several kinds of broken UTF-8. The text and the tree must agree even on how many
    // replacement characters a broken sequence yields. The entry with a zero byte passes its
    // length, 21, because a string built from a bare literal would stop at that byte.
    const std::vector<std::string> names = {
        "plain.bin",
        "quote \" and back\\slash",
        "control \x01\t\n\x7f",
        "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.mkv",  // valid UTF-8
        "broken \xff\xc3 utf8",                   // replaced, as dump() replaces it
        "",
        "dir\\sub\\deep.MP4",
        std::string("\0\x01\x02\x03\x04\x05\x06\x07\b\t\n\x0b\f\r\x0e\x0f\x10\x1b\x1f\x20\x7f", 21),
        "emoji \xf0\x9f\x98\x80 and last \xf4\x8f\xbf\xbf",  // four-byte sequences
        "overlong \xc0\xaf \xe0\x80\xaf",
        "surrogate \xed\xa0\x80",
        "above the range \xf4\x90\x80\x80",
        "lone continuation \x80",
        "cut short \xe6\x97",
    };
    TorrentMetadataPreview p;
    p.name = "Na\"me \xe2\x82\xac";
    p.total_size = std::numeric_limits<std::uint64_t>::max();
    p.info_hash = std::string(40, 'f');
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Varies length, progress and the included flag by index, so a writer that mixes up files
        // or members is caught. File 3, for example, has length 3000, progress 3 and included
        // false.
        FileInfoItem f{i, names[i], 1000 * i, i, i % 2 == 0, is_video_extension(names[i])};
        if (i == 3) f.priority = "high";
        p.files.push_back(f);
    }
    // The reference output: no indent, non-ASCII characters left as they are, and invalid UTF-8
    // replaced. The default error handler would throw on the broken names instead.
    const auto dumped = [](const TorrentMetadataPreview& v) {
        return to_json(v).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    };
    EXPECT_EQ(to_json_text(p), dumped(p));
    p.existing_id = 12;
    p.trackers = {"http://127.0.0.1:1/announce"};
    p.missing_trackers = {"http://127.0.0.1:2/a\"b", "udp://127.0.0.1:3"};
    // Repeats the comparison with the optional id and both lists filled, so commas between list
    // items and a quote inside a URL are covered too.
    EXPECT_EQ(to_json_text(p), dumped(p));
    auto bytes = to_json_bytes(p);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), dumped(p));
    // Escapes make the text far longer than the size reserved for it.
    p.files.push_back(FileInfoItem{9, std::string(300, '\x01'), 1, 0, true, false});
    bytes = to_json_bytes(p);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), dumped(p));
    p.files.clear();
    EXPECT_EQ(to_json_text(p), dumped(p));
}

// Written file by file, the text is the one of the preview that lists the
// same files, also when the names outgrow the space reserved for them.
TEST(Records, PreviewWrittenFileByFileMatchesTheWholePreview) {
    // The third name alone expands from 5000 bytes to 30000 characters, since each byte turns into
    // a six-character escape.
    const std::vector<std::string> names = {"a.mkv", "quote \" \x01 \xff broken", std::string(5000, '\x02'),
                                            "dir\\x.Mp4"};
    TorrentMetadataPreview p;
    p.name = "N";
    p.total_size = 42;
    p.info_hash = std::string(40, 'a');
    p.existing_id = 7;
    p.missing_trackers = {"http://127.0.0.1:2/a"};
    // Zero files checks that the array is closed properly with nothing in it; four checks the
    // separators between entries.
    for (std::size_t files : {std::size_t(0), names.size()}) {
        p.files.clear();
        // The file count is given up front, and the calls to add_file that follow match it. The
        // name, size, id and tracker members come from p, whose file list has just been emptied.
        PreviewTextWriter writer(p, files, 0);
        for (std::size_t i = 0; i < files; ++i) {
            // Only the name and the length are passed in. The expected entry next to it shows what
            // the writer must fill in itself: the id from the order of the calls, progress 0,
            // included true, and the video flag from the name.
            writer.add_file(names[i], 100 + i);
            p.files.push_back(FileInfoItem{i, names[i], 100 + i, 0, true, is_video_extension(names[i])});
        }
        // finish() is called on an rvalue, so the writer is used up here and a new one is built
        // for the next round.
        auto bytes = std::move(writer).finish();
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), to_json_text(p)) << files;
    }
}

// As a double, 2^64 - 1 would round up to 18446744073709551616 or be printed with an exponent, so
// the length has to stay an unsigned integer all the way.
TEST(Records, LargeUnsignedValuesStayIntegers) {
    FileInfoItem f;
    f.length = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(to_json(f)["length"].dump(), "18446744073709551615");
}

TEST(Records, VideoExtensionTest) {
    struct Case {
        const char* name;
        bool video;
    };
    // The extension after the last dot decides, in any letter case, and it must match as a whole:
    // "x.mpeg" counts while "x.mpeg4" does not. ".ts" counts without a stem, but "ts" has no dot.
    // In "movie.mp4.part" the earlier extension is ignored.
    const Case cases[] = {
        {"movie.mp4", true},
        {"MOVIE.MKV", true},
        {"a.b.AvI", true},
        {"clip.mov", true},
        {"x.wmv", true},
        {"x.flv", true},
        {"x.webm", true},
        {"x.m4v", true},
        {".ts", true},
        {"x.vob", true},
        {"x.ogv", true},
        {"x.3gp", true},
        {"x.mpg", true},
        {"x.M2TS", true},
        {"x.mpeg", true},
        {"x.divx", true},
        {"dir\\sub\\e.mkv", true},
        {"ts", false},
        {"", false},
        {"a.mp3", false},
        {"movie.mp4.part", false},
        {"movie.mkv.txt", false},
        {"notmp4", false},
        {"x.mpeg4", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_video_extension(c.name), c.video) << c.name;
}

}  // namespace
}  // namespace skelvan::models
