#pragma once

namespace skelvan::shell {

// Whether the desktop window can be shown: Qt ends the process when its
// platform finds no display, so this is asked before any Qt object exists.
// A platform named in QT_QPA_PLATFORM is trusted, except xcb and wayland,
// whose servers are tried; without it, a Wayland socket that accepts a
// connection or an X server that does. Windows always has one.
// Never ends the process; may take as long as connecting to the X server.
bool display_available();

}  // namespace skelvan::shell
