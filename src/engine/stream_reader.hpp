#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/result.hpp"

namespace skelvan::engine {

// Text of the error a read ends with when the torrent was removed or paused
// while it waited; the front end ends its response there.
inline constexpr const char* k_stream_ended = "The torrent was removed or paused";

// One reader of one file of a torrent, as a player pulls it: byte ranges in
// any order. Bytes of verified pieces come at once; missing pieces get piece
// deadlines (earliest first) for a read-ahead window that starts at 2 pieces
// and grows to about 20 s of playback at the observed read rate (at least
// 8 MiB). A read outside the window (a seek) moves it and cancels the old
// deadlines. Destroying the reader drops its deadlines. Each reader has its
// own window; pieces wanted by several readers keep their deadline until the
// last one lets go.
//
// Threads: any thread, but one read at a time per reader. `done` runs once,
// on an engine thread or the caller's; it must not block.
class StreamReader {
public:
    virtual ~StreamReader() = default;

    virtual std::uint64_t size() const = 0;
    // The file's name without its folders.
    virtual const std::string& name() const = 0;

    // At least one and at most `max` bytes from `offset` (< size()), or an
    // error (k_stream_ended, or the engine's text when a read failed).
    using ReadDone = std::function<void(Result<std::string>)>;
    virtual void read(std::uint64_t offset, std::size_t max, ReadDone done) = 0;

    // The bytes from `offset` on that are verified without a gap, capped at
    // `limit` (the "ready ahead" figure).
    virtual std::uint64_t ready_ahead(std::uint64_t offset, std::uint64_t limit) const = 0;
};

}  // namespace skelvan::engine
