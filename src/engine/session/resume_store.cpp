// Persistence of the torrent table: one bencoded resume file per torrent,
// named by its id, plus an index holding the next id. Every file is written
// atomically, so a crash leaves the previous version, never a torn one.

#include <charconv>
#include <fstream>
#include <regex>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/write_resume_data.hpp>

#include "engine/session/session_impl.hpp"
#include "logging/debug_format.hpp"
#include "logging/logging.hpp"
#include "models/atomic_file.hpp"

namespace fs = std::filesystem;

namespace skelvan::engine {

namespace {

auto log() { return logging::logger("skelvan::engine"); }

constexpr const char* k_index_name = "index.json";
constexpr const char* k_resume_suffix = ".resume";
// Our own keys inside a resume file (libtorrent ignores unknown keys).
constexpr const char* k_own_key = "skelvan";
// A resume file holds the info dictionary: allow what a large .torrent needs.
constexpr std::uintmax_t k_max_resume_size = 64ull * 1024 * 1024;

Result<std::string> read_whole(const fs::path& path, std::uintmax_t limit) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec) return make_error(ec.message());
    if (size > limit) return make_error(fmt::format("file is larger than {} bytes", limit));
    std::ifstream in(path, std::ios::binary);
    if (!in) return make_error("cannot open file");
    std::string bytes(size, '\0');
    in.read(bytes.data(), std::streamsize(size));
    if (std::uintmax_t(in.gcount()) != size) return make_error("short read");
    return bytes;
}

}  // namespace

fs::path Session::Impl::resume_path(TorrentId id) const {
    return config.session_dir / fmt::format("{}{}", id, k_resume_suffix);
}

void Session::Impl::write_index(TorrentId next) const {
    nlohmann::json j{{"next_id", next}};
    if (auto r = models::write_file_atomic(config.session_dir / k_index_name, j.dump()); !r) {
        log()->warn("Failed to write torrent index {}: {}",
                    logging::debug_quoted(config.session_dir / k_index_name), r.error());
    }
}

TorrentId Session::Impl::read_index() const {
    auto text = read_whole(config.session_dir / k_index_name, 64 * 1024);
    if (!text) return 1;
    try {
        auto j = nlohmann::json::parse(*text);
        auto next = j.at("next_id").get<TorrentId>();
        return next == 0 ? 1 : next;
    } catch (const std::exception& e) {
        log()->warn("Ignoring unreadable torrent index: {}", e.what());
        return 1;
    }
}

void Session::Impl::write_resume(TorrentId id, const lt::add_torrent_params& params) {
    std::optional<std::set<std::size_t>> selection;
    bool first_last = false;
    // Hold the store lock across the membership check and the write, so a
    // removal cannot slip between them and leave a file behind.
    std::lock_guard store(store_mutex);
    {
        std::shared_lock lock(mutex);
        auto it = torrents.find(id);
        if (it == torrents.end()) return;
        selection = it->second.selection;
        first_last = it->second.first_last_pieces;
    }
    lt::entry e = lt::write_resume_data(params);
    lt::entry& own = e[k_own_key];
    own["first_last"] = first_last ? 1 : 0;
    if (selection) {
        lt::entry::list_type list;
        for (std::size_t i : *selection) list.emplace_back(std::int64_t(i));
        own["selection"] = std::move(list);
    }
    std::string bytes;
    lt::bencode(std::back_inserter(bytes), e);
    if (auto r = models::write_file_atomic(resume_path(id), bytes); !r) {
        log()->warn("Failed to write resume data of torrent ID {}: {}", id, r.error());
    }
}

void Session::Impl::restore_all() {
    std::error_code ec;
    fs::create_directories(config.session_dir, ec);
    TorrentId next = read_index();

    std::vector<std::pair<TorrentId, fs::path>> files;
    for (fs::directory_iterator it(config.session_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() != k_resume_suffix) continue;
        std::string stem = p.stem().string();
        TorrentId id = 0;
        auto [ptr, err] = std::from_chars(stem.data(), stem.data() + stem.size(), id);
        if (err != std::errc() || ptr != stem.data() + stem.size() || id == 0) continue;
        files.emplace_back(id, p);
    }
    std::sort(files.begin(), files.end());

    std::size_t restored = 0;
    for (const auto& [id, path] : files) {
        // The counter never goes back, even when the index is stale.
        next = std::max(next, id + 1);

        auto bytes = read_whole(path, k_max_resume_size);
        if (!bytes) {
            log()->warn("Skipping resume file {}: {}", logging::debug_quoted(path), bytes.error());
            continue;
        }
        lt::error_code lec;
        int error_pos = 0;
        lt::bdecode_node node = lt::bdecode(*bytes, lec, &error_pos, 100, 2000000);
        lt::add_torrent_params atp;
        if (!lec) atp = lt::read_resume_data(node, lec);
        if (lec) {
            log()->warn("Skipping resume file {}: {}", logging::debug_quoted(path), lec.message());
            continue;
        }

        std::optional<std::set<std::size_t>> selection;
        bool first_last = false;
        if (lt::bdecode_node own = node.dict_find_dict(k_own_key)) {
            first_last = own.dict_find_int_value("first_last", 0) != 0;
            if (lt::bdecode_node list = own.dict_find_list("selection")) {
                selection.emplace();
                for (int i = 0; i < list.list_size(); ++i) {
                    std::int64_t v = list.list_int_value_at(i, -1);
                    if (v >= 0) selection->insert(std::size_t(v));
                }
            }
        }

        // Restored torrents carry no limit of their own in the product's
        // terms: they get the session default of 1000 live peers.
        atp.max_connections = 1000;
        atp.flags &= ~lt::torrent_flags::auto_managed;
        atp.trackers = compose_trackers(atp.trackers, {});
        atp.tracker_tiers.clear();
        if (config.network == NetworkProfile::loopback) {
            std::erase_if(atp.url_seeds,
                          [](const std::string& u) { return !tracker_allowed(NetworkProfile::loopback, u); });
            std::erase_if(atp.http_seeds,
                          [](const std::string& u) { return !tracker_allowed(NetworkProfile::loopback, u); });
            atp.dht_nodes.clear();
        }
        std::shared_ptr<const TorrentMetadata> meta;
        if (atp.ti) {
            meta = make_metadata(atp.ti);
        } else if (selection) {
            // A selection waits for the metadata (see adopt_metadata).
            atp.flags |= lt::torrent_flags::default_dont_download;
        }
        std::string save_path = atp.save_path;
        std::string hash = info_hash_hex(atp.ti ? atp.ti->info_hashes() : atp.info_hashes);

        lt::torrent_handle h = session->add_torrent(std::move(atp), lec);
        if (lec) {
            log()->warn("Skipping resume file {}: {}", logging::debug_quoted(path), lec.message());
            continue;
        }
        std::unique_lock lock(mutex);
        if (by_hash.count(hash)) {
            // Two files for one torrent: the engine gave the existing handle.
            log()->warn("Skipping resume file {}: torrent already restored", logging::debug_quoted(path));
            continue;
        }
        Entry e;
        e.id = id;
        e.handle = h;
        e.info_hash = hash;
        e.metadata = meta;
        e.selection = selection;
        e.first_last_pieces = first_last;
        e.save_path = save_path;
        update_metadata_fields(e);
        by_handle[h] = id;
        by_hash[hash] = id;
        torrents.emplace(id, std::move(e));
        ++restored;
    }
    {
        std::unique_lock lock(mutex);
        next_id = next;
    }
    write_index(next);

    // First snapshot of every restored torrent in one call; afterwards the
    // bulk status updates keep them current.
    if (restored > 0) {
        std::vector<lt::torrent_status> statuses =
            session->get_torrent_status([](const lt::torrent_status&) { return true; });
        std::unique_lock lock(mutex);
        for (const auto& st : statuses) {
            auto it = by_handle.find(st.handle);
            if (it == by_handle.end()) continue;
            update_snapshot_from(torrents.at(it->second), st);
        }
    }
    log()->info("Restored {} torrent(s) from {}", restored, logging::debug_quoted(config.session_dir));
}

}  // namespace skelvan::engine
