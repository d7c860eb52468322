/*
 * Turns torrent snapshots into display rows and works out when time alone would change a row. Two
 * lock-guarded maps carry memory between snapshots: NoSpeedSince starts the just-started period,
 * and QuietSince starts the stall countdown. make_timed_row calls make_summary first, because
 * apply_warnings reads the state it decided, and then looks up both maps to find the next due
 * instant. Callers pass `now` in, so every decision for one row uses the same instant. The
 * finished rows are summed by make_global_stats.
 */
#include "engine/torrent_rows.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace skelvan::engine {

using models::TorrentState;

// Only the two largest units are shown and the rest is cut off, not rounded: 3725 gives "1h 2m"
// and 250 gives "4m 10s". Hours are the top unit, so 90061 gives "25h 1m".
std::string format_eta(std::uint64_t s) {
    if (s >= 3600) return fmt::format("{}h {}m", s / 3600, (s % 3600) / 60);
    if (s >= 60) return fmt::format("{}m {}s", s / 60, s % 60);
    return fmt::format("{}s", s);
}

double share_ratio(std::uint64_t uploaded, std::uint64_t downloaded) {
    if (downloaded != 0) return double(uploaded) / double(downloaded);
    return uploaded == 0 ? 0.0 : 999.99;
}

void NoSpeedSince::set(TorrentId id, TimePoint when) {
    std::unique_lock lock(m_mutex);
    m_since[id] = when;
    m_touched.ids.push_back(id);
}

// The common case, an existing entry, needs only the shared lock. That lock cannot be upgraded, so
// it is released before the unique one is taken, and try_emplace has to look again.
TimePoint NoSpeedSince::insert_if_absent(TorrentId id, TimePoint when) {
    {
        std::shared_lock lock(m_mutex);
        if (auto it = m_since.find(id); it != m_since.end()) return it->second;
    }
    std::unique_lock lock(m_mutex);
    // Another caller may have inserted meanwhile; its entry is kept.
    auto [it, inserted] = m_since.try_emplace(id, when);
    // Only a real insertion is recorded, so repeated calls for a torrent that still receives
    // nothing do not mark its row as touched.
    if (inserted) m_touched.ids.push_back(id);
    return it->second;
}

void NoSpeedSince::erase(TorrentId id) {
    {
        std::shared_lock lock(m_mutex);
        if (!m_since.count(id)) return;
    }
    std::unique_lock lock(m_mutex);
    if (m_since.erase(id) > 0) m_touched.ids.push_back(id);
}

void NoSpeedSince::clear() {
    std::unique_lock lock(m_mutex);
    m_since.clear();
    // `all` covers every id, so the individual ids collected so far are dropped.
    m_touched.all = true;
    m_touched.ids.clear();
}

// Hands the collected changes over and leaves an empty record, so each change is reported once.
// The first check lets an idle poll finish without blocking readers. `ids` may hold the same id
// several times.
NoSpeedSince::Touched NoSpeedSince::take_touched() {
    {
        std::shared_lock lock(m_mutex);
        if (!m_touched.all && m_touched.ids.empty()) return {};
    }
    std::unique_lock lock(m_mutex);
    return std::exchange(m_touched, Touched{});
}

// Scans under the shared lock and stops at the first entry to drop; the exclusive lock is taken
// only if there is one. The condition is tested again per entry in the second pass, as the map may
// have changed in between.
void NoSpeedSince::retain(const std::unordered_set<TorrentId>& keep) {
    bool stale = false;
    {
        std::shared_lock lock(m_mutex);
        for (const auto& [id, when] : m_since) {
            if (!keep.count(id)) {
                stale = true;
                break;
            }
        }
    }
    if (!stale) return;
    std::unique_lock lock(m_mutex);
    std::erase_if(m_since, [&](const auto& item) { return !keep.count(item.first); });
}

std::optional<TimePoint> NoSpeedSince::get(TorrentId id) const {
    std::shared_lock lock(m_mutex);
    auto it = m_since.find(id);
    if (it == m_since.end()) return std::nullopt;
    return it->second;
}

std::size_t NoSpeedSince::size() const {
    std::shared_lock lock(m_mutex);
    return m_since.size();
}

models::TorrentSummary make_summary(const TorrentSnapshot& s, NoSpeedSince& since, TimePoint now) {
    models::TorrentSummary row;
    row.id = s.id;
    row.info_hash = s.info_hash;
    row.name = s.has_metadata && !s.name.empty() ? s.name : "Unknown";
    row.progress_bytes = s.progress_bytes;
    row.total_bytes = s.total_bytes;
    // A percentage, with an unknown or zero size read as 0: 250 of 1000 bytes gives 25.0.
    row.progress = s.total_bytes == 0 ? 0.0 : double(s.progress_bytes) * 100.0 / double(s.total_bytes);
    // The all-time figure in every state, so pausing or restarting never
    // makes the uploaded amount (and the ratio) jump back.
    row.uploaded_bytes = s.uploaded_bytes;
    // The ratio is taken against the progress bytes, not against a count of bytes transferred.
    row.ratio = share_ratio(s.uploaded_bytes, s.progress_bytes);
    row.save_path = s.save_path;
    row.file_count = s.has_metadata ? s.file_count : 1;
    row.has_video = s.has_metadata && s.has_video;

    if (s.live) {
        row.download_speed = s.live->download_rate;
        row.upload_speed = s.live->upload_rate;
        row.seeders = s.live->peers;
        row.peers_connected = s.live->peers;
        row.leechers = s.live->queued + s.live->connecting;
        if (s.live->eta_seconds) row.eta = format_eta(*s.live->eta_seconds);
    }

    // Moving wins over checking when both are set, and only checking reports a progress, scaled
    // here from a fraction to a percentage.
    if (s.moving) {
        row.activity = "moving";
    } else if (s.checking) {
        row.activity = "checking";
        row.activity_progress = s.checking_progress * 100.0;
    }

    // Paused, queued, seeding and receiving torrents lose their `since` entry, so a later silent
    // spell gets a full new just-started period. Initializing and error leave the entry as it is.
    switch (s.state) {
        case EngineState::initializing:
            row.state = TorrentState::initializing;
            break;
        case EngineState::paused:
            row.state = TorrentState::paused;
            since.erase(s.id);
            break;
        case EngineState::queued:
            row.state = TorrentState::queued;
            since.erase(s.id);
            break;
        case EngineState::error:
            row.state = TorrentState::error;
            row.error = s.held_reason.empty() ? "Torrent encountered an error" : s.held_reason;
            break;
        case EngineState::live: {
            // Needs live figures: a live state without them counts as downloading. A torrent that
            // has received anything this session is not stalled here, even if its rate is now
            // zero.
            bool stalled =
                !s.finished && s.live && s.live->download_rate <= 0 && s.live->session_download == 0;
            if (s.finished) {
                row.state = TorrentState::seeding;
                since.erase(s.id);
            } else if (stalled) {
                TimePoint start = since.insert_if_absent(s.id, now);
                // Whole seconds, cut off: at 19.9 s elapsed is 19 and the row reads initializing,
                // at 20 s it reads downloading.
                auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - start);
                row.state = elapsed < k_just_started ? TorrentState::initializing : TorrentState::downloading;
            } else {
                row.state = TorrentState::downloading;
                since.erase(s.id);
            }
            break;
        }
    }
    return row;
}

// Keeps the first instant for as long as the byte count is unchanged. Seen at 0 s and 30 s with
// 500 bytes, it returns 0 s both times; with 600 bytes at 40 s it restarts at 40 s.
TimePoint QuietSince::observe(TorrentId id, TimePoint now, std::uint64_t progress_bytes) {
    std::lock_guard lock(m_mutex);
    auto [it, inserted] = m_quiet.try_emplace(id, Quiet{now, progress_bytes});
    if (!inserted && it->second.progress_bytes != progress_bytes) it->second = Quiet{now, progress_bytes};
    return it->second.since;
}

std::optional<TimePoint> QuietSince::get(TorrentId id) {
    std::lock_guard lock(m_mutex);
    auto it = m_quiet.find(id);
    if (it == m_quiet.end()) return std::nullopt;
    return it->second.since;
}

void QuietSince::erase(TorrentId id) {
    std::lock_guard lock(m_mutex);
    m_quiet.erase(id);
}

void QuietSince::retain(const std::unordered_set<TorrentId>& keep) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_quiet, [&](const auto& item) { return !keep.count(item.first); });
}

// Expects a row already filled by make_summary, since `stalled` depends on its state. A tracker
// warning is only ever set, not cleared, so the row should be a fresh one. Unlike `stalled`, it
// also applies to finished torrents.
void apply_warnings(models::TorrentSummary& row, const TorrentSnapshot& s, QuietSince& quiet, TimePoint now,
                    std::chrono::steady_clock::duration stall_after) {
    const bool running = s.state == EngineState::live && s.live.has_value();
    if (running && !s.finished && s.live->peers == 0) {
        // Counted from the start, also while the row still reads
        // "initializing", so that the warning shows after `stall_after`.
        const bool quiet_long = now - quiet.observe(s.id, now, s.progress_bytes) >= stall_after;
        row.stalled = quiet_long && row.state == TorrentState::downloading;
    } else {
        // A peer, a pause or completion ends the quiet spell, so the countdown starts from zero
        // next time.
        quiet.erase(s.id);
        row.stalled = false;
    }
    if (running && !s.tracker_failure.empty() && s.live->peers == 0 && s.live->connecting == 0)
        row.tracker_warning = s.tracker_failure;
}

TimedRow make_timed_row(const TorrentSnapshot& s, NoSpeedSince& since, QuietSince& quiet, TimePoint now,
                        std::chrono::steady_clock::duration stall_after) {
    TimedRow out;
    out.row = make_summary(s, since, now);
    apply_warnings(out.row, s, quiet, now, stall_after);
    // Keeps the earliest instant still ahead. With both clocks started at 0 s and a stall time of
    // 15 s, a call at 5 s gives 15 s. At 15 s the row is still initializing, so no warning shows
    // and the result is 20 s, when both changes appear.
    const auto later = [&](TimePoint when) {
        if (when > now) out.due = std::min(out.due, when);
    };
    const bool running = s.state == EngineState::live && s.live.has_value() && !s.finished;
    // Still "initializing" under the 20-second rule: reads "downloading" then.
    if (running && out.row.state == TorrentState::initializing) {
        if (auto start = since.get(s.id)) later(*start + k_just_started);
    }
    // Quiet, not yet warned: the warning comes at the end of the stall time.
    if (running && s.live->peers == 0 && !out.row.stalled) {
        // apply_warnings has just called observe for this torrent, so the entry normally exists;
        // the lookup still allows for another thread having removed it.
        if (auto quiet_since = quiet.get(s.id)) later(*quiet_since + stall_after);
    }
    return out;
}

models::GlobalStats make_global_stats(std::vector<models::TorrentSummary> rows) {
    models::GlobalStats stats;
    // `rows` is moved from here, so the loop must read stats.torrents.
    stats.torrents = std::move(rows);
    for (const auto& row : stats.torrents) {
        stats.total_download_speed += row.download_speed;
        stats.total_upload_speed += row.upload_speed;
        if (models::is_active_download(row.state)) ++stats.active_downloads;
        if (models::is_active_seed(row.state)) ++stats.active_seeds;
    }
    stats.total_torrents = stats.torrents.size();
    return stats;
}

}  // namespace skelvan::engine
