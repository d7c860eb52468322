// POST /api/upload on the real server, with the real command table and a
// loopback engine behind it, as headless mode wires them.

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "app/test_shell.hpp"
#include "commands/command.hpp"
#include "support/engine_harness.hpp"
#include "support/swarm.hpp"
#include "web/event_hub.hpp"
#include "web/upload.hpp"
#include "web/web_server.hpp"
#include "web/web_server_fixture.hpp"

namespace skelvan::web {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using web_testing::k_token;

// Runs uploads through the whole chain: the server hands a posted body to the engine's uploader
// and a command to the dispatcher, both of which work on the shared pool. Tests then look at the
// answers and at the files left in the uploads directory.
class UploadTest : public ::testing::Test {
protected:
    // The engine comes first because both the dispatcher and the uploader are built on it, and the
    // server last because it calls them.
    void SetUp() override {
        engine = test::make_loopback_engine(dir / "data", clock);
        dispatcher = std::make_unique<app::Dispatcher>(
            pool.get_executor(), commands::CommandContext{engine, &shell}, commands::make_command_table());
        WebServerOptions options;
        options.token = k_token;
        options.uploader = make_engine_uploader(engine, pool.get_executor());
        server = std::make_unique<WebServer>(
            options,
            [this](std::string name, std::string args, app::Dispatcher::Reply reply) {
                dispatcher->dispatch(std::move(name), std::move(args), std::move(reply));
            },
            hub);
        auto bound = server->start();
        ASSERT_TRUE(bound) << bound.error();
        port = *bound;
    }

    void TearDown() override {
        // Stopped before the pool, so that no new request can hand work to the dispatcher or the
        // uploader while the pool shuts down.
        server->stop();
        hub.close();
        // A stats event still waiting for its window must not run after the
        // shell it reports to is gone (members go in reverse order).
        pool.stop();
        // stop() abandons handlers that have not begun; join() waits for those already running.
        pool.join();
    }

    // Opens a new connection for each call and takes the headers by value so that it can add the
    // token. The result is false when no answer came, so callers check it before reading the
    // status.
    web_testing::HttpResult post(const std::string& path, const std::string& body, web_testing::Headers headers = {},
                         bool with_token = true) {
        web_testing::HttpClient c("127.0.0.1", port);
        c.set_read_timeout(std::chrono::seconds(30));
        if (with_token) headers.emplace("Authorization", std::string("Bearer ") + k_token);
        return c.post(path, headers, body, "application/x-bittorrent");
    }

    // A command through /api/invoke: its {"ok": ...} or {"error": ...}.
    json invoke(const std::string& name, const json& args) {
        auto res = post("/api/invoke/" + name, args.dump());
        // A lost connection is turned into an error object, so a caller's check for "ok" fails
        // with a readable message instead of a parse of nothing.
        if (!res) return json{{"error", "no answer"}};
        return json::parse(res->body);
    }

    fs::path uploads() const { return dir / "data" / "uploads"; }

    // Counts every entry, whatever its name, so a leftover partial file would be noticed too. The
    // error_code overloads do not throw, and a directory that does not exist yet counts as 0.
    std::size_t files_in_uploads() const {
        std::size_t n = 0;
        std::error_code ec;
        for (fs::directory_iterator it(uploads(), ec), end; !ec && it != end; it.increment(ec)) ++n;
        return n;
    }

    test::TempDir dir;
    test::FakeClock clock;
    std::shared_ptr<engine::TorrentEngine> engine;
    // The shell outlives the pool: a late event from a pool thread still finds it.
    app::testing::RecordingShell shell;
    boost::asio::thread_pool pool{2};
    // Declared after the pool whose executor it is given, so it is destroyed before it.
    std::unique_ptr<app::Dispatcher> dispatcher;
    EventHub hub;
    std::unique_ptr<WebServer> server;
    int port = 0;
};

TEST_F(UploadTest, RefusedUploadsKeepNothing) {
    test::TorrentSpec spec;
    spec.name = "Refused";
    // A valid torrent serves as the body of the token, Origin and Host cases, so their refusal
    // cannot be blamed on the content.
    const std::string torrent = test::read_bytes(test::make_torrent(dir / "made", spec).torrent_file);
    const std::string host = "127.0.0.1:" + std::to_string(port);
    struct Case {
        std::string name;
        web_testing::Headers headers;
        bool with_token;
        std::string body;
        int status;
        std::string text;  // start of the answer's body
    };
    // The last body is well-formed bencoding, a dictionary whose only key is announce with the
    // value url, so it is refused for the missing info and not for its syntax.
    const std::vector<Case> cases = {
        {"no token", {}, false, torrent, 401, "Unauthorized"},
        {"cross-site Origin", {{"Origin", "http://evil.example"}}, true, torrent, 403, "Forbidden"},
        {"foreign Host", {{"Host", "evil.example:" + std::to_string(port)}}, true, torrent, 403, "Forbidden"},
        {"not bencoded", {}, true, "<html>not a torrent</html>", 400, "Not a torrent file: "},
        {"empty", {}, true, "", 400, "Not a torrent file: "},
        {"a dictionary without info", {}, true, "d8:announce3:urle", 400, "Not a torrent file: "},
    };
    for (const auto& c : cases) {
        auto res = post("/api/upload", c.body, c.headers, c.with_token);
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->status, c.status) << c.name;
        EXPECT_THAT(res->body, StartsWith(c.text)) << c.name;
    }
    // One byte over 10 MiB is refused from the head on.
    {
        web_testing::RawClient raw(port);
        ASSERT_TRUE(raw.connected());
        // Only the head is sent, announcing 10485761 bytes that never follow. A server that waited
        // for the body before judging its size would not answer within the limit.
        ASSERT_TRUE(raw.send("POST /api/upload HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: Bearer " + k_token +
                             "\r\nContent-Length: " + std::to_string(10 * 1024 * 1024 + 1) + "\r\n\r\n"));
        auto res = raw.read_response(std::chrono::seconds(30));
        ASSERT_TRUE(res);
        EXPECT_EQ(int(res->result_int()), 413);
    }
    // Covers all the refusals above at once, including the one for size.
    EXPECT_EQ(files_in_uploads(), 0u);

    // Only POST uploads.
    web_testing::HttpClient c("127.0.0.1", port);
    // Sent with the token, so that the 405 is about the method and not about authorisation.
    auto get = c.get("/api/upload", {{"Authorization", std::string("Bearer ") + k_token}});
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 405);
}

// A valid torrent grown to exactly `size` bytes by an extra top-level key,
// which sorts after "info" and which readers ignore.
std::string padded_to(std::string torrent, std::size_t size) {
    const std::string key = "1:x";
    // A first guess that leaves out the digits of the length prefix and is therefore too large;
    // the loop below lowers it until all fits. For a torrent of 300 bytes and a size of 10485760
    // it starts at 10485456, which is 8 over with its 8 digits, and ends at 10485448. The size
    // must exceed the torrent by more than the key and colon, as the subtraction is unsigned.
    std::size_t pad = size - torrent.size() - key.size() - 1;  // 1 for ':'
    while (torrent.size() + key.size() + std::to_string(pad).size() + 1 + pad > size) --pad;
    // The last byte is the "e" that closes the top-level dictionary, so the new key goes just
    // before it.
    torrent.insert(torrent.size() - 1, key + std::to_string(pad) + ":" + std::string(pad, 'p'));
    return torrent;
}

TEST_F(UploadTest, AnUploadOfExactlyTheLimitIsKept) {
    test::TorrentSpec spec;
    spec.name = "Padded";
    auto made = test::make_torrent(dir / "made", spec);
    const std::size_t limit = 10 * 1024 * 1024;
    const std::string body = padded_to(test::read_bytes(made.torrent_file), limit);
    // Checks the padding itself: a body even one byte off would not test the limit.
    ASSERT_EQ(body.size(), limit);

    web_testing::RawClient raw(port);
    ASSERT_TRUE(raw.connected());
    ASSERT_TRUE(raw.send("POST /api/upload HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                         "\r\nAuthorization: Bearer " + k_token +
                         "\r\nContent-Length: " + std::to_string(limit) + "\r\n\r\n" + body));
    auto res = raw.read_response(std::chrono::seconds(60));
    ASSERT_TRUE(res);
    ASSERT_EQ(int(res->result_int()), 200) << res->body();
    const json answer = json::parse(res->body());
    // The padding lies outside the info dictionary, which is all the hash covers, so the hash is
    // that of the unpadded torrent.
    EXPECT_EQ(answer["info_hash"], made.info_hash);
    // The padding is still there, so the stored file was not cut down to the keys a reader knows.
    EXPECT_EQ(fs::file_size(uploads() / (made.info_hash + ".torrent")), limit);
}

TEST_F(UploadTest, AnUploadIsKeptUnderItsHashOnceAndGoesWhenAdded) {
    test::TorrentSpec spec;
    spec.name = "Holiday";
    spec.files = {{"Holiday.mp4", 40 * 1024}};
    auto made = test::make_torrent(dir / "made", spec);
    const std::string bytes = test::read_bytes(made.torrent_file);

    // The name the browser gives never reaches the disk.
    web_testing::Headers named = {{"Content-Disposition", "attachment; filename=\"../../x.torrent\""},
                              {"X-File-Name", "../../x.torrent"}};
    auto first = post("/api/upload", bytes, named);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200) << first->body;
    const json answer = json::parse(first->body);
    // Made absolute because the answer gives the path as a string and is compared literally.
    const fs::path stored = fs::absolute(uploads() / (made.info_hash + ".torrent"));
    // Compares the whole object, so an additional key in the answer fails as well.
    EXPECT_EQ(answer,
              (json{{"source", stored.string()}, {"name", "Holiday"}, {"info_hash", made.info_hash}}));
    // Seen from data/uploads, "../../x.torrent" would land here; the next check covers a climb of
    // only one level.
    EXPECT_FALSE(fs::exists(dir / "x.torrent"));
    EXPECT_FALSE(fs::exists(dir / "data" / "x.torrent"));

    auto second = post("/api/upload", bytes, named);
    ASSERT_TRUE(second);
    // The same bytes give the same name, so the second upload answers alike and leaves one file,
    // not two.
    EXPECT_EQ(json::parse(second->body), answer);
    EXPECT_EQ(files_in_uploads(), 1u);

    const json preview = invoke("preview_torrent", {{"source", answer["source"]}});
    ASSERT_TRUE(preview.contains("ok")) << preview.dump();
    EXPECT_EQ(preview["ok"]["name"], "Holiday");
    // Null as long as the list has no such torrent; compare the last check of this test.
    EXPECT_EQ(preview["ok"]["existing_id"], nullptr);
    EXPECT_EQ(preview["ok"]["files"].size(), 1u);

    const json added = invoke("add_torrent", {{"source", answer["source"]}, {"startPaused", true}});
    ASSERT_TRUE(added.contains("ok")) << added.dump();
    // Adding the torrent uses up the upload, so its source path must not be used again afterwards.
    EXPECT_FALSE(fs::exists(stored));
    EXPECT_EQ(files_in_uploads(), 0u);

    // Uploaded again, it is recognised as the torrent in the list.
    auto third = post("/api/upload", bytes);
    ASSERT_TRUE(third);
    // Takes the path from the new answer, since the first stored file was removed by the add.
    const json again = invoke("preview_torrent", {{"source", json::parse(third->body)["source"]}});
    ASSERT_TRUE(again.contains("ok")) << again.dump();
    // add_torrent answers with the new torrent's id, and the preview must now report the same one.
    EXPECT_EQ(again["ok"]["existing_id"], added["ok"]);
}

}  // namespace
}  // namespace skelvan::web
