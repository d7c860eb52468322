#pragma once

// Adapter internals for streaming readers. Never included outside
// src/engine/session/.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/session_handle.hpp>
#include <libtorrent/torrent_handle.hpp>

#include "base/result.hpp"

namespace skelvan::engine {

class StreamReaderImpl;

// What the session's readers share: pieces being fetched, deadline counts
// and the live readers. The alert thread feeds it (piece finished, piece
// read, torrent paused); readers call it from any thread. Its lock is never
// held while libtorrent is called or a callback runs.
class StreamHub : public std::enable_shared_from_this<StreamHub> {
public:
    using PieceData = std::shared_ptr<const std::string>;
    using PieceDone = std::function<void(Result<PieceData>)>;

    // The verified bytes of `piece`: read at once when the torrent has it,
    // else once it is downloaded and verified. Errors with k_stream_ended
    // when the torrent is paused or goes away meanwhile.
    void fetch(const lt::torrent_handle& h, int piece, PieceDone done);

    // Reference-counted piece deadlines: the first holder sets it (`rank`
    // orders the window, earliest first), the last one resets it.
    void hold_deadline(const lt::torrent_handle& h, int piece, int rank);
    void drop_deadline(const lt::torrent_handle& h, int piece);

    void add_reader(const lt::torrent_handle& h, const std::shared_ptr<StreamReaderImpl>& reader);
    // The session whose piece picker the hub steers while reads wait (see
    // update_picker); set before the first reader is added.
    void attach(lt::session_handle session);
    // See Session::stream_ready_ahead.
    std::optional<std::uint64_t> ready_ahead_seconds(const lt::torrent_handle& h);
    // The torrents with at least one live reader.
    std::vector<lt::torrent_handle> read_handles();

    // Alert thread.
    void on_piece_finished(const lt::torrent_handle& h, int piece);
    void on_piece_read(lt::read_piece_alert* a);
    // The torrent was paused or removed: every waiting fetch ends, and its
    // readers end their reads from now on.
    void end_torrent(const lt::torrent_handle& h);

private:
    struct Fetch {
        std::vector<PieceDone> waiting;
        bool reading = false;
    };
    using Key = std::pair<lt::torrent_handle, int>;
    void start_read(const lt::torrent_handle& h, int piece);
    void fail(const Key& key, const std::string& error);
    // While a read waits for a piece that is not there yet, torrents pick
    // pieces by priority from their first piece on (libtorrent otherwise
    // picks a torrent's first few pieces at random, whatever their priority,
    // so the requests sent when a peer unchokes us skip the deadline
    // pieces until libtorrent's once-a-second deadline pass). Restored as
    // soon as no read waits for a download of a piece a reader still holds.
    void update_picker();

    std::mutex m_mutex;
    std::map<Key, Fetch> m_fetches;
    struct Deadline {
        int holders = 0;
        std::chrono::steady_clock::time_point due;
    };
    std::map<Key, Deadline> m_deadlines;
    std::multimap<lt::torrent_handle, std::weak_ptr<StreamReaderImpl>> m_readers;
    lt::session_handle m_session;

    // Serialises the picker changes, so that they reach the session in the
    // order they were decided. Taken before m_mutex, never inside it.
    std::mutex m_picker_mutex;
    bool m_picker_steered = false;
    int m_saved_picker_threshold = 0;
};

}  // namespace skelvan::engine
