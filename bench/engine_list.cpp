// get_global_stats + its JSON with many torrents, the stats event's size on
// the headless event stream, batch pause/resume, and start-up with many
// persisted torrents. Loopback profile; no torrent has a reachable peer.
//
//   bench_engine_list [--benchmark_filter=...]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/write_resume_data.hpp>

#include "engine/torrent_engine.hpp"
#include "fileio/atomic_file.hpp"
#include "models/records.hpp"
#include "support/engine_harness.hpp"
#include "support/swarm.hpp"
#include "web/gzip.hpp"
#include "web/headless_shell.hpp"

namespace fs = std::filesystem;
using namespace skelvan;

namespace {

// Writes `count` resume files into <data>/session_data as the engine would
// have left them: small two-file torrents, every other one paused.
void persist_torrents(const fs::path& data, std::size_t count) {
    test::write_engine_files(data);
    fs::path session = data / "session_data";
    fs::create_directories(session);
    for (std::size_t i = 1; i <= count; ++i) {
        lt::file_storage storage;
        std::string name = fmt::format("Torrent {:05}", i);
        storage.add_file(name + "/video.mkv", 3 * 256 * 1024);
        storage.add_file(name + "/notes.txt", 1000);
        lt::create_torrent creator(storage, 256 * 1024, lt::create_torrent::v1_only);
        for (lt::piece_index_t p : creator.piece_range()) {
            lt::sha1_hash h;
            std::snprintf(h.data(), h.size(), "%zu-%d", i, static_cast<int>(p));
            creator.set_hash(p, h);
        }
        std::vector<char> bytes;
        lt::bencode(std::back_inserter(bytes), creator.generate());
        lt::add_torrent_params atp;
        atp.ti = std::make_shared<lt::torrent_info>(bytes, lt::from_span);
        atp.save_path = (data / "downloads" / name).string();
        atp.flags &= ~lt::torrent_flags::auto_managed;
        if (i % 2 == 0) {
            atp.flags |= lt::torrent_flags::paused;
        } else {
            atp.flags &= ~lt::torrent_flags::paused;
        }
        std::vector<char> resume = lt::write_resume_data_buf(atp);
        auto written = fileio::write_file_atomic(session / fmt::format("{}.resume", i),
                                                 std::string_view(resume.data(), resume.size()));
        if (!written) throw std::runtime_error(written.error());
    }
}

struct Loaded {
    test::TempDir dir{"skelvan-bench"};
    std::shared_ptr<engine::TorrentEngine> engine;
};

// One engine per size, kept for the whole run.
std::map<std::size_t, std::unique_ptr<Loaded>>& loaded_engines() {
    static std::map<std::size_t, std::unique_ptr<Loaded>> cache;
    return cache;
}

Loaded& loaded(std::size_t count) {
    auto& slot = loaded_engines()[count];
    if (!slot) {
        slot = std::make_unique<Loaded>();
        persist_torrents(slot->dir / "data", count);
        test::FakeClock clock;
        slot->engine = test::make_loopback_engine(slot->dir / "data", clock);
        // Let the adapter's first bulk status update arrive.
        test::wait_until([&] { return slot->engine->list_torrents().size() == count; },
                         std::chrono::seconds(60));
    }
    return *slot;
}

void BM_GlobalStatsJson(benchmark::State& state) {
    auto count = std::size_t(state.range(0));
    auto& l = loaded(count);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto stats = l.engine->get_global_stats();
        std::string json = models::to_json(stats).dump();
        bytes = json.size();
        benchmark::DoNotOptimize(json);
        if (stats.total_torrents != count) state.SkipWithError("torrents missing");
    }
    state.counters["json_bytes"] = double(bytes);
}
BENCHMARK(BM_GlobalStatsJson)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The parts of the above: the list alone, and the JSON of a ready list.
void BM_GlobalStatsOnly(benchmark::State& state) {
    auto& l = loaded(std::size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(l.engine->get_global_stats());
}
BENCHMARK(BM_GlobalStatsOnly)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_JsonOnly(benchmark::State& state) {
    auto& l = loaded(std::size_t(state.range(0)));
    auto stats = l.engine->get_global_stats();
    for (auto _ : state) {
        auto json = models::to_json(stats);
        benchmark::DoNotOptimize(json.dump());
    }
}
BENCHMARK(BM_JsonOnly)->Arg(10000)->Unit(benchmark::kMillisecond);

// The once-a-second stats event as the headless server sends it, plain and
// through the stream's gzip writer (which has already carried events before,
// as in a running stream). Time is the compression alone.
void BM_StatsEventOnTheWire(benchmark::State& state) {
    auto& l = loaded(std::size_t(state.range(0)));
    const std::string event =
        "data: " + web::event_message("torrent://stats", models::to_json(l.engine->get_global_stats())) +
        "\n\n";
    web::GzipWriter stream;
    std::size_t zipped = stream.write(event).size();
    for (auto _ : state) {
        zipped = stream.write(event).size();
        benchmark::DoNotOptimize(zipped);
    }
    state.counters["plain_bytes"] = double(event.size());
    state.counters["gzip_bytes"] = double(zipped);
}
BENCHMARK(BM_StatsEventOnTheWire)->Arg(5000)->Unit(benchmark::kMillisecond);

// Pausing then resuming torrents: all 1,000 with the batch commands'
// operations (one pass each) and, for comparison, the first 100 with one
// operation per torrent, each waiting for its resume file as the
// one-torrent commands do. Each change also queues a resume file, which the
// adapter writes in the background: few iterations, so that the queue left
// at exit stays short.
std::vector<engine::TorrentId> all_ids(engine::TorrentEngine& engine) {
    std::vector<engine::TorrentId> ids;
    for (const auto& row : engine.list_torrents()) ids.push_back(row.id);
    return ids;
}

void BM_PauseResumeBatch(benchmark::State& state) {
    auto& l = loaded(std::size_t(state.range(0)));
    const auto ids = all_ids(*l.engine);
    for (auto _ : state) {
        auto paused = test::run_sync(l.engine->pause_torrents(ids), std::chrono::minutes(5));
        auto resumed = test::run_sync(l.engine->resume_torrents(ids), std::chrono::minutes(5));
        if (!paused.failed.empty() || !resumed.failed.empty()) state.SkipWithError("a torrent failed");
    }
}
BENCHMARK(BM_PauseResumeBatch)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PauseResumeOneByOne(benchmark::State& state) {
    auto& l = loaded(1000);
    auto ids = all_ids(*l.engine);
    ids.resize(std::min(ids.size(), std::size_t(state.range(0))));
    for (auto _ : state) {
        for (auto id : ids) (void)test::run_sync(l.engine->pause_torrent(id), std::chrono::minutes(5));
        for (auto id : ids) (void)test::run_sync(l.engine->resume_torrent(id), std::chrono::minutes(5));
    }
}
BENCHMARK(BM_PauseResumeOneByOne)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StartupWithPersistedTorrents(benchmark::State& state) {
    auto count = std::size_t(state.range(0));
    test::TempDir dir("skelvan-bench-start");
    persist_torrents(dir / "data", count);
    test::FakeClock clock;
    for (auto _ : state) {
        auto engine = test::make_loopback_engine(dir / "data", clock);
        if (engine->list_torrents().size() != count) state.SkipWithError("torrents missing");
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupWithPersistedTorrents)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The engines go first, while the loggers their threads write to still
    // exist; left to static destruction they outlive them and crash at exit.
    loaded_engines().clear();
    return 0;
}
