/*
 * Turns the torrent list's changes into automatic pauses and grouped notifications, one cycle at a
 * time. Each cycle reads the changed rows, drops state for torrents that are gone, then runs the
 * rules over those rows. The rules do not notify directly: they put names into a waiting set per
 * kind, and the end of the cycle shows whichever sets are due. Sets of ids already handled keep a
 * torrent from being acted on again each time its row changes.
 */
#include "app/monitor_cycle.hpp"

#include <exception>
#include <string>

#include "app/monitor_texts.hpp"
#include "logging/logging.hpp"

namespace skelvan::app {
namespace {

using models::TorrentState;

auto log() { return logging::logger("skelvan"); }

bool is_complete(const models::TorrentSummary& t) { return t.progress >= 100.0; }

}  // namespace

MonitorCycle::MonitorCycle(ShellPort& shell, Pause pause, Publish publish)
    : m_shell(shell), m_pause(std::move(pause)), m_publish(std::move(publish)) {}

// A throwing shell must not cut the cycle short. The failure stays hidden from show_due(), which
// then counts the notification as shown and does not retry it.
void MonitorCycle::notify(const std::string& title, const std::string& body) {
    try {
        m_shell.notify(title, body);
    } catch (const std::exception& e) {
        log()->warn("Notification failed: {}", e.what());
    }
}

// Names keep collecting while the kind is quiet. With a last notification at cycle 20, cycle 29
// still returns (9 < 10) and cycle 30 shows everything gathered since, by name if it is one
// torrent and as a count otherwise.
template <class One, class Many>
void MonitorCycle::show_due(Due& due, const std::string& title, One one, Many many) {
    if (due.names.empty()) return;
    if (due.shown_at && m_cycle - *due.shown_at < k_notify_quiet_cycles) return;
    notify(title, due.names.size() == 1 ? one(due.names.begin()->second) : many(due.names.size()));
    due.shown_at = m_cycle;
    due.names.clear();
}

boost::asio::awaitable<void> MonitorCycle::run_cycle(ChangesReader read_changes, ConfigReader read_config) {
    ++m_cycle;
    m_publish();
    const models::AppConfig config = read_config();
    const bool spanish = config.language == "es";
    // A rule just switched on applies to every torrent, not only to those
    // that change from now on: the whole list is read once.
    const bool whole = m_version == 0 || (!config.auto_start_seeding && m_seeding_was_on) ||
                       (config.notify_on_finished && !m_notify_was_on);
    // Updated only after the comparison above, which needs the previous cycle's values to notice a
    // switch from off to on.
    m_seeding_was_on = config.auto_start_seeding;
    m_notify_was_on = config.notify_on_finished;
    const engine::TorrentEngine::ListChanges changes = read_changes(whole ? 0 : m_version);
    m_version = changes.version;
    if (m_cycle % k_heartbeat_cycles == 0) {
        const auto& t = changes.totals;
        log()->info("Heartbeat: {} torrents ({} downloading, {} seeding) | Down: {:.2f} KB/s, Up: {:.2f} KB/s",
                    t.total_torrents, t.active_downloads, t.active_seeds, t.total_download_speed / 1024.0,
                    t.total_upload_speed / 1024.0);
    }

    // Forget torrents that have left the list.
    if (changes.all) {
        // A whole list is compared with every id still remembered here, and the ids without a row
        // are forgotten. They are first copied into one set because forget() erases from the
        // containers being walked.
        std::set<models::TorrentId> live;
        for (const auto& t : changes.rows) live.insert(t.id);
        std::set<models::TorrentId> known;
        for (const auto& [id, lonely] : m_lonely) known.insert(id);
        known.insert(m_no_peer_notified_ids.begin(), m_no_peer_notified_ids.end());
        known.insert(m_finish_notified_ids.begin(), m_finish_notified_ids.end());
        known.insert(m_auto_paused_ids.begin(), m_auto_paused_ids.end());
        for (const auto& [id, name] : m_finished_due.names) known.insert(id);
        for (const auto& [id, name] : m_no_peers_due.names) known.insert(id);
        for (models::TorrentId id : known)
            if (!live.contains(id)) forget(id);
    } else {
        for (models::TorrentId id : changes.removed) forget(id);
    }

    // The rows are a snapshot, so a torrent paused here still shows its earlier state to the
    // finished rule below.
    if (!config.auto_start_seeding) co_await auto_pause(changes.rows);
    if (config.notify_on_finished) {
        notify_finished(changes.rows);
    } else {
        // Turning the setting off also drops finishes that were still waiting out the quiet time.
        m_finished_due.names.clear();
    }
    // Must run before warn_lonely_due(), so that a peer that arrived in this cycle cancels a
    // warning due in it.
    track_peers(changes.rows);
    warn_lonely_due();

    show_due(
        m_finished_due, monitor_texts::finished_title(spanish),
        [&](const std::string& name) { return monitor_texts::finished_body(spanish, name); },
        [&](std::size_t count) { return monitor_texts::finished_many_body(spanish, count); });
    show_due(
        m_no_peers_due, monitor_texts::no_peers_title(spanish),
        [&](const std::string& name) { return monitor_texts::no_peers_body(spanish, name); },
        [&](std::size_t count) { return monitor_texts::no_peers_many_body(spanish, count); });
}

// Entries in m_lonely_due are left alone: warn_lonely_due() skips them once the m_lonely record is
// gone or belongs to a newer run.
void MonitorCycle::forget(models::TorrentId id) {
    m_lonely.erase(id);
    m_no_peer_notified_ids.erase(id);
    m_finish_notified_ids.erase(id);
    m_auto_paused_ids.erase(id);
    m_finished_due.names.erase(id);
    m_no_peers_due.names.erase(id);
}

boost::asio::awaitable<void> MonitorCycle::auto_pause(const std::vector<models::TorrentSummary>& rows) {
    for (const auto& t : rows) {
        const bool candidate =
            t.state == TorrentState::seeding || (is_complete(t) && t.state != TorrentState::paused);
        // An id stays in the set until the torrent leaves the list, so one that is resumed by hand
        // afterwards is not paused again.
        if (!candidate || m_auto_paused_ids.contains(t.id)) continue;
        m_auto_paused_ids.insert(t.id);
        log()->info("Auto-seeding is disabled: auto-pausing newly finished torrent ID {} ('{}')", t.id, t.name);
        // A failed pause is not retried: the id stays in the set.
        try {
            co_await m_pause(t.id);
        } catch (const std::exception& e) {
            log()->warn("Auto-pause of torrent ID {} failed: {}", t.id, e.what());
        }
    }
}

void MonitorCycle::notify_finished(const std::vector<models::TorrentSummary>& rows) {
    for (const auto& t : rows) {
        // A paused complete torrent counts as finished here.
        const bool finished = t.state == TorrentState::seeding || is_complete(t);
        if (!finished || m_finish_notified_ids.contains(t.id)) continue;
        m_finish_notified_ids.insert(t.id);
        log()->debug("Download finished: torrent ID {} ('{}')", t.id, t.name);
        m_finished_due.names.emplace(t.id, t.name);
    }
}

// Sees changed rows only, so it cannot count cycles itself: a download that sits without peers may
// not appear again. It records the start of the run and queues the cycle at which the warning
// falls due.
void MonitorCycle::track_peers(const std::vector<models::TorrentSummary>& rows) {
    for (const auto& t : rows) {
        // Narrower than an active download: a torrent still initializing
        // (checking, fetching metadata, just started) is not warned about.
        if (t.state == TorrentState::downloading && !is_complete(t) && t.peers_connected == 0) {
            // try_emplace keeps the start cycle of a run already under way; only the name is
            // refreshed.
            auto [it, started] = m_lonely.try_emplace(t.id, Lonely{m_cycle, t.name});
            it->second.name = t.name;
            // Warned on its k_no_peer_cycles-th cycle without a peer.
            if (started) m_lonely_due.emplace_back(m_cycle + k_no_peer_cycles - 1, t.id);
        } else {
            m_lonely.erase(t.id);
            m_no_peer_notified_ids.erase(t.id);
            m_no_peers_due.names.erase(t.id);
        }
    }
}

// Due cycles are queued in rising order, since each is the current cycle plus a fixed offset, so
// checking the front is enough. A run starting at cycle 20 is due at 20 + 15 - 1 = 34, its 15th
// cycle. If it ended and a new one began at 27, the entry for 34 no longer matches 27 + 14 = 41
// and is skipped.
void MonitorCycle::warn_lonely_due() {
    while (!m_lonely_due.empty() && m_lonely_due.front().first <= m_cycle) {
        const auto [at, id] = m_lonely_due.front();
        m_lonely_due.pop_front();
        const auto it = m_lonely.find(id);
        // The run this entry was for has ended (a peer came, the state changed).
        if (it == m_lonely.end() || it->second.since + k_no_peer_cycles - 1 != at) continue;
        if (!m_no_peer_notified_ids.insert(id).second) continue;
        log()->debug("No peers: torrent ID {} ('{}') has had none for {} cycles", id, it->second.name,
                     m_cycle - it->second.since + 1);
        m_no_peers_due.names.emplace(id, it->second.name);
    }
}

}  // namespace skelvan::app
