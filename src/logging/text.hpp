#pragma once

#include "text/utf8.hpp"

namespace skelvan::logging {

using text::decode_utf8;
using text::is_valid_utf8;
using text::read_whole_file;
using text::trim_whitespace;

}  // namespace skelvan::logging
