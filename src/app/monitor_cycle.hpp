#pragma once

#include <utility>  // before Boost.Asio 1.74 headers, which use std::exchange without it
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "app/shell_port.hpp"
#include "models/app_config.hpp"
#include "models/records.hpp"

namespace skelvan::app {

inline constexpr std::uint64_t k_heartbeat_cycles = 60;
inline constexpr std::uint64_t k_no_peer_cycles = 15;
// A kind of notification is shown at most once in this many cycles.
inline constexpr std::uint64_t k_notify_quiet_cycles = 10;

// One monitor and its state. run_cycle is the body of one tick; the caller
// supplies the snapshot, so tests drive it cycle by cycle without an engine.
//
// Threads: the cycle is owned by one task (the monitor's loop) that awaits
// each run_cycle before starting the next, so its bookkeeping is never
// touched by two threads at once and needs no lock. Calling run_cycle again
// before the previous call has finished is not allowed. The pause callback
// and the shell may be called from whichever pool thread the task runs on.
class MonitorCycle {
public:
    // Pauses a torrent; its outcome is not the monitor's concern.
    using Pause = std::function<boost::asio::awaitable<void>(models::TorrentId)>;
    using ConfigReader = std::function<models::AppConfig()>;
    // Hands the cycle's snapshot to the statistics event (which skips it
    // while nobody listens). Must not throw.
    using Publish = std::function<void(const models::GlobalStats&)>;

    MonitorCycle(ShellPort& shell, Pause pause, Publish publish);

    // Counts the cycle, publishes `snapshot` as the stats event, writes the
    // heartbeat every 60th cycle, then reads the settings once and applies
    // auto-pause, finished and no-peer rules to the snapshot's torrents in
    // order. Notifications of one kind that fall due together are shown as
    // one (naming the torrent when there is one), and each kind at most once
    // every k_notify_quiet_cycles; what falls due meanwhile waits for the
    // next. Never throws on a failed emit or notification.
    // Both arguments are taken by value: the cycle may outlive the caller's
    // temporaries.
    boost::asio::awaitable<void> run_cycle(models::GlobalStats snapshot, ConfigReader read_config);

    std::uint64_t cycles() const { return m_cycle; }

private:
    // The torrents waiting to be named in a kind's next notification.
    struct Due {
        std::map<models::TorrentId, std::string> names;
        std::optional<std::uint64_t> shown_at;  // the cycle of the kind's last notification
    };

    boost::asio::awaitable<void> auto_pause(const models::GlobalStats& snapshot);
    void notify_finished(const models::GlobalStats& snapshot);
    void track_peers(const models::GlobalStats& snapshot);
    void notify(const std::string& title, const std::string& body);
    template <class One, class Many>
    void show_due(Due& due, const std::string& title, One one, Many many);

    ShellPort& m_shell;
    Pause m_pause;
    Publish m_publish;
    std::uint64_t m_cycle = 0;
    // Torrents paused because seeding is off; each is paused once.
    std::set<models::TorrentId> m_auto_paused_ids;
    // Torrents whose finished notification has been shown.
    std::set<models::TorrentId> m_finish_notified_ids;
    // Consecutive cycles a torrent has been downloading with no peer.
    std::map<models::TorrentId, std::uint64_t> m_no_peer_cycles;
    // Torrents warned about having no peer since they last had one.
    std::set<models::TorrentId> m_no_peer_notified_ids;
    Due m_finished_due;
    Due m_no_peers_due;
};

}  // namespace skelvan::app
