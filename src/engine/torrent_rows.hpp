#pragma once

// The rules that turn the adapter's snapshots into list rows: states,
// the 20-second "just started" rule, ETA text, share ratio and the
// global statistics over the rows.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/session/session_types.hpp"
#include "models/records.hpp"

namespace skelvan::engine {

using TimePoint = std::chrono::steady_clock::time_point;

// How long a running torrent that has received nothing reads "initializing".
inline constexpr std::chrono::seconds k_just_started{20};

// "1h 2m", "4m 10s" or "59s".
std::string format_eta(std::uint64_t seconds);

// Uploaded over downloaded; 0 when neither exists, 999.99 when something
// was uploaded but nothing downloaded.
double share_ratio(std::uint64_t uploaded, std::uint64_t downloaded);

// The façade's `no_speed_since`: torrent id -> the instant from which it
// counts as just started. A readers-writer lock held for one lookup,
// insertion or removal at a time, never while anything waits.
class NoSpeedSince {
public:
    void set(TorrentId id, TimePoint when);
    // Inserts `when` unless an entry exists; returns the entry's instant.
    TimePoint insert_if_absent(TorrentId id, TimePoint when);
    // Checks under the read lock and takes the write lock only to remove.
    void erase(TorrentId id);
    void clear();
    // Drops every entry whose id is not in `keep`.
    void retain(const std::unordered_set<TorrentId>& keep);
    std::optional<TimePoint> get(TorrentId id) const;
    std::size_t size() const;

    // The ids whose instant was set, inserted or erased since the last call
    // (`all` after a clear), for the row cache: a row depends on its entry.
    struct Touched {
        bool all = false;
        std::vector<TorrentId> ids;
    };
    Touched take_touched();

private:
    mutable std::shared_mutex m_mutex;
    std::unordered_map<TorrentId, TimePoint> m_since;
    Touched m_touched;  // under m_mutex (unique)
};

// Since when each running download has had no peer, and its verified bytes
// then: the instant resets when a peer connects or a byte arrives. Thread-safe.
class QuietSince {
public:
    // The instant the torrent has been quiet since, as of `now`.
    TimePoint observe(TorrentId id, TimePoint now, std::uint64_t progress_bytes);
    std::optional<TimePoint> get(TorrentId id);
    void erase(TorrentId id);
    void retain(const std::unordered_set<TorrentId>& keep);

private:
    struct Quiet {
        TimePoint since;
        std::uint64_t progress_bytes = 0;
    };
    std::mutex m_mutex;
    std::unordered_map<TorrentId, Quiet> m_quiet;
};

// Sets the row's warnings: `stalled` for a running download quiet for
// `stall_after` (only once the row reads "downloading"), `tracker_warning` when every
// tracker fails and no peer is connected or connecting.
void apply_warnings(models::TorrentSummary& row, const TorrentSnapshot& snapshot, QuietSince& quiet,
                    TimePoint now, std::chrono::steady_clock::duration stall_after);

// The list row of one torrent, with its state decided (and `since`
// updated) by the state rules at instant `now`.
models::TorrentSummary make_summary(const TorrentSnapshot& snapshot, NoSpeedSince& since, TimePoint now);

// A list row with the instant at which the time rules alone (the
// just-started 20 seconds, the stall warning) would change it.
struct TimedRow {
    models::TorrentSummary row;
    TimePoint due = TimePoint::max();  // max: only a new snapshot changes it
};

// make_summary then apply_warnings at `now`, and when the row is due again.
TimedRow make_timed_row(const TorrentSnapshot& snapshot, NoSpeedSince& since, QuietSince& quiet, TimePoint now,
                        std::chrono::steady_clock::duration stall_after);

// The global statistics over `rows`, kept in their order: summed speeds,
// active downloads and seeds by the shared state rules, and the count.
models::GlobalStats make_global_stats(std::vector<models::TorrentSummary> rows);

}  // namespace skelvan::engine
