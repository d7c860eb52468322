// Per-torrent controls: recheck, reannounce, moving the data, limits, file
// priorities and the torrent's own trackers.

#include <set>

#include <fmt/format.h>

#include <libtorrent/announce_entry.hpp>

#include "engine/session/session_impl.hpp"
#include "logging/debug_format.hpp"
#include "logging/logging.hpp"
#include "text/paths.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

namespace skelvan::engine {

namespace {

// Commands on one torrent of the table. Most resolve the id through running_handle, call the
// engine, turn a thrown lt::system_error into an Error and refresh the cached snapshot; changes to
// data path, limits, priorities or trackers end in save_and_refresh, so the caller is answered
// only after the save has been. The table's mutex guards short reads and writes of an entry and is
// released before engine calls and waits. A move spans two methods: move registers a completion in
// pending_moves and waits, and on_storage_moved updates the entry and completes it.
auto log() { return logging::logger("skelvan::engine"); }

Error not_found(TorrentId id) { return make_error(fmt::format("Torrent ID {} not found", id)); }

// The engine's level of a priority (what prioritize_files takes).
std::uint8_t level_of(models::FilePriority p) {
    // These values must round-trip: Session::detail reads a level up to 3 as low, 6 and above as
    // high, and the rest as normal, so 1, 4 and 7 come back as the priority they were set from. 4
    // is also the default that set_priorities looks for when it drops the list of levels.
    switch (p) {
        case models::FilePriority::skip:
            return 0;
        case models::FilePriority::low:
            return 1;
        case models::FilePriority::high:
            return 7;
        case models::FilePriority::normal:
            break;
    }
    return 4;
}

// A running torrent's handle, or the error to answer: unknown id, or a
// torrent held at start that the engine does not run yet.
Result<lt::torrent_handle> running_handle(const Session::Impl& d, TorrentId id) {
    auto h = d.handle_of(id);
    if (!h) return not_found(id);
    // An engaged but invalid handle means that the table knows the id while the engine has no
    // torrent for it, so this is a different answer from an unknown id.
    if (!h->is_valid()) return make_error("The torrent is stopped by an error; resume it first");
    return *h;
}

// The save's result is kept until after the refresh, so the snapshot is brought up to date even
// when the save failed. The handle is taken by value because the coroutine's frame must own it
// across the wait; d is only referenced and has to outlive the call.
boost::asio::awaitable<Result<void>> save_and_refresh(Session::Impl& d, TorrentId id, lt::torrent_handle h) {
    auto saved = co_await d.save_and_wait(h);
    d.refresh(id);
    co_return saved;
}

}  // namespace

// Answers as soon as the engine has been asked to check, not when the check ends.
boost::asio::awaitable<Result<void>> Session::recheck(TorrentId id) {
    auto& d = *m_impl;
    auto h = running_handle(d, id);
    if (!h) co_return Error{h.error()};
    try {
        // The engine checks only running torrents. A paused one runs with
        // stop_when_ready, which pauses it again as soon as the check is
        // done and before it connects to anyone.
        if (h->flags() & lt::torrent_flags::paused) {
            // (Resuming clears the flag: it is set after; the engine applies
            // the three in order, before the check can end.)
            h->force_recheck();
            h->resume();
            h->set_flags(lt::torrent_flags::stop_when_ready);
        } else {
            h->force_recheck();
        }
    } catch (const lt::system_error& e) {
        co_return make_error(e.code().message());
    }
    log()->info("Rechecking torrent ID {}", id);
    d.refresh(id);
    co_return Result<void>{};
}

Result<void> Session::reannounce(TorrentId id) {
    auto& d = *m_impl;
    auto h = running_handle(d, id);
    if (!h) return Error{h.error()};
    try {
        // 0 seconds means now and -1 means every tracker; the flag overrides the minimum interval
        // that trackers ask for between announces.
        h->force_reannounce(0, -1, lt::torrent_handle::ignore_min_interval);
    } catch (const lt::system_error& e) {
        return make_error(e.code().message());
    }
    log()->info("Announcing torrent ID {} to every tracker", id);
    return {};
}

boost::asio::awaitable<Result<void>> Session::move(TorrentId id, fs::path folder) {
    auto& d = *m_impl;
    auto h = running_handle(d, id);
    if (!h) co_return Error{h.error()};
    // Shared between this coroutine, which waits on it, and pending_moves, from which
    // on_storage_moved takes it.
    auto done = std::make_shared<Completion<Result<void>>>();
    {
        // The test and the registration share one lock, so two commands for the same torrent
        // cannot both pass. Registering before move_storage matters too: the engine may answer at
        // once, and an answer that finds no entry would leave this coroutine waiting.
        std::lock_guard lock(d.pending_mutex);
        if (d.pending_moves.count(*h)) co_return make_error("The torrent's data is already moving");
        d.pending_moves[*h] = done;
    }
    d.expect_alert();
    try {
        // dont_replace: a file already at the target is kept and used (the
        // engine then checks the data), never overwritten.
        h->move_storage(text::path_to_utf8(folder), lt::move_flags_t::dont_replace);
    } catch (const lt::system_error& e) {
        std::lock_guard lock(d.pending_mutex);
        // No alert will come for a call that threw. Left in place, the entry would make each later
        // move of this torrent answer that its data is already moving.
        d.pending_moves.erase(*h);
        co_return make_error(e.code().message());
    }
    d.refresh(id);
    auto moved = co_await done->wait();
    // A failed move leaves save_path as it was, so there is no new path to save.
    if (!moved) co_return moved;
    co_return co_await save_and_refresh(d, id, *h);
}

// Handles both outcomes: an empty error means the data is now at path, anything else is the reason
// it failed. It takes the waiter out first, then updates the entry, and completes the waiter last.
// The two mutexes are taken one after the other, never together. A move without a waiter still
// updates the entry.
void Session::Impl::on_storage_moved(const lt::torrent_handle& h, const std::string& path,
                                     const std::string& error) {
    std::shared_ptr<Completion<Result<void>>> done;
    {
        std::lock_guard lock(pending_mutex);
        if (auto it = pending_moves.find(h); it != pending_moves.end()) {
            done = it->second;
            pending_moves.erase(it);
        }
    }
    std::string old_path;
    std::optional<TorrentId> id;
    {
        std::unique_lock lock(mutex);
        // A handle that is no longer in the table leaves id empty, which skips the log, the folder
        // removal and the refresh; a waiter is still answered.
        if (auto it = by_handle.find(h); it != by_handle.end()) {
            id = it->second;
            Entry& e = torrents.at(*id);
            if (error.empty()) {
                old_path = e.save_path;
                e.save_path = path;
                e.move_error.clear();
                update_metadata_fields(e);
            } else {
                e.move_error = error;
            }
        }
    }
    if (id && error.empty()) {
        log()->info("Moved the data of torrent ID {} to {}", *id, logging::debug_quoted(text::utf8_to_path(path)));
        // The torrent's own folder is left behind empty: it goes too.
        std::error_code ec;
        fs::path old = text::utf8_to_path(old_path);
        // The error_code overloads keep a filesystem failure from throwing here; it just leaves
        // the folder. fs::remove does not delete a directory with content, so a file that appears
        // after the is_empty test survives.
        if (!old_path.empty() && old != text::utf8_to_path(path) && fs::is_directory(old, ec) &&
            fs::is_empty(old, ec))
            fs::remove(old, ec);
    } else if (id) {
        log()->warn("Moving the data of torrent ID {} failed: {}", *id, error);
    }
    if (id) refresh(*id);
    // Last on purpose: move resumes from here and saves, and by now the entry holds the new path
    // and its snapshot is refreshed.
    if (done) done->complete(error.empty() ? Result<void>{} : Result<void>(make_error(error)));
}

Result<Session::MagnetParts> Session::magnet_parts(TorrentId id) const {
    auto& d = *m_impl;
    MagnetParts out;
    lt::torrent_handle h;
    bool edited = false;
    std::shared_ptr<const TorrentMetadata> meta;
    {
        // Copies what is needed so that the call for the trackers below runs without the lock.
        std::shared_lock lock(d.mutex);
        auto it = d.torrents.find(id);
        if (it == d.torrents.end()) return not_found(id);
        meta = it->second.metadata;
        out.info_hash = it->second.info_hash;
        if (it->second.metadata) out.name = it->second.metadata->name;
        h = it->second.handle;
        edited = it->second.trackers_edited;
    }
    // Without an engine torrent there are no trackers to read, but the hash and the name, if
    // known, still make a usable answer.
    if (!h.is_valid()) return out;
    std::vector<lt::announce_entry> trackers;
    try {
        trackers = h.trackers();
    } catch (const lt::system_error&) {
        // The handle was valid a moment ago; the torrent can still be removed before the call,
        // which then throws.
        return not_found(id);
    }
    // The session-wide list is added to every torrent; its entries count
    // as the torrent's own only when its metadata names them too, or the
    // user made the list.
    std::set<std::string> shared(d.session_trackers.begin(), d.session_trackers.end());
    // What stays in shared is hidden. With session trackers A and B and metadata naming B, shared
    // shrinks to A; if the engine lists A, B and C, the answer is B and C. After an edit by the
    // user all three are listed.
    if (meta && meta->native)
        for (const auto& ae : meta->native->info->trackers()) shared.erase(ae.url);
    for (const auto& ae : trackers)
        if (edited || !shared.count(ae.url)) out.trackers.push_back(ae.url);
    return out;
}

boost::asio::awaitable<Result<void>> Session::set_limits(TorrentId id, std::uint64_t download,
                                                         std::uint64_t upload) {
    auto& d = *m_impl;
    auto h = running_handle(d, id);
    if (!h) co_return Error{h.error()};
    // Clamped before the cast to int: 3,000,000,000 becomes 2,147,483,647 instead of wrapping to a
    // negative number, which would read as no limit.
    constexpr std::uint64_t k_max = std::uint64_t(std::numeric_limits<int>::max());
    try {
        // The engine takes bytes per second as an int; -1 (or 0) is none.
        h->set_download_limit(download == 0 ? -1 : int(std::min(download, k_max)));
        h->set_upload_limit(upload == 0 ? -1 : int(std::min(upload, k_max)));
    } catch (const lt::system_error& e) {
        co_return make_error(e.code().message());
    }
    co_return co_await save_and_refresh(d, id, *h);
}

boost::asio::awaitable<Result<void>> Session::set_priorities(
    TorrentId id, std::vector<std::pair<std::size_t, models::FilePriority>> priorities) {
    auto& d = *m_impl;
    lt::torrent_handle h;
    std::shared_ptr<const TorrentMetadata> meta;
    std::optional<std::set<std::size_t>> selection;
    std::vector<std::uint8_t> levels;
    bool first_last = false;
    {
        // Works on copies of the selection and levels, so an error further down leaves the entry
        // untouched.
        std::shared_lock lock(d.mutex);
        auto it = d.torrents.find(id);
        if (it == d.torrents.end()) co_return not_found(id);
        h = it->second.handle;
        meta = it->second.metadata;
        selection = it->second.selection;
        levels = it->second.levels;
        first_last = it->second.first_last_pieces;
    }
    if (!meta) co_return make_error("Torrent metadata not available yet");
    if (!h.is_valid()) co_return make_error("The torrent is stopped by an error; resume it first");
    const std::size_t n = meta->files.size();
    // No selection means every file, so it is spelled out as a full set before single files are
    // taken out or put in.
    std::set<std::size_t> chosen = selection ? *selection : std::set<std::size_t>{};
    if (!selection)
        for (std::size_t i = 0; i < n; ++i) chosen.insert(i);
    // An empty list of levels stands for the default everywhere; filling it with 4 gives each file
    // a slot to write to.
    levels.resize(n, 4);
    for (const auto& [file, priority] : priorities) {
        if (file >= n)
            co_return make_error(fmt::format("File index {} is out of range: the torrent has {} files", file, n));
        // Skipping only drops the file from the set and leaves its level alone. With three files,
        // no selection, file 1 skipped and file 2 high, chosen is {0, 2} and levels is {4, 4, 7}.
        // When a file is named twice, the last priority wins.
        if (priority == models::FilePriority::skip) {
            chosen.erase(file);
        } else {
            chosen.insert(file);
            levels[file] = level_of(priority);
        }
    }
    // Every file wanted is the same as no selection, as at add time.
    std::optional<std::set<std::size_t>> next_selection;
    if (chosen.size() != n) next_selection = chosen;
    if (std::all_of(levels.begin(), levels.end(), [](std::uint8_t l) { return l == 4; })) levels.clear();
    // Registered before prioritize_files, since the alert that ends the wait may come at any time
    // after it.
    auto applied = d.expect_priorities(h);
    try {
        h.prioritize_files(Impl::file_priorities(*meta, next_selection, levels));
    } catch (const lt::system_error& e) {
        d.forget_priorities(h, applied);
        co_return make_error(e.code().message());
    }
    {
        std::unique_lock lock(d.mutex);
        auto it = d.torrents.find(id);
        // Looked up again because the lock was released meanwhile and the torrent may have been
        // removed.
        if (it != d.torrents.end()) {
            it->second.selection = next_selection;
            it->second.levels = levels;
            d.update_metadata_fields(it->second);
        }
    }
    // Setting file priorities recomputes the priorities of the pieces, so the raised first and
    // last pieces have to be set again, for the files now wanted.
    if (first_last) d.apply_first_last(h, *meta, next_selection);
    log()->info("Updated file priorities for torrent ID {}", id);
    co_await Impl::priorities_applied(std::move(applied));
    co_return co_await save_and_refresh(d, id, h);
}

boost::asio::awaitable<Result<void>> Session::set_trackers(TorrentId id,
                                                           std::vector<models::TrackerEntry> trackers) {
    auto& d = *m_impl;
    auto h = running_handle(d, id);
    if (!h) co_return Error{h.error()};
    // The whole list is checked before anything is built, so one bad URL leaves the current
    // trackers as they are.
    for (const auto& t : trackers) {
        const bool known_scheme = t.url.starts_with("http://") || t.url.starts_with("https://") ||
                                  t.url.starts_with("udp://");
        if (!known_scheme || t.url.find_first_of(" \t\r\n") != std::string::npos ||
            t.url.find("://") + 3 >= t.url.size()) {
            co_return make_error(fmt::format(
                "Invalid tracker URL: {} (use an http://, https:// or udp:// address)", text::short_prefix(t.url, 80)));
        }
        if (!tracker_allowed(d.config.network, t.url))
            co_return make_error(
                fmt::format("Tracker not allowed in the loopback network profile: {}", text::short_prefix(t.url, 80)));
    }
    std::vector<lt::announce_entry> entries;
    std::set<std::string> seen;
    for (const auto& t : trackers) {
        // A repeated URL is dropped, and the tier of its first occurrence stands.
        if (!seen.insert(t.url).second) continue;
        lt::announce_entry ae(t.url);
        ae.tier = std::uint8_t(t.tier);
        entries.push_back(std::move(ae));
    }
    try {
        // This replaces rather than merges: an empty list leaves the torrent without trackers.
        h->replace_trackers(entries);
    } catch (const lt::system_error& e) {
        co_return make_error(e.code().message());
    }
    // The new list has not failed yet: the warning follows it from now on.
    d.on_tracker_outcome(*h);
    {
        std::unique_lock lock(d.mutex);
        // From now on magnet_parts lists every tracker as the torrent's own, including those that
        // are also in the session-wide list.
        if (auto it = d.torrents.find(id); it != d.torrents.end()) it->second.trackers_edited = true;
    }
    log()->info("Replaced the trackers of torrent ID {} ({} trackers)", id, entries.size());
    co_return co_await save_and_refresh(d, id, *h);
}

}  // namespace skelvan::engine
