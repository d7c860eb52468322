// Play while downloading: how soon a streaming reader gets its bytes from a
// torrent at 0 %, on the loopback swarm with a seeder limited to a home
// connection's upload, compared with plain sequential download.
//
//   bench_stream [--size-mib N] [--rate BYTES_PER_SECOND] [--play-seconds S]
//                [--warm | --downloading] [--no-baseline]
//
// Figures: time to the first byte at 0 % and after a seek to 80 %, the
// longest wait of a reader pulling 1 MB/s from 0 %, and (baseline) the time
// until the piece at 80 % is on disk in sequential mode. The first byte is
// timed from the add (cold: play on a torrent just added) or, with --warm,
// from play on a torrent already connected to the seeder, or, with
// --downloading, on one already fetching other pieces from it (its requests
// queued at the seeder). Loopback only.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <future>
#include <thread>
#include <string>

#include "engine/torrent_engine.hpp"
#include "support/engine_harness.hpp"
#include "support/swarm.hpp"

namespace {

using namespace skelvan;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// One read through the reader, waited for; its bytes or an empty string.
std::string read_once(engine::StreamReader& reader, std::uint64_t offset, std::size_t max) {
    auto promise = std::make_shared<std::promise<std::string>>();
    auto future = promise->get_future();
    reader.read(offset, max, [promise](Result<std::string> bytes) { promise->set_value(bytes ? *bytes : ""); });
    if (future.wait_for(300s) != std::future_status::ready) return {};
    return future.get();
}

engine::TorrentId add(engine::TorrentEngine& engine, const test::MadeTorrent& t, bool sequential) {
    engine::AddTorrentRequest request;
    request.source = t.torrent_file.string();
    request.sequential = sequential;
    auto added = test::run_sync(engine.add_torrent(request));
    if (!added) {
        std::fprintf(stderr, "add failed: %s\n", added.error().c_str());
        std::exit(1);
    }
    return *added;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t size_mib = 1024;
    int rate = 8'000'000;
    int play_seconds = 30;
    bool warm = false;
    bool downloading = false;
    bool baseline = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--warm") warm = true;
        else if (arg == "--downloading") warm = downloading = true;
        else if (arg == "--no-baseline") baseline = false;
        else if (arg == "--size-mib" && has_value) size_mib = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--rate" && has_value) rate = std::atoi(argv[++i]);
        else if (arg == "--play-seconds" && has_value) play_seconds = std::atoi(argv[++i]);
        else return std::fprintf(stderr, "unknown option %s\n", arg.c_str()), 2;
    }
    const std::uint64_t size = size_mib * 1024 * 1024;

    test::TempDir work("skelvan-bench-stream");
    test::LocalTracker tracker(1);
    test::TorrentSpec spec;
    spec.name = "movie.mp4";
    spec.files = {{"movie.mp4", size}};
    spec.single_file = true;
    spec.piece_size = 1024 * 1024;
    spec.trackers = {tracker.announce_url()};
    std::printf("making a %llu MiB torrent...\n", static_cast<unsigned long long>(size_mib));
    std::fflush(stdout);
    const auto made = test::make_torrent(work / "made", spec);
    test::Seeder seeder(test::Seeder::Options{rate, {}});
    if (!seeder.seed(made, 300s)) {
        std::fprintf(stderr, "the seeder did not start\n");
        return 1;
    }
    const std::string content = made.file_content(0);
    const std::uint64_t at80 = size * 8 / 10;

    {
        test::FakeClock clock;
        auto engine = test::make_loopback_engine(work / "stream", clock, {tracker.announce_url()});
        const auto id = add(*engine, made, false);
        auto t0 = Clock::now();
        if (warm) {
            // Connected (downloading: some other piece in), and piece 0 not
            // yet on disk (it would be served at once).
            const bool connected = test::wait_until(
                [&] {
                    auto row = test::row_of(*engine, id);
                    if (!row || row->peers_connected == 0) return false;
                    if (!downloading) return true;
                    auto detail = engine->get_torrent_detail(id);
                    return detail && detail->pieces_completed > 0;
                },
                60s);
            auto detail = engine->get_torrent_detail(id);
            if (!connected || !detail || detail->piece_states.empty() || detail->piece_states[0]) {
                std::fprintf(stderr, "warm start failed: %s\n", connected ? "piece 0 already there" : "no peer");
                return 1;
            }
            t0 = Clock::now();
        }
        auto first = engine->open_stream(id, 0);
        if (!first) return std::fprintf(stderr, "%s\n", first.error().c_str()), 1;
        const std::string head = read_once(**first, 0, 64 * 1024);
        const double first_byte = seconds_since(t0);
        first->reset();

        const auto t1 = Clock::now();
        auto seek = engine->open_stream(id, 0);
        const std::string middle = read_once(**seek, at80, 64 * 1024);
        const double seek_byte = seconds_since(t1);
        seek->reset();
        const bool same = head == content.substr(0, head.size()) && middle == content.substr(at80, middle.size());
        std::printf("stream: first byte at 0 %% (%s): %.3f s; after a seek to 80 %%: %.3f s (bytes %s)\n",
                    downloading ? "play on a downloading torrent"
                    : warm      ? "play on a connected torrent"
                                : "play right after the add",
                    first_byte,
                    seek_byte, same && !head.empty() && !middle.empty() ? "match" : "DIFFER");

        // A player at 1 MB/s from 0 %: byte k is due at k / 1 MB/s; a wait is
        // how long a read ends after the later of its due time and its start.
        auto player = engine->open_stream(id, 0);
        constexpr double k_play_rate = 1'000'000;
        const auto t2 = Clock::now();
        std::uint64_t at = 0;
        double longest = 0;
        std::size_t waits_over_1s = 0;
        while (seconds_since(t2) < play_seconds && at < size) {
            const double due = double(at) / k_play_rate;
            const double now = seconds_since(t2);
            if (now < due) std::this_thread::sleep_for(std::chrono::duration<double>(due - now));
            const double asked = seconds_since(t2);
            const std::string bytes = read_once(**player, at, 256 * 1024);
            if (bytes.empty()) break;
            const double wait = seconds_since(t2) - asked;
            longest = std::max(longest, wait);
            if (wait > 1.0) ++waits_over_1s;
            at += bytes.size();
        }
        std::printf("stream: reader at 1 MB/s for %d s: %.1f MB read, longest wait %.3f s, waits over 1 s: %zu\n",
                    play_seconds, double(at) / 1e6, longest, waits_over_1s);
        player->reset();
        (void)test::run_sync(engine->delete_torrent(id, true));
    }

    if (baseline) {
        // Baseline: sequential mode, reading the file from disk; the byte at
        // 80 % is there once its piece is verified.
        test::FakeClock clock;
        auto engine = test::make_loopback_engine(work / "sequential", clock, {tracker.announce_url()});
        const auto t0 = Clock::now();
        const auto id = add(*engine, made, true);
        const std::size_t piece = std::size_t(at80 / std::uint64_t(spec.piece_size));
        const bool ok = test::wait_until(
            [&] {
                auto detail = engine->get_torrent_detail(id);
                return detail && piece < detail->piece_states.size() && detail->piece_states[piece];
            },
            3600s);
        std::printf("sequential: byte at 80 %% on disk after %.1f s%s\n", seconds_since(t0), ok ? "" : " (gave up)");
    }
    std::fflush(stdout);
    std::_Exit(0);  // leave without the orderly shutdown, like the app
}
