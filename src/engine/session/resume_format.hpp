#pragma once

// The small files of the session folder, read and written as pure functions
// of their bytes. The restore at start uses them; so do the fuzz targets.
// Nothing here touches the disk or a session; no libtorrent type appears.
//
// The session folder holds, per torrent id:
//   <id>.resume   the engine's resume data (info dictionary included once known)
//   <id>.torrent  a copy of the metadata, so damaged resume data costs a recheck
//   <id>.record   where the torrent lives and how the user left it (TorrentRecord)
// and index.json with the next id.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "models/records.hpp"
#include "base/result.hpp"

namespace skelvan::engine {

using models::TorrentId;

// What restoring a torrent needs besides its metadata.
struct TorrentRecord {
    std::string info_hash;  // 40 lower-case hex digits
    std::string save_path;  // the torrent's own folder, UTF-8
    bool paused = false;
    std::optional<std::set<std::size_t>> selection;  // user file ids; none = all
    bool first_last = false;

    bool operator==(const TorrentRecord&) const = default;
};

// Bencoded, like the resume files (paths are bytes, not necessarily UTF-8).
std::string write_torrent_record(const TorrentRecord& record);
// Error (a short reason) for anything that is not a complete record.
Result<TorrentRecord> read_torrent_record(std::string_view bytes);

// The next id kept in index.json; error for an unreadable index.
Result<TorrentId> read_index_file(std::string_view bytes);

// Checks a resume file as the restore does and returns what it says in our
// terms; error (a short reason) when the restore could not use it.
Result<TorrentRecord> read_resume_file(std::string_view bytes);

// A digest of a resume file's content without the engine's clocks: equal
// digests mean nothing a restore uses changed, so the file is not written
// again. 0 for bytes that are not a bencoded dictionary.
std::uint64_t resume_digest(std::string_view bytes);

}  // namespace skelvan::engine
