// Pause, resume, file selection and removal of torrents.

#include <algorithm>

#include <fmt/format.h>
#include <boost/asio/post.hpp>

#include "engine/path_guard.hpp"
#include "engine/session/session_impl.hpp"
#include "logging/debug_format.hpp"
#include "logging/logging.hpp"
#include "text/paths.hpp"

namespace fs = std::filesystem;

namespace skelvan::engine {

namespace {

auto log() { return logging::logger("skelvan::engine"); }

Error not_found(TorrentId id) { return make_error(fmt::format("Torrent ID {} not found", id)); }

// True when `folder` / `rel_dir` and every folder on the way there is a real
// folder, not a symbolic link (which could lead anywhere).
bool plain_folders(const fs::path& folder, const fs::path& rel_dir) {
    std::error_code ec;
    fs::path at = folder;
    for (const auto& part : rel_dir) {
        at /= part;
        auto st = fs::symlink_status(at, ec);
        if (ec || fs::is_symlink(st) || !fs::is_directory(st)) return false;
    }
    return true;
}

// Removes one file of a deleted torrent without ever following a symbolic
// link: a link standing where the file was is unlinked itself, and a file
// reached through a linked folder, or found outside `canonical_folder`, is
// left alone.
void remove_torrent_file(const fs::path& folder, const fs::path& canonical_folder, const fs::path& rel) {
    std::error_code ec;
    fs::path full = folder / rel;
    if (!is_below(folder, full) || !plain_folders(folder, rel.parent_path())) {
        auto st = fs::symlink_status(full, ec);
        if (!ec && fs::exists(st)) {
            log()->warn("Kept {}: it lies behind a symbolic link or outside the torrent's folder",
                        logging::debug_quoted(full));
        }
        return;
    }
    auto st = fs::symlink_status(full, ec);
    if (ec || !fs::exists(st)) return;
    if (!fs::is_symlink(st)) {
        if (!fs::is_regular_file(st)) return;  // not what the torrent wrote
        fs::path real = fs::weakly_canonical(full, ec);
        if (ec || !is_below(canonical_folder, real)) {
            log()->warn("Kept {}: it resolves outside the torrent's folder", logging::debug_quoted(full));
            return;
        }
    }
    if (!fs::remove(full, ec) && ec) {
        log()->warn("Failed to delete {}: {}", logging::debug_quoted(full), ec.message());
    }
}

// Removes a deleted torrent's files, then the folders it leaves empty,
// deepest first, then its own folder. A folder that still holds files the
// torrent did not bring is kept and named in the log. Nothing outside the
// torrent's folder is touched, whatever symbolic links stand inside it.
void clean_folder(const CleanupJob& job) {
    std::error_code ec;
    auto folder_status = fs::symlink_status(job.folder, ec);
    if (ec || !fs::exists(folder_status)) return;
    if (!fs::is_directory(folder_status) || fs::is_symlink(folder_status)) {
        log()->warn("Kept {}: it is no longer a folder of its own", logging::debug_quoted(job.folder));
        return;
    }
    const fs::path canonical_folder = fs::canonical(job.folder, ec);
    if (ec) {
        log()->warn("Failed to completely delete folder {}: {}", logging::debug_quoted(job.folder),
                    ec.message());
        return;
    }
    for (const auto& rel : job.relative_files) remove_torrent_file(job.folder, canonical_folder, rel);

    std::set<fs::path> dirs;
    for (const auto& rel : job.relative_files) {
        for (fs::path p = rel.parent_path(); !p.empty(); p = p.parent_path()) dirs.insert(p);
    }
    std::vector<fs::path> ordered(dirs.begin(), dirs.end());
    std::sort(ordered.begin(), ordered.end(), [](const fs::path& a, const fs::path& b) {
        return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
    });
    for (const auto& dir : ordered) {
        fs::path full = job.folder / dir;
        if (!is_below(job.folder, full) || !plain_folders(job.folder, dir)) continue;
        auto st = fs::symlink_status(full, ec);
        if (!ec && fs::is_directory(st) && fs::is_empty(full, ec)) fs::remove(full, ec);
    }
    if (fs::is_empty(job.folder, ec)) {
        if (!fs::remove(job.folder, ec) && ec) {
            log()->warn("Failed to completely delete folder {}: {}", logging::debug_quoted(job.folder),
                        ec.message());
        }
    } else {
        log()->info("Kept folder {}: it holds files that did not come from the torrent",
                    logging::debug_quoted(job.folder));
    }
}

// Persists a change just applied to `h` and refreshes its row. With
// `wait_saved` it completes once the resume file is written; otherwise the
// file follows in the background.
boost::asio::awaitable<Result<void>> save_and_refresh(Session::Impl& d, TorrentId id, lt::torrent_handle h,
                                                      bool wait_saved) {
    if (!wait_saved) {
        d.request_save(h, nullptr);
        d.refresh(id);  // a status round trip: the change has been applied
        co_return Result<void>{};
    }
    auto saved = co_await d.save_and_wait(h);
    d.refresh(id);
    co_return saved;
}

}  // namespace

namespace {

// The user resumes: with queueing on, the torrent goes back to the queue
// (which may hold it as "queued"); otherwise it simply runs.
//
// A pause hangs up on every peer, and the engine calls again on a peer it
// hung up on only a minute later (min_reconnect_time), so a torrent resumed
// soon after a pause would sit idle that long. Forgetting the peers of a
// paused torrent lets the announce that a resume sends bring them back as
// fresh candidates, dialled at once. A running torrent keeps its peers.
void resume_handle(const Session::Impl& d, lt::torrent_handle h, bool was_paused) {
    if (was_paused) h.clear_peers();
    if (d.queueing) {
        h.set_flags(lt::torrent_flags::auto_managed);
    } else {
        h.unset_flags(lt::torrent_flags::auto_managed);
    }
    h.resume();
}

// Whether the last known state of `id` has the engine's torrent stopped: no
// status round trip per torrent of a batch (the state is refreshed by every
// pause).
bool cached_paused(const Session::Impl& d, TorrentId id) {
    std::shared_lock lock(d.mutex);
    auto it = d.torrents.find(id);
    if (it == d.torrents.end()) return false;
    auto state = it->second.snapshot.state;
    return state == EngineState::paused || state == EngineState::queued || state == EngineState::error;
}

}  // namespace

Result<void> Session::queue_move(TorrentId id, bool top) {
    auto& d = *m_impl;
    auto h = d.handle_of(id);
    if (!h) return not_found(id);
    if (!h->is_valid()) return {};  // held at start: not in the queue
    try {
        if (top) h->queue_position_top();
        else h->queue_position_bottom();
    } catch (const lt::system_error& e) {
        return make_error(e.code().message());
    }
    d.request_save(*h, nullptr);
    return {};
}

boost::asio::awaitable<Result<void>> Session::pause(TorrentId id, bool wait_saved) {
    auto& d = *m_impl;
    auto h = d.handle_of(id);
    if (!h) co_return not_found(id);
    if (!h->is_valid()) co_return Result<void>{};  // held at start: nothing runs
    try {
        h->unset_flags(lt::torrent_flags::auto_managed);
        h->pause();
    } catch (const lt::system_error& e) {
        co_return make_error(e.code().message());
    }
    // The save is ordered after the pause in the engine, so once it is
    // written the paused state is on disk too.
    co_return co_await save_and_refresh(d, id, *h, wait_saved);
}

boost::asio::awaitable<Result<void>> Session::resume(TorrentId id, bool wait_saved) {
    auto& d = *m_impl;
    // A torrent held at start (files missing) goes to the engine now.
    if (auto released = d.release_held(id); !released) co_return released;
    auto h = d.handle_of(id);
    if (!h) co_return not_found(id);
    try {
        // A torrent stopped by an error (e.g. a missing disk) gets a new try.
        auto st = h->status({});
        if (st.errc) h->clear_error();
        d.clear_fault(id);
        h->unset_flags(lt::torrent_flags::upload_mode);
        resume_handle(d, *h, bool(st.flags & lt::torrent_flags::paused));
    } catch (const lt::system_error& e) {
        co_return make_error(e.code().message());
    }
    co_return co_await save_and_refresh(d, id, *h, wait_saved);
}

void Session::Impl::clear_fault(TorrentId id) {
    std::unique_lock lock(mutex);
    auto it = torrents.find(id);
    if (it == torrents.end()) return;
    it->second.fault.clear();
    it->second.resumed_at = lt::clock_type::now();
    it->second.error_alerted = false;
    it->second.snapshot.held_reason = it->second.held_reason;
    changed(it->second);
}

std::vector<models::BatchFailure> Session::pause_many(const std::vector<TorrentId>& ids) {
    auto& d = *m_impl;
    std::vector<models::BatchFailure> failed;
    std::vector<lt::torrent_handle> applied;
    applied.reserve(ids.size());
    for (TorrentId id : ids) {
        auto h = d.handle_of(id);
        if (!h) {
            failed.push_back({id, not_found(id).message});
            continue;
        }
        if (!h->is_valid()) continue;  // held at start: nothing runs
        try {
            h->unset_flags(lt::torrent_flags::auto_managed);
            h->pause();
        } catch (const lt::system_error& e) {
            failed.push_back({id, e.code().message()});
            continue;
        }
        d.request_save(*h, nullptr);  // ordered after the pause, as for one torrent
        applied.push_back(*h);
    }
    d.refresh_many(applied);
    return failed;
}

std::vector<models::BatchFailure> Session::resume_many(const std::vector<TorrentId>& ids) {
    auto& d = *m_impl;
    std::vector<models::BatchFailure> failed;
    std::vector<lt::torrent_handle> applied;
    applied.reserve(ids.size());
    for (TorrentId id : ids) {
        if (auto released = d.release_held(id); !released) {
            failed.push_back({id, released.error()});
            continue;
        }
        auto h = d.handle_of(id);
        if (!h) {
            failed.push_back({id, not_found(id).message});
            continue;
        }
        try {
            // Unlike resume(), no status call per torrent to see whether it
            // stopped on an error: the engine ignores a clear without one.
            h->clear_error();
            d.clear_fault(id);
            h->unset_flags(lt::torrent_flags::upload_mode);
            resume_handle(d, *h, cached_paused(d, id));
        } catch (const lt::system_error& e) {
            failed.push_back({id, e.code().message()});
            continue;
        }
        d.request_save(*h, nullptr);
        applied.push_back(*h);
    }
    d.refresh_many(applied);
    return failed;
}

boost::asio::awaitable<Result<void>> Session::set_selection(TorrentId id, std::set<std::size_t> selection) {
    auto& d = *m_impl;
    lt::torrent_handle h;
    std::shared_ptr<const TorrentMetadata> meta;
    bool first_last = false;
    std::vector<std::uint8_t> levels;
    {
        std::shared_lock lock(d.mutex);
        auto it = d.torrents.find(id);
        if (it == d.torrents.end()) co_return not_found(id);
        h = it->second.handle;
        meta = it->second.metadata;
        first_last = it->second.first_last_pieces;
        levels = it->second.levels;
    }
    if (!meta) co_return make_error("Torrent metadata not available yet");
    if (auto valid = selection_in_range(*meta, selection); !valid) co_return make_error(valid.error());
    auto applied = d.expect_priorities(h);
    try {
        h.prioritize_files(Impl::file_priorities(*meta, selection, levels));
    } catch (const lt::system_error& e) {
        d.forget_priorities(h, applied);
        co_return make_error(e.code().message());
    }
    {
        std::unique_lock lock(d.mutex);
        auto it = d.torrents.find(id);
        if (it != d.torrents.end()) {
            it->second.selection = selection;
            d.update_metadata_fields(it->second);
        }
    }
    if (first_last) d.apply_first_last(h, *meta, selection);
    co_await Impl::priorities_applied(std::move(applied));
    co_return co_await save_and_refresh(d, id, h, true);
}

Result<void> Session::remove(TorrentId id, bool delete_files) {
    auto& d = *m_impl;
    Entry entry;
    {
        std::lock_guard store(d.store_mutex);
        {
            std::unique_lock lock(d.mutex);
            auto it = d.torrents.find(id);
            if (it == d.torrents.end())
                return make_error(fmt::format("torrent with id {} did not exist", id));
            entry = std::move(it->second);
            d.torrents.erase(it);
            d.by_handle.erase(entry.handle);
            d.unindex_hashes(entry);
            ++d.revision;  // readers of the cache see it gone
        }
        d.remove_stored(id);
    }
    if (entry.handle.is_valid()) {
        d.streams->end_torrent(entry.handle);
        d.end_priority_waits(entry.handle);
    }

    if (!entry.handle.is_valid()) {
        // Held at start, never handed to the engine. Only a torrent held for
        // missing files knows its files; damaged resume data says nothing
        // safe about them, so then nothing on disk is touched.
        if (delete_files && entry.held_params && entry.metadata) {
            CleanupJob job;
            job.folder = text::utf8_to_path(entry.save_path);
            for (const auto& f : entry.metadata->files) job.relative_files.push_back(f.relative.path());
            boost::asio::post(d.blocking, [job = std::move(job)] { clean_folder(job); });
        }
        return {};
    }

    lt::remove_flags_t flags{};
    if (delete_files) {
        CleanupJob job;
        job.folder = text::utf8_to_path(entry.save_path);
        if (entry.metadata) {
            for (const auto& f : entry.metadata->files) job.relative_files.push_back(f.relative.path());
            // The engine's own deletion follows symbolic links; it only drops
            // its part file here, and clean_folder removes the files once the
            // engine reports that its last write is done.
            flags = lt::session::delete_partfile;
        }
        // Without metadata there are no files for the engine to delete; the
        // (empty) folder is handled as soon as the torrent is gone.
        job.wait_for_deleted = bool(entry.metadata);
        std::lock_guard lock(d.pending_mutex);
        d.pending_cleanups[entry.info_hash] = std::move(job);
    }
    try {
        d.session->remove_torrent(entry.handle, flags);
    } catch (const lt::system_error& e) {
        log()->warn("Engine could not remove torrent ID {}: {}", id, e.code().message());
    }
    return {};
}

void Session::Impl::on_removed(const lt::info_hash_t& hashes, bool deleted_files_done) {
    std::string hash = info_hash_hex(hashes);
    CleanupJob job;
    {
        std::lock_guard lock(pending_mutex);
        auto it = pending_cleanups.find(hash);
        if (it == pending_cleanups.end()) return;
        if (it->second.wait_for_deleted && !deleted_files_done) return;
        job = std::move(it->second);
        pending_cleanups.erase(it);
    }
    boost::asio::post(blocking, [job = std::move(job)] { clean_folder(job); });
}

}  // namespace skelvan::engine
