// Pause, resume, delete, file selection and the video lookup.

#include <system_error>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "engine/engine_impl.hpp"
#include "logging/debug_format.hpp"
#include "logging/logging.hpp"

namespace fs = std::filesystem;

namespace skelvan::engine {

namespace {
// Runs the user's actions on torrents by ID: pause, resume, delete, choosing files, opening a
// stream and finding a video on disk. The coroutines first await restored(), then hand the work to
// the session, and those that pause, resume or delete also keep no_speed_since in step, since the
// torrent's summary is built from it. Single actions return one error, while the batch ones carry
// on and return a BatchOutcome. open_stream and locate_video_file are plain functions that do not
// wait for restored().
auto log() { return logging::logger("skelvan::engine"); }
Error not_found(TorrentId id) { return make_error(fmt::format("Torrent ID {} not found", id)); }

// `ids` without repeats, first occurrences kept in order.
std::vector<TorrentId> distinct(std::vector<TorrentId> ids) {
    std::unordered_set<TorrentId> seen;
    // insert() reports false in `second` for an ID already seen, so {3, 1, 3} becomes {3, 1}. The
    // set is captured by reference because the algorithm may copy the predicate, and the copies
    // must share one set.
    std::erase_if(ids, [&seen](TorrentId id) { return !seen.insert(id).second; });
    return ids;
}
}  // namespace

boost::asio::awaitable<Result<void>> TorrentEngine::pause_torrent(TorrentId id) {
    co_await restored();
    auto& d = *m_impl;
    if (!d.session->contains(id)) co_return not_found(id);
    // Dropped before the co_await: the list or the detail may be read while this coroutine is
    // suspended, and would otherwise still find the old time.
    d.no_speed_since.erase(id);
    auto result = co_await d.session->pause(id);
    co_return result;
}

boost::asio::awaitable<Result<void>> TorrentEngine::resume_torrent(TorrentId id) {
    co_await restored();
    auto& d = *m_impl;
    // Checked before the time is set, so that an unknown ID leaves no entry in no_speed_since.
    if (!d.session->contains(id)) co_return not_found(id);
    // Counting starts afresh at the moment of resuming, so the time spent paused is not taken for
    // time without speed.
    d.no_speed_since.set(id, d.now());
    auto result = co_await d.session->resume(id);
    co_return result;
}

boost::asio::awaitable<Result<void>> TorrentEngine::pause_all() {
    co_await restored();
    auto& d = *m_impl;
    d.no_speed_since.clear();
    for (TorrentId id : d.session->ids()) {
        // Errors (e.g. a torrent removed meanwhile) do not stop the others.
        // Each pause is applied before the next; the resume files follow in
        // the background instead of costing a disk flush per torrent here.
        (void)co_await d.session->pause(id, /*wait_saved=*/false);
    }
    co_return Result<void>{};
}

boost::asio::awaitable<Result<void>> TorrentEngine::resume_all() {
    co_await restored();
    auto& d = *m_impl;
    auto ids = d.session->ids();
    // Read once, so every torrent in the run gets the same starting time however long the loop's
    // awaits take.
    TimePoint now = d.now();
    for (TorrentId id : ids) {
        d.no_speed_since.set(id, now);
        (void)co_await d.session->resume(id, /*wait_saved=*/false);
    }
    co_return Result<void>{};
}

boost::asio::awaitable<Result<void>> TorrentEngine::delete_torrent(TorrentId id, bool delete_files) {
    co_await restored();
    auto& d = *m_impl;
    d.no_speed_since.erase(id);
    // An unknown ID gets no check of its own here: whatever error remove() gives is returned as it
    // is, and nothing is logged.
    if (auto removed = d.session->remove(id, delete_files); !removed) co_return removed;
    log()->info("Deleted torrent ID {} (delete_files={})", id, delete_files);
    co_return Result<void>{};
}

boost::asio::awaitable<models::BatchOutcome> TorrentEngine::pause_torrents(std::vector<TorrentId> ids) {
    co_await restored();
    auto& d = *m_impl;
    // Without repeats, so that the session is asked once per torrent and the outcome cannot count
    // one twice.
    ids = distinct(std::move(ids));
    for (TorrentId id : ids) d.no_speed_since.erase(id);
    co_return models::BatchOutcome{d.session->pause_many(ids)};
}

boost::asio::awaitable<models::BatchOutcome> TorrentEngine::resume_torrents(std::vector<TorrentId> ids) {
    co_await restored();
    auto& d = *m_impl;
    ids = distinct(std::move(ids));
    TimePoint now = d.now();
    for (TorrentId id : ids)
        if (d.session->contains(id)) d.no_speed_since.set(id, now);
    co_return models::BatchOutcome{d.session->resume_many(ids)};
}

boost::asio::awaitable<models::BatchOutcome> TorrentEngine::delete_torrents(std::vector<TorrentId> ids,
                                                                            bool delete_files) {
    co_await restored();
    auto& d = *m_impl;
    models::BatchOutcome outcome;
    std::size_t deleted = 0;
    // A repeated ID would fail on its second removal although the first succeeded. With {3, 3, 5},
    // where remove() refuses 5, torrent 3 is deleted once, `failed` holds only 5 and the log
    // counts 1.
    for (TorrentId id : distinct(std::move(ids))) {
        d.no_speed_since.erase(id);
        if (auto removed = d.session->remove(id, delete_files); !removed) {
            outcome.failed.push_back({id, removed.error()});
        } else {
            ++deleted;
        }
    }
    // One line for the batch: a thousand lines would push everything else
    // out of the recent-lines buffer.
    if (deleted > 0) log()->info("Deleted {} torrents (delete_files={})", deleted, delete_files);
    co_return outcome;
}

boost::asio::awaitable<Result<void>> TorrentEngine::update_torrent_files(
    TorrentId id, std::vector<std::size_t> selected_files) {
    co_await restored();
    auto& d = *m_impl;
    if (!d.session->contains(id)) co_return not_found(id);
    // The set drops repeats and order: {2, 0, 2} selects files 0 and 2.
    std::set<std::size_t> selection(selected_files.begin(), selected_files.end());
    auto updated = co_await d.session->set_selection(id, std::move(selection));
    if (!updated) co_return updated;
    log()->info("Updated file selection in-place for torrent ID {}", id);
    co_return Result<void>{};
}

Result<std::shared_ptr<StreamReader>> TorrentEngine::open_stream(TorrentId id, std::size_t file_id) {
    return m_impl->session->open_stream(id, file_id);
}

Result<fs::path> TorrentEngine::locate_video_file(TorrentId id, std::size_t file_id) {
    auto& d = *m_impl;
    auto meta = d.session->metadata(id);
    if (!meta) return make_error(meta.error());
    // Two levels: the outer result fails when the lookup does, while an empty value inside it
    // means the torrent is known but its file list is not there yet.
    if (!*meta) return make_error("Torrent metadata not available yet");
    const auto& files = (*meta)->files;
    // file_id is the position in the metadata's file list, the same number get_torrent_detail
    // gives out as the item's id.
    if (file_id >= files.size())
        return make_error(fmt::format("File ID {} not found in torrent {}", file_id, id));
    const TorrentFile& file = files[file_id];
    if (!models::is_video_extension(file.name)) {
        return make_error(fmt::format("'{}' no es un archivo de video compatible", file.name));
    }
    auto folder = d.session->save_path(id);
    if (!folder) return not_found(id);
    fs::path full = *folder / file.relative.path();
    std::error_code ec;
    // The error_code overload does not throw: a path that cannot be examined is answered like a
    // file that does not exist yet.
    if (!fs::exists(full, ec)) {
        return make_error(
            fmt::format("El archivo de video aún no existe en el disco: {}", logging::debug_quoted(full)));
    }
    return full;
}

}  // namespace skelvan::engine
