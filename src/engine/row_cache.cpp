/*
 * Answers reads of the torrent list from rows kept between calls. Each public read takes the one
 * mutex, runs refresh to bring the rows up to date, then serves records, text or changes from what
 * is kept. refresh gathers snapshots, rebuilds their rows, drops the rows of torrents that left,
 * and raises m_version once if something changed. Totals, records and text each remember the
 * version they were made at, so they can be reused until it moves; this is why refresh must come
 * first.
 */
#include "engine/row_cache.hpp"

#include <algorithm>

#include "models/records.hpp"

namespace skelvan::engine {

RowCache::RowCache(Session& session, NoSpeedSince& since, QuietSince& quiet,
                   std::chrono::steady_clock::duration stall_after)
    : m_session(session), m_since(since), m_quiet(quiet), m_stall_after(stall_after) {}

void RowCache::refresh(TimePoint now) {
    NoSpeedSince::Touched touched = m_since.take_touched();
    std::vector<TorrentId> streamed = m_session.streamed_ids();
    const bool due = !m_due.empty() && m_due.top().first <= now;
    // An idle list stops here. m_streamed is tested besides streamed because rows whose reading
    // has just ended still carry a figure and need one more rebuild.
    if (m_session.revision() == m_revision && !touched.all && touched.ids.empty() && streamed.empty() &&
        m_streamed.empty() && !due)
        return;

    // The snapshots of every row to build, copied out of the session's lock
    // first: building a streamed row calls back into the session.
    std::map<TorrentId, TorrentSnapshot> pending;
    const Session::ChangeScan scan = m_session.for_each_changed_snapshot(
        touched.all ? 0 : m_revision, [&](const TorrentSnapshot& s) { pending.emplace(s.id, s); });
    // Adds a row the scan did not bring, once, however many reasons ask for it. A torrent without
    // a snapshot is skipped; if it has left, the comparison of row counts below deals with its
    // row.
    const auto want = [&](TorrentId id) {
        if (pending.count(id)) return;
        if (auto s = m_session.snapshot(id)) pending.emplace(id, std::move(*s));
    };
    while (!m_due.empty() && m_due.top().first <= now) {
        const auto [when, id] = m_due.top();
        m_due.pop();
        // Entries whose row has been rebuilt since are stale.
        if (auto it = m_rows.find(id); it != m_rows.end() && it->second.due == when) want(id);
    }
    for (TorrentId id : touched.ids) want(id);
    for (TorrentId id : streamed) want(id);
    for (TorrentId id : m_streamed) want(id);  // their figure goes when reading stops

    // All changes of one refresh share this number, and it becomes m_version only if something
    // changed, so an idle pass does not make kept text and records stale.
    const std::uint64_t version = m_version + 1;
    bool changed = false;
    for (const auto& [id, snapshot] : pending)
        rebuild(snapshot, now, std::binary_search(streamed.begin(), streamed.end(), id), version, changed);
    m_streamed = std::move(streamed);

    // Every torrent the scan counted has a row now; more rows mean some left
    // (or one came after the scan: then the check below finds none gone).
    if (m_rows.size() != scan.count) {
        const std::vector<TorrentId> ids = m_session.ids();
        std::vector<TorrentId> gone;
        for (const auto& [id, cached] : m_rows)
            if (!std::binary_search(ids.begin(), ids.end(), id)) gone.push_back(id);
        for (TorrentId id : gone) drop(id, version);
        changed = changed || !gone.empty();
    }
    if (changed) m_version = version;
    m_revision = scan.revision;
}

void RowCache::rebuild(const TorrentSnapshot& snapshot, TimePoint now, bool streamed, std::uint64_t version,
                       bool& changed) {
    TimedRow built = make_timed_row(snapshot, m_since, m_quiet, now, m_stall_after);
    if (streamed) built.row.stream_ready_ahead_s = m_session.stream_ready_ahead(snapshot.id);
    auto [it, added] = m_rows.try_emplace(snapshot.id);
    Cached& cached = it->second;
    if (added || !(cached.row == built.row)) {
        cached.row = std::move(built.row);
        // Written when the list's text is next read (joined): thousands of
        // rows that change while nobody reads them (their 20-second start,
        // the stall warning) cost no JSON. An empty text is waiting.
        if (added || !cached.text.empty()) {
            cached.text.clear();
            m_unwritten.push_back(snapshot.id);
        }
        // The old pair must go before cached.version is overwritten, since it is found by that
        // version. Each row keeps exactly one pair: moving from version 4 to 6 replaces {4, id}
        // with {6, id}.
        if (!added) m_by_version.erase({cached.version, snapshot.id});
        m_by_version.emplace(version, snapshot.id);
        cached.version = version;
        changed = true;
    }
    if (added || cached.due != built.due) {
        cached.due = built.due;
        // An earlier entry for this row stays in the queue, which can only remove its top; refresh
        // discards it when popped because its time no longer matches the row's.
        if (built.due != TimePoint::max()) m_due.emplace(built.due, snapshot.id);
    }
}

void RowCache::drop(TorrentId id, std::uint64_t version) {
    if (auto it = m_rows.find(id); it != m_rows.end()) {
        m_by_version.erase({it->second.version, id});
        m_rows.erase(it);
    }
    m_since.erase(id);
    m_quiet.erase(id);
    m_removed.emplace_back(version, id);
    while (m_removed.size() > k_removed_kept) {
        // The floor is the version of the newest removal forgotten. If that is 12, a reader at 12
        // has already been told of it, while one at 11 may not have been and gets the whole list.
        m_removed_floor = m_removed.front().first;
        m_removed.pop_front();
    }
}

const models::GlobalStats& RowCache::totals() {
    if (m_totals_version == m_version && m_totals_version != 0) return m_totals;
    models::GlobalStats& totals = m_totals;
    m_totals_version = m_version;
    totals = {};
    for (const auto& [id, cached] : m_rows) {
        const auto& row = cached.row;
        totals.total_download_speed += row.download_speed;
        totals.total_upload_speed += row.upload_speed;
        if (models::is_active_download(row.state)) ++totals.active_downloads;
        if (models::is_active_seed(row.state)) ++totals.active_seeds;
    }
    totals.total_torrents = m_rows.size();
    return totals;
}

const std::shared_ptr<const models::GlobalStats>& RowCache::shared_stats() {
    if (!m_stats || m_stats_version != m_version) {
        // A new object each time, not an edit of the old one: readers may still hold the earlier
        // pointer after the mutex is released.
        auto stats = std::make_shared<models::GlobalStats>(totals());
        stats->torrents.reserve(m_rows.size());
        for (const auto& [id, cached] : m_rows) stats->torrents.push_back(cached.row);
        m_stats = std::move(stats);
        m_stats_version = m_version;
    }
    return m_stats;
}

const std::shared_ptr<const TorrentEngine::ListText>& RowCache::joined() {
    if (m_joined && m_joined_version == m_version) return m_joined;
    for (TorrentId id : m_unwritten) {
        auto it = m_rows.find(id);
        if (it == m_rows.end()) continue;  // dropped meanwhile
        it->second.text = models::to_json(it->second.row)
                              .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
    m_unwritten.clear();
    auto text = std::make_shared<TorrentEngine::ListText>();
    // Two brackets plus one byte per row for commas, which is one too many when there are rows;
    // the last resize trims it. Rows of 2 and 3 bytes reserve 9 and fill 8, with starts at 1 and
    // 4.
    std::size_t size = 2 + m_rows.size();
    for (const auto& [id, cached] : m_rows) size += cached.text.size();
    // Written through a cursor into storage sized up front: a range insert
    // per row costs more than the copy itself.
    text->joined.resize(size);
    text->starts.reserve(m_rows.size());
    std::uint8_t* const begin = text->joined.data();
    std::uint8_t* at = begin;
    *at++ = '[';
    for (const auto& [id, cached] : m_rows) {
        if (at != begin + 1) *at++ = ',';
        text->starts.push_back(static_cast<std::size_t>(at - begin));
        at = std::copy(cached.text.begin(), cached.text.end(), at);
    }
    *at++ = ']';
    text->joined.resize(static_cast<std::size_t>(at - begin));
    m_joined = std::move(text);
    m_joined_version = m_version;
    return m_joined;
}

std::shared_ptr<const models::GlobalStats> RowCache::stats(TimePoint now) {
    std::lock_guard lock(m_mutex);
    refresh(now);
    return shared_stats();
}

std::vector<std::uint8_t> RowCache::list_text(TimePoint now) {
    std::lock_guard lock(m_mutex);
    refresh(now);
    return joined()->joined;
}

TorrentEngine::ListView RowCache::view(TimePoint now) {
    std::lock_guard lock(m_mutex);
    refresh(now);
    // One refresh under one lock serves both, and both walk m_rows in id order, so entry n of
    // starts belongs to record n.
    return {shared_stats(), joined()};
}

TorrentEngine::ListChanges RowCache::changes(std::uint64_t since, TimePoint now) {
    std::lock_guard lock(m_mutex);
    refresh(now);
    TorrentEngine::ListChanges out;
    out.version = m_version;
    out.totals = totals();
    if (since == m_version && since != 0) return out;
    // A reader at 0 has nothing yet. A version above m_version was not handed out by this cache,
    // so nothing can be counted from it and everything is sent.
    out.all = since == 0 || since < m_removed_floor || since > m_version;
    if (out.all) {
        for (const auto& [id, cached] : m_rows) out.rows.push_back(cached.row);
    } else {
        std::vector<TorrentId> ids;
        // Pairs compare by version first, so with the largest id this lands past every pair of
        // version since: for 7, the first one read is of version 8 or later.
        for (auto it = m_by_version.upper_bound({since, TorrentId(-1)}); it != m_by_version.end(); ++it)
            ids.push_back(it->second);
        std::sort(ids.begin(), ids.end());  // in id order, as the whole list
        for (TorrentId id : ids) out.rows.push_back(m_rows.at(id).row);
    }
    if (!out.all) {
        for (const auto& [version, id] : m_removed)
            if (version > since) out.removed.push_back(id);
    }
    return out;
}

}  // namespace skelvan::engine
