#pragma once

class QObject;

namespace skelvan::shell {

// Turns SIGTERM, SIGINT and SIGHUP (log-out, Ctrl+C, a service manager) into
// an orderly exit with status 0 through the event loop, so resume data is
// saved first. Main thread, once the core exists. A no-op on Windows, where
// the window system ends the session through Qt.
void exit_on_termination_signals(QObject* owner);

}  // namespace skelvan::shell
