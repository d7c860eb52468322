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
    if (since == 0) {
        for (const auto& [id, e] : m_impl->torrents) fn(e.snapshot);
        return scan;
    }
    // The changed entries from the index, then in id order.
    std::vector<const Entry*> changed;
    for (auto it = m_impl->by_revision.upper_bound(since); it != m_impl->by_revision.end(); ++it) {
        auto e = m_impl->torrents.find(it->second);
        if (e != m_impl->torrents.end() && e->second.revision == it->first) changed.push_back(&e->second);
    }
    std::sort(changed.begin(), changed.end(), [](const Entry* a, const Entry* b) { return a->id < b->id; });
    for (const Entry* e : changed) fn(e->snapshot);
    return scan;
}

std::uint64_t Session::Impl::restamp(Entry& e) {
    if (e.revision != 0) {
        auto it = by_revision.find(e.revision);
        if (it != by_revision.end() && it->second == e.id) by_revision.erase(it);
    }
    // Keys of removed torrents are dropped once they could double the
    // index; the entry being stamped may not be in the table yet (an add),
    // so this comes before its own key goes in.
    if (by_revision.size() > 2 * torrents.size() + 1024) {
        std::erase_if(by_revision, [this](const auto& kv) {
            auto t = torrents.find(kv.second);
            return t == torrents.end() || t->second.revision != kv.first;
        });
    }
    e.revision = ++revision;
    by_revision.emplace(e.revision, e.id);
    return e.revision;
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
            // Asked again once the engine has checked its resume data (see
            // Entry::resume_unchecked).
            if (e.content_revision == e.saved_revision || !e.handle.is_valid() || e.resume_unchecked)
                continue;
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
