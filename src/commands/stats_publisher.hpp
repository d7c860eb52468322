#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>  // before Boost.Asio 1.74 headers, which use std::exchange without it

#include <boost/asio/any_io_executor.hpp>
#include <nlohmann/json.hpp>

#include "commands/command.hpp"
#include "engine/torrent_engine.hpp"
#include "models/records.hpp"

namespace skelvan::commands {

// One "torrent://stats" payload as text:
//   {"seq", "full", the GlobalStats totals, "torrents": [rows], "removed": [ids]}
// `torrents` holds every row when `full`, else only the rows that are new or
// changed since the previous event; `removed` the ids that left the list.
struct StatsEvent {
    std::uint64_t seq = 0;
    bool full = false;
    std::size_t rows = 0;
    std::size_t removed = 0;
    std::string json;
};

// The rows as last emitted and the event counter. Pure and single-threaded:
// the owner serialises calls.
class StatsDelta {
public:
    // Whether next(snapshot) would carry a row or a removal.
    bool differs(const models::GlobalStats& snapshot) const;

    // The event for `snapshot` against the rows last emitted; the snapshot's
    // rows become the baseline and seq counts up by one.
    // With `same_rows` the caller knows the rows are the baseline's (the
    // very list of the previous call): they are not compared again. With
    // `text` (the snapshot's rows as the engine keeps their text) the rows
    // sent are copied from it instead of being written again.
    StatsEvent next(const models::GlobalStats& snapshot, bool same_rows = false,
                    const engine::TorrentEngine::ListText* text = nullptr);

    // Forgets the baseline: the next event carries the whole list.
    void reset();

    bool full_pending() const { return m_full; }
    // The seq of the last event built (0 before the first).
    std::uint64_t seq() const { return m_seq; }

private:
    struct Row {
        models::TorrentSummary summary;
        std::uint64_t seen = 0;  // the seq of the last snapshot that held it
    };

    std::uint64_t m_seq = 0;
    bool m_full = true;
    std::unordered_map<models::TorrentId, Row> m_rows;
};

// The whole list as get_global_stats answers it: GlobalStats with "seq" (the
// last emitted event's), "full": true and "removed": [].
nlohmann::ordered_json whole_list_answer(const models::GlobalStats& stats, std::uint64_t seq);
// The same answer as ready JSON text (a json_text_result): the totals of
// `stats` and the rows' kept text `rows`, which must be of the same version.
nlohmann::ordered_json whole_list_answer(const models::GlobalStats& stats,
                                         const engine::TorrentEngine::ListText& rows, std::uint64_t seq);

// The one source of statistics events for the monitor, the commands and the
// tray, so that seq order is emit order and every event is a delta against
// the same baseline. Nothing is built while the front end has no listener;
// the next event that is heard then carries the whole list.
//
// Threads: every method may be called from any thread; building and emitting
// happen under one mutex (never held while waiting on anything but the
// engine's list). The port and the engine must outlive the publisher's last
// scheduled flush: it holds only a weak reference to itself while waiting.
class StatsPublisher : public std::enable_shared_from_this<StatsPublisher> {
public:
    // Command events that fall within this window of the first are sent as one.
    static constexpr std::chrono::milliseconds k_coalesce_window{16};

    StatsPublisher(boost::asio::any_io_executor executor, std::shared_ptr<engine::TorrentEngine> engine,
                   FrontEndPort& port);

    // Emits the event for `snapshot` now (the monitor's cycle).
    void publish(const models::GlobalStats& snapshot);
    // Emits the event for the engine's list now (the monitor's cycle); the
    // list is not even read while nobody listens.
    void publish_current();

    // Emits one event for the engine's list at the end of the current window
    // (a command changed the list); calls within the window share it, so the
    // caller's answer may go out before the event.
    void publish_soon();

    // The answer of get_global_stats, as ready JSON text. Changes not yet
    // emitted are emitted first, so that the answer's seq names the state
    // it shows and later deltas apply to it.
    nlohmann::ordered_json current();

    // The page (re)started: the next event carries the whole list.
    void reset();

    std::uint64_t seq() const;

private:
    // `shared`, when given, is the engine's shared list that `snapshot` is:
    // the same list as the previous event's costs no comparison per row.
    void publish_locked(const models::GlobalStats& snapshot,
                        std::shared_ptr<const models::GlobalStats> shared = nullptr,
                        const engine::TorrentEngine::ListText* text = nullptr);
    // The engine's list, records and text together.
    void publish_view(const engine::TorrentEngine::ListView& view);
    void flush();

    boost::asio::any_io_executor m_executor;
    std::shared_ptr<engine::TorrentEngine> m_engine;
    FrontEndPort& m_port;
    mutable std::mutex m_mutex;
    StatsDelta m_delta;
    std::shared_ptr<const models::GlobalStats> m_last;  // the list of the last event, when shared
    bool m_flush_scheduled = false;
};

}  // namespace skelvan::commands
