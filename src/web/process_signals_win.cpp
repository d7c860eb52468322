/*
 * Supplies an empty ignore_broken_pipes, as Windows raises no SIGPIPE.
 */
#include "web/process_signals.hpp"

namespace skelvan::web {

void ignore_broken_pipes() {}

}  // namespace skelvan::web
