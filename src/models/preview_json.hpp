#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/records.hpp"

namespace skelvan::models {

// The text of to_json(v).dump() (invalid UTF-8 replaced), written without
// the JSON tree: a preview may list 100,000 files, whose tree would cost
// several times the text.
std::string to_json_text(const TorrentMetadataPreview& v);
// The same text as bytes, the form a JSON binary value holds (no copy on
// the way to the answer).
std::vector<std::uint8_t> to_json_bytes(const TorrentMetadataPreview& v);

// The same text written file by file, for a caller that never holds the list
// of files: each file is listed as a preview lists it (ids in order, nothing
// fetched, included, "normal" priority, is_video from the name). `head` gives
// everything else (its files are ignored); `files` and `name_bytes` size the
// space reserved for the text (an estimate; never touched until written).
class PreviewTextWriter {
public:
    PreviewTextWriter(TorrentMetadataPreview head, std::size_t files, std::size_t name_bytes);
    void add_file(std::string_view filename, std::uint64_t length);
    std::vector<std::uint8_t> finish() &&;

private:
    TorrentMetadataPreview m_head;
    std::vector<std::uint8_t> m_bytes;  // written up to m_used, then spare space
    std::size_t m_used = 0;
    std::size_t m_files = 0;
};

}  // namespace skelvan::models
