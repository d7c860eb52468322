#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace skelvan::web {

// True when an Accept-Encoding value admits gzip: a "gzip" (or "x-gzip")
// coding, or "*", whose q-value is not zero. Case-insensitive.
bool accepts_gzip(std::string_view accept_encoding);

// One gzip member written piece by piece, for a response that is sent while
// it is produced (the event stream). Each write() ends on a sync flush, so
// the bytes it returns inflate to everything written so far: the client can
// decode an event as soon as it arrives. Not thread-safe; one per response.
class GzipWriter {
public:
    GzipWriter();
    ~GzipWriter();
    GzipWriter(const GzipWriter&) = delete;
    GzipWriter& operator=(const GzipWriter&) = delete;

    // The compressed bytes for `data`, flushed.
    std::string write(std::string_view data);
    // The compressed bytes for `data`, then the member's end (final block
    // and trailer); nothing may follow.
    std::string finish(std::string_view data = {});

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// `data` as one complete gzip member.
std::string gzip(std::string_view data);

}  // namespace skelvan::web
