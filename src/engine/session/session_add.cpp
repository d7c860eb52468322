// Adding torrents, previews of magnet links and the arrival of metadata.

#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <libtorrent/error_code.hpp>
#include <libtorrent/load_torrent.hpp>
#include <libtorrent/magnet_uri.hpp>

#include "engine/path_guard.hpp"
#include "engine/session/listing_parse.hpp"
#include "engine/session/session_impl.hpp"
#include "fileio/read_whole.hpp"
#include "logging/debug_format.hpp"
#include "logging/logging.hpp"
#include "text/paths.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

namespace skelvan::engine {

namespace {

auto log() { return logging::logger("skelvan::engine"); }

// Large real torrents stay well below this; anything bigger is refused
// before it is read into memory.
constexpr std::uintmax_t k_max_torrent_file = 64ull * 1024 * 1024;

lt::load_torrent_limits parse_limits() {
    lt::load_torrent_limits limits;
    limits.max_buffer_size = int(k_max_torrent_file);
    limits.max_decode_depth = 100;
    limits.max_decode_tokens = 3000000;
    limits.max_pieces = 0x200000;
    return limits;
}

Result<std::shared_ptr<const lt::torrent_info>> parse_info(std::string_view bytes) {
    if (bytes.size() > k_max_torrent_file) {
        return make_error(fmt::format("Invalid torrent file: larger than {} MiB", k_max_torrent_file >> 20));
    }
    try {
        lt::add_torrent_params atp = lt::load_torrent_buffer(
            lt::span<const char>(bytes.data(), std::ptrdiff_t(bytes.size())), parse_limits());
        if (!atp.ti || !atp.ti->is_valid()) return make_error("Invalid torrent file: no metadata");
        if (atp.ti->num_files() <= 0) return make_error("Invalid torrent file: no files");
        // Keep the announce list found in the file with the metadata. The
        // parsed info is ours alone: taken over, not copied (a torrent of
        // 100,000 files holds megabytes of them).
        std::shared_ptr<lt::torrent_info> info = std::move(atp.ti);
        for (std::size_t i = 0; i < atp.trackers.size(); ++i) {
            int tier = i < atp.tracker_tiers.size() ? atp.tracker_tiers[i] : 0;
            info->add_tracker(atp.trackers[i], tier);
        }
        for (const auto& url : atp.url_seeds) info->add_url_seed(url);
        return std::shared_ptr<const lt::torrent_info>(std::move(info));
    } catch (const lt::system_error& e) {
        return make_error("Invalid torrent file: " + text::lossy_utf8(e.code().message()));
    } catch (const std::exception& e) {
        return make_error(std::string("Invalid torrent file: ") + e.what());
    }
}

}  // namespace

// ---------------------------------------------------------------- sources

Result<std::shared_ptr<const TorrentMetadata>> Session::load_torrent_file(const fs::path& path,
                                                                          MetadataForm form) const {
    auto unreadable = [&] { return make_error("error reading local file " + logging::debug_quoted(path)); };
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return unreadable();
    auto size = fs::file_size(path, ec);
    if (ec) return unreadable();
    if (size > k_max_torrent_file) {
        return make_error(fmt::format("Invalid torrent file: larger than {} MiB", k_max_torrent_file >> 20));
    }
    auto bytes = fileio::read_whole_file(path, size);
    if (!bytes) return unreadable();
    // A preview may skip libtorrent's search for repeated names where our
    // own check proves it renames nothing; anything else takes the full parse.
    std::shared_ptr<const lt::torrent_info> listed;
    if (form == MetadataForm::summary) listed = parse_listing(bytes->view(), parse_limits());
    auto info = listed ? Result<std::shared_ptr<const lt::torrent_info>>(std::move(listed))
                       : parse_info(bytes->view());
    // The parsed info holds its own copy of what it needs: the file's bytes
    // go before the metadata is built (megabytes for 100,000 files).
    bytes.reset();
    if (!info) return make_error(info.error());
    return make_metadata(std::move(*info), form);
}

Result<std::shared_ptr<const TorrentMetadata>> Session::parse_torrent(std::string_view bytes) const {
    auto info = parse_info(bytes);
    if (!info) return make_error(info.error());
    return make_metadata(std::move(*info));
}

Result<std::string> Session::magnet_info_hash(const std::string& magnet) const {
    lt::error_code ec;
    lt::add_torrent_params atp = lt::parse_magnet_uri(magnet, ec);
    if (ec) return make_error("Invalid magnet link: " + ec.message());
    return info_hash_hex(atp.info_hashes);
}

// ---------------------------------------------------------------- helpers

std::vector<std::string> Session::Impl::compose_trackers(const std::vector<std::string>& own,
                                                         const std::vector<std::string>& extra) const {
    // The extra list is the user's tracker list (hundreds of URLs), the
    // same for every add: it is filtered once, not parsed again per add.
    std::shared_ptr<const std::vector<std::string>> allowed_extra;
    {
        std::lock_guard lock(extra_memo_mutex);
        if (!extra_memo || extra_memo_input != extra) {
            std::vector<std::string> kept;
            for (const auto& url : extra)
                if (!url.empty() && tracker_allowed(config.network, url)) kept.push_back(url);
            extra_memo_input = extra;
            extra_memo = std::make_shared<const std::vector<std::string>>(std::move(kept));
        }
        allowed_extra = extra_memo;
    }
    std::vector<std::string> out;
    std::unordered_set<std::string_view> seen;
    auto take = [&](const std::vector<std::string>& list, bool checked) {
        for (const auto& url : list) {
            if (url.empty() || !seen.insert(url).second) continue;
            if (checked || tracker_allowed(config.network, url)) out.push_back(url);
        }
    };
    take(own, false);
    take(*allowed_extra, true);
    take(session_trackers, true);  // filtered at start
    return out;
}

void Session::Impl::confine_sources(lt::add_torrent_params& atp) const {
    if (config.network != NetworkProfile::loopback) return;
    std::erase_if(atp.url_seeds,
                  [](const std::string& u) { return !tracker_allowed(NetworkProfile::loopback, u); });
    atp.dht_nodes.clear();
}

void Session::Impl::submit(lt::add_torrent_params atp, std::unique_ptr<PendingAdd> pending) {
    atp.userdata = lt::client_data_t(pending.get());
    // Otherwise the engine answers a torrent it already has with that
    // torrent's handle and no error, and a second id would take it over.
    atp.flags |= lt::torrent_flags::duplicate_is_error;
    {
        std::lock_guard lock(pending_mutex);
        pending_adds.emplace(pending.get(), std::move(pending));
    }
    expect_alert();
    session->async_add_torrent(std::move(atp));
}

void Session::Impl::cache_metadata(std::shared_ptr<const TorrentMetadata> meta) {
    // Called with preview_mutex held.
    std::erase_if(metadata_cache, [&](const auto& m) { return m->info_hash == meta->info_hash; });
    metadata_cache.push_front(std::move(meta));
    while (metadata_cache.size() > k_metadata_cache_size) metadata_cache.pop_back();
}

std::shared_ptr<const TorrentMetadata> Session::Impl::cached_metadata(const std::string& info_hash) {
    for (const auto& m : metadata_cache)
        if (m->info_hash == info_hash) return m;
    return nullptr;
}

Result<void> paths_stay_inside(const TorrentMetadata& meta, const fs::path& save_path) {
    for (const auto& f : meta.files) {
        if (auto checked = check_torrent_path(save_path, f.relative.path()); !checked) return checked;
    }
    // The engine creates a symbolic link's target path relative to the save
    // folder; it already turns links that leave the torrent into links to
    // themselves, and this makes sure of it.
    const lt::file_storage& storage = meta.native->info->files();
    for (lt::file_index_t i : storage.file_range()) {
        if (!(storage.file_flags(i) & lt::file_storage::flag_symlink)) continue;
        const fs::path target = text::utf8_to_path(storage.symlink(i));
        if (auto checked = check_torrent_path(save_path, target); !checked) return checked;
    }
    return {};
}

Result<void> selection_in_range(const TorrentMetadata& meta, const std::set<std::size_t>& selection) {
    for (std::size_t i : selection) {
        if (i >= meta.files.size()) {
            return make_error(
                fmt::format("File index {} is out of range: the torrent has {} files", i, meta.files.size()));
        }
    }
    return {};
}

std::vector<lt::download_priority_t> Session::Impl::file_priorities(
    const TorrentMetadata& meta, const std::optional<std::set<std::size_t>>& selection,
    const std::vector<std::uint8_t>& levels) {
    const auto& info = *meta.native->info;
    std::vector<lt::download_priority_t> prios(std::size_t(info.num_files()), lt::dont_download);
    for (std::size_t i = 0; i < meta.native->real_files.size(); ++i) {
        if (!selection || selection->count(i)) {
            prios[std::size_t(static_cast<int>(meta.native->real_files[i]))] =
                i < levels.size() && levels[i] > 0 ? lt::download_priority_t(levels[i]) : lt::default_priority;
        }
    }
    return prios;
}

void Session::Impl::apply_first_last(const lt::torrent_handle& h, const TorrentMetadata& meta,
                                     const std::optional<std::set<std::size_t>>& selection) {
    const auto& storage = meta.native->info->orig_files();
    std::vector<std::pair<lt::piece_index_t, lt::download_priority_t>> pieces;
    for (std::size_t i = 0; i < meta.native->real_files.size(); ++i) {
        if (selection && !selection->count(i)) continue;
        lt::file_index_t f = meta.native->real_files[i];
        std::int64_t size = storage.file_size(f);
        if (size <= 0) continue;
        pieces.emplace_back(storage.map_file(f, 0, 1).piece, lt::top_priority);
        pieces.emplace_back(storage.map_file(f, size - 1, 1).piece, lt::top_priority);
    }
    if (pieces.empty()) return;
    try {
        h.prioritize_pieces(pieces);
    } catch (const std::exception&) {
        // removed meanwhile
    }
}

// ---------------------------------------------------------------- previews

boost::asio::awaitable<Result<MetadataOutcome>> Session::fetch_metadata(std::string magnet,
                                                                        std::vector<std::string> trackers) {
    auto& d = *m_impl;
    lt::error_code ec;
    lt::add_torrent_params atp = lt::parse_magnet_uri(magnet, ec);
    if (ec) co_return make_error("Invalid magnet link: " + ec.message());
    std::string hash = info_hash_hex(atp.info_hashes);

    if (auto id = find_by_info_hash(hash)) co_return MetadataOutcome{nullptr, *id};

    auto done = std::make_shared<Completion<Result<MetadataOutcome>>>();
    bool start = false;
    {
        std::lock_guard lock(d.preview_mutex);
        if (auto meta = d.cached_metadata(hash)) co_return MetadataOutcome{meta, std::nullopt};
        // Another preview of the same torrent may be under way: share it.
        auto [it, inserted] = d.previews.try_emplace(hash);
        it->second.waiters.push_back(done);
        start = inserted;
    }
    if (start) {
        auto pending = std::make_unique<PendingAdd>();
        pending->purpose = PendingAdd::Purpose::preview;
        pending->info_hash = hash;
        atp.trackers = d.compose_trackers(atp.trackers, trackers);
        atp.tracker_tiers.clear();
        d.confine_sources(atp);
        // Hidden and harmless: nothing is written (upload mode, no file
        // wanted), nothing is persisted, and it leaves once metadata is in.
        atp.save_path = text::path_to_utf8(d.config.session_dir / "previews");
        atp.flags |= lt::torrent_flags::upload_mode | lt::torrent_flags::default_dont_download;
        atp.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::paused |
                       lt::torrent_flags::need_save_resume);
        atp.max_connections = 500;
        d.submit(std::move(atp), std::move(pending));
    }
    // A magnet nobody answers must not keep its waiter (nor the hidden
    // torrent) forever.
    const auto limit = d.config.metadata_timeout;
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
    timer.async_wait([done, limit](const boost::system::error_code& ec) {
        if (ec) return;  // cancelled: the answer came first
        done->complete(
            make_error(fmt::format("No peer sent the torrent's metadata within {} s", limit.count())));
    });
    auto result = co_await done->wait();
    timer.cancel();
    d.forget_preview_waiter(hash, done);
    co_return result;
}

void Session::Impl::forget_preview_waiter(
    const std::string& info_hash, const std::shared_ptr<Completion<Result<MetadataOutcome>>>& waiter) {
    lt::torrent_handle retire;
    {
        std::lock_guard lock(preview_mutex);
        auto it = previews.find(info_hash);
        if (it == previews.end()) return;  // answered: already retired
        std::erase(it->second.waiters, waiter);
        if (!it->second.waiters.empty()) return;
        retire = it->second.handle;
        previews.erase(it);
    }
    // Not added yet: on_add retires it when it finds no preview waiting.
    if (retire.is_valid()) session->remove_torrent(retire);
}

// ---------------------------------------------------------------- adding

boost::asio::awaitable<Result<AddOutcome>> Session::add(AddSource source, AddOptions options) {
    auto& d = *m_impl;
    lt::add_torrent_params atp;
    std::shared_ptr<const TorrentMetadata> meta = source.metadata;
    std::vector<std::string> own_trackers;
    std::string hash;

    if (!meta) {
        lt::error_code ec;
        lt::add_torrent_params magnet = lt::parse_magnet_uri(source.magnet, ec);
        if (ec) co_return make_error("Invalid magnet link: " + ec.message());
        hash = info_hash_hex(magnet.info_hashes);
        if (auto id = find_by_info_hash(hash)) co_return AddOutcome{AddOutcome::Kind::already_managed, *id};

        // Metadata fetched by a preview is reused; a preview still running
        // for this torrent is waited for instead of fetching twice.
        bool running = false;
        {
            std::lock_guard lock(d.preview_mutex);
            meta = d.cached_metadata(hash);
            running = !meta && d.previews.count(hash);
        }
        if (running) {
            auto fetched = co_await fetch_metadata(source.magnet, options.trackers);
            // Without an answer in time the torrent fetches it in the list.
            if (fetched && fetched->already_managed) {
                co_return AddOutcome{AddOutcome::Kind::already_managed, *fetched->already_managed};
            }
            if (fetched) meta = fetched->metadata;
        }
        if (meta) {
            own_trackers = magnet.trackers;
        } else {
            atp = std::move(magnet);
            own_trackers = atp.trackers;
            // With a selection, nothing is fetched before it is applied to
            // the metadata. (Without one, every file is wanted from the start:
            // a torrent that wants nothing would count as finished and drop
            // its seeds, which it would then reconnect to only a minute later.)
            if (options.selection) atp.flags |= lt::torrent_flags::default_dont_download;
            d.confine_sources(atp);
        }
    }

    if (meta) {
        hash = meta->info_hash;
        if (auto id = find_by_info_hash(hash)) co_return AddOutcome{AddOutcome::Kind::already_managed, *id};
        // A hidden preview of this torrent would make the engine refuse the
        // add as a duplicate: hand it the metadata we have and retire it.
        {
            std::lock_guard lock(d.preview_mutex);
            d.cache_metadata(meta);
            if (auto it = d.previews.find(hash); it != d.previews.end()) {
                if (it->second.handle.is_valid()) d.session->remove_torrent(it->second.handle);
                for (auto& w : it->second.waiters) w->complete(MetadataOutcome{meta, std::nullopt});
                d.previews.erase(it);
            }
        }
        if (auto safe = paths_stay_inside(*meta, options.save_path); !safe) {
            log()->error("Refused torrent {}: {}", hash, safe.error());
            co_return make_error(safe.error());
        }
        auto info = std::make_shared<lt::torrent_info>(*meta->native->info);
        for (const auto& t : info->trackers()) own_trackers.push_back(t.url);
        info->clear_trackers();
        if (d.config.network == NetworkProfile::loopback) info->set_web_seeds({});
        atp.ti = std::move(info);
        if (meta->native->rename_files) {
            for (std::size_t i = 0; i < meta->files.size(); ++i) {
                atp.renamed_files[meta->native->real_files[i]] = meta->files[i].relative.utf8();
            }
        }
        if (options.selection) {
            if (auto valid = selection_in_range(*meta, *options.selection); !valid) {
                co_return make_error(valid.error());
            }
        }
        auto prios = Impl::file_priorities(*meta, options.selection);
        atp.file_priorities.assign(prios.begin(), prios.end());
    }

    atp.trackers = d.compose_trackers(own_trackers, options.trackers);
    atp.tracker_tiers.clear();
    atp.save_path = text::path_to_utf8(options.save_path);
    atp.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::paused);
    if (options.start_paused) atp.flags |= lt::torrent_flags::paused;
    // With queueing on, a running torrent joins the queue; one added paused
    // stays paused until the user resumes it.
    else if (d.queueing) atp.flags |= lt::torrent_flags::auto_managed;
    if (options.sequential) atp.flags |= lt::torrent_flags::sequential_download;
    if (!d.pex_enabled) atp.flags |= lt::torrent_flags::disable_pex;
    atp.max_connections = d.per_torrent_connections > 0 ? int(d.per_torrent_connections) : options.max_connections;

    auto pending = std::make_unique<PendingAdd>();
    pending->purpose = PendingAdd::Purpose::add;
    pending->info_hash = hash;
    pending->added = std::make_shared<Completion<Result<AddOutcome>>>();
    pending->metadata = meta;
    pending->selection = options.selection;
    pending->first_last_pieces = options.first_last_pieces;
    pending->save_path = atp.save_path;
    auto done = pending->added;
    d.submit(std::move(atp), std::move(pending));
    auto result = co_await done->wait();
    co_return result;
}

void Session::Impl::on_add(lt::add_torrent_alert* a) {
    std::unique_ptr<PendingAdd> pending;
    if (auto* key = a->params.userdata.get<PendingAdd>()) {
        std::lock_guard lock(pending_mutex);
        if (auto it = pending_adds.find(key); it != pending_adds.end()) {
            pending = std::move(it->second);
            pending_adds.erase(it);
        }
    }
    if (!pending) return;
    if (pending->purpose == PendingAdd::Purpose::restore) {
        on_restored(a, pending->restored);
        return;
    }

    if (pending->purpose == PendingAdd::Purpose::preview) {
        std::vector<std::shared_ptr<Completion<Result<MetadataOutcome>>>> waiters;
        std::optional<Result<MetadataOutcome>> answer;
        {
            std::lock_guard lock(preview_mutex);
            auto it = previews.find(pending->info_hash);
            if (it == previews.end()) {
                // Answered meanwhile (an add brought the metadata): retire it.
                if (!a->error) session->remove_torrent(a->handle);
                return;
            }
            if (a->error) {
                std::optional<TorrentId> existing;
                if (a->error == lt::errors::duplicate_torrent) existing = id_of(a->handle);
                if (existing) {
                    answer = MetadataOutcome{nullptr, existing};
                } else {
                    answer = Result<MetadataOutcome>(make_error(text::lossy_utf8(a->error.message())));
                }
                waiters = std::move(it->second.waiters);
                previews.erase(it);
            } else {
                it->second.handle = a->handle;
            }
        }
        if (answer) {
            for (auto& w : waiters) w->complete(*answer);
        }
        return;
    }

    if (a->error) {
        if (a->error == lt::errors::duplicate_torrent) {
            if (auto existing = id_of(a->handle)) {
                pending->added->complete(AddOutcome{AddOutcome::Kind::already_managed, *existing});
                return;
            }
        }
        pending->added->complete(make_error(text::lossy_utf8(a->error.message())));
        return;
    }

    TorrentId id;
    {
        std::unique_lock lock(mutex);
        id = next_id++;
        Entry e;
        e.id = id;
        e.handle = a->handle;
        e.info_hash = pending->info_hash.empty() ? info_hash_hex(a->params.info_hashes) : pending->info_hash;
        e.metadata = pending->metadata;
        e.selection = pending->selection;
        e.first_last_pieces = pending->first_last_pieces;
        e.save_path = pending->save_path;
        update_metadata_fields(e);
        by_handle[a->handle] = id;
        index_hashes(e);
        changed(e);  // the cached list sees the new row at once
        torrents.emplace(id, std::move(e));
        // The writer puts the raised counter on disk ahead of the torrent's
        // first resume file.
        if (index_wanted < id + 1) index_wanted = id + 1;
    }
    if (pending->first_last_pieces && pending->metadata) {
        apply_first_last(a->handle, *pending->metadata, pending->selection);
    }
    request_save(a->handle, nullptr);
    // Answered after this round's status call (answer_added), so that the
    // row is current when the caller lists it.
    added_this_round.emplace_back(a->handle, [done = pending->added, id] {
        done->complete(AddOutcome{AddOutcome::Kind::added, id});
    });
}

void Session::Impl::answer_added() {
    if (added_this_round.empty()) return;
    auto round = std::move(added_this_round);
    added_this_round.clear();
    std::vector<lt::torrent_handle> handles;
    handles.reserve(round.size());
    for (const auto& [h, answer] : round) handles.push_back(h);
    refresh_many(handles);
    for (auto& [h, answer] : round) answer();
}

void Session::Impl::index_hashes(const Entry& e) {
    if (!e.info_hash.empty()) by_hash[e.info_hash] = e.id;
    if (e.metadata) {
        for (const auto& hash : e.metadata->hashes) by_hash.try_emplace(hash, e.id);
    }
}

void Session::Impl::unindex_hashes(const Entry& e) {
    auto drop = [&](const std::string& hash) {
        if (auto it = by_hash.find(hash); it != by_hash.end() && it->second == e.id) by_hash.erase(it);
    };
    drop(e.info_hash);
    if (e.metadata) {
        for (const auto& hash : e.metadata->hashes) drop(hash);
    }
}

// ---------------------------------------------------------------- metadata

void Session::Impl::on_metadata(lt::metadata_received_alert* a) {
    if (auto id = id_of(a->handle)) {
        adopt_metadata(*id, a->handle);
        return;
    }

    // A hidden preview: keep the metadata, retire the torrent, answer.
    std::shared_ptr<const lt::torrent_info> info = a->handle.torrent_file();
    if (!info) return;
    auto meta = make_metadata(info);
    std::vector<std::shared_ptr<Completion<Result<MetadataOutcome>>>> waiters;
    {
        std::lock_guard lock(preview_mutex);
        cache_metadata(meta);
        for (auto it = previews.begin(); it != previews.end(); ++it) {
            if (it->second.handle == a->handle) {
                waiters = std::move(it->second.waiters);
                previews.erase(it);
                break;
            }
        }
    }
    session->remove_torrent(a->handle);
    for (auto& w : waiters) w->complete(MetadataOutcome{meta, std::nullopt});
}

void Session::Impl::adopt_metadata(TorrentId id, const lt::torrent_handle& h) {
    std::shared_ptr<const lt::torrent_info> info = h.torrent_file();
    if (!info) return;
    auto meta = make_metadata(info);
    std::string save_path;
    {
        std::shared_lock lock(mutex);
        auto it = torrents.find(id);
        if (it == torrents.end()) return;
        save_path = it->second.save_path;
    }
    if (auto safe = paths_stay_inside(*meta, text::utf8_to_path(save_path)); !safe) {
        // The metadata came after the add: nothing of it is written, and the
        // torrent stays paused where the user can see and remove it.
        log()->error("Torrent ID {} stopped: {}", id, safe.error());
        try {
            h.prioritize_files(
                std::vector<lt::download_priority_t>(std::size_t(info->num_files()), lt::dont_download));
            h.pause();
        } catch (const lt::system_error& e) {
            log()->warn("Torrent ID {} could not be stopped: {}", id, e.code().message());
        }
        refresh(id);
        return;
    }
    if (meta->native->rename_files) {
        for (std::size_t i = 0; i < meta->files.size(); ++i) {
            h.rename_file(meta->native->real_files[i], meta->files[i].relative.utf8());
        }
    }
    std::optional<std::set<std::size_t>> selection;
    bool first_last = false;
    {
        std::unique_lock lock(mutex);
        auto it = torrents.find(id);
        if (it == torrents.end()) return;
        Entry& e = it->second;
        if (e.selection) {
            // A selection given before the metadata was known: ids past the
            // real file count cannot be honoured.
            std::erase_if(*e.selection, [&](std::size_t i) { return i >= meta->files.size(); });
        }
        e.metadata = meta;
        update_metadata_fields(e);
        index_hashes(e);
        selection = e.selection;
        first_last = e.first_last_pieces;
    }
    h.prioritize_files(Impl::file_priorities(*meta, selection));
    if (first_last) apply_first_last(h, *meta, selection);
    request_save(h, nullptr);
    refresh(id);
}

}  // namespace skelvan::engine
