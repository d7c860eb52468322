#include "support/engine_harness.hpp"
#include "fileio/atomic_file.hpp"

#include <fstream>
#include <iterator>

#include "models/app_config.hpp"

namespace fs = std::filesystem;

namespace skelvan::test {

boost::asio::thread_pool& test_pool() {
    // Built on first use and kept until the process exits, so a coroutine left behind by a
    // timed-out run_sync still has its pool.
    static boost::asio::thread_pool pool(4);
    return pool;
}

void write_engine_files(const fs::path& data_dir, const std::vector<std::string>& trackers) {
    fs::create_directories(data_dir);
    models::AppConfig config;
    config.download_dir = (data_dir / "downloads").string();
    if (!fileio::write_file_atomic(data_dir / "config.json", models::write_app_config(config))) {
        throw std::runtime_error("cannot write config.json");
    }
    std::string list;
    for (const auto& t : trackers) list += t + "\n";
    if (trackers.empty()) list = "http://127.0.0.1:9/announce";
    if (!fileio::write_file_atomic(data_dir / "trackers.txt", list))
        throw std::runtime_error("cannot write trackers.txt");
}

std::shared_ptr<engine::TorrentEngine> make_loopback_engine(const fs::path& data_dir, const FakeClock& clock,
                                                            const std::vector<std::string>& trackers,
                                                            std::function<void(std::stop_token)> restore_hold,
                                                            std::optional<int> hashing_threads) {
    if (!fs::exists(data_dir / "config.json")) write_engine_files(data_dir, trackers);
    engine::EngineOptions options;
    options.data_dir = data_dir;
    options.network = engine::NetworkProfile::loopback;
    options.clock = clock.function();
    const bool held = bool(restore_hold);
    options.restore_hold = std::move(restore_hold);
    options.hashing_threads = hashing_threads;
    auto created = engine::TorrentEngine::create(std::move(options));
    if (!created) throw std::runtime_error("engine: " + created.error());
    // As every caller that acts on torrents right after the start does.
    if (!held) {
        auto restored = [](std::shared_ptr<engine::TorrentEngine> e) -> boost::asio::awaitable<bool> {
            co_await e->restored();
            co_return true;
        };
        run_sync(restored(*created), std::chrono::seconds(60));
    }
    return *created;
}

std::optional<models::TorrentSummary> row_of(engine::TorrentEngine& engine, engine::TorrentId id) {
    for (auto& row : engine.list_torrents())
        if (row.id == id) return row;
    return std::nullopt;
}

std::string state_of(engine::TorrentEngine& engine, engine::TorrentId id) {
    auto row = row_of(engine, id);
    return row ? std::string(models::to_string(row->state)) : "absent";
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string read_bytes(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace skelvan::test
