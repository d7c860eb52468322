// Download throughput of a 1 GiB torrent (single- and multi-file) from a
// local seeder, all on 127.0.0.1:
//   engine         our TorrentEngine with its shipping settings, loopback profile
//   engine-before  the engine mode of another build of this benchmark, named by
//                  SKELVAN_BENCH_BEFORE (a copy made before a change), so that a
//                  change and what it replaces run interleaved in one run
//   baseline-tcp   a bare libtorrent session tuned for throughput
//                  (high_performance_seed settings, default disk I/O, TCP out)
//   baseline-utp   the same, connecting out over uTP only
//   baseline-posix the same with TCP, on libtorrent's posix disk back-end
//                  (pread/pwrite on the network thread)
//   baseline-pwrite the same on the default back-end's thread pool with no
//                  file mapped (pread/pwrite, the OS cache), 2 disk threads and
//                  a 2 MiB socket receive buffer
// Each downloader runs in a process of its own so that its CPU time and
// peak RSS are its own; the seeder is another process.
//
// --contention N starts N busy-loop processes (nice 0, not pinned; "auto":
// one per core but one) before the first round and ends them after the last,
// so that every mode, the baselines included, downloads while another
// program keeps the machine's other cores busy.
//
//   bench_download [--size-mib N] [--rounds N] [--modes engine,baseline-tcp,...]
//                  [--kinds single,multi] [--contention auto|N]

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/load_torrent.hpp>
#include <libtorrent/posix_disk_io.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_status.hpp>

#include "engine/torrent_engine.hpp"
#include "support/engine_harness.hpp"
#include "support/loopback_session.hpp"
#include "support/swarm.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace skelvan;

namespace {

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long peak_rss_kib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// ------------------------------------------------------------ children

struct Child {
    pid_t pid = -1;
    FILE* out = nullptr;
};

Child spawn(const std::vector<std::string>& args, const char* exe = "/proc/self/exe") {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Child child;
    if (posix_spawn(&child.pid, exe, &actions, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("spawn");
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    child.out = fdopen(fds[0], "r");
    return child;
}

std::string read_line(Child& c) {
    char buf[4096];
    if (!fgets(buf, sizeof buf, c.out)) return {};
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

void finish(Child& c, bool kill_it) {
    if (kill_it) kill(c.pid, SIGTERM);
    int status = 0;
    waitpid(c.pid, &status, 0);
    if (c.out) fclose(c.out);
}

// ------------------------------------------------------------ roles

// A competing CPU-bound program: spins until the parent ends it.
int run_hog() {
    volatile std::uint64_t n = 0;
    for (;;) n = n + 1;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int run_seeder(const fs::path& torrent, const fs::path& content, const std::string& tracker) {
    test::Seeder seeder(test::Seeder::Options{.upload_rate_limit = 0, .extra_tracker = tracker});
    test::MadeTorrent t;
    t.torrent_file = torrent;
    t.content_dir = content;
    if (!seeder.seed(t, 120s)) return 1;
    std::printf("ready %u\n", seeder.port());
    std::fflush(stdout);
    pause();  // until the parent ends us
    return 0;
}

// Whether any block has reached the disk under `dir` (files are sparse
// until written).
bool any_written(const fs::path& dir) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st {};
        if (it->is_regular_file(ec) && ::stat(it->path().c_str(), &st) == 0 && st.st_blocks > 0) return true;
    }
    return false;
}

// `done` is polled every 10 ms; the first block on disk under `out` is
// timed too, so that a slow start shows apart from the transfer itself.
nlohmann::json measure(const std::function<void()>& start, const std::function<bool()>& done,
                       const fs::path& out, double start_cpu) {
    auto t0 = std::chrono::steady_clock::now();
    auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    start();
    double first_byte = -1;
    bool ok = test::wait_until(
        [&] {
            if (first_byte < 0 && any_written(out)) first_byte = since();
            return done();
        },
        600s);
    auto seconds = since();
    return {{"ok", ok},
            {"seconds", seconds},
            {"first_byte", first_byte},
            {"cpu", cpu_seconds() - start_cpu},
            {"peak_rss_kib", peak_rss_kib()}};
}

int run_engine(const fs::path& torrent, const fs::path& work, const std::string& tracker) {
    double cpu0 = cpu_seconds();
    test::FakeClock clock;
    // SKELVAN_BENCH_HASHERS sets the engine's hashing threads (0: on the
    // network thread, as libtorrent's posix back-end does) for comparisons.
    std::optional<int> hashers;
    if (const char* n = std::getenv("SKELVAN_BENCH_HASHERS")) hashers = std::atoi(n);
    auto engine = test::make_loopback_engine(work / "data", clock, {tracker}, {}, hashers);
    engine::TorrentId id = 0;
    auto result = measure(
        [&] {
            engine::AddTorrentRequest request;
            request.source = torrent.string();
            request.output_folder = (work / "out").string();
            auto added = test::run_sync(engine->add_torrent(request));
            if (!added) throw std::runtime_error(added.error());
            id = *added;
        },
        [&] {
            for (const auto& row : engine->list_torrents())
                if (row.id == id) return row.state == models::TorrentState::seeding;
            return false;
        },
        work / "out", cpu0);
    std::printf("%s\n", result.dump().c_str());
    std::fflush(stdout);
    std::_Exit(0);  // leave without the orderly shutdown, like the app
}

int run_baseline(const fs::path& torrent, const fs::path& work, const std::string& tracker,
                 const std::string& mode) {
    const bool utp = mode == "baseline-utp";
    double cpu0 = cpu_seconds();
    lt::settings_pack pack = test::loopback_seed_settings();
    pack.set_bool(lt::settings_pack::enable_outgoing_utp, utp);
    pack.set_bool(lt::settings_pack::enable_outgoing_tcp, !utp);
    if (mode == "baseline-pwrite") {
        pack.set_int(lt::settings_pack::mmap_file_size_cutoff, INT_MAX);
        pack.set_int(lt::settings_pack::disk_write_mode, lt::settings_pack::always_pwrite);
        pack.set_int(lt::settings_pack::disk_io_write_mode, lt::settings_pack::enable_os_cache);
        pack.set_int(lt::settings_pack::aio_threads, 2);
        // Without a cap the socket buffer autotunes up to tcp_rmem's maximum
        // while libtorrent waits for the disk queue, then all of it is read
        // and queued for the disk at once (tens of MiB of resident memory).
        pack.set_int(lt::settings_pack::recv_socket_buffer_size, 2 * 1024 * 1024);
    }
    lt::session_params params(std::move(pack));
    params.ip_filter = test::loopback_only_filter();
    if (mode == "baseline-posix") params.disk_io_constructor = lt::posix_disk_io_constructor;
    lt::session session(std::move(params));
    lt::torrent_handle h;
    auto result = measure(
        [&] {
            lt::add_torrent_params atp = lt::load_torrent_file(torrent.string());
            atp.save_path = (work / "out").string();
            atp.trackers = {tracker};
            atp.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::paused);
            h = session.add_torrent(std::move(atp));
        },
        [&] { return h.status().is_seeding; }, work / "out", cpu0);
    std::printf("%s\n", result.dump().c_str());
    std::fflush(stdout);
    std::_Exit(0);
}

// ------------------------------------------------------------ parent

test::MadeTorrent content(const fs::path& cache, const std::string& kind, std::uint64_t size) {
    test::TorrentSpec spec;
    spec.name = "bench-" + kind;
    spec.piece_size = 1024 * 1024;
    spec.seed = 4242;
    spec.trackers = {};  // the tracker's port changes every run; seeders and downloaders add it
    if (kind == "single") {
        spec.single_file = true;
        spec.files = {{"payload.bin", size}};
    } else {
        spec.single_file = false;
        spec.files.clear();
        // A season: a few big videos and many small extras.
        std::uint64_t left = size;
        for (int i = 0; left > 0; ++i) {
            std::uint64_t part = i < 8 ? size / 10 : std::min<std::uint64_t>(left, 3 * 1024 * 1024 + i * 977);
            part = std::min(part, left);
            spec.files.push_back(
                {fmt::format("{}/file{:03}.{}", i < 8 ? "videos" : "extras", i, i < 8 ? "mkv" : "jpg"),
                 part});
            left -= part;
        }
    }
    fs::create_directories(cache);
    return test::make_torrent(cache / kind, spec);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--hog") return run_hog();
    if (!args.empty() && args[0] == "--seed") return run_seeder(args.at(1), args.at(2), args.at(3));
    if (!args.empty() && args[0] == "--download") {
        const std::string& mode = args.at(1);
        if (mode == "engine") return run_engine(args.at(2), args.at(3), args.at(4));
        return run_baseline(args.at(2), args.at(3), args.at(4), mode);
    }

    std::uint64_t size_mib = 1024;
    int rounds = 2;
    std::vector<std::string> modes = {"engine", "baseline-tcp", "baseline-utp"};
    std::vector<std::string> kinds = {"single", "multi"};
    int hogs = 0;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--size-mib") size_mib = std::stoull(args[i + 1]);
        if (args[i] == "--rounds") rounds = std::stoi(args[i + 1]);
        if (args[i] == "--modes") {
            modes.clear();
            std::stringstream ss(args[i + 1]);
            for (std::string m; std::getline(ss, m, ',');) modes.push_back(m);
        }
        if (args[i] == "--kinds") {
            kinds.clear();
            std::stringstream ss(args[i + 1]);
            for (std::string m; std::getline(ss, m, ',');) kinds.push_back(m);
        }
        if (args[i] == "--contention") {
            hogs = args[i + 1] == "auto" ? std::max(1, int(std::thread::hardware_concurrency()) - 1)
                                         : std::stoi(args[i + 1]);
        }
    }
    const char* before = std::getenv("SKELVAN_BENCH_BEFORE");
    if (std::find(modes.begin(), modes.end(), "engine-before") != modes.end() && !before) {
        std::fprintf(stderr, "engine-before needs SKELVAN_BENCH_BEFORE (another build of bench_download)\n");
        return 2;
    }

    fs::path cache = fs::temp_directory_path() / fmt::format("skelvan-bench-content-{}", size_mib);
    test::LocalTracker tracker(2);
    std::vector<Child> hog_children;
    for (int i = 0; i < hogs; ++i) hog_children.push_back(spawn({"bench_download", "--hog"}));
    if (hogs > 0) {
        std::printf("contention: %d busy-loop process(es) on %u cores\n", hogs, std::thread::hardware_concurrency());
        // Let the load average see them.
        std::this_thread::sleep_for(5s);
    }
    std::printf("%-7s %-15s %5s %9s %8s %9s %11s %12s\n", "kind", "mode", "round", "seconds", "MiB/s",
                "cpu s/GiB", "peak RSS MiB", "first byte s");
    std::map<std::string, std::vector<nlohmann::json>> all;
    for (const auto& kind : kinds) {
        test::MadeTorrent t;
        fs::path marker = cache / (kind + ".ready");
        if (fs::exists(marker)) {
            // Reuse the payload made by an earlier run.
            t.torrent_file = cache / kind / ("bench-" + kind + ".torrent");
            t.content_dir = cache / kind / ("content-bench-" + kind);
        } else {
            std::fprintf(stderr, "making the %s payload (%llu MiB)...\n", kind.c_str(),
                         (unsigned long long)size_mib);
            t = content(cache, kind, size_mib * 1024 * 1024);
            std::ofstream(marker) << "ok";
        }
        Child seeder = spawn({"bench_download", "--seed", t.torrent_file.string(), t.content_dir.string(),
                              tracker.announce_url()});
        std::string ready = read_line(seeder);
        if (ready.rfind("ready", 0) != 0) {
            std::fprintf(stderr, "seeder did not start\n");
            finish(seeder, true);
            return 1;
        }
        std::printf("%-7s load average before: %s\n", kind.c_str(), load_average().c_str());
        // Round 0 warms the seeder up (it verifies pieces lazily on first
        // request) and is not reported.
        for (int round = 0; round <= rounds; ++round) {
            for (const auto& mode : modes) {
                if (round == 0 && mode != modes.front()) continue;
                test::TempDir work("skelvan-bench-dl");
                const bool other = mode == "engine-before";
                Child dl = spawn({"bench_download", "--download", other ? "engine" : mode, t.torrent_file.string(),
                                  work.path().string(), tracker.announce_url()},
                                 other ? before : "/proc/self/exe");
                std::string line = read_line(dl);
                finish(dl, false);
                auto r = nlohmann::json::parse(line.empty() ? "{}" : line, nullptr, false);
                if (round == 0) continue;
                if (r.is_discarded() || !r.value("ok", false)) {
                    std::printf("%-7s %-15s %5d failed\n", kind.c_str(), mode.c_str(), round);
                    continue;
                }
                double gib = double(size_mib) / 1024.0;
                double secs = r["seconds"].get<double>();
                std::printf("%-7s %-15s %5d %9.2f %8.1f %9.2f %11.1f %12.2f\n", kind.c_str(), mode.c_str(),
                            round, secs, double(size_mib) / secs, r["cpu"].get<double>() / gib,
                            double(r["peak_rss_kib"].get<long>()) / 1024.0, r.value("first_byte", -1.0));
                std::fflush(stdout);
                all[kind + "/" + mode].push_back(r);
            }
        }
        finish(seeder, true);
        std::printf("%-7s load average after:  %s\n", kind.c_str(), load_average().c_str());
    }
    for (auto& hog : hog_children) finish(hog, true);

    // Medians, and each mode against the memory-mapped baseline of the same run.
    std::printf("\n%-7s %-15s %12s %12s %16s\n", "kind", "mode", "median MiB/s", "x baseline", "max peak RSS MiB");
    for (const auto& kind : kinds) {
        auto rate = [&](const std::string& mode) {
            std::vector<double> rates;
            for (const auto& r : all[kind + "/" + mode]) rates.push_back(double(size_mib) / r["seconds"].get<double>());
            return median(rates);
        };
        const double baseline = rate("baseline-tcp");
        for (const auto& mode : modes) {
            long rss = 0;
            for (const auto& r : all[kind + "/" + mode]) rss = std::max(rss, r["peak_rss_kib"].get<long>());
            const double m = rate(mode);
            std::printf("%-7s %-15s %12.1f %12s %16.1f\n", kind.c_str(), mode.c_str(), m,
                        baseline > 0 ? fmt::format("{:.2f}", m / baseline).c_str() : "-", double(rss) / 1024.0);
        }
    }
    return 0;
}
