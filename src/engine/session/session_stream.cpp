// Streaming readers: byte ranges of one file of a torrent, with piece
// deadlines for the window ahead of each reader.
#include "engine/session/session_stream.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>

#include <fmt/format.h>
#include <libtorrent/settings_pack.hpp>

#include "engine/session/session_impl.hpp"
#include "engine/stream_reader.hpp"
#include "logging/logging.hpp"
#include "text/paths.hpp"

namespace skelvan::engine {

namespace {

auto log() { return logging::logger("skelvan::engine"); }

// The window right after a seek: the piece being read alone, so that it is
// the one piece of top priority and the picker asks for it before any other;
// once that piece is in, the window takes the next one too.
constexpr int k_first_window = 1;
constexpr int k_initial_window = 2;
// What the window grows to: this much playback at the observed read rate,
// and never less than k_min_window_bytes.
constexpr std::chrono::seconds k_window_playback{20};
constexpr std::uint64_t k_min_window_bytes = 8ull * 1024 * 1024;
// Deadlines of consecutive pieces of a window, so that they come in order.
constexpr int k_deadline_step_ms = 100;

// A torrent this long in the running has had its start-up announce answered.
constexpr std::chrono::seconds k_settled{5};

// Someone is about to watch: a running torrent that knows no peer at all
// asks its trackers (and the DHT where it is on) now rather than at the
// next interval. A torrent just started is announcing anyway.
void seek_peers(const lt::torrent_handle& h, bool dht) {
    try {
        const auto st = h.status({});
        if (st.flags & lt::torrent_flags::paused || st.is_seeding || st.num_peers > 0 ||
            st.connect_candidates > 0 || st.active_duration < k_settled)
            return;
        h.force_reannounce(0, -1, lt::torrent_handle::ignore_min_interval);
        if (dht) h.force_dht_announce();
        log()->info("Streaming a torrent without peers: announcing now");
    } catch (const std::exception& e) {
        log()->debug("No announce for the stream: {}", e.what());
    }
}

}  // namespace

class StreamReaderImpl final : public StreamReader, public std::enable_shared_from_this<StreamReaderImpl> {
public:
    struct Layout {
        std::uint64_t file_offset = 0;  // of the file in the torrent's byte stream
        std::uint64_t size = 0;
        std::uint64_t torrent_size = 0;
        std::uint64_t piece_length = 0;
    };

    StreamReaderImpl(std::shared_ptr<StreamHub> hub, lt::torrent_handle h, Layout layout, std::string name)
        : m_hub(std::move(hub)), m_handle(std::move(h)), m_layout(layout), m_name(std::move(name)) {}

    ~StreamReaderImpl() override {
        for (int piece : m_held) m_hub->drop_deadline(m_handle, piece);
    }

    std::uint64_t size() const override { return m_layout.size; }
    const std::string& name() const override { return m_name; }

    void end() { m_ended = true; }

    void read(std::uint64_t offset, std::size_t max, ReadDone done) override {
        if (m_ended) return done(make_error(k_stream_ended));
        if (offset >= m_layout.size || max == 0) return done(make_error("Range past the end of the file"));
        const std::uint64_t at = m_layout.file_offset + offset;
        const int piece = int(at / m_layout.piece_length);
        const std::uint64_t in_piece = at % m_layout.piece_length;
        const std::size_t length =
            std::size_t(std::min<std::uint64_t>({max, piece_size(piece) - in_piece, m_layout.size - offset}));

        StreamHub::PieceData cached;
        {
            std::lock_guard lock(m_mutex);
            if (m_cached_piece == piece) cached = m_cached;
            m_next = offset + length;
        }
        move_window(piece);
        if (cached) {
            count(length);
            return done(cached->substr(std::size_t(in_piece), length));
        }
        // The reader keeps the caller's callback, the hub only a ticket: a
        // callback (and whatever executor it holds) must not outlive its
        // reader, since the hub lives as long as the session.
        std::uint64_t ticket = 0;
        {
            std::lock_guard lock(m_mutex);
            ticket = ++m_next_ticket;
            m_pending.emplace(ticket, std::move(done));
        }
        m_hub->fetch(m_handle, piece,
                     [weak = weak_from_this(), ticket, piece, in_piece, length](Result<StreamHub::PieceData> data) {
                         auto self = weak.lock();
                         if (!self) return;  // the reader is gone, and whoever read with it
                         ReadDone done;
                         {
                             std::lock_guard lock(self->m_mutex);
                             auto it = self->m_pending.find(ticket);
                             if (it == self->m_pending.end()) return;
                             done = std::move(it->second);
                             self->m_pending.erase(it);
                             if (data) {
                                 self->m_cached_piece = piece;
                                 self->m_cached = *data;
                             }
                         }
                         if (data) {
                             self->count(length);
                             self->widen_after_first(piece);
                         }
                         // Let go of the reader before answering: a caller that drops
                         // it after this answer must find it gone, not pinned here.
                         self.reset();
                         if (!data) return done(make_error(data.error()));
                         if ((*data)->size() < in_piece + length) return done(make_error("Short piece read"));
                         done((*data)->substr(std::size_t(in_piece), length));
                     });
    }

    std::uint64_t ready_ahead(std::uint64_t offset, std::uint64_t limit) const override {
        if (offset >= m_layout.size) return 0;
        const std::uint64_t end = std::min(m_layout.size, offset + limit);
        std::uint64_t at = m_layout.file_offset + offset;
        const std::uint64_t stop = m_layout.file_offset + end;
        try {
            while (at < stop) {
                const int piece = int(at / m_layout.piece_length);
                if (!m_handle.have_piece(lt::piece_index_t(piece))) break;
                at = std::uint64_t(piece + 1) * m_layout.piece_length;
            }
        } catch (const std::exception&) {
            return 0;
        }
        return std::min(at, stop) - (m_layout.file_offset + offset);
    }

    // Where the player reads next and its read rate since its last seek
    // (bytes per second); none before its first read.
    std::optional<std::pair<std::uint64_t, double>> position_and_rate() const {
        std::lock_guard lock(m_mutex);
        if (m_window_first < 0) return std::nullopt;
        const double seconds =
            std::max(1.0, std::chrono::duration<double>(std::chrono::steady_clock::now() - m_run_start).count());
        return std::pair{m_next, double(m_run_bytes) / seconds};
    }

    // Bytes verified without a gap from `offset` of the file, by `have`.
    std::uint64_t ready_from(std::uint64_t offset, const lt::typed_bitfield<lt::piece_index_t>& have) const {
        std::uint64_t at = m_layout.file_offset + offset;
        const std::uint64_t stop = m_layout.file_offset + m_layout.size;
        while (at < stop) {
            const int piece = int(at / m_layout.piece_length);
            if (piece >= have.size() || !have.get_bit(lt::piece_index_t(piece))) break;
            at = std::uint64_t(piece + 1) * m_layout.piece_length;
        }
        return at > m_layout.file_offset + offset ? std::min(at, stop) - (m_layout.file_offset + offset) : 0;
    }

private:
    std::uint64_t piece_size(int piece) const {
        const std::uint64_t start = std::uint64_t(piece) * m_layout.piece_length;
        return std::min(m_layout.piece_length, m_layout.torrent_size - start);
    }

    void count(std::size_t bytes) {
        std::lock_guard lock(m_mutex);
        m_run_bytes += bytes;
    }

    // The first piece after a seek is in: the window reaches one piece
    // further, unless the reader has moved on meanwhile.
    void widen_after_first(int piece) {
        {
            std::lock_guard lock(m_mutex);
            if (m_window_first != piece || m_window_length >= k_initial_window) return;
            m_window_length = k_initial_window;
        }
        move_window(piece);
    }

    // Moves the read-ahead window to start at `piece` and sets or drops
    // deadlines for the difference. A read outside the window is a seek:
    // the window shrinks back and the rate is measured anew.
    void move_window(int piece) {
        const int last_piece = int((m_layout.file_offset + m_layout.size - 1) / m_layout.piece_length);
        std::vector<int> to_drop;
        std::vector<std::pair<int, int>> to_hold;  // piece, rank
        {
            std::lock_guard lock(m_mutex);
            const auto now = std::chrono::steady_clock::now();
            const bool seek = m_window_first < 0 || piece < m_window_first ||
                              piece > m_window_first + m_window_length;
            if (seek) {
                m_window_length = k_first_window;
                m_run_start = now;
                m_run_bytes = 0;
            } else if (piece != m_window_first) {
                const double seconds =
                    std::max(1.0, std::chrono::duration<double>(now - m_run_start).count());
                const double rate = double(m_run_bytes) / seconds;
                const std::uint64_t target_bytes =
                    std::max(k_min_window_bytes, std::uint64_t(rate * double(k_window_playback.count())));
                const int target = int((target_bytes + m_layout.piece_length - 1) / m_layout.piece_length);
                m_window_length = std::min(target, m_window_length * 2);
            }
            m_window_first = piece;
            const int window_last = std::min(last_piece, piece + m_window_length - 1);
            std::set<int> wanted;
            for (int p = piece; p <= window_last; ++p) wanted.insert(p);
            for (int p : m_held)
                if (!wanted.count(p)) to_drop.push_back(p);
            for (int p : wanted)
                if (!m_held.count(p)) to_hold.emplace_back(p, p - piece);
            m_held = std::move(wanted);
        }
        for (int p : to_drop) m_hub->drop_deadline(m_handle, p);
        for (auto [p, rank] : to_hold) m_hub->hold_deadline(m_handle, p, rank);
    }

    const std::shared_ptr<StreamHub> m_hub;
    const lt::torrent_handle m_handle;
    const Layout m_layout;
    const std::string m_name;
    std::atomic<bool> m_ended{false};

    mutable std::mutex m_mutex;
    std::set<int> m_held;  // pieces this reader holds a deadline on
    int m_window_first = -1;
    int m_window_length = k_first_window;
    std::chrono::steady_clock::time_point m_run_start;
    std::uint64_t m_run_bytes = 0;
    std::uint64_t m_next = 0;  // the byte after the last read
    int m_cached_piece = -1;
    StreamHub::PieceData m_cached;
    std::uint64_t m_next_ticket = 0;
    std::map<std::uint64_t, ReadDone> m_pending;  // reads waiting for the hub
};

// ---------------------------------------------------------------- hub

void StreamHub::fetch(const lt::torrent_handle& h, int piece, PieceDone done) {
    const Key key{h, piece};
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        auto& f = m_fetches[key];
        first = f.waiting.empty() && !f.reading;
        f.waiting.push_back(std::move(done));
    }
    if (!first) return;
    // Registered before asking, so a piece finishing in between is not missed.
    bool have = false;
    bool paused = false;
    try {
        have = h.have_piece(lt::piece_index_t(piece));
        if (!have) paused = bool(h.flags() & lt::torrent_flags::paused);
    } catch (const std::exception&) {
        return fail(key, k_stream_ended);
    }
    if (have) return start_read(h, piece);
    if (paused) return fail(key, k_stream_ended);
    update_picker();
}

void StreamHub::start_read(const lt::torrent_handle& h, int piece) {
    {
        std::lock_guard lock(m_mutex);
        auto it = m_fetches.find({h, piece});
        if (it == m_fetches.end() || it->second.reading) return;
        it->second.reading = true;
    }
    try {
        h.read_piece(lt::piece_index_t(piece));
    } catch (const std::exception&) {
        return fail({h, piece}, k_stream_ended);
    }
    update_picker();
}

void StreamHub::fail(const Key& key, const std::string& error) {
    std::vector<PieceDone> waiting;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_fetches.find(key);
        if (it == m_fetches.end()) return;
        waiting = std::move(it->second.waiting);
        m_fetches.erase(it);
    }
    update_picker();
    for (auto& done : waiting) done(make_error(error));
}

void StreamHub::update_picker() {
    std::lock_guard order(m_picker_mutex);
    bool waiting = false;
    lt::session_handle session;
    {
        std::lock_guard lock(m_mutex);
        // A fetch whose piece no reader holds a deadline on any more was
        // left by a reader that went away: nobody waits for it.
        for (const auto& [key, f] : m_fetches) waiting = waiting || (!f.reading && m_deadlines.count(key) > 0);
        session = m_session;
    }
    if (waiting == m_picker_steered || !session.is_valid()) return;
    using sp = lt::settings_pack;
    try {
        sp pack;
        if (waiting) {
            m_saved_picker_threshold = session.get_settings().get_int(sp::initial_picker_threshold);
            pack.set_int(sp::initial_picker_threshold, 0);
        } else {
            pack.set_int(sp::initial_picker_threshold, m_saved_picker_threshold);
        }
        session.apply_settings(std::move(pack));
        m_picker_steered = waiting;
    } catch (const std::exception& e) {
        log()->debug("Piece picker not changed for streaming: {}", e.what());
    }
}

void StreamHub::hold_deadline(const lt::torrent_handle& h, int piece, int rank) {
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(rank * k_deadline_step_ms);
    {
        std::lock_guard lock(m_mutex);
        auto& held = m_deadlines[{h, piece}];
        // Another reader's later deadline gives way to this one's.
        const bool sooner = held.holders == 0 || due < held.due;
        ++held.holders;
        if (!sooner) return;
        held.due = due;
    }
    try {
        h.set_piece_deadline(lt::piece_index_t(piece), rank * k_deadline_step_ms);
    } catch (const std::exception& e) {
        log()->debug("Piece deadline not set: {}", e.what());
    }
}

void StreamHub::drop_deadline(const lt::torrent_handle& h, int piece) {
    {
        std::lock_guard lock(m_mutex);
        auto it = m_deadlines.find({h, piece});
        if (it == m_deadlines.end()) return;
        if (--it->second.holders > 0) return;
        m_deadlines.erase(it);
    }
    try {
        h.reset_piece_deadline(lt::piece_index_t(piece));
    } catch (const std::exception&) {
        // The torrent is gone, and its deadlines with it.
    }
    update_picker();
}

void StreamHub::attach(lt::session_handle session) {
    std::lock_guard lock(m_mutex);
    m_session = std::move(session);
}

void StreamHub::add_reader(const lt::torrent_handle& h, const std::shared_ptr<StreamReaderImpl>& reader) {
    std::lock_guard lock(m_mutex);
    for (auto it = m_readers.begin(); it != m_readers.end();) {
        it = it->second.expired() ? m_readers.erase(it) : std::next(it);
    }
    m_readers.emplace(h, reader);
}

std::vector<lt::torrent_handle> StreamHub::read_handles() {
    std::vector<lt::torrent_handle> handles;
    std::lock_guard lock(m_mutex);
    for (const auto& [h, reader] : m_readers) {
        if (reader.expired() || (!handles.empty() && handles.back() == h)) continue;
        handles.push_back(h);
    }
    return handles;
}

std::optional<std::uint64_t> StreamHub::ready_ahead_seconds(const lt::torrent_handle& h) {
    std::vector<std::shared_ptr<StreamReaderImpl>> readers;
    {
        std::lock_guard lock(m_mutex);
        auto [first, last] = m_readers.equal_range(h);
        for (auto it = first; it != last; ++it)
            if (auto r = it->second.lock()) readers.push_back(std::move(r));
    }
    if (readers.empty()) return std::nullopt;
    // The furthest reader that has read: a player's probes of the file's
    // end come and go, its playback position moves on.
    std::shared_ptr<StreamReaderImpl> furthest;
    std::pair<std::uint64_t, double> at{0, 0.0};
    for (auto& r : readers) {
        auto p = r->position_and_rate();
        if (p && p->second > 0 && (!furthest || p->first > at.first)) {
            furthest = r;
            at = *p;
        }
    }
    if (!furthest) return std::nullopt;
    lt::torrent_status st;
    try {
        st = h.status(lt::torrent_handle::query_pieces);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (st.pieces.empty() && st.is_seeding) st.pieces.resize(st.num_pieces, true);
    return std::uint64_t(double(furthest->ready_from(at.first, st.pieces)) / at.second);
}

void StreamHub::on_piece_finished(const lt::torrent_handle& h, int piece) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_fetches.count({h, piece})) return;
    }
    start_read(h, piece);
}

void StreamHub::on_piece_read(lt::read_piece_alert* a) {
    const Key key{a->handle, int(static_cast<int>(a->piece))};
    std::vector<PieceDone> waiting;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_fetches.find(key);
        if (it == m_fetches.end()) return;
        waiting = std::move(it->second.waiting);
        m_fetches.erase(it);
    }
    update_picker();
    if (a->error) {
        for (auto& done : waiting) done(make_error(a->error.message()));
        return;
    }
    auto data = std::make_shared<const std::string>(a->buffer.get(), std::size_t(a->size));
    for (auto& done : waiting) done(StreamHub::PieceData(data));
}

void StreamHub::end_torrent(const lt::torrent_handle& h) {
    std::vector<PieceDone> waiting;
    std::vector<std::shared_ptr<StreamReaderImpl>> readers;
    std::vector<int> deadlines;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_fetches.begin(); it != m_fetches.end();) {
            if (it->first.first == h) {
                for (auto& done : it->second.waiting) waiting.push_back(std::move(done));
                it = m_fetches.erase(it);
            } else {
                ++it;
            }
        }
        auto [first, last] = m_readers.equal_range(h);
        for (auto it = first; it != last; ++it)
            if (auto r = it->second.lock()) readers.push_back(std::move(r));
        m_readers.erase(first, last);
        for (auto it = m_deadlines.begin(); it != m_deadlines.end();) {
            if (it->first.first == h) {
                deadlines.push_back(it->first.second);
                it = m_deadlines.erase(it);
            } else {
                ++it;
            }
        }
    }
    update_picker();
    for (auto& r : readers) r->end();
    for (int piece : deadlines) {
        try {
            h.reset_piece_deadline(lt::piece_index_t(piece));
        } catch (const std::exception&) {
            break;  // removed: nothing left to reset
        }
    }
    for (auto& done : waiting) done(make_error(k_stream_ended));
}

// ---------------------------------------------------------------- session

std::optional<std::uint64_t> Session::stream_ready_ahead(TorrentId id) const {
    lt::torrent_handle h;
    {
        std::shared_lock lock(m_impl->mutex);
        auto it = m_impl->torrents.find(id);
        if (it == m_impl->torrents.end()) return std::nullopt;
        h = it->second.handle;
    }
    return m_impl->streams->ready_ahead_seconds(h);
}

Result<std::shared_ptr<StreamReader>> Session::open_stream(TorrentId id, std::size_t file_id) {
    auto& d = *m_impl;
    lt::torrent_handle h;
    std::shared_ptr<const TorrentMetadata> meta;
    std::optional<std::set<std::size_t>> selection;
    bool first_last = false;
    {
        std::shared_lock lock(d.mutex);
        auto it = d.torrents.find(id);
        if (it == d.torrents.end()) return make_error(fmt::format("torrent with id {} did not exist", id));
        h = it->second.handle;
        meta = it->second.metadata;
        selection = it->second.selection;
        first_last = it->second.first_last_pieces;
    }
    if (!meta || !meta->native || !meta->native->info) return make_error("Torrent metadata not available yet");
    if (file_id >= meta->files.size())
        return make_error(fmt::format("File ID {} not found in torrent {}", file_id, id));
    if (!h.is_valid()) return make_error(fmt::format("Torrent {} is not running", id));

    // A file that is not selected is selected by streaming it.
    if (selection && !selection->count(file_id)) {
        selection->insert(file_id);
        try {
            h.prioritize_files(Impl::file_priorities(*meta, selection));
        } catch (const lt::system_error& e) {
            return make_error(e.code().message());
        }
        {
            std::unique_lock lock(d.mutex);
            auto it = d.torrents.find(id);
            if (it != d.torrents.end()) {
                it->second.selection = selection;
                d.update_metadata_fields(it->second);
            }
        }
        if (first_last) d.apply_first_last(h, *meta, selection);
        d.request_save(h, nullptr);
        log()->info("Streaming selects file {} of torrent {}", file_id, id);
    }

    const auto& info = *meta->native->info;
    const auto& storage = info.files();
    StreamReaderImpl::Layout layout;
    layout.file_offset = std::uint64_t(storage.file_offset(meta->native->real_files[file_id]));
    layout.size = meta->files[file_id].length;
    layout.torrent_size = std::uint64_t(storage.total_size());
    layout.piece_length = std::uint64_t(info.piece_length());
    seek_peers(h, d.dht_enabled);
    d.streams->attach(*d.session);
    auto reader = std::make_shared<StreamReaderImpl>(d.streams, h, layout,
                                                     text::path_to_utf8(meta->files[file_id].relative.path().filename()));
    d.streams->add_reader(h, reader);
    d.expect_alert();  // its reads wait for pieces
    return std::shared_ptr<StreamReader>(std::move(reader));
}

}  // namespace skelvan::engine
