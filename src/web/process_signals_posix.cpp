/*
 * Ignores SIGPIPE process-wide, so such writes fail with EPIPE instead.
 */
#include <csignal>

#include "web/process_signals.hpp"

namespace skelvan::web {

void ignore_broken_pipes() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace skelvan::web
