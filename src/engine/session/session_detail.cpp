// The detail of one torrent: real files, pieces, trackers and peers.

#include <fmt/format.h>

#include <libtorrent/announce_entry.hpp>
#include <libtorrent/peer_info.hpp>

#include "engine/session/session_impl.hpp"
#include "text/utf8.hpp"

namespace skelvan::engine {

namespace {

// Builds the full view of one torrent for display. Session::detail copies the table's entry under
// a shared lock, asks the engine for status, progress, trackers, limits and peers without the
// lock, and refreshes the snapshot of its copy. It then turns these into rows for files, pieces,
// discovery, trackers and peers, with the small functions before it supplying the texts. A torrent
// without a valid handle skips the engine calls, and the later steps cope with the empty results.
std::string tracker_status(const lt::announce_entry& ae) {
    bool updating = false;
    bool worked = ae.verified;
    for (const auto& ep : ae.endpoints) {
        for (const auto& ih : ep.info_hashes) {
            if (ih.updating) updating = true;
            if (ih.start_sent) worked = true;
        }
    }
    const std::string failure = tracker_failure_text(ae);
    // The order decides: an announce in progress hides an earlier failure, and a failure hides an
    // earlier success, so a tracker that once worked but fails now reads as not working.
    if (updating) return "Updating...";
    if (!failure.empty()) return "Not working: " + text::lossy_utf8(failure);
    if (worked) return "Working";
    return "Not contacted yet";
}

std::string endpoint_text(const lt::tcp::endpoint& ep) {
    if (ep.address().is_v6()) return fmt::format("[{}]:{}", ep.address().to_string(), ep.port());
    return fmt::format("{}:{}", ep.address().to_string(), ep.port());
}

PeerRow peer_row(const lt::peer_info& pi) {
    PeerRow row;
    row.addr = endpoint_text(pi.ip);
    // Until the handshake is over the peer's client is not known, so the row gets its address and
    // a fixed text, and the rates are not filled in.
    if (pi.flags & (lt::peer_info::connecting | lt::peer_info::handshake)) {
        row.client = "Performing Protocol Handshake...";
        return row;
    }
    std::string client = pi.client.empty() ? std::string("Unknown client") : text::lossy_utf8(pi.client);
    if (pi.connection_type & (lt::peer_info::web_seed | lt::peer_info::http_seed)) {
        row.client = client + " (Web seed)";
    } else {
        const char* proto = (pi.flags & lt::peer_info::utp_socket) ? "uTP" : "TCP";
        // Either flag counts: plaintext_encrypted means that only the handshake was encrypted,
        // rc4_encrypted that the stream is too.
        bool encrypted = bool(pi.flags & (lt::peer_info::rc4_encrypted | lt::peer_info::plaintext_encrypted));
        row.client = fmt::format("{} ({}{})", client, proto, encrypted ? ", encrypted" : "");
    }
    row.down_speed = std::max(0, pi.payload_down_speed);
    row.up_speed = std::max(0, pi.payload_up_speed);
    return row;
}

}  // namespace

// The first failing entry in the engine's order supplies the text, even when other endpoints or
// info hashes of the same tracker succeed. The text is returned as received; tracker_status makes
// it valid UTF-8 for display.
std::string tracker_failure_text(const lt::announce_entry& ae) {
    for (const auto& ep : ae.endpoints) {
        for (const auto& ih : ep.info_hashes) {
            if (ih.fails > 0) {
                return !ih.message.empty() ? ih.message
                       : ih.last_error     ? ih.last_error.message()
                                           : std::string("no response");
            }
        }
    }
    return {};
}

Result<DetailData> Session::detail(TorrentId id) const {
    auto& d = *m_impl;
    Entry entry;
    {
        std::shared_lock lock(d.mutex);
        auto it = d.torrents.find(id);
        if (it == d.torrents.end()) return make_error(fmt::format("Torrent ID {} not found", id));
        // A whole copy, so that the engine calls below, which can block, do not hold up writers of
        // the table.
        entry = it->second;
    }

    DetailData out;
    lt::torrent_status st;
    std::vector<std::int64_t> file_progress;
    std::vector<lt::announce_entry> trackers;
    std::vector<lt::peer_info> peers;
    // A torrent held at start has no engine figures: its row says why.
    const bool held = !entry.handle.is_valid();
    if (!held) {
        try {
            // The piece bitfield is filled in only when asked for with this flag; piece_states
            // below is read from it.
            st = entry.handle.status(lt::torrent_handle::query_pieces);
            if (entry.metadata)
                file_progress = entry.handle.file_progress(lt::torrent_handle::piece_granularity);
            // The file list needs metadata; trackers and limits exist without it, as for a magnet
            // link still being resolved.
            trackers = entry.handle.trackers();
            // The engine reports no limit as 0 or less, which becomes 0 here, the value set_limits
            // takes for no limit.
            out.download_limit = std::uint64_t(std::max(0, entry.handle.download_limit()));
            out.upload_limit = std::uint64_t(std::max(0, entry.handle.upload_limit()));
            if (engine_state_of(st) == EngineState::live) entry.handle.get_peer_info(peers);
        } catch (const lt::system_error&) {
            return make_error(fmt::format("Torrent ID {} not found", id));
        }
        d.update_snapshot_from(entry, st);
    }
    out.snapshot = entry.snapshot;
    bool live = out.snapshot.live.has_value();

    if (const auto& meta = entry.metadata) {
        out.piece_length = meta->piece_length;
        for (std::size_t i = 0; i < meta->files.size(); ++i) {
            FileDetail f;
            f.file = meta->files[i];
            // Rows are numbered by user file id, while file_progress uses the engine's index,
            // which also counts pad files. With engine files a, pad, b, real_files is {0, 2}, so
            // user file 1 reads progress entry 2.
            auto index = std::size_t(static_cast<int>(meta->native->real_files[i]));
            // For a torrent the engine does not run, file_progress is empty and each file shows 0
            // bytes.
            f.progress_bytes = index < file_progress.size()
                                   ? std::uint64_t(std::max<std::int64_t>(0, file_progress[index]))
                                   : 0;
            f.included = !entry.selection || entry.selection->count(i) > 0;
            // A missing level means the default, 4. A file outside the selection shows as skip
            // whatever its level, which stays stored while it is skipped.
            const std::uint8_t level = i < entry.levels.size() ? entry.levels[i] : 4;
            f.priority = !f.included  ? models::FilePriority::skip
                         : level <= 3 ? models::FilePriority::low
                         : level >= 6 ? models::FilePriority::high
                                      : models::FilePriority::normal;
            out.files.push_back(std::move(f));
        }
        out.piece_states.assign(meta->num_pieces, false);
        // The bitfield can be shorter than the piece count, and is empty without an engine
        // torrent; the pieces beyond it stay false.
        std::size_t n = std::min<std::size_t>(meta->num_pieces, std::size_t(st.pieces.size()));
        for (std::size_t p = 0; p < n; ++p) {
            if (st.pieces.get_bit(lt::piece_index_t(int(p)))) {
                out.piece_states[p] = true;
                ++out.pieces_completed;
            }
        }
    }

    // Discovery rows say what the session really does for this torrent.
    bool is_private = entry.metadata && entry.metadata->native->info->priv();
    // Tested in order: Disabled wins over Idle, and the node count matters only for a live
    // torrent. Private torrents must not use peer sources other than their trackers, so all three
    // discovery rows show Disabled for them.
    std::string dht = !d.dht_enabled || is_private ? "Disabled"
                      : !live                      ? "Idle"
                      : d.dht_nodes > 0            ? "Working (Connected)"
                                                   : "Bootstrapping";
    std::string pex = is_private || (st.flags & lt::torrent_flags::disable_pex) ? "Disabled"
                      : !live                                                   ? "Idle"
                      : out.snapshot.live->peers > 0                            ? "Working (Connected)"
                                                                                : "Waiting for peers";
    std::string lsd = !d.lsd_enabled || is_private ? "Disabled" : !live ? "Idle" : "Working";
    out.trackers.push_back({"DHT (Mainline Kademlia)", dht, std::nullopt});
    out.trackers.push_back({"PEX (Peer Exchange)", pex, std::nullopt});
    out.trackers.push_back({"LSD (Local Service Discovery)", lsd, std::nullopt});
    // Real trackers follow the three discovery rows and carry a tier; the discovery rows have
    // none.
    for (const auto& ae : trackers)
        out.trackers.push_back({text::lossy_utf8(ae.url), tracker_status(ae), int(ae.tier)});
    out.move_error = entry.move_error;

    if (live) {
        for (const auto& pi : peers) out.peers.push_back(peer_row(pi));
        const auto& l = *out.snapshot.live;
        // A summary row, not a peer: 12 queued of 40 seen gives "12 in queue (40 total seen)",
        // with both rates 0.
        if (l.queued > 0) {
            out.peers.push_back(
                {fmt::format("Swarm Discovered Pool: {} in queue ({} total seen)", l.queued, l.seen),
                 "PEX / DHT / Tracker Candidate Pool", 0, 0});
        }
    }
    return out;
}

}  // namespace skelvan::engine
