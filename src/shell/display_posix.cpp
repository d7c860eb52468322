#include "shell/display.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

#ifndef __APPLE__
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <xcb/xcb.h>
#endif

namespace skelvan::shell {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

#ifndef __APPLE__

bool wayland_available() {
    const std::string display = environment("WAYLAND_DISPLAY");
    if (display.empty()) return false;
    // A bare name lives in the runtime folder, as the Wayland client library resolves it.
    std::string path = display;
    if (display.front() != '/') {
        const std::string runtime = environment("XDG_RUNTIME_DIR");
        if (runtime.empty()) return false;
        path = runtime + "/" + display;
    }
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

bool x11_available() {
    if (environment("DISPLAY").empty()) return false;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool ok = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);  // also frees a connection in error
    return ok;
}

// One entry of QT_QPA_PLATFORM: "name" or "name:options".
bool platform_available(std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find(':'));
    if (name == "xcb") return x11_available();
    if (name.starts_with("wayland")) return wayland_available();
    // offscreen, minimal, vnc, eglfs, ...: they need no display server.
    return !name.empty();
}

#endif

}  // namespace

bool display_available() {
#ifdef __APPLE__
    return true;
#else
    // A list of platforms separated by ';' is tried in order by Qt.
    const std::string platforms = environment("QT_QPA_PLATFORM");
    if (!platforms.empty()) {
        std::string_view rest = platforms;
        while (!rest.empty()) {
            const std::size_t end = rest.find(';');
            if (platform_available(rest.substr(0, end))) return true;
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
        return false;
    }
    return wayland_available() || x11_available();
#endif
}

}  // namespace skelvan::shell
