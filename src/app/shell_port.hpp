#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "models/result.hpp"

namespace skelvan::app {

// How the core reaches the desktop (or the headless web front end). Every
// method may be called from any thread and must not block on the UI thread;
// implementations marshal to their own thread.
class ShellPort {
public:
    virtual ~ShellPort() = default;

    // Sends an event to the page, e.g. "torrent://stats" with GlobalStats.
    virtual void emit_event(std::string_view name, const nlohmann::ordered_json& payload) = 0;

    // A desktop notification with a title and a body.
    virtual void notify(const std::string& title, const std::string& body) = 0;

    // Opens a folder or file with the system's handler.
    virtual Result<void> open_path(const std::string& path) = 0;

    // Opens an http(s) address with the system's browser.
    virtual Result<void> open_url(const std::string& url) = 0;

    // Ends the application with the given exit status.
    virtual void request_exit(int code) = 0;

    // Whether the user sits at this machine, so that opening a folder or
    // starting a player here is what they asked for. False in headless mode,
    // where the caller is a browser elsewhere and a launched program would
    // run on the server.
    virtual bool launches_programs() const { return true; }
};

}  // namespace skelvan::app
