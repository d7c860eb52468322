// gzip on the wire: the event stream and large command answers are
// compressed for clients that accept it, and inflate to what an
// uncompressed client receives.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>
#include <nlohmann/json.hpp>

#include "web/gzip.hpp"
#include "web/headless_shell.hpp"
#include "web/web_server_fixture.hpp"

namespace skelvan::web {
namespace {

using namespace std::chrono_literals;
using web_testing::k_token;
using web_testing::RawClient;
using web_testing::WebServerTest;

// A gzip reader fed as bytes arrive; each feed returns what inflates so far.
class Inflater {
public:
    Inflater() {
        if (inflateInit2(&m_z, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2");
    }
    ~Inflater() { inflateEnd(&m_z); }

    std::string feed(std::string_view bytes) {
        std::string out;
        m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        m_z.avail_in = static_cast<uInt>(bytes.size());
        char buffer[16384];
        while (m_z.avail_in > 0 || m_z.avail_out == 0) {
            m_z.next_out = reinterpret_cast<Bytef*>(buffer);
            m_z.avail_out = sizeof buffer;
            int rc = inflate(&m_z, Z_SYNC_FLUSH);
            out.append(buffer, sizeof buffer - m_z.avail_out);
            if (rc == Z_STREAM_END) {
                m_ended = true;
                break;
            }
            if (rc == Z_BUF_ERROR) break;
            if (rc != Z_OK) throw std::runtime_error("not gzip");
        }
        return out;
    }
    bool ended() const { return m_ended; }

private:
    z_stream m_z{};
    bool m_ended = false;
};

std::string inflate_all(std::string_view bytes) {
    Inflater in;
    std::string out = in.feed(bytes);
    if (!in.ended()) throw std::runtime_error("gzip member not finished");
    return out;
}

// Splits a chunked body into its chunks as they complete.
class ChunkReader {
public:
    // The payloads of the chunks completed by `bytes`.
    std::vector<std::string> feed(std::string_view bytes) {
        m_buffer += bytes;
        std::vector<std::string> chunks;
        for (;;) {
            auto eol = m_buffer.find("\r\n");
            if (eol == std::string::npos) break;
            std::size_t size = std::stoul(m_buffer.substr(0, eol), nullptr, 16);
            if (m_buffer.size() < eol + 2 + size + 2) break;
            chunks.push_back(m_buffer.substr(eol + 2, size));
            m_buffer.erase(0, eol + 2 + size + 2);
        }
        return chunks;
    }

private:
    std::string m_buffer;
};

TEST(AcceptsGzip, ReadsCodingsAndTheirWeights) {
    const std::pair<const char*, bool> cases[] = {
        {"gzip", true},
        {"gzip, deflate, br", true},
        {"deflate,GZip", true},
        {"br; q=1, x-gzip", true},
        {"gzip;q=0.5", true},
        {" gzip ; q=0 ", false},
        {"gzip;q=0.000", false},
        {"gzip;q=2", false},
        {"gzip;q=zero", false},
        {"deflate, br", false},
        {"", false},
        {"gzipped", false},
        {"*", true},
        {"*;q=0", false},
        {"gzip;q=0, *", false},  // the named coding wins over the wildcard
        {"identity", false},
    };
    for (const auto& [header, expected] : cases) EXPECT_EQ(accepts_gzip(header), expected) << header;
}

TEST(GzipWriter, EveryWriteInflatesAtOnceAndTheEndCloses) {
    GzipWriter writer;
    Inflater reader;
    const std::string big(100000, 'x');
    for (const std::string& piece : {std::string("data: one\n\n"), std::string(), big, std::string("last")})
        EXPECT_EQ(reader.feed(writer.write(piece)), piece);
    EXPECT_FALSE(reader.ended());
    EXPECT_EQ(reader.feed(writer.finish()), "");
    EXPECT_TRUE(reader.ended());
    EXPECT_EQ(inflate_all(gzip(big)), big);
    EXPECT_LT(gzip(big).size(), 1000u);
}

class CompressionTest : public WebServerTest {
protected:
    // The tests' clients are on this machine, where answers go uncompressed
    // by default: they stand in for a client elsewhere.
    void adjust(WebServerOptions& options) override { options.gzip_loopback_answers = true; }

    // Opens the event stream (with or without gzip) and reads its head.
    std::string open_stream(RawClient& raw, bool gzip) {
        EXPECT_TRUE(raw.connected());
        raw.send("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                 "\r\nAuthorization: Bearer " + k_token + "\r\n" +
                 (gzip ? "Accept-Encoding: gzip, deflate, br\r\n" : "") + "\r\n");
        std::string text = raw.read_text(5s, "\r\n\r\n");
        const auto end = text.find("\r\n\r\n");
        EXPECT_NE(end, std::string::npos);
        m_rest = text.substr(end + 4);
        return text.substr(0, end + 4);
    }

    // Publishes `message` until `raw` has brought text holding `wanted`
    // (after inflating when `inflater` is given); the stream subscribes
    // asynchronously, so the first publications may find nobody.
    std::string publish_until(RawClient& raw, ChunkReader& chunks, Inflater* inflater,
                              const std::string& message, const std::string& wanted) {
        std::string seen;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        bool published = false;
        while (seen.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            if (!published && hub.subscriber_count() > 0) {
                hub.publish(message);
                published = true;
            }
            std::string bytes = std::exchange(m_rest, {}) + raw.read_text(100ms);
            for (const auto& chunk : chunks.feed(bytes)) seen += inflater ? inflater->feed(chunk) : chunk;
        }
        // The comments that keep an idle stream alive come when they will.
        for (auto at = seen.find(k_keep_alive); at != std::string::npos; at = seen.find(k_keep_alive))
            seen.erase(at, k_keep_alive.size());
        return seen;
    }

    static constexpr std::string_view k_keep_alive = ": keep-alive\n\n";
    std::string m_rest;  // bytes read past the head
};

TEST_F(CompressionTest, EventStreamIsGzippedForClientsThatAcceptIt) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (int i = 0; i < 300; ++i)
        rows.push_back({{"id", i}, {"name", "Torrent " + std::to_string(i)}, {"state", "paused"}});
    const std::string small = event_message("torrent://stats", {{"total_torrents", 0}});
    const std::string large = event_message("torrent://stats", {{"torrents", rows}});

    RawClient zipped(port);
    const std::string head = open_stream(zipped, true);
    EXPECT_NE(head.find("Content-Encoding: gzip\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Vary: Accept-Encoding\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << head;
    ChunkReader zipped_chunks;
    Inflater inflater;
    // Each event arrives whole on its own: nothing waits in the compressor.
    std::string text = publish_until(zipped, zipped_chunks, &inflater, small, "data: " + small + "\n\n");
    EXPECT_EQ(text, "retry: 2000\n\ndata: " + small + "\n\n");
    text = publish_until(zipped, zipped_chunks, &inflater, large, "data: " + large + "\n\n");
    EXPECT_EQ(text, "data: " + large + "\n\n");
    EXPECT_FALSE(inflater.ended());

    RawClient plain(port);
    const std::string plain_head = open_stream(plain, false);
    EXPECT_EQ(plain_head.find("Content-Encoding"), std::string::npos) << plain_head;
    ChunkReader plain_chunks;
    text = publish_until(plain, plain_chunks, nullptr, small, "data: " + small + "\n\n");
    EXPECT_EQ(text, "retry: 2000\n\ndata: " + small + "\n\n");

    // A stopping server ends the gzip member before the last chunk.
    server->stop();
    const std::string tail = zipped.read_text(5s, "0\r\n\r\n");
    EXPECT_NE(tail.find("0\r\n\r\n"), std::string::npos);
    for (const auto& chunk : zipped_chunks.feed(tail)) inflater.feed(chunk);
    EXPECT_TRUE(inflater.ended());
}

TEST_F(CompressionTest, LargeAnswersAreGzippedForClientsThatAcceptIt) {
    const std::string big(5000, 'a');
    answer = [&](const std::string& name, const std::string&) -> app::CommandResult {
        if (name == "big") return nlohmann::ordered_json{{"text", big}};
        return nlohmann::ordered_json{{"text", "short"}};
    };
    const std::string big_body = R"({"ok":{"text":")" + big + R"("}})";
    struct Case {
        const char* command;
        bool accepts;
        bool compressed;
    };
    for (const auto& c : {Case{"big", true, true}, Case{"big", false, false}, Case{"small", true, false}}) {
        RawClient raw(port);
        std::string request = web_testing::invoke_request(port, c.command);
        if (c.accepts) request.insert(request.find("\r\n") + 2, "Accept-Encoding: gzip\r\n");
        ASSERT_TRUE(raw.send(request));
        auto res = raw.read_response(5s);
        ASSERT_TRUE(res) << c.command;
        EXPECT_EQ(res->result_int(), 200);
        EXPECT_EQ(res->count("Content-Encoding") > 0, c.compressed) << c.command << c.accepts;
        EXPECT_EQ(std::string(res->base()["Vary"]), "Accept-Encoding");
        const std::string body = c.compressed ? inflate_all(res->body()) : res->body();
        EXPECT_EQ(body, std::string(c.command) == "big" ? big_body : R"({"ok":{"text":"short"}})");
        if (c.compressed) EXPECT_LT(res->body().size(), big_body.size() / 10);
    }
}

// A client on this machine gets a large answer as it is, whatever it
// accepts: compressing costs far more than the bytes cost to move.
using LoopbackAnswerTest = WebServerTest;

TEST_F(LoopbackAnswerTest, LargeAnswersStayUncompressedOnThisMachine) {
    const std::string big(5000, 'a');
    answer = [&](const std::string&, const std::string&) -> app::CommandResult {
        return nlohmann::ordered_json{{"text", big}};
    };
    RawClient raw(port);
    std::string request = web_testing::invoke_request(port, "big");
    request.insert(request.find("\r\n") + 2, "Accept-Encoding: gzip, deflate, br\r\n");
    ASSERT_TRUE(raw.send(request));
    auto res = raw.read_response(5s);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->result_int(), 200);
    EXPECT_EQ(res->count("Content-Encoding"), 0u);
    EXPECT_EQ(std::string(res->base()["Vary"]), "Accept-Encoding");
    EXPECT_EQ(res->body(), R"({"ok":{"text":")" + big + R"("}})");
}

}  // namespace
}  // namespace skelvan::web
