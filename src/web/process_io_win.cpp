/*
 * Moves standard output onto standard error and hands back a stream on the original descriptor,
 * undoing the move if that stream cannot be made.
 */
#include <io.h>

#include <cstdio>

#include "web/process_io.hpp"

namespace skelvan::web {

void ignore_broken_pipes() {}

std::FILE* reserve_standard_output() {
    std::fflush(stdout);
    const int out = _fileno(stdout);
    const int original = _dup(out);
    if (original < 0) return stdout;
    // The Windows _dup2 returns 0 on success, not the new descriptor.
    if (_dup2(_fileno(stderr), out) != 0) {
        _close(original);
        return stdout;
    }
    std::FILE* stream = _fdopen(original, "w");
    if (stream == nullptr) {
        _dup2(original, out);
        _close(original);
        return stdout;
    }
    return stream;
}

}  // namespace skelvan::web
