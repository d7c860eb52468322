// The preview of a torrent with very many files, as the page asks for it:
// the preview_torrent command run through the command table on a loopback
// engine, then its answer written as the headless server writes it. Reports
// the wall time and how far the core's resident set rises above where it
// was before the call (peak, VmHWM after a reset of the high-water mark).
//
//   bench_preview [--files N] [--rounds R] [--tree | --libtorrent] [--grouped] [--write FILE | --torrent FILE]
//
// --tree answers the way the command did before it wrote its text itself:
// the engine's preview through its JSON tree (to_json + dump).
// --libtorrent times libtorrent's parse alone (load_torrent_buffer on the
// file's bytes, read before the clock starts, with the engine's limits): the
// share of the call that no change of ours can reach.
// --grouped lists the files folder by folder, as a torrent made from a
// folder walk does (by default the folders take turns, which makes
// libtorrent's parse look up each file's folder among all of them).
// --write FILE only writes the torrent; --torrent FILE previews that one
// instead of making one, so that a heap profiler sees the preview alone
// (making the torrent needs more memory than previewing it).
//
// CPU ms is the process's user and system time over the call: on a loaded
// machine it says more than the wall time. Faults are the minor page faults
// over the call: on a virtual machine each costs tens of microseconds, a
// large share of the call when its memory is fresh.
//
// The torrent is made with libtorrent's create_torrent from a file list
// alone (made-up piece hashes): nothing is written but the .torrent file.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/load_torrent.hpp>

#include "commands/command.hpp"
#include "commands/json_text.hpp"
#include "models/records.hpp"
#include "support/engine_harness.hpp"
#include "support/swarm.hpp"

namespace fs = std::filesystem;
using namespace skelvan;

namespace {

// A folder tree like a photo or music archive: 100 folders of files with
// names of a realistic length, every 50th one a video.
fs::path write_big_torrent(const fs::path& dir, std::size_t files, bool grouped) {
    lt::file_storage storage;
    const std::size_t per_folder = std::max<std::size_t>(1, (files + 99) / 100);
    for (std::size_t i = 0; i < files; ++i) {
        const char* ext = i % 50 == 0 ? "mkv" : "jpg";
        storage.add_file(fmt::format("Archive {}/Folder {:03}/Holiday picture number {:06}.{}", files,
                                     grouped ? i / per_folder : i % 100, i, ext),
                         std::int64_t(1000 + i % 3000));
    }
    lt::create_torrent creator(storage, 1 << 20, lt::create_torrent::v1_only);
    for (lt::piece_index_t p : creator.piece_range()) {
        lt::sha1_hash h;
        std::snprintf(h.data(), h.size(), "%d", static_cast<int>(p));
        creator.set_hash(p, h);
    }
    creator.add_tracker("http://127.0.0.1:9/announce");
    std::vector<char> bytes;
    lt::bencode(std::back_inserter(bytes), creator.generate());
    fs::path file = dir / "big.torrent";
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return file;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0 && line[std::strlen(field)] == ':')
            return std::stol(line.substr(std::strlen(field) + 1));
    }
    return -1;
}

double cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Lets the next VmHWM start from the current resident set.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

int main(int argc, char** argv) {
    std::size_t files = 100000;
    int rounds = 3;
    bool tree = false;
    bool grouped = false;
    bool libtorrent_only = false;
    std::string write_to;
    std::string given;
    for (int i = 1; i < argc; i += 2) {
        std::string key = argv[i];
        if (key == "--tree") {
            tree = true;
            --i;
        } else if (key == "--libtorrent") {
            libtorrent_only = true;
            --i;
        } else if (key == "--grouped") {
            grouped = true;
            --i;
        } else if (i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", argv[i]);
            return 2;
        } else if (key == "--files") files = std::stoul(argv[i + 1]);
        else if (key == "--rounds") rounds = std::stoi(argv[i + 1]);
        else if (key == "--write") write_to = argv[i + 1];
        else if (key == "--torrent") given = argv[i + 1];
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    test::TempDir dir("skelvan-bench-preview");
    if (!write_to.empty()) {
        fs::rename(write_big_torrent(dir.path(), files, grouped), write_to);
        return 0;
    }
    fs::path torrent = given.empty() ? write_big_torrent(dir.path(), files, grouped) : fs::absolute(given);
    test::FakeClock clock;
    commands::CommandContext ctx;
    ctx.engine = test::make_loopback_engine(dir / "data", clock);
    auto table = commands::make_command_table();
    const commands::Command* command = table.find("preview_torrent");
    if (!command) return 1;

    fmt::print("preview of {} ({} KiB .torrent), {}\n",
               given.empty() ? fmt::format("{} files", files) : torrent.string(), fs::file_size(torrent) / 1024,
               tree              ? "through the JSON tree"
               : libtorrent_only ? "libtorrent's parse alone (answer bytes: files)"
                                 : "the preview_torrent command");
    std::vector<char> torrent_bytes;
    if (libtorrent_only) {
        std::ifstream in(torrent, std::ios::binary);
        torrent_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fmt::print(
        "| round | wall ms | CPU ms | faults | RSS before MiB | peak above it MiB | answer bytes |\n"
        "|---|---|---|---|---|---|---|\n");
    for (int r = 1; r <= rounds; ++r) {
        auto call = command->decode(nlohmann::json{{"source", torrent.string()}});
        if (!call) {
            fmt::print(stderr, "{}\n", call.error());
            return 1;
        }
        long before = status_kib("VmRSS");
        reset_peak();
        auto t0 = std::chrono::steady_clock::now();
        const double cpu0 = cpu_ms();
        const long faults0 = minor_faults();
        std::size_t answer_bytes = 0;
        if (libtorrent_only) {
            // The limits the engine parses with (engine/session/session_add.cpp).
            lt::load_torrent_limits limits;
            limits.max_buffer_size = 64 * 1024 * 1024;
            limits.max_decode_depth = 100;
            limits.max_decode_tokens = 3000000;
            limits.max_pieces = 0x200000;
            lt::add_torrent_params atp = lt::load_torrent_buffer(
                lt::span<const char>(torrent_bytes.data(), std::ptrdiff_t(torrent_bytes.size())), limits);
            answer_bytes = std::size_t(atp.ti->num_files());
        } else if (tree) {
            auto preview = test::run_sync(ctx.engine->preview_torrent(torrent.string()), std::chrono::minutes(5));
            if (!preview) {
                fmt::print(stderr, "{}\n", preview.error());
                return 1;
            }
            nlohmann::ordered_json json = models::to_json(*preview);
            std::string body = "{\"ok\":" +
                               json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "}";
            answer_bytes = body.size();
        } else {
            auto result = test::run_sync(call->run(ctx), std::chrono::minutes(5));
            if (!result) {
                fmt::print(stderr, "{}\n", result.error());
                return 1;
            }
            // As the headless server answers (web/http_connection.cpp).
            std::string body = "{\"ok\":";
            if (commands::is_json_text(*result)) body.reserve(body.size() + result->get_binary().size() + 1);
            commands::append_result_text(body, *result);
            body += '}';
            *result = nullptr;
            answer_bytes = body.size();
        }
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = cpu_ms() - cpu0;
        const long faults = minor_faults() - faults0;
        long peak = status_kib("VmHWM");
        fmt::print("| {} | {:.0f} | {:.0f} | {} | {:.1f} | {:.1f} | {} |\n", r, ms, cpu, faults, before / 1024.0,
                   (peak - before) / 1024.0, answer_bytes);
    }
    return 0;
}
