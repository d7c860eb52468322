/*
 * Turns the records into JSON in two ways. The to_json overloads build ordered trees, calling one
 * another for nested records, while the Cursor templates write a preview's text straight into a
 * reserved buffer: head, then files, then tail. Both ways must give the same bytes for a preview,
 * so a change to its keys or their order has to be made in both. The words for file priorities and
 * the test for video names are here too.
 */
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

#include "base/huge_pages.hpp"
#include "text/utf8.hpp"

namespace skelvan::models {

namespace {

using nlohmann::ordered_json;

// JSON has no NaN or infinity; such a value is written as null.
ordered_json number(double v) {
    if (!std::isfinite(v)) return nullptr;
    return v;
}

// An absent text becomes null rather than a missing key, so a record has the same keys whatever
// its values.
ordered_json optional_text(const std::optional<std::string>& v) {
    if (!v) return nullptr;
    return *v;
}

template <class T>
ordered_json array_of(const std::vector<T>& items) {
    // Made an array explicitly because a default JSON value is null: an empty list has to come out
    // as [].
    ordered_json out = ordered_json::array();
    for (const auto& item : items) out.push_back(to_json(item));
    return out;
}

}  // namespace

// The order of these assignments is the order of the keys in the text, since ordered_json keeps
// insertion order.
ordered_json to_json(const TorrentSummary& v) {
    ordered_json j = ordered_json::object();
    j["id"] = v.id;
    j["info_hash"] = v.info_hash;
    j["name"] = v.name;
    // Goes through the to_json template declared beside TorrentState and is stored as its word,
    // such as "paused".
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

// put_file writes these same keys by hand; keep the two in step.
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
    // Copying into a bool turns the proxy that vector<bool> yields into a plain true or false.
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

// put_head and put_tail write the keys around the files by hand, so a key added, renamed or moved
// here has to follow there.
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

// Appends the answer's text to a string or byte vector. The text comes in
// over a million short pieces: the container grows in steps (each step's
// bytes zero-filled once while they are in cache) and the pieces are copied
// in behind a cursor, instead of a resize (and its memset) per piece.
// Pages are touched only as the text reaches them.
template <class Buffer>
class Cursor {
public:
    // Both arguments are held by reference and must outlive the cursor. As the position belongs to
    // the caller, a later Cursor on the same pair carries on where the last one stopped.
    Cursor(Buffer& out, std::size_t& used) : m_out(out), m_used(used) {}

    // Space for `n` more bytes at the cursor; advance() says how many were used.
    char* room(std::size_t n) {
        // For example, with 65,536 bytes in the container and 65,500 used, a request for 100 finds
        // 36 left and resizes to 65,500 + 65,536 = 131,036. The returned pointer is good only
        // until the next room() or put(), because a resize may move the buffer.
        if (m_out.size() - m_used < n) {
            constexpr std::size_t k_step = 64 * 1024;
            // Beyond the capacity the container doubles it, as any append would.
            m_out.resize(m_used + std::max(n, k_step));
        }
        return reinterpret_cast<char*>(m_out.data()) + m_used;
    }
    // `n` may not exceed what the last room() was asked for; nothing checks it here.
    void advance(std::size_t n) { m_used += n; }
    void put(std::string_view text) {
        // `text` must not point into the buffer itself, which room() may move before the copy.
        std::memcpy(room(text.size()), text.data(), text.size());
        m_used += text.size();
    }
    // Cuts the container to what was written.
    void finish() { m_out.resize(m_used); }

private:
    Buffer& m_out;
    // Never beyond the container's size: the bytes between the two are zero-filled space still to
    // be written.
    std::size_t& m_used;
};

// `text` as a JSON string, byte for byte as dump() writes it: valid UTF-8
// copied as it is, `"`, `\` and control characters escaped (\b \t \n \f \r,
// else \u00xx). Text with invalid UTF-8 (rare: names are made valid before
// they get here) goes through the library's serializer, which replaces it.
template <class Buffer>
void put_json_string(Cursor<Buffer>& out, std::string_view text) {
    static constexpr char k_hex[] = "0123456789abcdef";
    // Six bytes at most per input byte (\u00xx), and the quotes.
    char* const start = out.room(text.size() * 6 + 2);
    // Writing goes through `p` while the cursor stays at `start` until the closing quote, so a
    // string given up halfway leaves nothing behind.
    char* p = start;
    *p++ = '"';
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            char32_t cp = 0;
            const std::size_t n = text::decode_utf8(text, i, cp);
            if (n == 0) {
                // Zero means the bytes at `i` don't decode. The cursor hasn't moved, so this put()
                // starts over at the opening quote and overwrites the partial text; dump()
                // supplies its own quotes and puts U+FFFD in place of the invalid bytes.
                out.put(ordered_json(std::string(text)).dump(-1, ' ', false, ordered_json::error_handler_t::replace));
                return;
            }
            std::memcpy(p, text.data() + i, n);
            p += n;
            i += n;
            continue;
        }
        ++i;
        // Everything from the space up is copied, DEL (0x7F) included, except the quote and the
        // backslash; dump() leaves DEL alone as well when it isn't asked for pure ASCII.
        if (u >= 0x20 && c != '"' && c != '\\') {
            *p++ = c;
            continue;
        }
        *p++ = '\\';
        switch (c) {
            case '"': *p++ = '"'; break;
            case '\\': *p++ = '\\'; break;
            case '\b': *p++ = 'b'; break;
            case '\t': *p++ = 't'; break;
            case '\n': *p++ = 'n'; break;
            case '\f': *p++ = 'f'; break;
            case '\r': *p++ = 'r'; break;
            default:
                *p++ = 'u';
                *p++ = '0';
                *p++ = '0';
                *p++ = k_hex[u >> 4];
                *p++ = k_hex[u & 0xF];
        }
    }
    *p++ = '"';
    out.advance(std::size_t(p - start));
}

template <class Buffer>
void put_string_array(Cursor<Buffer>& out, const std::vector<std::string>& items) {
    out.put("[");
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.put(",");
        put_json_string(out, items[i]);
    }
    out.put("]");
}

template <class Buffer>
void put_number(Cursor<Buffer>& out, std::uint64_t n) {
    // The largest 64-bit value has exactly this many digits, so to_chars can't run out of space
    // and its error code needs no check.
    constexpr std::size_t k_digits = 20;  // 18446744073709551615
    char* const at = out.room(k_digits);
    // to_chars returns the end of the digits: for 1500 the cursor moves by 4, and the rest of the
    // room is reused by the next piece.
    out.advance(std::size_t(std::to_chars(at, at + k_digits, n).ptr - at));
}

// Leaves the "files" array open. Only put_file calls may follow, and then put_tail, which closes
// the array and the object.
template <class Buffer>
void put_head(Cursor<Buffer>& out, const TorrentMetadataPreview& v) {
    out.put("{\"name\":");
    put_json_string(out, v.name);
    out.put(",\"total_size\":");
    put_number(out, v.total_size);
    out.put(",\"info_hash\":");
    put_json_string(out, v.info_hash);
    out.put(",\"files\":[");
}

// `first` decides the separating comma, so it has to be true for exactly the first file of the
// array.
template <class Buffer>
void put_file(Cursor<Buffer>& out, bool first, std::size_t id, std::string_view filename, std::uint64_t length,
              std::uint64_t progress_bytes, bool included, bool is_video, std::string_view priority) {
    out.put(first ? "{\"id\":" : ",{\"id\":");
    put_number(out, id);
    out.put(",\"filename\":");
    put_json_string(out, filename);
    out.put(",\"length\":");
    put_number(out, length);
    out.put(",\"progress_bytes\":");
    put_number(out, progress_bytes);
    out.put(included ? ",\"included\":true" : ",\"included\":false");
    out.put(is_video ? ",\"is_video\":true,\"priority\":" : ",\"is_video\":false,\"priority\":");
    put_json_string(out, priority);
    out.put("}");
}

template <class Buffer>
void put_tail(Cursor<Buffer>& out, const TorrentMetadataPreview& v) {
    out.put("],\"trackers\":");
    put_string_array(out, v.trackers);
    out.put(",\"existing_id\":");
    // An id of 0 is a real value and is written as 0; only an absent one gives null.
    if (v.existing_id) put_number(out, *v.existing_id);
    else out.put("null");
    out.put(",\"missing_trackers\":");
    put_string_array(out, v.missing_trackers);
    out.put("}");
}

// About 120 bytes per file besides its name.
constexpr std::size_t k_bytes_per_file = 128;

template <class Buffer>
Buffer write_preview(const TorrentMetadataPreview& v) {
    // A preview with a 20-byte name and two files with 10-byte names reserves 256 + 20 + 2 * (128
    // + 10) = 552 bytes. Trackers and escapes aren't counted, and needn't be: room() grows the
    // buffer if the estimate falls short.
    std::size_t estimate = 256 + v.name.size();
    for (const auto& f : v.files) estimate += k_bytes_per_file + f.filename.size();
    Buffer bytes;
    bytes.reserve(estimate);
    // Placed after reserve(), which creates the buffer, and before any text is written into it.
    advise_huge_pages(bytes.data(), bytes.capacity());
    std::size_t used = 0;
    Cursor out(bytes, used);
    put_head(out, v);
    for (std::size_t i = 0; i < v.files.size(); ++i) {
        const FileInfoItem& f = v.files[i];
        put_file(out, i == 0, f.id, f.filename, f.length, f.progress_bytes, f.included, f.is_video, f.priority);
    }
    put_tail(out, v);
    out.finish();
    // Past the string's terminator too.
    if (bytes.capacity() > bytes.size()) {
        release_spare_pages(bytes.data() + bytes.size() + 1, bytes.capacity() - bytes.size() - 1);
    }
    return bytes;
}

}  // namespace

PreviewTextWriter::PreviewTextWriter(TorrentMetadataPreview head, std::size_t files, std::size_t name_bytes)
    : m_head(std::move(head)) {
    // The head is kept because finish() still needs its trackers and ids for the tail; its files
    // are never written, so their memory is given back now.
    m_head.files.clear();
    m_bytes.reserve(256 + m_head.name.size() + files * k_bytes_per_file + name_bytes);
    advise_huge_pages(m_bytes.data(), m_bytes.capacity());
    // A Cursor is made afresh in each method. One kept as a member would still refer to the old
    // object's buffer after the writer was moved.
    Cursor out(m_bytes, m_used);
    put_head(out, m_head);
}

void PreviewTextWriter::add_file(std::string_view filename, std::uint64_t length) {
    Cursor out(m_bytes, m_used);
    // The count of files so far is both the id and the test for the comma: the first file gets id
    // 0 and no comma, the second id 1 and a comma before it.
    put_file(out, m_files == 0, m_files, filename, length, 0, true, is_video_extension(filename), "normal");
    ++m_files;
}

// Call it once, after the last add_file(): it closes the JSON and hands the buffer away, while
// m_used keeps the old length and no longer fits what is left.
std::vector<std::uint8_t> PreviewTextWriter::finish() && {
    Cursor out(m_bytes, m_used);
    put_tail(out, m_head);
    out.finish();
    // Must come after out.finish(), which sets the size to the text's length. A byte vector has no
    // terminator, so the spare space starts right at size().
    release_spare_pages(m_bytes.data() + m_bytes.size(), m_bytes.capacity() - m_bytes.size());
    // The explicit move is needed: a returned member, unlike a local variable, would be copied.
    return std::move(m_bytes);
}

std::string to_json_text(const TorrentMetadataPreview& v) { return write_preview<std::string>(v); }

std::vector<std::uint8_t> to_json_bytes(const TorrentMetadataPreview& v) {
    return write_preview<std::vector<std::uint8_t>>(v);
}

ordered_json to_json(const BatchOutcome& v) {
    ordered_json failed = ordered_json::array();
    // A braced list of pairs that each start with a string becomes an object with the keys in that
    // order. With no failures the answer is {"failed":[]}.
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
    // "Clip.MKV" leaves "p.MKV", which is lowered to "p.mkv" and matches ".mkv". A name shorter
    // than five characters is taken whole.
    std::string tail(name.substr(name.size() - tail_len));
    // The cast to unsigned char matters: tolower is undefined for the negative values that bytes
    // of non-ASCII names can have.
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::string_view suffix : k_suffixes) {
        // The length test comes first so that the subtraction after it can't wrap on a short name.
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
        // Leaves the switch to share the final return, which also answers for a value outside the
        // enumeration.
        case FilePriority::normal:
            break;
    }
    return "normal";
}

std::optional<FilePriority> file_priority_from_string(std::string_view word) {
    // Searches by way of to_string, so each word is spelled in one place. The match is exact:
    // "High" gives none. A new priority must be added to this list too, or its word won't be
    // recognised.
    for (auto p : {FilePriority::skip, FilePriority::low, FilePriority::normal, FilePriority::high})
        if (to_string(p) == word) return p;
    return std::nullopt;
}

}  // namespace skelvan::models
