#pragma once

// The list rows kept between reads: rebuilt only for torrents whose
// snapshot changed, whose time rules fell due, whose just-started instant
// was touched, or that are being streamed. A list in which nothing changed
// costs a few comparisons to read, whatever the number of torrents.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/session/session.hpp"
#include "engine/torrent_engine.hpp"
#include "engine/torrent_rows.hpp"

namespace skelvan::engine {

// Threads: every member may be called from any thread; one mutex serialises
// them (held while the rows are brought up to date, never while waiting on
// anything but the session's cache lock). `session`, `since` and `quiet`
// must outlive the cache.
class RowCache {
public:
    RowCache(Session& session, NoSpeedSince& since, QuietSince& quiet,
             std::chrono::steady_clock::duration stall_after);

    // Brings the rows up to date at `now`, then answers.
    std::shared_ptr<const models::GlobalStats> stats(TimePoint now);
    TorrentEngine::ListChanges changes(std::uint64_t since, TimePoint now);
    // The whole list as JSON text, joined from each row's text kept since
    // its last change: no row is written again for an unchanged list, and
    // the join itself is kept until a row changes.
    std::vector<std::uint8_t> list_text(TimePoint now);
    // The records and the text of the same version, both shared.
    TorrentEngine::ListView view(TimePoint now);

    // Removals remembered for list_changes; a reader further behind gets
    // the whole list.
    static constexpr std::size_t k_removed_kept = 4096;

private:
    struct Cached {
        models::TorrentSummary row;
        std::string text;  // the row's JSON text, written when the list's text is read after a change
        TimePoint due = TimePoint::max();
        std::uint64_t version = 0;  // the list version of its last change
    };
    using Due = std::pair<TimePoint, TorrentId>;

    void refresh(TimePoint now);
    void rebuild(const TorrentSnapshot& snapshot, TimePoint now, bool streamed, std::uint64_t version,
                 bool& changed);
    void drop(TorrentId id, std::uint64_t version);
    // The totals of the rows (no rows in it), counted again only after a change.
    const models::GlobalStats& totals();
    // The whole list at m_version, as records and as text; kept until a row changes.
    const std::shared_ptr<const models::GlobalStats>& shared_stats();
    const std::shared_ptr<const TorrentEngine::ListText>& joined();

    Session& m_session;
    NoSpeedSince& m_since;
    QuietSince& m_quiet;
    std::chrono::steady_clock::duration m_stall_after;

    std::mutex m_mutex;
    std::map<TorrentId, Cached> m_rows;
    // (version, id) of every row: a reader's changes come from here, not
    // from a walk over every row.
    std::set<std::pair<std::uint64_t, TorrentId>> m_by_version;
    // Rows whose text is not written yet (each once: its text is empty).
    std::vector<TorrentId> m_unwritten;
    std::uint64_t m_revision = 0;       // the session's revision the rows reflect
    std::uint64_t m_version = 0;        // raised by every refresh that changed a row
    std::vector<TorrentId> m_streamed;  // rows that carry a stream figure
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> m_due;
    std::deque<std::pair<std::uint64_t, TorrentId>> m_removed;  // (version, id), oldest first
    std::uint64_t m_removed_floor = 0;  // readers behind this version may have missed removals
    std::shared_ptr<const models::GlobalStats> m_stats;  // the whole list at m_stats_version
    std::uint64_t m_stats_version = 0;
    models::GlobalStats m_totals;
    std::shared_ptr<const TorrentEngine::ListText> m_joined;  // the list's text at m_joined_version
    std::uint64_t m_joined_version = 0;
    std::uint64_t m_totals_version = 0;
};

}  // namespace skelvan::engine
