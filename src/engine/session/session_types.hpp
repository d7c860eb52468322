#pragma once

// Value types the adapter hands to the façade. No libtorrent type appears
// here: the façade only sees ids, texts and numbers.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "models/records.hpp"

namespace skelvan::engine {

using models::TorrentId;

// The states the product distinguishes (see the list rules); queued only
// while queueing is on.
enum class EngineState { initializing, live, paused, error, queued };

// Where a file lives under the torrent's own folder, kept as UTF-8 text
// (components joined by '/', or '\' on Windows): a path object splits
// itself into a separately allocated list of components, several times the
// text, and a torrent may list 100,000 files. The path is built where a file
// is opened, renamed or checked.
class RelativePath {
public:
    RelativePath() = default;
    explicit RelativePath(std::string utf8) : m_utf8(std::move(utf8)) {}

    const std::string& utf8() const { return m_utf8; }
    std::filesystem::path path() const;  // a new path on each call
    operator std::filesystem::path() const { return path(); }

private:
    std::string m_utf8;
};

// One user file of a torrent (pad files are never listed), in metadata order.
struct TorrentFile {
    std::string name;       // path inside the torrent, components joined by '\'
    RelativePath relative;  // where it lives under the torrent's own folder
    std::uint64_t length = 0;
};

struct NativeMetadata;  // the engine's parsed info dictionary; adapter-private

// What a torrent's metadata says, read once. Immutable and shared.
struct TorrentMetadata {
    std::string name;       // the info dictionary's name; may be empty
    std::string info_hash;  // 40 lower-case hex digits
    std::vector<TorrentFile> files;
    std::uint64_t total_size = 0;  // sum of the user files
    std::size_t piece_length = 0;
    std::size_t num_pieces = 0;
    // The info hash (v1) and, for a torrent with v2 hashes, the truncated v2
    // hash too: either may name the torrent in a magnet link.
    std::vector<std::string> hashes;
    std::vector<std::string> trackers;  // the announce URLs it brings, in order
    bool has_video_in(const std::optional<std::set<std::size_t>>& selection) const;

    std::shared_ptr<const NativeMetadata> native;
};

// Figures that exist only while the torrent runs.
struct LiveStats {
    double download_rate = 0;  // payload bytes per second
    double upload_rate = 0;
    std::uint64_t session_download = 0;  // payload fetched in this run
    std::uint64_t session_upload = 0;    // payload uploaded in this run
    std::size_t peers = 0;               // live connections
    std::size_t connecting = 0;          // connection attempts in progress
    std::size_t queued = 0;              // candidates not yet tried
    std::size_t seen = 0;                // every peer known to the torrent
    std::optional<std::uint64_t> eta_seconds;

    bool operator==(const LiveStats&) const = default;
};

// One torrent as the list needs it; refreshed by the adapter from the
// engine's bulk status updates.
struct TorrentSnapshot {
    TorrentId id = 0;
    std::string info_hash;
    std::string name;  // empty while the metadata is unknown
    bool has_metadata = false;
    std::size_t file_count = 1;
    bool has_video = false;
    std::string save_path;
    EngineState state = EngineState::initializing;
    bool finished = false;
    std::string error;  // the engine's text when state == error
    // Set while the adapter itself holds the torrent in the error state
    // (resume data it could not use, files missing at start); unlike the
    // engine's texts it is shown to the user as is.
    std::string held_reason;
    // The first tracker's error while every tracker of the torrent fails.
    std::string tracker_failure;
    std::uint64_t progress_bytes = 0;  // verified wanted bytes
    std::uint64_t total_bytes = 0;     // wanted bytes
    std::uint64_t uploaded_bytes = 0;  // all-time payload uploaded
    std::size_t pieces_have = 0;
    std::uint64_t seeding_seconds = 0;  // all-time, kept in the resume data
    std::optional<LiveStats> live;
    bool checking = false;        // verifying its pieces
    double checking_progress = 0;  // 0..1 while checking
    bool moving = false;          // its data is moving to another folder

    bool operator==(const TorrentSnapshot&) const = default;
};

struct TrackerRow {
    std::string url;
    std::string status;
    std::optional<int> tier;  // none for the discovery rows
};

struct PeerRow {
    std::string addr;
    std::string client;
    double down_speed = 0;
    double up_speed = 0;
};

struct FileDetail {
    TorrentFile file;
    std::uint64_t progress_bytes = 0;
    bool included = true;
    models::FilePriority priority = models::FilePriority::normal;
};

struct DetailData {
    TorrentSnapshot snapshot;
    std::vector<FileDetail> files;
    std::size_t piece_length = 0;
    std::vector<bool> piece_states;  // verified pieces
    std::size_t pieces_completed = 0;
    std::vector<TrackerRow> trackers;  // discovery rows first, then the torrent's trackers
    std::vector<PeerRow> peers;
    // The torrent's own limits in bytes per second, 0 = none.
    std::uint64_t download_limit = 0;
    std::uint64_t upload_limit = 0;
    std::string move_error;  // why the last move failed; empty after a success
};

// Where to add a torrent from: a magnet link or parsed metadata.
struct AddSource {
    std::string magnet;                               // used when metadata is null
    std::shared_ptr<const TorrentMetadata> metadata;  // from a .torrent file or a preview
};

struct AddOptions {
    std::filesystem::path save_path;  // the torrent's own folder
    std::optional<std::set<std::size_t>> selection;
    bool start_paused = false;
    bool sequential = false;
    bool first_last_pieces = false;
    std::vector<std::string> trackers;  // extra trackers (the global list)
    int max_connections = 500;
};

struct AddOutcome {
    enum class Kind { added, already_managed };
    Kind kind = Kind::added;
    TorrentId id = 0;
};

// What a magnet link names without any fetch.
struct MagnetFacts {
    std::vector<std::string> hashes;  // as TorrentMetadata::hashes
    std::vector<std::string> trackers;
};

// Result of resolving a magnet link's metadata for a preview.
struct MetadataOutcome {
    std::shared_ptr<const TorrentMetadata> metadata;  // null when already managed
    std::optional<TorrentId> already_managed;
};

}  // namespace skelvan::engine
