#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/command.hpp"
#include "base/result.hpp"

namespace skelvan::app {

// How the core reaches the desktop (or the headless web front end): what
// commands use (sending events, opening paths, whether programs may be
// launched here; see commands::FrontEndPort) and what only the application
// uses. Every method may be called from any thread and must not block on the
// UI thread; implementations marshal to their own thread.
class ShellPort : public commands::FrontEndPort {
public:
    // A desktop notification with a title and a body.
    virtual void notify(const std::string& title, const std::string& body) = 0;

    // Opens an http(s) address with the system's browser.
    virtual Result<void> open_url(const std::string& url) = 0;

    // Ends the application with the given exit status.
    virtual void request_exit(int code) = 0;
};

}  // namespace skelvan::app
