#pragma once

// libtorrent's posix disk back-end moved off the network thread: its jobs run
// on one disk thread of their own and piece hashing on workers.
//
// The posix back-end runs every disk job on the network thread, and hashing
// (SHA-1 and SHA-256 of every downloaded piece) is most of a download's CPU:
// when another program keeps the cores busy, the one thread that also serves
// the sockets falls behind. Here the network thread only copies a block into
// its piece's buffer and answers libtorrent; the disk thread does the posix
// back-end's jobs one at a time, in the order libtorrent asks for them, so
// the files are touched as before; a piece is hashed from its buffer, with
// no read back, and the blocks that follow each other in it are written to
// the file at once. Memory stays bounded: at most 32 MiB of pieces are kept.

#include <memory>

#include <libtorrent/session_params.hpp>

namespace skelvan::engine {

// `threads` workers hash pieces; each holds at most two pieces' bytes at a time.
lt::disk_io_constructor_type hashing_disk_io_constructor(int threads);

// The worker count the engine uses when none is set (0: the posix back-end
// on the network thread).
int default_hashing_threads();

}  // namespace skelvan::engine
