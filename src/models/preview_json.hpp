#pragma once

#include <string>

#include "models/records.hpp"

namespace skelvan::models {

// The text of to_json(v).dump() (invalid UTF-8 replaced), written without
// the JSON tree: a preview may list 100,000 files, whose tree would cost
// several times the text.
std::string to_json_text(const TorrentMetadataPreview& v);

}  // namespace skelvan::models
