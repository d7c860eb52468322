#pragma once

#include <string>

#include <QUrl>

#include "base/result.hpp"

namespace skelvan::shell {

// An http or https address with a host, or the reason it is refused. Any
// other scheme (file:, javascript:, custom handlers) could run or reveal
// local things, so the page may not open it.
Result<QUrl> checked_web_url(const std::string& text);

// Main thread only. Open with the system's handler (file manager, default
// application, browser).
Result<void> open_path_now(const std::string& path);
Result<void> open_url_now(const std::string& url);

}  // namespace skelvan::shell
