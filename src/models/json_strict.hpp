#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace skelvan::models {

// Parses JSON text from outside (config.json, command arguments) refusing
// duplicate object keys and nesting deeper than max_depth, so a hostile text
// can neither hide a value behind a repeated key nor exhaust the stack.
Result<nlohmann::json> parse_json_strict(std::string_view text, int max_depth = 64);

}  // namespace skelvan::models
