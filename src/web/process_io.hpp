#pragma once

#include <cstdio>

namespace skelvan::web {

// Writing to a socket whose browser went away must fail with an error, not
// end the process (SIGPIPE on POSIX; nothing to do on Windows).
void ignore_broken_pipes();

// Keeps standard output for the one address line that scripts read: from
// here on everything else written to standard output (the log lines among
// it) goes to standard error, line by line. Returns a stream on the original
// standard output, or stdout itself when the descriptors cannot be
// rearranged. Call before anything is written to standard output.
std::FILE* reserve_standard_output();

}  // namespace skelvan::web
