// A local swarm for the browser end-to-end tests: makes a few torrents in a
// folder, seeds them from sessions on 127.0.0.1 and runs a tracker there,
// prints one JSON line describing them, then runs until SIGTERM or Ctrl+C.
//
//   skelvan_test_swarm --dir DIR [--slow-rate BYTES_PER_SECOND]
//
// Torrents: "multi" (three files in folders, for file selection), "single"
// (one file) and "slow" (one larger file from a rate-limited seeder, so that
// it stays downloading long enough to be paused and resumed), "names" (files
// named in Cyrillic and emoji, and names Windows refuses: CON, NUL.txt, "name.").

#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <nlohmann/json.hpp>

#include "support/swarm.hpp"

namespace fs = std::filesystem;
using skelvan::test::MadeTorrent;
using skelvan::test::TorrentSpec;

namespace {

nlohmann::ordered_json describe(const MadeTorrent& t) {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const auto& f : t.files) files.push_back({{"path", f.path}, {"size", f.size}});
    return {{"name", t.name},
            {"torrent_file", t.torrent_file.string()},
            {"content_dir", t.content_dir.string()},
            {"info_hash", t.info_hash},
            {"magnet", t.magnet},
            {"total_size", t.total_size},
            {"files", std::move(files)}};
}

int usage() {
    std::cerr << "usage: skelvan_test_swarm --dir DIR [--slow-rate BYTES_PER_SECOND]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir;
    int slow_rate = 64 * 1024;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (arg == "--slow-rate" && i + 1 < argc) {
            slow_rate = std::atoi(argv[++i]);
        } else {
            return usage();
        }
    }
    if (dir.empty() || slow_rate <= 0) return usage();

    try {
        boost::asio::io_context loop;
        boost::asio::signal_set signals(loop, SIGINT, SIGTERM);
        signals.async_wait([&](const boost::system::error_code&, int) { loop.stop(); });

        fs::create_directories(dir);
        skelvan::test::LocalTracker tracker(1);
        const std::vector<std::string> trackers{tracker.announce_url()};

        TorrentSpec multi;
        multi.name = "Sample Pack";
        multi.single_file = false;
        multi.files = {
            {"video/clip.mp4", 320 * 1024}, {"docs/readme.txt", 20 * 1024}, {"extras/bonus.bin", 200 * 1024}};
        multi.trackers = trackers;
        multi.seed = 11;

        TorrentSpec single;
        single.name = "single-file.bin";
        single.files = {{"single-file.bin", 512 * 1024}};
        single.trackers = trackers;
        single.seed = 12;

        TorrentSpec slow;
        slow.name = "slow-file.bin";
        slow.files = {{"slow-file.bin", 8 * 1024 * 1024}};
        slow.piece_size = 64 * 1024;
        slow.trackers = trackers;
        slow.seed = 13;

        // Names outside every ANSI code page, and names Windows refuses (a
        // Windows client stores those under safe names).
        TorrentSpec names;
        names.name = "\xD0\x98\xD0\xBC\xD0\xB5\xD0\xBD\xD0\xB0 \xF0\x9F\x8C\x90";  // "Имена 🌐"
        names.single_file = false;
        names.files = {
            {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x8C\x8D.bin",
             40 * 1024},  // "Привет 🌍.bin"
            {"\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0/\xF0\x9F\x8E\x84 \xD1\x91.txt", 3 * 1024},  // "Ёлка/🎄 ё.txt"
            {"CON", 5 * 1024},
            {"NUL.txt", 6 * 1024},
            {"name.", 7 * 1024},
            {"aux/readme.txt", 2 * 1024}};
        names.trackers = trackers;
        names.seed = 14;

        const MadeTorrent made_multi = skelvan::test::make_torrent(dir, multi);
        const MadeTorrent made_single = skelvan::test::make_torrent(dir, single);
        const MadeTorrent made_slow = skelvan::test::make_torrent(dir, slow);
        const MadeTorrent made_names = skelvan::test::make_torrent(dir, names);

        skelvan::test::Seeder seeder;
        skelvan::test::Seeder slow_seeder(skelvan::test::Seeder::Options{.upload_rate_limit = slow_rate});
        if (!seeder.seed(made_multi) || !seeder.seed(made_single) || !seeder.seed(made_names) ||
            !slow_seeder.seed(made_slow)) {
            std::cerr << "skelvan_test_swarm: the seeders did not start seeding in time\n";
            return 1;
        }

        nlohmann::ordered_json out;
        out["tracker"] = tracker.announce_url();
        out["seeders"] = {seeder.endpoint(), slow_seeder.endpoint()};
        out["torrents"] = {{"multi", describe(made_multi)},
                           {"single", describe(made_single)},
                           {"slow", describe(made_slow)},
                           {"names", describe(made_names)}};
        std::cout << out.dump() << std::endl;

        loop.run();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "skelvan_test_swarm: " << e.what() << "\n";
        return 1;
    }
}
