#pragma once

#include <cstdint>
#include <string>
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

}  // namespace skelvan::models
