#include "shell/display.hpp"

namespace skelvan::shell {

// A desktop session always has a display, and services do not start us.
bool display_available() { return true; }

}  // namespace skelvan::shell
