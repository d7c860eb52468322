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

template <class Collection>
void keep_only(Collection& collection, const std::set<models::TorrentId>& live) {
    std::erase_if(collection, [&](const auto& entry) {
        if constexpr (requires { entry.first; }) {
            return !live.contains(entry.first);
        } else {
            return !live.contains(entry);
        }
    });
}

}  // namespace

MonitorCycle::MonitorCycle(ShellPort& shell, Pause pause, Publish publish)
    : m_shell(shell), m_pause(std::move(pause)), m_publish(std::move(publish)) {}

void MonitorCycle::notify(const std::string& title, const std::string& body) {
    try {
        m_shell.notify(title, body);
    } catch (const std::exception& e) {
        log()->warn("Notification failed: {}", e.what());
    }
}

template <class One, class Many>
void MonitorCycle::show_due(Due& due, const std::string& title, One one, Many many) {
    if (due.names.empty()) return;
    if (due.shown_at && m_cycle - *due.shown_at < k_notify_quiet_cycles) return;
    notify(title, due.names.size() == 1 ? one(due.names.begin()->second) : many(due.names.size()));
    due.shown_at = m_cycle;
    due.names.clear();
}

boost::asio::awaitable<void> MonitorCycle::run_cycle(models::GlobalStats snapshot, ConfigReader read_config) {
    ++m_cycle;
    m_publish(snapshot);
    if (m_cycle % k_heartbeat_cycles == 0) {
        log()->info("Heartbeat: {} torrents ({} downloading, {} seeding) | Down: {:.2f} KB/s, Up: {:.2f} KB/s",
                    snapshot.total_torrents, snapshot.active_downloads, snapshot.active_seeds,
                    snapshot.total_download_speed / 1024.0, snapshot.total_upload_speed / 1024.0);
    }
    const models::AppConfig config = read_config();
    const bool spanish = config.language == "es";

    if (!config.auto_start_seeding) co_await auto_pause(snapshot);
    if (config.notify_on_finished) {
        notify_finished(snapshot);
    } else {
        m_finished_due.names.clear();
    }
    track_peers(snapshot);

    show_due(
        m_finished_due, monitor_texts::finished_title(spanish),
        [&](const std::string& name) { return monitor_texts::finished_body(spanish, name); },
        [&](std::size_t count) { return monitor_texts::finished_many_body(spanish, count); });
    show_due(
        m_no_peers_due, monitor_texts::no_peers_title(spanish),
        [&](const std::string& name) { return monitor_texts::no_peers_body(spanish, name); },
        [&](std::size_t count) { return monitor_texts::no_peers_many_body(spanish, count); });
}

boost::asio::awaitable<void> MonitorCycle::auto_pause(const models::GlobalStats& snapshot) {
    for (const auto& t : snapshot.torrents) {
        const bool candidate =
            t.state == TorrentState::seeding || (is_complete(t) && t.state != TorrentState::paused);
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

void MonitorCycle::notify_finished(const models::GlobalStats& snapshot) {
    for (const auto& t : snapshot.torrents) {
        // A paused complete torrent counts as finished here.
        const bool finished = t.state == TorrentState::seeding || is_complete(t);
        if (!finished || m_finish_notified_ids.contains(t.id)) continue;
        m_finish_notified_ids.insert(t.id);
        log()->debug("Download finished: torrent ID {} ('{}')", t.id, t.name);
        m_finished_due.names.emplace(t.id, t.name);
    }
}

void MonitorCycle::track_peers(const models::GlobalStats& snapshot) {
    // Forget torrents that have left the list.
    std::set<models::TorrentId> live;
    for (const auto& t : snapshot.torrents) live.insert(t.id);
    keep_only(m_no_peer_cycles, live);
    keep_only(m_no_peer_notified_ids, live);
    keep_only(m_finish_notified_ids, live);
    keep_only(m_auto_paused_ids, live);
    keep_only(m_finished_due.names, live);
    keep_only(m_no_peers_due.names, live);

    auto& cycles = m_no_peer_cycles;
    auto& warned = m_no_peer_notified_ids;
    for (const auto& t : snapshot.torrents) {
        // Narrower than an active download: a torrent still initializing
        // (checking, fetching metadata, just started) is not warned about.
        if (t.state == TorrentState::downloading && !is_complete(t)) {
            if (t.peers_connected > 0) {
                cycles[t.id] = 0;
                warned.erase(t.id);
                m_no_peers_due.names.erase(t.id);
                continue;
            }
            const std::uint64_t count = ++cycles[t.id];
            if (count >= k_no_peer_cycles && !warned.contains(t.id)) {
                warned.insert(t.id);
                log()->debug("No peers: torrent ID {} ('{}') has had none for {} cycles", t.id, t.name, count);
                m_no_peers_due.names.emplace(t.id, t.name);
            }
        } else {
            cycles.erase(t.id);
            warned.erase(t.id);
            m_no_peers_due.names.erase(t.id);
        }
    }
}

}  // namespace skelvan::app
