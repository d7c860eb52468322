/*
 * Checks display_available() against a table of environments. Wayland servers are played by real
 * Unix sockets in a temporary folder, so those cases do not depend on the desktop the tests run
 * on. The environment belongs to the whole process, so each case clears the display variables,
 * sets its own and restores the old values before the next one starts.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/display.hpp"
#include "support/swarm.hpp"

namespace skelvan::shell {
namespace {

// Sets the display variables for one case and puts the old values back.
class DisplayEnvironment {
public:
    DisplayEnvironment() {
        for (const char* name : k_names) {
            const char* value = std::getenv(name);
            // Copies the value before unsetenv, which may invalidate the pointer from getenv. An
            // unset variable is kept as nullopt, apart from one set to an empty string.
            m_saved.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
    }
    ~DisplayEnvironment() {
        // Entry i of m_saved belongs to name i of k_names, as the constructor fills it in that
        // order.
        for (std::size_t i = 0; i < std::size(k_names); ++i) {
            if (m_saved[i])
                ::setenv(k_names[i], m_saved[i]->c_str(), 1);
            else
                ::unsetenv(k_names[i]);
        }
    }
    // Only names listed in k_names are restored, so a case that needs another variable has to add
    // it there.
    static void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

private:
    static constexpr const char* k_names[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY",
                                              "XDG_RUNTIME_DIR"};
    std::vector<std::optional<std::string>> m_saved;
};

// A Unix socket that accepts connections, as a compositor's does.
struct ListeningSocket {
    explicit ListeningSocket(const std::string& path) : fd(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // copy() writes no terminator; the zeroed struct supplies it, as the last byte is left
        // alone. The path has to fit in sun_path, or it would be cut short.
        path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        // bind creates the socket file. After listen the kernel completes connections by itself,
        // so a client can connect although nothing here calls accept.
        ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd, 4) == 0;
    }
    // Closing leaves the socket file on disk, where connecting is then refused. The stale case
    // relies on this.
    ~ListeningSocket() { ::close(fd); }
    int fd;
    bool ok = false;
};

TEST(Display, PlatformVariableAndDisplayServers) {
    test::TempDir dir("skelvan-display");
    const std::string live = (dir / "wayland-live").string();
    // Has to stay in scope until the last case has run, or the live socket would turn stale.
    ListeningSocket compositor(live);
    ASSERT_TRUE(compositor.ok);
    // A socket file nobody listens on any more, as a crashed compositor leaves.
    const std::string stale = (dir / "wayland-stale").string();
    { ListeningSocket gone(stale); }

    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> env;
        bool available;
    };
    // In the list "wayland;xcb;offscreen" the first two fail for lack of WAYLAND_DISPLAY and
    // DISPLAY, and offscreen then makes the result true. A plain "xcb" stays false beside a live
    // Wayland socket, since the platform variable limits what is tried.
    const std::vector<Case> cases = {
        {"nothing set", {}, false},
        {"offscreen needs no server", {{"QT_QPA_PLATFORM", "offscreen"}}, true},
        {"minimal with options", {{"QT_QPA_PLATFORM", "minimal:enable_fonts"}}, true},
        {"xcb without DISPLAY", {{"QT_QPA_PLATFORM", "xcb"}}, false},
        {"xcb with no X server", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":9973"}}, false},
        {"no X server behind DISPLAY", {{"DISPLAY", ":9973"}}, false},
        {"wayland socket by path", {{"WAYLAND_DISPLAY", live}}, true},
        {"wayland socket by name",
         {{"WAYLAND_DISPLAY", "wayland-live"}, {"XDG_RUNTIME_DIR", dir.path().string()}},
         true},
        {"wayland name without runtime folder", {{"WAYLAND_DISPLAY", "wayland-live"}}, false},
        {"stale wayland socket", {{"WAYLAND_DISPLAY", stale}}, false},
        {"missing wayland socket", {{"WAYLAND_DISPLAY", (dir / "nope").string()}}, false},
        {"platform list, first fails", {{"QT_QPA_PLATFORM", "wayland;xcb;offscreen"}}, true},
        {"platform list, all fail", {{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":9973"}}, false},
        {"platform wins over a live socket", {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", live}}, false},
        {"wayland-egl platform", {{"QT_QPA_PLATFORM", "wayland-egl"}, {"WAYLAND_DISPLAY", live}}, true},
    };
    for (const Case& c : cases) {
        // Built inside the loop so that its destructor undoes one case before the next begins.
        DisplayEnvironment environment;
        for (const auto& [name, value] : c.env) DisplayEnvironment::set(name, value);
        EXPECT_EQ(display_available(), c.available) << c.what;
    }
}

}  // namespace
}  // namespace skelvan::shell
