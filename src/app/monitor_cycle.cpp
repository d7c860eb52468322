#include "app/monitor_cycle.hpp"

#include <exception>
#include <string>

#include <fmt/format.h>

#include "logging/logging.hpp"

namespace skelvan::app {
namespace {

auto log() { return logging::logger("skelvan"); }

bool is_complete(const models::TorrentSummary& t) { return t.progress >= 100.0; }

std::string finished_title(bool spanish) { return spanish ? "Descarga Completada" : "Download Finished"; }

std::string finished_body(bool spanish, const std::string& name) {
    return spanish ? fmt::format("'{}' se ha completado y ahora se está compartiendo.", name)
                   : fmt::format("'{}' has finished downloading and is now seeding.", name);
}

std::string no_peers_title(bool spanish) { return spanish ? "Sin Pares Disponibles" : "No Peers Available"; }

std::string no_peers_body(bool spanish, const std::string& name) {
    return spanish ? fmt::format("'{}' no tiene pares conectados actualmente. Buscando en el enjambre...", name)
                   : fmt::format("'{}' has 0 connected peers. Searching for peers in swarm...", name);
}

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

MonitorCycle::MonitorCycle(ShellPort& shell, Pause pause) : m_shell(shell), m_pause(std::move(pause)) {}

void MonitorCycle::notify(const std::string& title, const std::string& body) {
    try {
        m_shell.notify(title, body);
    } catch (const std::exception& e) {
        log()->warn("Notification failed: {}", e.what());
    }
}

boost::asio::awaitable<void> MonitorCycle::run_cycle(models::GlobalStats snapshot, ConfigReader read_config) {
    ++m_cycle;
    try {
        m_shell.emit_event("torrent://stats", models::to_json(snapshot));
    } catch (const std::exception& e) {
        log()->warn("Emitting torrent://stats failed: {}", e.what());
    }
    if (m_cycle % k_heartbeat_cycles == 0) {
        log()->info("Heartbeat: {} torrents ({} downloading, {} seeding) | Down: {:.2f} KB/s, Up: {:.2f} KB/s",
                    snapshot.total_torrents, snapshot.active_downloads, snapshot.active_seeds,
                    snapshot.total_download_speed / 1024.0, snapshot.total_upload_speed / 1024.0);
    }
    const models::AppConfig config = read_config();
    const bool spanish = config.language == "es";

    if (!config.auto_start_seeding) co_await auto_pause(snapshot);
    if (config.notify_on_finished) co_await notify_finished(snapshot, spanish);
    co_await track_peers(snapshot, spanish);
}

boost::asio::awaitable<void> MonitorCycle::auto_pause(const models::GlobalStats& snapshot) {
    auto guard = co_await m_book.auto_paused_ids.mutex.lock();
    auto& paused = m_book.auto_paused_ids.value;
    for (const auto& t : snapshot.torrents) {
        const bool candidate = t.state == "seeding" || (is_complete(t) && t.state != "paused");
        if (!candidate || paused.contains(t.id)) continue;
        paused.insert(t.id);
        log()->info("Auto-seeding is disabled: auto-pausing newly finished torrent ID {} ('{}')", t.id, t.name);
        // A failed pause is not retried: the id stays in the set.
        try {
            co_await m_pause(t.id);
        } catch (const std::exception& e) {
            log()->warn("Auto-pause of torrent ID {} failed: {}", t.id, e.what());
        }
    }
}

boost::asio::awaitable<void> MonitorCycle::notify_finished(const models::GlobalStats& snapshot, bool spanish) {
    auto guard = co_await m_book.finish_notified_ids.mutex.lock();
    auto& notified = m_book.finish_notified_ids.value;
    for (const auto& t : snapshot.torrents) {
        const bool finished = t.state == "seeding" || is_complete(t);
        if (!finished || notified.contains(t.id)) continue;
        notified.insert(t.id);
        notify(finished_title(spanish), finished_body(spanish, t.name));
    }
}

boost::asio::awaitable<void> MonitorCycle::track_peers(const models::GlobalStats& snapshot, bool spanish) {
    auto cycles_guard = co_await m_book.no_peer_cycles.mutex.lock();
    auto peers_guard = co_await m_book.no_peer_notified_ids.mutex.lock();
    auto finished_guard = co_await m_book.finish_notified_ids.mutex.lock();
    auto paused_guard = co_await m_book.auto_paused_ids.mutex.lock();
    auto& cycles = m_book.no_peer_cycles.value;
    auto& warned = m_book.no_peer_notified_ids.value;

    // Forget torrents that have left the list.
    std::set<models::TorrentId> live;
    for (const auto& t : snapshot.torrents) live.insert(t.id);
    keep_only(cycles, live);
    keep_only(warned, live);
    keep_only(m_book.finish_notified_ids.value, live);
    keep_only(m_book.auto_paused_ids.value, live);

    for (const auto& t : snapshot.torrents) {
        if (t.state == "downloading" && !is_complete(t)) {
            if (t.peers_connected > 0) {
                cycles[t.id] = 0;
                warned.erase(t.id);
                continue;
            }
            const std::uint64_t count = ++cycles[t.id];
            if (count >= k_no_peer_cycles && !warned.contains(t.id)) {
                warned.insert(t.id);
                notify(no_peers_title(spanish), no_peers_body(spanish, t.name));
            }
        } else {
            cycles.erase(t.id);
            warned.erase(t.id);
        }
    }
    // The guards unlock in reverse order of locking.
}

}  // namespace skelvan::app
