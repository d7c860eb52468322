#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/torrent_state.hpp"

namespace skelvan::models {

// Records the core hands to the page. Plain values; their JSON form keeps the
// declaration order of the fields, writes absent optionals as null and
// non-finite floats as null.

using TorrentId = std::size_t;

struct TorrentSummary {
    TorrentId id = 0;
    std::string info_hash;  // 40 lower-case hex digits
    std::string name;
    TorrentState state = TorrentState::initializing;
    double progress = 0;  // percent, 0..100
    std::uint64_t progress_bytes = 0;
    std::uint64_t total_bytes = 0;
    std::uint64_t uploaded_bytes = 0;
    double download_speed = 0;  // bytes per second
    double upload_speed = 0;
    std::optional<std::string> eta;
    std::size_t seeders = 0;
    std::size_t leechers = 0;
    std::size_t peers_connected = 0;
    double ratio = 0;
    std::string save_path;
    std::optional<std::string> error;
    std::size_t file_count = 1;
    bool has_video = false;
    // A running download with no peer and no progress for a while.
    bool stalled = false;
    // Every tracker fails and no peer came from any source: the first
    // tracker's error.
    std::optional<std::string> tracker_warning;

    // What the torrent's data is going through besides its state: "checking"
    // (verifying pieces) or "moving" (to another folder); none otherwise.
    std::optional<std::string> activity;
    std::optional<double> activity_progress;  // percent, while checking

    // While a player streams one of its files: whole seconds of playback
    // verified without a gap past the furthest reader, at that reader's
    // read rate; none when nothing streams it.
    std::optional<std::uint64_t> stream_ready_ahead_s;

    // Field by field, so that a row compares as changed whenever any field
    // it sends to the page did (a NaN field always compares as changed).
    bool operator==(const TorrentSummary&) const = default;
};

struct GlobalStats {
    double total_download_speed = 0;
    double total_upload_speed = 0;
    std::size_t active_downloads = 0;
    std::size_t active_seeds = 0;
    std::size_t total_torrents = 0;
    std::vector<TorrentSummary> torrents;
};

struct FileInfoItem {
    std::size_t id = 0;
    std::string filename;  // path inside the torrent, components joined by '\'
    std::uint64_t length = 0;
    std::uint64_t progress_bytes = 0;
    bool included = true;
    bool is_video = false;
    std::string priority = "normal";  // "skip", "low", "normal" or "high"
};

struct PeerInfoItem {
    std::string addr;
    std::string client;
    double down_speed = 0;
    double up_speed = 0;
};

struct TrackerInfoItem {
    std::string url;
    std::string status;
    std::optional<int> tier;  // none for the DHT, PEX and LSD rows
};

struct TorrentDetail {
    TorrentSummary summary;
    std::vector<FileInfoItem> files;
    std::size_t pieces_total = 0;
    std::size_t pieces_completed = 0;
    std::size_t piece_length = 0;
    std::vector<bool> piece_states;
    std::vector<TrackerInfoItem> trackers;
    std::vector<PeerInfoItem> peers;
    // The torrent's own speed limits in KiB/s; none = unlimited.
    std::optional<std::uint64_t> download_limit_kib;
    std::optional<std::uint64_t> upload_limit_kib;
    // Why the last move of its data failed; none after a success.
    std::optional<std::string> move_error;
    // The torrent's own seeding goals; none = it follows the global goal.
    std::optional<double> seed_ratio_limit;
    std::optional<std::uint64_t> seed_time_limit_minutes;
};

struct TorrentMetadataPreview {
    std::string name;
    std::uint64_t total_size = 0;
    std::string info_hash;
    std::vector<FileInfoItem> files;
    std::vector<std::string> trackers;  // always empty
    // The torrent of the list with the same info hash, if any, and the
    // announce URLs the previewed source brings that it lacks.
    std::optional<TorrentId> existing_id;
    std::vector<std::string> missing_trackers;
};

// A .torrent file received from a browser and kept in the data folder.
struct UploadedTorrent {
    std::string source;  // absolute path, accepted by preview_torrent and add_torrent
    std::string name;
    std::string info_hash;
};

// What a command acting on many torrents could not do: each id it left
// alone and why, in the order the ids were given. Empty when all went well.
struct BatchFailure {
    TorrentId id = 0;
    std::string error;
};
struct BatchOutcome {
    std::vector<BatchFailure> failed;
};

// How much a wanted file is wanted; "skip" is the file left out.
enum class FilePriority { skip, low, normal, high };
std::string_view to_string(FilePriority priority);
std::optional<FilePriority> file_priority_from_string(std::string_view word);

// One announce URL of a torrent with its tier (0 is tried first).
struct TrackerEntry {
    std::string url;
    int tier = 0;
};

// JSON forms (ordered keys). Serialise with .dump() for the compact form.
nlohmann::ordered_json to_json(const TorrentSummary& v);
nlohmann::ordered_json to_json(const GlobalStats& v);
nlohmann::ordered_json to_json(const FileInfoItem& v);
nlohmann::ordered_json to_json(const PeerInfoItem& v);
nlohmann::ordered_json to_json(const TrackerInfoItem& v);
nlohmann::ordered_json to_json(const TorrentDetail& v);
nlohmann::ordered_json to_json(const TorrentMetadataPreview& v);
nlohmann::ordered_json to_json(const BatchOutcome& v);
nlohmann::ordered_json to_json(const UploadedTorrent& v);  // {"failed": [{"id", "error"}...]}

// True when the lower-cased name ends with one of the sixteen video suffixes.
bool is_video_extension(std::string_view name);

}  // namespace skelvan::models
