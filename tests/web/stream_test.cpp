// The stream server against a real loopback swarm: a seeder that uploads
// slowly, so that every read happens while the torrent is still downloading.

#include <atomic>
#include <future>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/engine_harness.hpp"
#include "support/swarm.hpp"
#include "web/byte_range.hpp"
#include "web/event_hub.hpp"
#include "web/web_server.hpp"
#include "web/web_server_fixture.hpp"

namespace skelvan::web {
namespace {

using namespace std::chrono_literals;
using web_testing::k_token;
using web_testing::RawClient;

// The parser has three outcomes: a range with partial set, the whole file with partial unset, or
// nullopt when a well-formed range selects no byte. Both ends are inclusive, so a file of 100
// bytes is 0 to 99.
TEST(ByteRangeTest, OneRangePerRequest) {
    struct Case {
        std::string_view header;
        std::uint64_t size;
        std::optional<ByteRange> expected;
    };
    // Ends are clamped to the size: 90-500 of 100 bytes becomes 90-99, and a suffix of 10 starts
    // at 100 - 10 = 90, while a suffix of 500 starts at 0. Several ranges, a reversed range,
    // another unit or a non-number fall back to the whole file. A start at the size, a suffix of
    // zero and an empty file give nullopt.
    const Case cases[] = {
        {"", 100, ByteRange{0, 99, false}},
        {"bytes=0-9", 100, ByteRange{0, 9, true}},
        {"bytes=90-", 100, ByteRange{90, 99, true}},
        {"bytes=90-500", 100, ByteRange{90, 99, true}},
        {"bytes=-10", 100, ByteRange{90, 99, true}},
        {"bytes=-500", 100, ByteRange{0, 99, true}},
        {"BYTES = 5-5", 100, ByteRange{0, 99, false}},  // malformed: ignored
        {"bytes=5-5", 100, ByteRange{5, 5, true}},
        {"bytes=0-1,5-6", 100, ByteRange{0, 99, false}},
        {"bytes=9-2", 100, ByteRange{0, 99, false}},
        {"items=0-1", 100, ByteRange{0, 99, false}},
        {"bytes=x-1", 100, ByteRange{0, 99, false}},
        {"bytes=100-", 100, std::nullopt},
        {"bytes=-0", 100, std::nullopt},
        {"bytes=0-", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = parse_byte_range(c.header, c.size);
        // Asserted first, so that after the skip below both optionals are known to hold a value
        // and may be dereferenced.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.header;
        if (!got) continue;
        EXPECT_EQ(got->first, c.expected->first) << c.header;
        EXPECT_EQ(got->last, c.expected->last) << c.header;
        EXPECT_EQ(got->partial, c.expected->partial) << c.header;
    }
    // The extension is matched whatever its case, and an unknown one falls back to a generic
    // binary type.
    EXPECT_EQ(media_content_type("Film.WEBM"), "video/webm");
    EXPECT_EQ(media_content_type("a.m2ts"), "video/mp2t");
    EXPECT_EQ(media_content_type("notes.txt"), "application/octet-stream");
}

// A torrent of two files, seeded at 256 KiB/s (about 35 s for all of it),
// added to a loopback engine served by a web server with streams.
class StreamTest : public ::testing::Test {
protected:
    // Both sizes are whole multiples of the 64 KiB piece (96 and 48 pieces), so with the files
    // laid end to end no piece belongs to both. Offsets in the tests are worked out from these
    // constants.
    static constexpr std::uint64_t k_movie = 6 * 1024 * 1024;
    static constexpr std::uint64_t k_extra = 3 * 1024 * 1024;

    // Called by SetUp when the token and the stream opener are already set but the server does not
    // exist yet, so an override can still change any option.
    virtual void adjust(WebServerOptions&) {}
    // When true, SetUp adds the torrent with the movie as its only selected file; when false the
    // selection is left unset.
    virtual bool select_only_movie() { return false; }

    // Builds from the bottom up: engine, torrent, seeder, added torrent, then the server that
    // opens streams on that engine. A failed ASSERT here leaves the later members unset; gtest
    // then skips the test body but still runs TearDown.
    void SetUp() override {
        engine = test::make_loopback_engine(dir / "data", clock, {tracker.announce_url()});
        test::TorrentSpec spec;
        spec.name = "Film";
        spec.files = {{"movie.webm", k_movie}, {"extra.mkv", k_extra}};
        spec.single_file = false;
        spec.piece_size = 64 * 1024;
        spec.trackers = {tracker.announce_url()};
        spec.seed = 7;
        made = test::make_torrent(dir / "made", spec);
        // The maker orders the files by path.
        for (std::size_t i = 0; i < made.files.size(); ++i) (made.files[i].path == "movie.webm" ? movie : extra) = i;
        ASSERT_TRUE(seeder.seed(made));
        engine::AddTorrentRequest add;
        add.source = made.torrent_file.string();
        // Uses the index looked up by path above, so it stays right whichever order the maker
        // gives the files.
        if (select_only_movie()) add.selected_files = std::vector<std::size_t>{movie};
        auto added = test::run_sync(engine->add_torrent(add));
        ASSERT_TRUE(added) << added.error();
        id = *added;

        WebServerOptions options;
        options.token = k_token;
        // Counts each attempt before the engine is asked, so even a failed open shows in the
        // counter. Tests use it to prove that a refused request never got this far.
        options.streams = [this](std::size_t tid, std::size_t fid) {
            ++opened;
            return engine->open_stream(tid, fid);
        };
        adjust(options);
        // Streams need no commands, so the command handler answers each one with an error instead
        // of leaving a caller without a reply.
        server = std::make_unique<WebServer>(
            options, [](std::string, std::string, app::Dispatcher::Reply reply) { reply(make_error("none")); },
            hub);
        auto bound = server->start();
        ASSERT_TRUE(bound) << bound.error();
        port = *bound;
    }

    void TearDown() override {
        // The server is still null when SetUp failed before creating it.
        if (server) server->stop();
        hub.close();
    }

    // Makes a new client per call, so concurrent tasks do not share a connection. The long timeout
    // is needed because a reply may have to wait for pieces that arrive at the seeder's pace.
    web_testing::HttpClient client() {
        web_testing::HttpClient c("127.0.0.1", port);
        c.set_read_timeout(std::chrono::seconds(90));
        c.set_bearer_token(k_token);
        return c;
    }

    // The index in made.files doubles as the engine's file id. With extra.mkv sorted first, the
    // movie becomes /stream/ID/1/movie.webm.
    std::string path(std::size_t file) const {
        return fmt::format("/stream/{}/{}/{}", id, file, made.files[file].path);
    }

    // Raw request text for RawClient. An empty range or auth leaves that header out altogether,
    // which is how a request without a token is made. It needs the port, so the server must have
    // started.
    std::string request(const std::string& target, std::string_view range = "",
                        std::string_view auth = k_token) const {
        std::string text = fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n", target, port);
        if (!auth.empty()) text += fmt::format("Authorization: Bearer {}\r\n", auth);
        if (!range.empty()) text += fmt::format("Range: {}\r\n", range);
        return text + "\r\n";
    }

    // A missing row counts as not downloading, so a test that expects a running download fails
    // instead of passing by accident.
    bool still_downloading() {
        auto row = test::row_of(*engine, id);
        return row && row->progress < 100.0;
    }

    // Members are destroyed in reverse order: the server goes before the hub and the engine, and
    // the directory that holds their files goes last.
    test::TempDir dir;
    test::LocalTracker tracker{1};
    // At 256 KiB/s the movie alone takes about 24 s. A much faster seeder could finish the torrent
    // before the still_downloading checks and leave the tests reading a complete file.
    test::Seeder seeder{test::Seeder::Options{256 * 1024, {}}};
    test::FakeClock clock;
    std::shared_ptr<engine::TorrentEngine> engine;
    test::MadeTorrent made;
    std::size_t movie = 0;  // file ids
    std::size_t extra = 0;
    engine::TorrentId id = 0;
    EventHub hub;
    std::unique_ptr<WebServer> server;
    int port = 0;
    // Atomic because the server raises it on its own thread while the test thread is blocked in a
    // client call or reads the count.
    std::atomic<int> opened{0};
};

TEST_F(StreamTest, RangesMatchTheSourceWhileDownloading) {
    const std::string movie_bytes = made.file_content(movie);
    struct Case {
        std::string range;
        std::uint64_t first, last;
    };
    // A start, a middle, a suffix and an open end. The middle range crosses piece borders, running
    // from the movie's piece 45 into piece 47. The suffix of 70000 resolves to 6221456-6291455,
    // since the last valid offset is the size minus one.
    const Case cases[] = {
        {"bytes=0-99999", 0, 99999},
        {"bytes=3000000-3100000", 3000000, 3100000},
        {"bytes=-70000", k_movie - 70000, k_movie - 1},
        {fmt::format("bytes={}-", k_movie - 1000), k_movie - 1000, k_movie - 1},
    };
    auto c = client();
    for (const auto& cs : cases) {
        auto res = c.get(path(movie), {{"Range", cs.range}});
        ASSERT_TRUE(res) << cs.range;
        EXPECT_EQ(res->status, 206) << cs.range;
        EXPECT_EQ(res->get_header_value("Content-Range"),
                  fmt::format("bytes {}-{}/{}", cs.first, cs.last, k_movie));
        EXPECT_EQ(res->get_header_value("Content-Type"), "video/webm");
        EXPECT_EQ(res->get_header_value("Accept-Ranges"), "bytes");
        // The length is last - first + 1 because both ends are included: 0-99999 is 100000 bytes.
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the binary bodies.
        EXPECT_TRUE(res->body == movie_bytes.substr(cs.first, cs.last - cs.first + 1)) << cs.range;
    }
    // Without this the matches above could come from a finished file and would say nothing about
    // reading during the download.
    EXPECT_TRUE(still_downloading());

    // HEAD announces the full size without sending a body or needing a range, so a player can
    // learn the length first.
    auto head = c.head(path(movie));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(k_movie));
    EXPECT_EQ(head->get_header_value("Accept-Ranges"), "bytes");
    EXPECT_TRUE(head->body.empty());

    // Offset k_movie is the first one past the end. The 416 reply still carries the real size,
    // after an asterisk in place of the range.
    auto past = c.get(path(movie), {{"Range", fmt::format("bytes={}-", k_movie)}});
    ASSERT_TRUE(past);
    EXPECT_EQ(past->status, 416);
    EXPECT_EQ(past->get_header_value("Content-Range"), fmt::format("bytes */{}", k_movie));

    // An unknown torrent, file 9 of a torrent with two, an id that is not a number, and a path
    // that lacks the name segment. The limit on the body shows that a short error comes back
    // rather than content.
    for (const std::string bad : {fmt::format("/stream/{}/0/x.webm", id + 50), fmt::format("/stream/{}/9/x", id),
                                  std::string("/stream/abc/0/x"), fmt::format("/stream/{}/0", id)}) {
        auto res = c.get(bad);
        ASSERT_TRUE(res) << bad;
        EXPECT_EQ(res->status, 404) << bad;
        EXPECT_LT(res->body.size(), 200u) << bad;
    }
    EXPECT_TRUE(still_downloading());
}

TEST_F(StreamTest, ASeekAndASecondReaderAreServedWhileAReadIsOpen) {
    const std::string movie_bytes = made.file_content(movie);
    const std::string extra_bytes = made.file_content(extra);
    // A player reading the whole file from the start...
    RawClient whole(port);
    ASSERT_TRUE(whole.send(request(path(movie))));
    // Stops at the first chunk that contains the blank line, so the text may already hold some
    // body bytes. They are kept and counted as the start of the body further down.
    const std::string start = whole.read_text(60s, std::string_view("\r\n\r\n"));
    ASSERT_NE(start.find("200 OK"), std::string::npos);

    // ...seeks to 80 % (a new request), while another reader pulls the
    // other file.
    auto seek = std::async(std::launch::async, [&] {
        // 80 % of 6291456 is 5033164 in integer arithmetic, and adding 200000 to an inclusive end
        // asks for 200001 bytes.
        return client().get(path(movie), {{"Range", fmt::format("bytes={}-{}", k_movie * 8 / 10, k_movie * 8 / 10 + 200000)}});
    });
    auto other = std::async(std::launch::async, [&] {
        return client().get(path(extra), {{"Range", "bytes=1000000-1300000"}});
    });
    // Nothing is read from the first connection while these two finish, so its response stays open
    // and partly sent throughout.
    auto seek_res = seek.get();
    auto other_res = other.get();
    ASSERT_TRUE(seek_res);
    ASSERT_TRUE(other_res);
    EXPECT_TRUE(seek_res->body == movie_bytes.substr(k_movie * 8 / 10, 200001));
    EXPECT_EQ(other_res->get_header_value("Content-Type"), "video/x-matroska");
    EXPECT_TRUE(other_res->body == extra_bytes.substr(1000000, 300001));

    // The first read still goes on, from where it was, with the right bytes.
    std::string body = start.substr(start.find("\r\n\r\n") + 4);
    // Each read_text call returns what one second brought, possibly nothing, so the loop needs a
    // limit of its own.
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (body.size() < 300000 && std::chrono::steady_clock::now() < deadline) body += whole.read_text(1s);
    ASSERT_GE(body.size(), 300000u);
    // Compares everything received, which may be more than 300000 bytes; a gap or a repeat at the
    // point of the pause would show here.
    EXPECT_TRUE(body == movie_bytes.substr(0, body.size()));
    EXPECT_TRUE(still_downloading());
}

TEST_F(StreamTest, TheRowShowsPlaybackReadyAheadOnlyWhileAReaderReads) {
    // Fetches a fresh row on each call. An empty value means there is no reading to report, which
    // is different from 0, meaning nothing is left ahead.
    const auto ahead = [&] { return test::row_of(*engine, id)->stream_ready_ahead_s; };
    EXPECT_FALSE(ahead());
    auto reader = engine->open_stream(id, movie);
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_FALSE(ahead());  // opened, nothing read yet: no rate to count in

    // Turns the callback into a blocking call. Capturing the promise by reference works because
    // the lambda does not return before the callback has set it. Only success is checked, not the
    // number of bytes, since the read near the end asks for 64 KiB where 1000 bytes remain.
    const auto read = [&](std::uint64_t offset) {
        std::promise<Result<std::string>> got;
        (*reader)->read(offset, 64 * 1024, [&](Result<std::string> r) { got.set_value(std::move(r)); });
        auto r = got.get_future().get();
        EXPECT_TRUE(r) << (r ? "" : r.error());
    };
    read(0);
    // The window fills past the reader while the rest is still missing.
    ASSERT_TRUE(test::wait_until([&] { return ahead().value_or(0) > 0; }, 60s));
    EXPECT_TRUE(still_downloading());
    // A reader at the end of the file has nothing left ahead of it.
    read(k_movie - 1000);
    // Zero must be present as a value here: the reader is still open, so an empty optional would
    // be wrong.
    EXPECT_EQ(ahead(), std::optional<std::uint64_t>(0));

    // Drops the reader itself, not the Result around it, and the row's value must go with it.
    reader->reset();
    EXPECT_FALSE(ahead());
}

TEST_F(StreamTest, DeletingTheTorrentEndsTheResponse) {
    RawClient whole(port);
    ASSERT_TRUE(whole.send(request(path(movie))));
    std::string got = whole.read_text(60s, std::string_view("\r\n\r\n"));
    // The head promises the whole file, so the response is known to be under way before the
    // torrent is deleted.
    ASSERT_NE(got.find("Content-Length: " + std::to_string(k_movie)), std::string::npos);
    ASSERT_TRUE(test::run_sync(engine->delete_torrent(id, true)));
    // The connection ends well before the file could have been sent whole.
    EXPECT_TRUE(whole.closed_within(60s));
}

TEST_F(StreamTest, AClientThatHangsUpIsNoticedWhileItsPiecesAreMissing) {
    {
        // The client lives only in this block. Its destructor closes the socket right after the
        // head has arrived, while a tail starting at byte 5000000 is still being fetched.
        RawClient gone(port);
        ASSERT_TRUE(gone.send(request(path(movie), "bytes=5000000-")));
        ASSERT_NE(gone.read_text(60s, std::string_view("\r\n\r\n")).find("206"), std::string::npos);
    }
    // The server is still fine and serves the next player.
    auto res = client().get(path(movie), {{"Range", "bytes=10-20"}});
    ASSERT_TRUE(res);
    // 10-20 includes both ends, hence 11 bytes.
    EXPECT_EQ(res->body, made.file_content(movie).substr(10, 11));
}

TEST_F(StreamTest, StreamsNeedTheTokenAndOurHost) {
    struct Case {
        std::string bytes;
        std::string status;
    };
    const std::string target = path(movie);
    // No Authorization header, a wrong token of the right length, and the right token with a
    // foreign Host. The last one shows that a valid token does not make up for the wrong host.
    const Case cases[] = {
        {request(target, "", ""), "401"},
        {request(target, "", "ffffffffffffffffffffffffffffffff"), "401"},
        {fmt::format("GET {} HTTP/1.1\r\nHost: evil.example:{}\r\nAuthorization: Bearer {}\r\n\r\n", target, port,
                     k_token),
         "403"},
    };
    for (const auto& c : cases) {
        RawClient raw(port);
        ASSERT_TRUE(raw.send(c.bytes));
        const std::string answer = raw.read_text(30s, "\r\n\r\n");
        // The status code follows the nine characters of "HTTP/1.1 ".
        EXPECT_EQ(answer.substr(9, 3), c.status) << c.bytes;
    }
    // All three were turned away before the stream opener was called.
    EXPECT_EQ(opened.load(), 0);
}

// The desktop's own listener: the token is the path's first segment and
// nothing but streams is served.
class StreamOnlyTest : public StreamTest {
protected:
    // Runs inside the inherited SetUp, so the mode is in force from the first request; everything
    // else is as in StreamTest.
    void adjust(WebServerOptions& options) override { options.streams_only = true; }
};

TEST_F(StreamOnlyTest, TheTokenInThePathOpensStreamsAndNothingElse) {
    // Unlike client(), this one sets no bearer token, so the path alone has to authorise the
    // request.
    web_testing::HttpClient c("127.0.0.1", port);
    c.set_read_timeout(std::chrono::seconds(90));
    auto ok = c.get("/" + std::string(k_token) + path(movie), {{"Range", "bytes=0-999"}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 206);
    EXPECT_EQ(ok->body, made.file_content(movie).substr(0, 1000));

    struct Case {
        std::string target;
        int status;
    };
    // 401 means the first segment is not the token, even if the token is in the query; 404 means
    // the token was accepted but what follows is not a stream.
    const Case cases[] = {
        {path(movie), 401},
        {"/ffffffffffffffffffffffffffffffff" + path(movie), 401},
        {"/" + std::string(k_token) + "/", 404},
        {"/" + std::string(k_token) + "/index.html", 404},
        {"/?token=" + std::string(k_token), 401},
    };
    // The successful request above has already raised the counter, so the refusals are measured
    // against this value and not against zero.
    const int before = opened.load();
    for (const auto& cs : cases) {
        auto res = c.get(cs.target);
        ASSERT_TRUE(res) << cs.target;
        EXPECT_EQ(res->status, cs.status) << cs.target;
    }
    // The token is right here, so the 404 shows that commands are not reachable through this
    // listener.
    auto invoke = c.post("/" + std::string(k_token) + "/api/invoke/list_torrents", "{}", "application/json");
    ASSERT_TRUE(invoke);
    EXPECT_EQ(invoke->status, 404);
    RawClient wrong_host(port);
    ASSERT_TRUE(wrong_host.send(fmt::format("GET /{}{} HTTP/1.1\r\nHost: evil.example\r\n\r\n", k_token, path(movie))));
    EXPECT_EQ(wrong_host.read_text(30s, "\r\n\r\n").substr(9, 3), "403");
    EXPECT_EQ(opened.load(), before);
}

// Starts with extra.mkv deselected, so its pieces are not wanted until a stream asks for them.
class DeselectedStreamTest : public StreamTest {
protected:
    bool select_only_movie() override { return true; }
};

TEST_F(DeselectedStreamTest, StreamingADeselectedFileSelectsIt) {
    auto before = engine->get_torrent_detail(id);
    ASSERT_TRUE(before);
    // If the file were already included, the check at the end would prove nothing.
    ASSERT_FALSE(before->files[extra].included);
    auto res = client().get(path(extra), {{"Range", "bytes=2000000-2100000"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 206);
    // The seeder has this file but the engine had not selected it, so a complete body means the
    // stream made the engine fetch it.
    EXPECT_TRUE(res->body == made.file_content(extra).substr(2000000, 100001));
    auto after = engine->get_torrent_detail(id);
    ASSERT_TRUE(after);
    // The selection outlasts the response that caused it.
    EXPECT_TRUE(after->files[extra].included);
}

// A player that starts on a torrent at 0 %: the piece it waits for is the
// first one the torrent asks for once the seeder unchokes it, not a random
// piece picked before it. The seeder is slow enough (two blocks per tick of
// its rate limiter) that any other piece needs a further second after the
// wanted one is in.
TEST(StreamFirstPieceTest, TheWaitedForPieceComesBeforeAnyOther) {
    // Builds its own swarm instead of using StreamTest, because it needs a single file, so that
    // piece numbers follow directly from file offsets, and a slower seeder.
    test::TempDir dir;
    test::LocalTracker tracker{1};
    test::Seeder seeder{test::Seeder::Options{64 * 1024, {}}};
    test::TorrentSpec spec;
    spec.name = "movie.mp4";
    spec.files = {{"movie.mp4", 4 * 1024 * 1024}};
    spec.single_file = true;
    spec.piece_size = 64 * 1024;
    spec.trackers = {tracker.announce_url()};
    const auto made = test::make_torrent(dir / "made", spec);
    ASSERT_TRUE(seeder.seed(made));
    test::FakeClock clock;
    auto engine = test::make_loopback_engine(dir / "data", clock, {tracker.announce_url()});
    engine::AddTorrentRequest add;
    add.source = made.torrent_file.string();
    auto id = test::run_sync(engine->add_torrent(add));
    ASSERT_TRUE(id) << id.error();

    auto reader = engine->open_stream(*id, 0);
    ASSERT_TRUE(reader) << reader.error();
    constexpr std::size_t k_piece = 37;
    // Piece 37 of 64 starts at byte 2424832. Reading 1000 bytes from 100 bytes into it ends at
    // 2425931, well inside the piece, so this one piece is enough to answer.
    const std::uint64_t offset = k_piece * 64 * 1024 + 100;
    std::promise<Result<std::string>> got;
    (*reader)->read(offset, 1000, [&](Result<std::string> r) { got.set_value(std::move(r)); });
    auto future = got.get_future();
    // A bounded wait, so a piece that never arrives fails the test instead of hanging it.
    ASSERT_EQ(future.wait_for(120s), std::future_status::ready);
    auto bytes = future.get();
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, made.file_content(0).substr(offset, 1000));

    // Asked for straight after the read: the download goes on, and any slow step put in between
    // would give other pieces time to be verified.
    auto detail = engine->get_torrent_detail(*id);
    ASSERT_TRUE(detail);
    std::vector<std::size_t> verified;
    for (std::size_t p = 0; p < detail->piece_states.size(); ++p)
        if (detail->piece_states[p]) verified.push_back(p);
    // Compares the whole list, so an extra piece fails the test just as a missing one does.
    EXPECT_EQ(verified, std::vector<std::size_t>{k_piece});
}

}  // namespace
}  // namespace skelvan::web
