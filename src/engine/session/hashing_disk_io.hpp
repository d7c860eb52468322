#pragma once

// libtorrent's posix disk back-end with piece hashing moved onto threads of
// its own.
//
// The posix back-end runs every disk job on the network thread, and hashing
// (SHA-1 and SHA-256 of every downloaded piece) is most of a download's CPU:
// when another program keeps the cores busy, the one thread that also serves
// the sockets falls behind. Here the network thread still does all reads and
// writes, in the order libtorrent asks for them, so the files are touched
// exactly as before; only the hashing of bytes already read runs on workers.

#include <memory>

#include <libtorrent/session_params.hpp>

namespace skelvan::engine {

// `threads` workers hash pieces; each holds at most two pieces' bytes at a time.
lt::disk_io_constructor_type hashing_disk_io_constructor(int threads);

// The worker count the engine uses when none is set (0: none).
int default_hashing_threads();

}  // namespace skelvan::engine
