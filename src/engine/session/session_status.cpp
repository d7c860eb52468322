// Change tracking over the bulk status cache: readers ask what changed since
// the revision they last saw instead of copying every snapshot.

#include <algorithm>

#include "engine/session/session_impl.hpp"

namespace skelvan::engine {

std::uint64_t Session::revision() const { return m_impl->revision.load(); }

Session::ChangeScan Session::for_each_changed_snapshot(
    std::uint64_t since, const std::function<void(const TorrentSnapshot&)>& fn) const {
    std::shared_lock lock(m_impl->mutex);
    // Writers raise the counter under the unique lock, so what this scan
    // sees is exactly the table at `revision`.
    ChangeScan scan{m_impl->revision.load(), m_impl->torrents.size()};
    if (scan.revision == since && since != 0) return scan;
    for (const auto& [id, e] : m_impl->torrents) {
        if (since == 0 || e.revision > since) fn(e.snapshot);
    }
    return scan;
}

std::vector<TorrentId> Session::Impl::save_changed() {
    // libtorrent flags a running torrent as modified for changes its resume
    // file leaves out (failed announces, clocks), so asking every torrent
    // would bencode all of them each time. Every change the file keeps shows
    // in the snapshot (pieces, state, totals, selection, folder) or is saved
    // by the operation that made it (limits, trackers, queue position); the
    // exit save still asks every torrent.
    std::vector<TorrentId> ids;
    std::vector<lt::torrent_handle> handles;
    {
        std::shared_lock lock(mutex);
        for (const auto& [id, e] : torrents) {
            // request_save marks it as asked.
            if (e.content_revision == e.saved_revision || !e.handle.is_valid()) continue;
            ids.push_back(id);
            handles.push_back(e.handle);
        }
    }
    for (const auto& h : handles)
        request_save(h, nullptr, lt::torrent_handle::save_info_dict | lt::torrent_handle::only_if_modified);
    return ids;
}

std::vector<TorrentId> Session::save_changed() { return m_impl->save_changed(); }

std::vector<TorrentId> Session::streamed_ids() const {
    std::vector<lt::torrent_handle> handles = m_impl->streams->read_handles();
    std::vector<TorrentId> ids;
    if (handles.empty()) return ids;
    std::shared_lock lock(m_impl->mutex);
    for (const auto& h : handles) {
        auto it = m_impl->by_handle.find(h);
        if (it != m_impl->by_handle.end()) ids.push_back(it->second);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

}  // namespace skelvan::engine
