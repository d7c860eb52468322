#pragma once

#include <utility>  // before Boost.Asio 1.74 headers, which use std::exchange without it
#include <cstdint>
#include <functional>
#include <map>
#include <set>

#include <boost/asio/awaitable.hpp>

#include "app/monitor_async_mutex.hpp"
#include "app/shell_port.hpp"
#include "models/app_config.hpp"
#include "models/records.hpp"

namespace skelvan::app {

// The monitor's bookkeeping, touched by the monitor alone. Each collection
// has its own mutex; when several are needed they are taken in the order
// no_peer_cycles, no_peer_notified_ids, finish_notified_ids, auto_paused_ids.
struct MonitorBook {
    template <class T>
    struct Locked {
        AsyncMutex mutex;
        T value;
    };
    Locked<std::set<models::TorrentId>> auto_paused_ids;
    Locked<std::set<models::TorrentId>> finish_notified_ids;
    Locked<std::map<models::TorrentId, std::uint64_t>> no_peer_cycles;
    Locked<std::set<models::TorrentId>> no_peer_notified_ids;
};

inline constexpr std::uint64_t k_heartbeat_cycles = 60;
inline constexpr std::uint64_t k_no_peer_cycles = 15;

// One monitor and its state. run_cycle is the body of one tick; the caller
// supplies the snapshot, so tests drive it cycle by cycle without an engine.
class MonitorCycle {
public:
    // Pauses a torrent; its outcome is not the monitor's concern.
    using Pause = std::function<boost::asio::awaitable<void>(models::TorrentId)>;
    using ConfigReader = std::function<models::AppConfig()>;

    MonitorCycle(ShellPort& shell, Pause pause);

    // Counts the cycle, emits "torrent://stats" with `snapshot`, writes the
    // heartbeat every 60th cycle, then reads the settings once and applies
    // auto-pause, finished and no-peer rules to the snapshot's torrents in
    // order. Never throws on a failed emit or notification.
    // Both arguments are taken by value: the cycle may outlive the caller's
    // temporaries.
    boost::asio::awaitable<void> run_cycle(models::GlobalStats snapshot, ConfigReader read_config);

    std::uint64_t cycles() const { return m_cycle; }

private:
    boost::asio::awaitable<void> auto_pause(const models::GlobalStats& snapshot);
    boost::asio::awaitable<void> notify_finished(const models::GlobalStats& snapshot, bool spanish);
    boost::asio::awaitable<void> track_peers(const models::GlobalStats& snapshot, bool spanish);
    void notify(const std::string& title, const std::string& body);

    ShellPort& m_shell;
    Pause m_pause;
    std::uint64_t m_cycle = 0;
    MonitorBook m_book;
};

}  // namespace skelvan::app
