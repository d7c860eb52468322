#pragma once

namespace skelvan::web {

// Writing to a socket whose browser went away must fail with an error, not
// end the process (SIGPIPE on POSIX; nothing to do on Windows).
void ignore_broken_pipes();

}  // namespace skelvan::web
