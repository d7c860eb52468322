#pragma once

#include <utility>  // before Boost.Asio 1.74 headers, which use std::exchange without it
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "app/shell_port.hpp"
#include "engine/torrent_engine.hpp"
#include "models/app_config.hpp"
#include "models/records.hpp"

namespace skelvan::app {

inline constexpr std::uint64_t k_heartbeat_cycles = 60;
inline constexpr std::uint64_t k_no_peer_cycles = 15;
// A kind of notification is shown at most once in this many cycles.
inline constexpr std::uint64_t k_notify_quiet_cycles = 10;

// One monitor and its state. run_cycle is the body of one tick; the caller
// supplies the list's changes, so tests drive it cycle by cycle without an
// engine. The rules act on what changed: a cycle in which no row changed
// does no work per torrent (the no-peer count runs on a queue of due cycles).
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
    // The list's changes after a version, 0 for the whole list (see
    // TorrentEngine::list_changes).
    using ChangesReader = std::function<engine::TorrentEngine::ListChanges(std::uint64_t since)>;
    // Emits the cycle's statistics event (which is skipped while nobody
    // listens). Must not throw.
    using Publish = std::function<void()>;

    MonitorCycle(ShellPort& shell, Pause pause, Publish publish);

    // Counts the cycle, publishes the stats event, reads the settings once
    // and the list's changes since the previous cycle (the whole list on
    // the first cycle and when auto-pause or finished notifications have
    // just been switched on), writes the heartbeat every 60th cycle, then
    // applies the auto-pause, finished and no-peer rules to the changed
    // rows in order. Notifications of one kind that fall due together are
    // shown as one (naming the torrent when there is one), and each kind at
    // most once every k_notify_quiet_cycles; what falls due meanwhile waits
    // for the next. Never throws on a failed emit or notification.
    // Both arguments are taken by value: the cycle may outlive the caller's
    // temporaries.
    boost::asio::awaitable<void> run_cycle(ChangesReader read_changes, ConfigReader read_config);

    std::uint64_t cycles() const { return m_cycle; }

private:
    // The torrents waiting to be named in a kind's next notification.
    struct Due {
        std::map<models::TorrentId, std::string> names;
        std::optional<std::uint64_t> shown_at;  // the cycle of the kind's last notification
    };
    // A download with no peer: the first cycle of its run, and its name.
    struct Lonely {
        std::uint64_t since = 0;
        std::string name;
    };

    boost::asio::awaitable<void> auto_pause(const std::vector<models::TorrentSummary>& rows);
    void notify_finished(const std::vector<models::TorrentSummary>& rows);
    void track_peers(const std::vector<models::TorrentSummary>& rows);
    void warn_lonely_due();
    // Drops everything kept about a torrent that left the list.
    void forget(models::TorrentId id);
    void notify(const std::string& title, const std::string& body);
    template <class One, class Many>
    void show_due(Due& due, const std::string& title, One one, Many many);

    ShellPort& m_shell;
    Pause m_pause;
    Publish m_publish;
    std::uint64_t m_cycle = 0;
    // The list version the monitor has acted on, and the rule switches of
    // the previous cycle (a rule switched on acts on every torrent once).
    std::uint64_t m_version = 0;
    bool m_seeding_was_on = true;
    bool m_notify_was_on = false;
    // Torrents paused because seeding is off; each is paused once.
    std::set<models::TorrentId> m_auto_paused_ids;
    // Torrents whose finished notification has been shown.
    std::set<models::TorrentId> m_finish_notified_ids;
    // Downloads with no peer since a cycle, and the cycles at which each is
    // warned about (k_no_peer_cycles from its start; in cycle order, entries
    // whose run ended or restarted are skipped).
    std::map<models::TorrentId, Lonely> m_lonely;
    std::deque<std::pair<std::uint64_t, models::TorrentId>> m_lonely_due;
    // Torrents warned about having no peer since they last had one.
    std::set<models::TorrentId> m_no_peer_notified_ids;
    Due m_finished_due;
    Due m_no_peers_due;
};

}  // namespace skelvan::app
