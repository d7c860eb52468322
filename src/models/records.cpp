#include "models/records.hpp"
#include "models/preview_json.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace skelvan::models {

namespace {

using nlohmann::ordered_json;

// JSON has no NaN or infinity; such a value is written as null.
ordered_json number(double v) {
    if (!std::isfinite(v)) return nullptr;
    return v;
}

ordered_json optional_text(const std::optional<std::string>& v) {
    if (!v) return nullptr;
    return *v;
}

template <class T>
ordered_json array_of(const std::vector<T>& items) {
    ordered_json out = ordered_json::array();
    for (const auto& item : items) out.push_back(to_json(item));
    return out;
}

}  // namespace

ordered_json to_json(const TorrentSummary& v) {
    ordered_json j = ordered_json::object();
    j["id"] = v.id;
    j["info_hash"] = v.info_hash;
    j["name"] = v.name;
    j["state"] = v.state;
    j["progress"] = number(v.progress);
    j["progress_bytes"] = v.progress_bytes;
    j["total_bytes"] = v.total_bytes;
    j["uploaded_bytes"] = v.uploaded_bytes;
    j["download_speed"] = number(v.download_speed);
    j["upload_speed"] = number(v.upload_speed);
    j["eta"] = optional_text(v.eta);
    j["seeders"] = v.seeders;
    j["leechers"] = v.leechers;
    j["peers_connected"] = v.peers_connected;
    j["ratio"] = number(v.ratio);
    j["save_path"] = v.save_path;
    j["error"] = optional_text(v.error);
    j["file_count"] = v.file_count;
    j["has_video"] = v.has_video;
    j["stalled"] = v.stalled;
    j["tracker_warning"] = optional_text(v.tracker_warning);
    j["activity"] = optional_text(v.activity);
    j["activity_progress"] = v.activity_progress ? number(*v.activity_progress) : ordered_json(nullptr);
    j["stream_ready_ahead_s"] = v.stream_ready_ahead_s ? ordered_json(*v.stream_ready_ahead_s) : ordered_json(nullptr);
    return j;
}

ordered_json to_json(const GlobalStats& v) {
    ordered_json j = ordered_json::object();
    j["total_download_speed"] = number(v.total_download_speed);
    j["total_upload_speed"] = number(v.total_upload_speed);
    j["active_downloads"] = v.active_downloads;
    j["active_seeds"] = v.active_seeds;
    j["total_torrents"] = v.total_torrents;
    j["torrents"] = array_of(v.torrents);
    return j;
}

ordered_json to_json(const FileInfoItem& v) {
    ordered_json j = ordered_json::object();
    j["id"] = v.id;
    j["filename"] = v.filename;
    j["length"] = v.length;
    j["progress_bytes"] = v.progress_bytes;
    j["included"] = v.included;
    j["is_video"] = v.is_video;
    j["priority"] = v.priority;
    return j;
}

ordered_json to_json(const PeerInfoItem& v) {
    ordered_json j = ordered_json::object();
    j["addr"] = v.addr;
    j["client"] = v.client;
    j["down_speed"] = number(v.down_speed);
    j["up_speed"] = number(v.up_speed);
    return j;
}

ordered_json to_json(const TrackerInfoItem& v) {
    ordered_json j = ordered_json::object();
    j["url"] = v.url;
    j["status"] = v.status;
    j["tier"] = v.tier ? ordered_json(*v.tier) : ordered_json(nullptr);
    return j;
}

ordered_json to_json(const TorrentDetail& v) {
    ordered_json j = ordered_json::object();
    j["summary"] = to_json(v.summary);
    j["files"] = array_of(v.files);
    j["pieces_total"] = v.pieces_total;
    j["pieces_completed"] = v.pieces_completed;
    j["piece_length"] = v.piece_length;
    ordered_json states = ordered_json::array();
    for (bool s : v.piece_states) states.push_back(s);
    j["piece_states"] = std::move(states);
    j["trackers"] = array_of(v.trackers);
    j["peers"] = array_of(v.peers);
    const auto optional_number = [](const std::optional<std::uint64_t>& n) {
        return n ? ordered_json(*n) : ordered_json(nullptr);
    };
    j["download_limit_kib"] = optional_number(v.download_limit_kib);
    j["upload_limit_kib"] = optional_number(v.upload_limit_kib);
    j["move_error"] = optional_text(v.move_error);
    j["seed_ratio_limit"] = v.seed_ratio_limit ? number(*v.seed_ratio_limit) : ordered_json(nullptr);
    j["seed_time_limit_minutes"] = optional_number(v.seed_time_limit_minutes);
    return j;
}

ordered_json to_json(const TorrentMetadataPreview& v) {
    ordered_json j = ordered_json::object();
    j["name"] = v.name;
    j["total_size"] = v.total_size;
    j["info_hash"] = v.info_hash;
    j["files"] = array_of(v.files);
    ordered_json trackers = ordered_json::array();
    for (const auto& t : v.trackers) trackers.push_back(t);
    j["trackers"] = std::move(trackers);
    j["existing_id"] = v.existing_id ? ordered_json(*v.existing_id) : ordered_json(nullptr);
    ordered_json missing = ordered_json::array();
    for (const auto& t : v.missing_trackers) missing.push_back(t);
    j["missing_trackers"] = std::move(missing);
    return j;
}

namespace {

void put(std::string& out, std::string_view text) { out.append(text); }
// The answer is written in over a million short pieces: a memcpy after a
// resize within the reserved space (pages are touched only as the text
// reaches them), not a range insert.
void put(std::vector<std::uint8_t>& out, std::string_view text) {
    const std::size_t at = out.size();
    out.resize(at + text.size());
    std::memcpy(out.data() + at, text.data(), text.size());
}

// `text` as a JSON string, as dump() writes it (invalid UTF-8 replaced).
// Plain ASCII, by far the common case, is copied as it is; anything else
// goes through the library's serializer.
template <class Out>
void put_json_string(Out& out, std::string_view text) {
    bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x7f && c != '"' && c != '\\';
    });
    if (plain) {
        put(out, "\"");
        put(out, text);
        put(out, "\"");
    } else {
        put(out, ordered_json(std::string(text)).dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    }
}

template <class Out>
void put_string_array(Out& out, const std::vector<std::string>& items) {
    put(out, "[");
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) put(out, ",");
        put_json_string(out, items[i]);
    }
    put(out, "]");
}

template <class Out>
void put_number(Out& out, std::uint64_t n) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    put(out, std::string_view(digits, std::size_t(end - digits)));
}

template <class Out>
void put_head(Out& out, const TorrentMetadataPreview& v) {
    put(out, "{\"name\":");
    put_json_string(out, v.name);
    put(out, ",\"total_size\":");
    put_number(out, v.total_size);
    put(out, ",\"info_hash\":");
    put_json_string(out, v.info_hash);
    put(out, ",\"files\":[");
}

template <class Out>
void put_file(Out& out, bool first, std::size_t id, std::string_view filename, std::uint64_t length,
              std::uint64_t progress_bytes, bool included, bool is_video, std::string_view priority) {
    put(out, first ? "{\"id\":" : ",{\"id\":");
    put_number(out, id);
    put(out, ",\"filename\":");
    put_json_string(out, filename);
    put(out, ",\"length\":");
    put_number(out, length);
    put(out, ",\"progress_bytes\":");
    put_number(out, progress_bytes);
    put(out, included ? ",\"included\":true" : ",\"included\":false");
    put(out, is_video ? ",\"is_video\":true" : ",\"is_video\":false");
    put(out, ",\"priority\":");
    put_json_string(out, priority);
    put(out, "}");
}

template <class Out>
void put_tail(Out& out, const TorrentMetadataPreview& v) {
    put(out, "],\"trackers\":");
    put_string_array(out, v.trackers);
    put(out, ",\"existing_id\":");
    if (v.existing_id) put_number(out, *v.existing_id);
    else put(out, "null");
    put(out, ",\"missing_trackers\":");
    put_string_array(out, v.missing_trackers);
    put(out, "}");
}

// About 120 bytes per file besides its name.
constexpr std::size_t k_bytes_per_file = 128;

template <class Out>
void write_preview(const TorrentMetadataPreview& v, Out& out) {
    std::size_t estimate = 256 + v.name.size();
    for (const auto& f : v.files) estimate += k_bytes_per_file + f.filename.size();
    out.reserve(estimate);
    put_head(out, v);
    for (std::size_t i = 0; i < v.files.size(); ++i) {
        const FileInfoItem& f = v.files[i];
        put_file(out, i == 0, f.id, f.filename, f.length, f.progress_bytes, f.included, f.is_video, f.priority);
    }
    put_tail(out, v);
}

}  // namespace

PreviewTextWriter::PreviewTextWriter(TorrentMetadataPreview head, std::size_t files, std::size_t name_bytes)
    : m_head(std::move(head)) {
    m_head.files.clear();
    m_bytes.reserve(256 + m_head.name.size() + files * k_bytes_per_file + name_bytes);
    put_head(m_bytes, m_head);
}

void PreviewTextWriter::add_file(std::string_view filename, std::uint64_t length) {
    put_file(m_bytes, m_files == 0, m_files, filename, length, 0, true, is_video_extension(filename), "normal");
    ++m_files;
}

std::vector<std::uint8_t> PreviewTextWriter::finish() && {
    put_tail(m_bytes, m_head);
    return std::move(m_bytes);
}

std::string to_json_text(const TorrentMetadataPreview& v) {
    std::string out;
    write_preview(v, out);
    return out;
}

std::vector<std::uint8_t> to_json_bytes(const TorrentMetadataPreview& v) {
    std::vector<std::uint8_t> out;
    write_preview(v, out);
    return out;
}

ordered_json to_json(const BatchOutcome& v) {
    ordered_json failed = ordered_json::array();
    for (const auto& f : v.failed) failed.push_back(ordered_json{{"id", f.id}, {"error", f.error}});
    return ordered_json{{"failed", std::move(failed)}};
}

ordered_json to_json(const UploadedTorrent& v) {
    return ordered_json{{"source", v.source}, {"name", v.name}, {"info_hash", v.info_hash}};
}

bool is_video_extension(std::string_view name) {
    static constexpr std::array<std::string_view, 16> k_suffixes = {
        ".mp4", ".mkv", ".avi", ".mov", ".wmv", ".flv",  ".webm", ".m4v",
        ".ts",  ".vob", ".ogv", ".3gp", ".mpg", ".m2ts", ".mpeg", ".divx"};
    // The longest suffix has five characters; only the tail needs lower-casing.
    const std::size_t tail_len = std::min<std::size_t>(name.size(), 5);
    std::string tail(name.substr(name.size() - tail_len));
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::string_view suffix : k_suffixes) {
        if (tail.size() >= suffix.size() &&
            tail.compare(tail.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    }
    return false;
}

std::string_view to_string(FilePriority priority) {
    switch (priority) {
        case FilePriority::skip:
            return "skip";
        case FilePriority::low:
            return "low";
        case FilePriority::high:
            return "high";
        case FilePriority::normal:
            break;
    }
    return "normal";
}

std::optional<FilePriority> file_priority_from_string(std::string_view word) {
    for (auto p : {FilePriority::skip, FilePriority::low, FilePriority::normal, FilePriority::high})
        if (to_string(p) == word) return p;
    return std::nullopt;
}

}  // namespace skelvan::models
