/*
 * Does nothing, so callers need no platform check of their own.
 */
#include "shell/termination.hpp"

namespace skelvan::shell {

void exit_on_termination_signals(QObject*) {}

}  // namespace skelvan::shell
