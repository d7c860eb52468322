// Persistence of the torrent table: one bencoded resume file per torrent,
// named by its id, beside it a copy of the torrent's metadata and a small
// record of where it lives, plus an index holding the next id. Every file is
// written atomically, so a crash leaves the previous version, never a torn
// one; a resume file damaged anyway costs a recheck, not the torrent.

#include <algorithm>
#include <charconv>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <boost/asio/post.hpp>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/load_torrent.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/write_resume_data.hpp>

#include "engine/session/session_impl.hpp"
#include "fileio/atomic_file.hpp"
#include "logging/debug_format.hpp"
#include "logging/logging.hpp"
#include "text/paths.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

namespace skelvan::engine {

namespace {

auto log() { return logging::logger("skelvan::engine"); }

constexpr const char* k_index_name = "index.json";
constexpr const char* k_resume_suffix = ".resume";
constexpr const char* k_copy_suffix = ".torrent";
constexpr const char* k_record_suffix = ".record";
// Our own keys inside a resume file (libtorrent ignores unknown keys).
constexpr const char* k_own_key = "skelvan";
// A resume file holds the info dictionary: allow what a large .torrent needs.
constexpr std::uintmax_t k_max_resume_size = 64ull * 1024 * 1024;
constexpr std::uintmax_t k_max_record_size = 1024 * 1024;
constexpr int k_decode_depth = 100;
constexpr int k_decode_tokens = 2000000;

Result<std::string> read_whole(const fs::path& path, std::uintmax_t limit) {
    // The size from the open file, not a stat of the path: thousands of
    // these are read at start, and each path lookup costs.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return make_error("cannot open file");
    const auto end = in.tellg();
    if (end < 0) return make_error("cannot read file size");
    const auto size = std::uintmax_t(end);
    if (size > limit) return make_error(fmt::format("file is larger than {} bytes", limit));
    in.seekg(0);
    std::string bytes(size, '\0');
    in.read(bytes.data(), std::streamsize(size));
    if (std::uintmax_t(in.gcount()) != size) return make_error("short read");
    return bytes;
}

Result<lt::bdecode_node> decode(std::string_view bytes) {
    if (bytes.empty()) return make_error("empty file");
    lt::error_code ec;
    int error_pos = 0;
    lt::bdecode_node node = lt::bdecode(lt::span<const char>(bytes.data(), std::ptrdiff_t(bytes.size())), ec,
                                        &error_pos, k_decode_depth, k_decode_tokens);
    if (ec) return make_error(text::lossy_utf8(ec.message()));
    if (node.type() != lt::bdecode_node::dict_t) return make_error("not a dictionary");
    return node;
}

std::optional<std::set<std::size_t>> read_selection(const lt::bdecode_node& dict) {
    lt::bdecode_node list = dict.dict_find_list("selection");
    if (!list) return std::nullopt;
    std::set<std::size_t> out;
    for (int i = 0; i < list.list_size(); ++i) {
        std::int64_t v = list.list_int_value_at(i, -1);
        if (v >= 0) out.insert(std::size_t(v));
    }
    return out;
}

void write_selection(lt::entry& dict, const std::optional<std::set<std::size_t>>& selection) {
    if (!selection) return;
    lt::entry::list_type list;
    for (std::size_t i : *selection) list.emplace_back(std::int64_t(i));
    dict["selection"] = std::move(list);
}

bool is_hash_text(std::string_view s) {
    return s.size() == 40 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The torrent's folder when files that the resume data counts as verified
// are gone (the folder moved away, completed files deleted); the engine
// would otherwise start over and re-create the folder unasked.
std::optional<std::string> missing_files(const lt::add_torrent_params& atp, const TorrentMetadata& meta,
                                         const std::optional<std::set<std::size_t>>& selection) {
    auto verified = [&](lt::piece_index_t p) {
        return static_cast<int>(p) < atp.have_pieces.size() && atp.have_pieces.get_bit(p);
    };
    if (atp.have_pieces.none_set()) return std::nullopt;  // nothing was there to lose
    fs::path folder = text::utf8_to_path(atp.save_path);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return atp.save_path;
    const lt::file_storage& storage = meta.native->info->orig_files();
    for (std::size_t i = 0; i < meta.files.size(); ++i) {
        if (selection && !selection->count(i)) continue;
        lt::file_index_t f = meta.native->real_files[i];
        std::int64_t size = storage.file_size(f);
        if (size <= 0) continue;
        lt::piece_index_t first = storage.map_file(f, 0, 1).piece;
        lt::piece_index_t last = storage.map_file(f, size - 1, 1).piece;
        bool has_data = false;
        for (lt::piece_index_t p = first; p <= last && !has_data; ++p) has_data = verified(p);
        if (has_data && !fs::exists(folder / meta.files[i].relative, ec)) return atp.save_path;
    }
    return std::nullopt;
}

// A digest of a resume file's content leaving out the engine's clocks
// (seconds active, finished, seeding; last transfer times), which move every
// second a torrent runs, and the order of trackers inside a tier: equal
// digests mean nothing a restore uses changed.
std::uint64_t resume_digest(const lt::bdecode_node& dict) {
    static constexpr std::string_view k_clocks[] = {"active_time",   "finished_time", "seeding_time",
                                                    "last_download", "last_upload",   "last_seen_complete"};
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    auto mix = [&](std::string_view s) {
        for (unsigned char c : s) {
            h ^= c;
            h *= 1099511628211ull;
        }
        h ^= 0xff;  // separator
        h *= 1099511628211ull;
    };
    for (int i = 0; i < dict.dict_size(); ++i) {
        auto [raw_key, value] = dict.dict_at(i);
        const std::string_view key(raw_key.data(), raw_key.size());
        if (std::find(std::begin(k_clocks), std::end(k_clocks), key) != std::end(k_clocks)) continue;
        mix(key);
        // The engine moves a tracker that failed to the end of its tier, so
        // the order inside a tier changes with every refusal; the tiers and
        // their members are what a restore keeps.
        if (key == "trackers" && value.type() == lt::bdecode_node::list_t) {
            for (int t = 0; t < value.list_size(); ++t) {
                auto tier = value.list_at(t);
                std::vector<std::string_view> urls;
                if (tier.type() == lt::bdecode_node::list_t)
                    for (int u = 0; u < tier.list_size(); ++u) {
                        auto url = tier.list_string_value_at(u);
                        urls.emplace_back(url.data(), url.size());
                    }
                std::sort(urls.begin(), urls.end());
                for (auto url : urls) mix(url);
                mix("tier");
            }
            continue;
        }
        auto raw = value.data_section();
        std::string_view section(raw.data(), std::size_t(raw.size()));
        // No piece had: the engine writes an empty bitfield until it has
        // checked a new torrent and zeros after; a restore reads both alike.
        if (key == "pieces" && value.type() == lt::bdecode_node::string_t &&
            std::all_of(value.string_ptr(), value.string_ptr() + value.string_length(),
                        [](char c) { return c == 0; }))
            section = "0:";
        mix(section);
    }
    return h;
}

// The metadata copy at `path`, or why it is unusable.
Result<lt::add_torrent_params> read_metadata_copy(const fs::path& path) {
    auto bytes = read_whole(path, k_max_resume_size);
    if (!bytes) return make_error("metadata copy: " + bytes.error());
    try {
        lt::load_torrent_limits limits;
        limits.max_buffer_size = int(k_max_resume_size);
        limits.max_decode_depth = k_decode_depth;
        limits.max_decode_tokens = k_decode_tokens * 2;
        auto atp =
            lt::load_torrent_buffer(lt::span<const char>(bytes->data(), std::ptrdiff_t(bytes->size())), limits);
        if (atp.ti && atp.ti->is_valid() && atp.ti->num_files() > 0) return atp;
        return make_error("metadata copy: no metadata");
    } catch (const std::exception& e) {
        return make_error("metadata copy: " + text::lossy_utf8(e.what()));
    }
}

}  // namespace

std::uint64_t resume_digest(std::string_view bytes) {
    lt::error_code ec;
    lt::bdecode_node node =
        lt::bdecode(lt::span<const char>(bytes.data(), std::ptrdiff_t(bytes.size())), ec, nullptr, k_decode_depth,
                    k_decode_tokens);
    if (ec || node.type() != lt::bdecode_node::dict_t) return 0;
    return resume_digest(node);
}

// ---------------------------------------------------------------- formats

std::string write_torrent_record(const TorrentRecord& record) {
    lt::entry e(lt::entry::dictionary_t);
    e["info_hash"] = record.info_hash;
    e["save_path"] = record.save_path;
    e["paused"] = record.paused ? 1 : 0;
    e["first_last"] = record.first_last ? 1 : 0;
    write_selection(e, record.selection);
    std::string bytes;
    lt::bencode(std::back_inserter(bytes), e);
    return bytes;
}

Result<TorrentRecord> read_torrent_record(std::string_view bytes) {
    auto node = decode(bytes);
    if (!node) return make_error(node.error());
    TorrentRecord r;
    r.info_hash = std::string(node->dict_find_string_value("info_hash"));
    r.save_path = std::string(node->dict_find_string_value("save_path"));
    if (!is_hash_text(r.info_hash)) return make_error("no info hash");
    if (r.save_path.empty()) return make_error("no save path");
    r.paused = node->dict_find_int_value("paused", 0) != 0;
    r.first_last = node->dict_find_int_value("first_last", 0) != 0;
    r.selection = read_selection(*node);
    return r;
}

Result<TorrentId> read_index_file(std::string_view bytes) {
    try {
        auto j = nlohmann::json::parse(bytes);
        auto next = j.at("next_id").get<TorrentId>();
        return next == 0 ? 1 : next;
    } catch (const std::exception& e) {
        return make_error(e.what());
    }
}

Result<ParsedResume> parse_resume(std::string_view bytes) {
    auto node = decode(bytes);
    if (!node) return make_error(node.error());
    ParsedResume out;
    lt::error_code ec;
    out.params = lt::read_resume_data(*node, ec);
    if (ec) return make_error(text::lossy_utf8(ec.message()));
    out.digest = resume_digest(*node);
    if (out.params.save_path.empty()) return make_error("no save path");
    if (lt::bdecode_node own = node->dict_find_dict(k_own_key)) {
        out.first_last = own.dict_find_int_value("first_last", 0) != 0;
        out.selection = read_selection(own);
        out.trackers_edited = own.dict_find_int_value("trackers_edited", 0) != 0;
        if (lt::bdecode_node tiers = own.dict_find_dict("tiers")) {
            auto& atp = out.params;
            atp.tracker_tiers.resize(atp.trackers.size(), 0);
            for (std::size_t i = 0; i < atp.trackers.size(); ++i) {
                std::int64_t tier = tiers.dict_find_int_value(atp.trackers[i], -1);
                if (tier >= 0 && tier <= 255) atp.tracker_tiers[i] = int(tier);
            }
        }
    }
    return out;
}

Result<TorrentRecord> read_resume_file(std::string_view bytes) {
    auto parsed = parse_resume(bytes);
    if (!parsed) return make_error(parsed.error());
    const auto& atp = parsed->params;
    TorrentRecord r;
    r.info_hash = info_hash_hex(atp.ti ? atp.ti->info_hashes() : atp.info_hashes);
    r.save_path = atp.save_path;
    r.paused = user_paused(atp.flags);
    r.selection = parsed->selection;
    r.first_last = parsed->first_last;
    return r;
}

// ---------------------------------------------------------------- files

fs::path Session::Impl::resume_path(TorrentId id) const {
    return config.session_dir / fmt::format("{}{}", id, k_resume_suffix);
}

void Session::Impl::write_index(TorrentId next) const {
    // Start-up only; afterwards the writer thread writes the index.
    nlohmann::json j{{"next_id", next}};
    if (auto r = fileio::write_file_atomic(config.session_dir / k_index_name, j.dump()); !r) {
        log()->warn("Failed to write torrent index {}: {}",
                    logging::debug_quoted(config.session_dir / k_index_name), r.error());
    }
}

TorrentId Session::Impl::read_index() const {
    auto text = read_whole(config.session_dir / k_index_name, 64 * 1024);
    if (!text) return 1;
    auto next = read_index_file(*text);
    if (!next) {
        log()->warn("Ignoring unreadable torrent index: {}", next.error());
        return 1;
    }
    return *next;
}

void Session::Impl::start_writer() {
    writer = std::make_unique<Writer>([this](std::vector<Writer::Item>& batch) { write_resumes(batch); });
}

void Session::Impl::write_resumes(std::vector<Writer::Item>& batch) {
    // What each written file changes in the table once it is on disk.
    struct Note {
        TorrentId id = 0;
        enum class Kind { index, copy, record, resume } kind = Kind::resume;
        TorrentRecord record;
        std::uint64_t digest = 0;  // resume
    };
    std::vector<fileio::FileWrite> files;
    std::vector<Note> notes;
    auto add_file = [&](fs::path path, std::string bytes, Note note) {
        files.push_back({std::move(path), std::move(bytes)});
        notes.push_back(std::move(note));
    };

    // Hold the store lock across the membership checks and the writes, so a
    // removal cannot slip between them and leave a file behind.
    std::lock_guard store(store_mutex);
    const TorrentId next = index_wanted.load();
    if (next > index_written) {
        add_file(config.session_dir / k_index_name, nlohmann::json{{"next_id", next}}.dump(),
                 {next, Note::Kind::index, {}});
    }
    for (auto& item : batch) {
        const TorrentId id = item.key;
        const lt::add_torrent_params& params = item.payload;
        TorrentRecord record;
        std::optional<TorrentRecord> previous;
        bool copied = false;
        bool trackers_edited = false;
        std::uint64_t digest = 0;
        {
            std::shared_lock lock(mutex);
            auto it = torrents.find(id);
            if (it == torrents.end()) continue;  // removed meanwhile
            const Entry& e = it->second;
            record.info_hash = e.info_hash;
            record.save_path = params.save_path;
            record.paused = user_paused(params.flags);
            record.selection = e.selection;
            record.first_last = e.first_last_pieces;
            trackers_edited = e.trackers_edited;
            previous = e.record;
            copied = e.metadata_copied;
            digest = e.resume_digest;
        }

        // The copy and the record go first: a kill between the writes leaves
        // a torrent that is restored with a recheck rather than one that is lost.
        if (!copied && params.ti) {
            std::string bytes;
            try {
                auto buf = lt::write_torrent_file_buf(params, lt::write_flags::allow_missing_piece_layer);
                bytes.assign(buf.begin(), buf.end());
            } catch (const std::exception& e) {
                log()->warn("Cannot encode the metadata of torrent ID {}: {}", id, e.what());
            }
            if (!bytes.empty()) {
                add_file(config.session_dir / fmt::format("{}{}", id, k_copy_suffix), std::move(bytes),
                         {id, Note::Kind::copy, {}});
            }
        }
        if (previous != record) {
            add_file(config.session_dir / fmt::format("{}{}", id, k_record_suffix), write_torrent_record(record),
                     {id, Note::Kind::record, record});
        }

        lt::entry e = lt::write_resume_data(params);
        lt::entry& own = e[k_own_key];
        own["first_last"] = record.first_last ? 1 : 0;
        if (trackers_edited) {
            // The resume format numbers tiers densely; the user's own are kept here.
            own["trackers_edited"] = 1;
            lt::entry::dictionary_type tiers;
            for (std::size_t i = 0; i < params.trackers.size(); ++i)
                tiers[params.trackers[i]] =
                    std::int64_t(i < params.tracker_tiers.size() ? params.tracker_tiers[i] : 0);
            own["tiers"] = std::move(tiers);
        }
        write_selection(own, record.selection);
        std::string bytes;
        lt::bencode(std::back_inserter(bytes), e);
        // The engine counts a running torrent as changed for reasons that
        // leave its resume data as it was (its clocks aside): such a file
        // is not written again.
        const std::uint64_t fresh = resume_digest(bytes);
        if (fresh != 0 && fresh == digest) continue;
        add_file(resume_path(id), std::move(bytes), {id, Note::Kind::resume, {}, fresh});
    }
    if (files.empty()) return;

    auto results = fileio::write_files_atomic(files);
    std::unique_lock lock(mutex);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Note& note = notes[i];
        if (!results[i]) {
            const char* what = note.kind == Note::Kind::index    ? "the torrent index"
                               : note.kind == Note::Kind::copy   ? "the metadata copy"
                               : note.kind == Note::Kind::record ? "the record"
                                                                 : "resume data";
            if (note.kind == Note::Kind::index) {
                log()->warn("Failed to write {} {}: {}", what, logging::debug_quoted(files[i].path),
                            results[i].error());
            } else {
                log()->warn("Failed to write {} of torrent ID {}: {}", what, note.id, results[i].error());
            }
            continue;
        }
        if (note.kind == Note::Kind::index) {
            index_written = std::max(index_written, note.id);
            continue;
        }
        auto it = torrents.find(note.id);
        if (it == torrents.end()) continue;
        if (note.kind == Note::Kind::copy) it->second.metadata_copied = true;
        if (note.kind == Note::Kind::record) it->second.record = note.record;
        if (note.kind == Note::Kind::resume) it->second.resume_digest = note.digest;
    }
}

void Session::Impl::remove_stored(TorrentId id) {
    // The resume file goes last: a kill part-way leaves the torrent as it
    // was, never a copy that would bring a removed torrent back on its own.
    for (const char* suffix : {k_copy_suffix, k_record_suffix, k_resume_suffix}) {
        std::error_code ec;
        fs::path path = config.session_dir / fmt::format("{}{}", id, suffix);
        fs::remove(path, ec);
        if (ec) log()->warn("Failed to remove {}: {}", logging::debug_quoted(path), ec.message());
    }
}

// ---------------------------------------------------------------- restore

bool Session::restoring() const {
    std::lock_guard lock(m_impl->restore_mutex);
    return !m_impl->restore_over;
}

boost::asio::awaitable<void> Session::restored() {
    std::shared_ptr<Completion<bool>> waiter;
    {
        std::lock_guard lock(m_impl->restore_mutex);
        if (m_impl->restore_over) co_return;
        waiter = std::make_shared<Completion<bool>>();
        m_impl->restore_waiters.push_back(waiter);
    }
    co_await waiter->wait();
}

Session::Impl::StoredScan Session::Impl::scan_stored() const {
    StoredScan scan;
    scan.began = std::chrono::steady_clock::now();
    std::error_code ec;
    fs::create_directories(config.session_dir, ec);
    scan.next = read_index();

    // Every id that left any file: a torrent whose resume file is missing
    // or damaged is still restored (or listed) from what remains.
    // The listing also says which files each has, so that the restore
    // itself asks the file system nothing it already knows.
    std::map<TorrentId, StoredFiles> ids;
    for (fs::directory_iterator it(config.session_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        auto ext = p.extension();
        StoredFiles kind = ext == k_resume_suffix ? k_stored_resume
                           : ext == k_copy_suffix ? k_stored_copy
                           : ext == k_record_suffix ? k_stored_record
                                                    : 0;
        if (kind == 0) continue;
        std::string stem = text::path_to_utf8(p.stem());
        TorrentId id = 0;
        auto [ptr, err] = std::from_chars(stem.data(), stem.data() + stem.size(), id);
        if (err != std::errc() || ptr != stem.data() + stem.size() || id == 0) continue;
        ids[id] |= kind;
    }
    // The counter never goes back, even when the index is stale.
    if (!ids.empty()) scan.next = std::max(scan.next, ids.rbegin()->first + 1);
    scan.read = read_all_stored(ids);
    return scan;
}

void Session::Impl::restore_all(StoredScan scan) {
    // The counter is in place before anything is added.
    {
        std::unique_lock lock(mutex);
        next_id = scan.next;
    }
    write_index(scan.next);
    index_wanted = scan.next;
    index_written = scan.next;

    restore_began = scan.began;
    std::vector<Restored> read = std::move(scan.read);
    // Entered in id order: of two ids holding one torrent, the first keeps it.
    std::vector<Handover> handover;
    handover.reserve(read.size());
    std::size_t held = 0;
    for (Restored& item : read) {
        const TorrentId id = item.entry.id;
        const bool restoring = item.params.has_value();
        if (!enter_restored(std::move(item.entry))) continue;
        if (restoring) {
            handover.push_back({id, std::move(*item.params)});
        } else {
            ++held;
        }
    }
    read.clear();

    // The table is complete: the list answers from here on, while the
    // engine adds the torrents in the background (hand_over).
    const auto listed = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(restore_mutex);
        restore_listed = std::chrono::duration_cast<std::chrono::milliseconds>(listed - restore_began);
        restore_entered = held;
        restore_pending = handover.size();
    }
    log()->info("Listed {} restored torrent(s) in {} ms; the engine adds {} of them in the background",
                held + handover.size(), restore_listed.count(), handover.size());
    if (handover.empty()) {
        finish_restore();
        return;
    }
    boost::asio::post(blocking, [this, handover = std::move(handover)]() mutable { hand_over(std::move(handover)); });
}

std::vector<Session::Impl::Restored> Session::Impl::read_all_stored(
    const std::map<TorrentId, StoredFiles>& ids) const {
    // Each torrent's files are read and parsed on their own (read_stored
    // touches no shared state), so the reading is spread over a few
    // threads: it is most of the time before the list can answer.
    std::vector<std::pair<TorrentId, StoredFiles>> order(ids.begin(), ids.end());
    std::vector<std::optional<Restored>> slots(order.size());
    constexpr std::size_t k_chunk = 32;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (;;) {
            const std::size_t begin = next.fetch_add(k_chunk);
            if (begin >= order.size()) return;
            const std::size_t end = std::min(order.size(), begin + k_chunk);
            for (std::size_t i = begin; i < end; ++i)
                slots[i].emplace(read_stored(order[i].first, order[i].second));
        }
    };
    const std::size_t wanted = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    const std::size_t helpers =
        std::min(wanted, (order.size() + k_chunk - 1) / k_chunk) - (order.empty() ? 0 : 1);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < helpers; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error& e) {
            log()->warn("Reading the resume files on fewer threads: {}", e.what());
            break;
        }
    }
    work();
    for (auto& t : threads) t.join();
    std::vector<Restored> out;
    out.reserve(slots.size());
    for (auto& slot : slots) out.push_back(std::move(*slot));
    return out;
}

void Session::Impl::hand_over(std::vector<Handover> handover) {
    if (config.restore_hold) config.restore_hold(restore_stop.get_token());
    // In id order, one batch: the engine adds them on its own thread and
    // on_restored gives each entry its handle as the answers come.
    for (auto& item : handover) {
        if (stopping) return;  // the rest stays untouched on disk
        auto pending = std::make_unique<PendingAdd>();
        pending->purpose = PendingAdd::Purpose::restore;
        pending->restored = item.id;
        submit(std::move(item.params), std::move(pending));
    }
    // Commands wait for the answers; the bound only guards against an
    // engine that never answers (they then act on what the engine has).
    const auto limit = std::chrono::seconds(60) + std::chrono::milliseconds(20) * handover.size();
    std::unique_lock lock(restore_mutex);
    if (restore_answered.wait_for(lock, limit, [this] { return restore_over || restore_stopping; })) return;
    log()->warn("Restoring torrents: {} not answered by the engine within {} s", restore_pending,
                std::chrono::duration_cast<std::chrono::seconds>(limit).count());
    lock.unlock();
    finish_restore();
}

void Session::Impl::finish_restore() {
    std::vector<std::shared_ptr<Completion<bool>>> waiters;
    std::size_t restored = 0;
    std::chrono::milliseconds listed{0};
    {
        std::lock_guard lock(restore_mutex);
        if (restore_over) return;
        restore_over = true;
        restore_answered.notify_all();
        waiters = std::move(restore_waiters);
        restore_waiters.clear();
        restored = restore_entered;
        listed = restore_listed;
    }
    // Both times say whether a slow start is our reading or the engine's adds.
    const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    log()->info("Restored {} torrent(s) from {} in {} ms (read and handed to the engine in {} ms)", restored,
                logging::debug_quoted(config.session_dir), ms(std::chrono::steady_clock::now() - restore_began),
                listed.count());
    for (auto& w : waiters) w->complete(true);
    boost::asio::post(blocking, [this] { verify_copies(); });
}

void Session::Impl::verify_copies() {
    // The copies and the records, which the start took on trust: each one
    // that no longer holds its torrent (damaged, another torrent's, gone)
    // is written again from the torrent as it runs.
    struct Check {
        TorrentId id;
        std::string hash;
        bool copied;
        std::optional<TorrentRecord> record;
    };
    std::vector<Check> checks;
    {
        std::shared_lock lock(mutex);
        for (const auto& [id, e] : torrents) {
            if (!e.handle.is_valid() || (!e.metadata_copied && !e.record)) continue;
            checks.push_back({id, e.info_hash, e.metadata_copied, e.record});
        }
    }
    for (const auto& check : checks) {
        if (stopping) return;
        const TorrentId id = check.id;
        std::string copy_fault;
        if (check.copied) {
            auto copy = read_metadata_copy(config.session_dir / fmt::format("{}{}", id, k_copy_suffix));
            if (!copy) {
                copy_fault = copy.error();
            } else if (info_hash_hex(copy->ti->info_hashes()) != check.hash) {
                copy_fault = "another torrent";
            }
        }
        bool record_stale = false;
        if (check.record) {
            std::optional<TorrentRecord> on_disk;
            if (auto bytes = read_whole(config.session_dir / fmt::format("{}{}", id, k_record_suffix),
                                        k_max_record_size)) {
                if (auto r = read_torrent_record(*bytes)) on_disk = *r;
            }
            record_stale = on_disk != check.record;
        }
        if (copy_fault.empty() && !record_stale) continue;
        if (!copy_fault.empty())
            log()->warn("Metadata copy of torrent ID {} unusable ({}): writing it again", id, copy_fault);
        if (record_stale) log()->warn("Record of torrent ID {} out of date: writing it again", id);
        lt::torrent_handle h;
        {
            std::unique_lock lock(mutex);
            auto it = torrents.find(id);
            if (it == torrents.end()) continue;
            if (!copy_fault.empty()) it->second.metadata_copied = false;
            // The writer compares with this to decide whether to write the record.
            if (record_stale && it->second.record == check.record) it->second.record.reset();
            h = it->second.handle;
        }
        request_save(h, nullptr);
    }
}

Session::Impl::Restored Session::Impl::read_stored(TorrentId id, StoredFiles stored) const {
    auto file = [&](const char* suffix) { return config.session_dir / fmt::format("{}{}", id, suffix); };

    std::optional<ParsedResume> parsed;
    std::string damage;
    if (!(stored & k_stored_resume)) {
        damage = "resume file missing";
    } else if (auto bytes = read_whole(file(k_resume_suffix), k_max_resume_size); !bytes) {
        damage = bytes.error();
    } else if (auto p = parse_resume(*bytes); !p) {
        damage = p.error();
    } else {
        parsed = std::move(*p);
    }

    // The metadata copy and the record, read only when they are needed.
    std::optional<lt::add_torrent_params> copy;
    std::string copy_damage = "no metadata copy";
    bool copy_read = false;
    auto read_copy = [&] {
        if (copy_read) return;
        copy_read = true;
        if (!(stored & k_stored_copy)) return;
        if (auto loaded = read_metadata_copy(file(k_copy_suffix))) {
            copy = std::move(*loaded);
        } else {
            copy_damage = loaded.error();
        }
    };
    // The record is only read when the resume file cannot be used: a good
    // resume file says all the record does (see below).
    std::optional<TorrentRecord> record;
    auto read_record = [&] {
        if (!(stored & k_stored_record)) return;
        if (auto bytes = read_whole(file(k_record_suffix), k_max_record_size)) {
            if (auto r = read_torrent_record(*bytes)) record = *r;
        }
    };

    bool recheck = false;  // restored from the metadata copy and the record
    if (!parsed) {
        read_record();
        read_copy();
        if (copy && record && record->info_hash == info_hash_hex(copy->ti->info_hashes())) {
            log()->warn(
                "Resume file of torrent ID {} unusable ({}): restoring it from its metadata copy, "
                "its files will be checked",
                id, damage);
            ParsedResume p;
            p.params = std::move(*copy);
            copy.reset();
            p.params.save_path = record->save_path;
            // The copy carries the engine's default flags: the record decides.
            p.params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
            if (record->paused) p.params.flags |= lt::torrent_flags::paused;
            p.selection = record->selection;
            p.first_last = record->first_last;
            parsed = std::move(p);
            recheck = true;
        }
    }

    Entry e;
    e.id = id;
    if (!parsed) {
        // Nothing usable is left: list it in the error state with what is
        // known, so that the user sees it and can remove it.
        log()->warn("Cannot restore torrent ID {}: resume data damaged ({}), {}", id, damage,
                    record ? copy_damage : std::string("no record"));
        if (copy) e.metadata = make_metadata(copy->ti);
        if (record) {
            e.info_hash = record->info_hash;
            e.save_path = record->save_path;
        } else if (e.metadata) {
            e.info_hash = e.metadata->info_hash;
        }
        e.held_reason = fmt::format("Resume data damaged: {}", damage);
    } else {
        lt::add_torrent_params& atp = parsed->params;
        // Restored torrents carry no limit of their own in the product's
        // terms: they get the session default of 1000 live peers.
        atp.max_connections = per_torrent_connections > 0 ? int(per_torrent_connections) : 1000;
        // A torrent the queue held back was not paused by the user: it runs,
        // or waits in the queue again when queueing is on.
        if (!user_paused(atp.flags)) atp.flags &= ~lt::torrent_flags::paused;
        atp.flags &= ~lt::torrent_flags::auto_managed;
        // The engine counts a torrent added with this flag (set by default,
        // also by read_resume_data) as changed: every restored torrent would
        // be written again at the next save, exit included, although its
        // file says just what it was restored from. A torrent restored from
        // its metadata copy keeps it: its resume file must be replaced.
        if (!recheck) atp.flags &= ~lt::torrent_flags::need_save_resume;
        if (queueing && !(atp.flags & lt::torrent_flags::paused)) atp.flags |= lt::torrent_flags::auto_managed;
        if (!pex_enabled) atp.flags |= lt::torrent_flags::disable_pex;
        if (parsed->trackers_edited) {
            // The user's own list, tiers included; only the profile filters it.
            std::vector<std::string> kept;
            std::vector<int> tiers;
            for (std::size_t i = 0; i < atp.trackers.size(); ++i) {
                if (!tracker_allowed(config.network, atp.trackers[i])) continue;
                kept.push_back(atp.trackers[i]);
                tiers.push_back(i < atp.tracker_tiers.size() ? atp.tracker_tiers[i] : 0);
            }
            atp.trackers = std::move(kept);
            atp.tracker_tiers = std::move(tiers);
        } else {
            atp.trackers = compose_trackers(atp.trackers, {});
            atp.tracker_tiers.clear();
        }
        if (config.network == NetworkProfile::loopback) {
            std::erase_if(atp.url_seeds,
                          [](const std::string& u) { return !tracker_allowed(NetworkProfile::loopback, u); });
            std::erase_if(atp.http_seeds,
                          [](const std::string& u) { return !tracker_allowed(NetworkProfile::loopback, u); });
            atp.dht_nodes.clear();
        }
        if (atp.ti) {
            e.metadata = make_metadata(atp.ti);
            if (recheck) {
                // What the resume data held: our file layout and the selection.
                const auto& meta = *e.metadata;
                if (meta.native->rename_files) {
                    for (std::size_t i = 0; i < meta.files.size(); ++i)
                        atp.renamed_files[meta.native->real_files[i]] =
                            text::path_to_utf8(meta.files[i].relative);
                }
                if (parsed->selection) {
                    std::erase_if(*parsed->selection, [&](std::size_t i) { return i >= meta.files.size(); });
                }
                auto prios = file_priorities(meta, parsed->selection);
                atp.file_priorities.assign(prios.begin(), prios.end());
            }
        } else if (parsed->selection) {
            // A selection waits for the metadata (see adopt_metadata).
            atp.flags |= lt::torrent_flags::default_dont_download;
        }
        e.info_hash = info_hash_hex(atp.ti ? atp.ti->info_hashes() : atp.info_hashes);
        e.save_path = atp.save_path;
        e.selection = parsed->selection;
        e.first_last_pieces = parsed->first_last;
        e.trackers_edited = parsed->trackers_edited;
        if (recheck) {
            e.record = record;
        } else if (stored & k_stored_record) {
            // The writer puts the record on disk with (ahead of) every resume
            // file whose record fields changed, so it holds what the resume
            // file says: reading thousands of them would hold up the start
            // only to confirm it. The check after the start (verify_copies)
            // writes again one that does not; a missing one is written at
            // the next save.
            e.record = TorrentRecord{e.info_hash, atp.save_path, user_paused(atp.flags), e.selection,
                                     e.first_last_pieces};
        }
        // The file on disk, unless it is to be replaced (restored from the copy).
        if (!recheck) e.resume_digest = parsed->digest;
        if (e.metadata && !recheck) {
            // File priorities live in the engine's resume data; the wanted
            // files' levels are read back from there.
            const auto& real = e.metadata->native->real_files;
            for (std::size_t i = 0; i < real.size(); ++i) {
                auto index = std::size_t(static_cast<int>(real[i]));
                std::uint8_t level = index < atp.file_priorities.size()
                                         ? std::uint8_t(static_cast<std::uint8_t>(atp.file_priorities[index]))
                                         : std::uint8_t(4);
                if (level != 0 && level != 4) {
                    e.levels.resize(real.size(), 4);
                    e.levels[i] = level;
                }
            }
        }

        if (e.metadata) {
            // Keep (or make) the copy for a torrent restored without one.
            // Whether a copy still holds this torrent is checked after the
            // start (verify_copies): reading thousands of them here would
            // hold up the list.
            e.metadata_copied = recheck || (stored & k_stored_copy) != 0;
            if (auto gone = missing_files(atp, *e.metadata, e.selection)) {
                log()->warn("Files of torrent ID {} are missing from {}: held until it is resumed", id,
                            logging::debug_quoted(text::utf8_to_path(*gone)));
                e.held_reason = fmt::format("Files missing: {}", *gone);
                e.held_params = std::make_shared<const lt::add_torrent_params>(std::move(atp));
            }
        }
        if (e.held_reason.empty()) {
            // Listed from what was read; handed to the engine once the
            // whole table is in (restore_all), entered with its handle by
            // on_restored.
            e.restoring = true;
            restoring_snapshot(e, atp);
            return {std::move(e), std::move(atp)};
        }
    }
    return {std::move(e), std::nullopt};
}

void Session::Impl::restoring_snapshot(Entry& e, const lt::add_torrent_params& atp) const {
    // What the engine's first status will say, from the same resume data:
    // a torrent that starts checks its resume data first (initialising).
    TorrentSnapshot& s = e.snapshot;
    s.state = user_paused(atp.flags) ? EngineState::paused : EngineState::initializing;
    s.uploaded_bytes = std::uint64_t(std::max<std::int64_t>(0, atp.total_uploaded));
    s.seeding_seconds = std::uint64_t(std::max(0, atp.seeding_time));
    s.pieces_have = std::size_t(atp.have_pieces.count());
    if (!e.metadata) return;
    const lt::torrent_info& info = *e.metadata->native->info;
    const lt::file_storage& storage = info.orig_files();
    const auto& real = e.metadata->native->real_files;
    std::uint64_t total = 0;
    std::uint64_t done = 0;
    for (std::size_t i = 0; i < real.size(); ++i) {
        if (e.selection && !e.selection->count(i)) continue;
        const lt::file_index_t f = real[i];
        const std::int64_t size = storage.file_size(f);
        if (size <= 0) continue;
        total += std::uint64_t(size);
        if (atp.have_pieces.none_set()) continue;
        const std::int64_t begin = storage.file_offset(f);
        const std::int64_t end = begin + size;
        const lt::piece_index_t first = storage.map_file(f, 0, 1).piece;
        const lt::piece_index_t last = storage.map_file(f, size - 1, 1).piece;
        for (lt::piece_index_t p = first; p <= last; ++p) {
            if (static_cast<int>(p) >= atp.have_pieces.size() || !atp.have_pieces.get_bit(p)) continue;
            const std::int64_t piece_begin = std::int64_t(static_cast<int>(p)) * info.piece_length();
            const std::int64_t piece_end = piece_begin + info.piece_size(p);
            done += std::uint64_t(std::min(end, piece_end) - std::max(begin, piece_begin));
        }
    }
    // The engine counts a torrent that has every piece as wanting all of
    // it, whatever its selection says.
    if (atp.have_pieces.size() >= info.num_pieces() &&
        atp.have_pieces.count() >= info.num_pieces()) {
        total = done = e.metadata->total_size;
    }
    s.total_bytes = total;
    s.progress_bytes = done;
    s.finished = done >= total;
}

bool Session::Impl::enter_restored(Entry e) {
    const TorrentId id = e.id;
    std::unique_lock lock(mutex);
    if (!e.info_hash.empty() && by_hash.count(e.info_hash)) {
        log()->warn("Skipping torrent ID {}: torrent already restored", id);
        // The engine's torrent (if any) is this one's alone: another id
        // listed held in the error state has the same torrent.
        lt::torrent_handle h = e.handle;
        const bool own = h.is_valid() && !by_handle.count(h);
        lock.unlock();
        if (own) session->remove_torrent(h);
        return false;
    }
    update_metadata_fields(e);
    if (e.handle.is_valid()) {
        by_handle[e.handle] = id;
    } else if (!e.restoring) {
        TorrentSnapshot& s = e.snapshot;
        s.state = EngineState::error;
        s.held_reason = e.held_reason;
        if (e.metadata) {
            for (std::size_t i = 0; i < e.metadata->files.size(); ++i)
                if (!e.selection || e.selection->count(i)) s.total_bytes += e.metadata->files[i].length;
        }
    }
    index_hashes(e);
    bool copy_wanted = e.handle.is_valid() && e.metadata && !e.metadata_copied;
    lt::torrent_handle h = e.handle;
    changed(e);  // the cached list sees the new row at once
    // Restored from its resume file, it is on disk as it runs: the periodic
    // save has nothing to ask of it until it changes.
    if (e.resume_digest != 0) e.saved_revision = e.content_revision;
    torrents.emplace(id, std::move(e));
    lock.unlock();
    // A torrent from before metadata copies existed gets its copy now.
    if (copy_wanted) request_save(h, nullptr);
    return true;
}

void Session::Impl::on_restored(lt::add_torrent_alert* a, TorrentId id) {
    const bool duplicate = a->error == lt::errors::duplicate_torrent;
    std::unique_lock lock(mutex);
    auto it = torrents.find(id);
    if (it == torrents.end() || !it->second.restoring) {
        // Nothing waits for this answer any more (cannot happen while
        // commands wait for the restore): the engine's torrent is no one's.
        lock.unlock();
        if (!a->error) session->remove_torrent(a->handle);
        count_restored(false);
        return;
    }
    Entry& e = it->second;
    e.restoring = false;
    if (duplicate) {
        // Two ids for one torrent that the table did not tell apart (a hash
        // only the engine matched): the engine's first one keeps it.
        log()->warn("Skipping torrent ID {}: torrent already restored", id);
        unindex_hashes(e);
        torrents.erase(it);
        ++revision;
        lock.unlock();
        count_restored(false);
        return;
    }
    if (a->error) {
        log()->warn("Cannot restore torrent ID {}: {}", id, a->error.message());
        e.held_reason = fmt::format("Resume data damaged: {}", text::lossy_utf8(a->error.message()));
        TorrentSnapshot& s = e.snapshot;
        s.state = EngineState::error;
        s.held_reason = e.held_reason;
        s.live.reset();
        changed(e);
        lock.unlock();
        count_restored(true);
        return;
    }
    e.handle = a->handle;
    by_handle[a->handle] = id;
    const bool copy_wanted = e.metadata && !e.metadata_copied;
    ticked(e);
    lock.unlock();
    // A torrent from before metadata copies existed gets its copy now.
    if (copy_wanted) request_save(a->handle, nullptr);
    // Counted once its first row is read, with this round's status call for
    // every add (answer_added): the gate opens on live rows.
    added_this_round.emplace_back(a->handle, [this] { count_restored(true); });
}

void Session::Impl::count_restored(bool entered) {
    bool last = false;
    {
        std::lock_guard lock(restore_mutex);
        if (entered) ++restore_entered;
        if (restore_pending > 0 && --restore_pending == 0) last = true;
    }
    if (last) finish_restore();
}

Result<void> Session::Impl::release_held(TorrentId id) {
    std::shared_ptr<const lt::add_torrent_params> params;
    {
        std::shared_lock lock(mutex);
        auto it = torrents.find(id);
        if (it == torrents.end() || it->second.held_reason.empty()) return {};
        if (!it->second.held_params) return make_error(it->second.held_reason);
        params = it->second.held_params;
    }
    lt::add_torrent_params atp = *params;
    // What the resume data counted as verified was gone: a check finds what
    // is there now (files put back are kept, the rest is fetched again).
    atp.have_pieces.clear();
    atp.verified_pieces.clear();
    atp.unfinished_pieces.clear();
    lt::error_code ec;
    lt::torrent_handle h = session->add_torrent(std::move(atp), ec);
    if (ec == lt::errors::duplicate_torrent) return {};  // a concurrent resume handed it over
    if (ec) return make_error(text::lossy_utf8(ec.message()));
    std::unique_lock lock(mutex);
    auto it = torrents.find(id);
    if (it == torrents.end()) {
        lock.unlock();
        session->remove_torrent(h);  // removed meanwhile
        return {};
    }
    Entry& e = it->second;
    e.handle = h;
    e.held_params.reset();
    e.held_reason.clear();
    e.snapshot.held_reason.clear();
    changed(e);
    by_handle[h] = id;
    return {};
}

}  // namespace skelvan::engine
