#include "web/gzip.hpp"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include <zlib.h>

namespace skelvan::web {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The q-value of one coding's parameters ("q=0.5"); 1 without one. A
// malformed value counts as zero, so a coding is never chosen by mistake.
double quality(std::string_view params) {
    while (!params.empty()) {
        auto semi = params.find(';');
        std::string_view param = trim(params.substr(0, semi));
        params = semi == std::string_view::npos ? std::string_view{} : params.substr(semi + 1);
        auto eq = param.find('=');
        if (eq == std::string_view::npos || !iequals(trim(param.substr(0, eq)), "q")) continue;
        std::string value(trim(param.substr(eq + 1)));
        if (value.empty() || value.size() > 5) return 0;
        char* end = nullptr;
        double q = std::strtod(value.c_str(), &end);
        if (end != value.c_str() + value.size() || !(q >= 0 && q <= 1)) return 0;
        return q;
    }
    return 1;
}

// Level 4: on the once-a-second list of 5,000 rows (2 MB of JSON) it saves
// about 12 % over level 1 for a few milliseconds more, while levels 5-9 add
// little but time. Most of what is left is the rows' info hashes, which no
// level squeezes.
constexpr int k_level = 4;
constexpr int k_gzip_window = 15 + 16;  // 32 KiB window, gzip header and trailer
constexpr int k_mem_level = 8;

}  // namespace

bool accepts_gzip(std::string_view accept_encoding) {
    std::optional<double> gzip_q, any_q;
    while (!accept_encoding.empty()) {
        auto comma = accept_encoding.find(',');
        std::string_view item = accept_encoding.substr(0, comma);
        accept_encoding =
            comma == std::string_view::npos ? std::string_view{} : accept_encoding.substr(comma + 1);
        auto semi = item.find(';');
        std::string_view coding = trim(item.substr(0, semi));
        double q = semi == std::string_view::npos ? 1 : quality(item.substr(semi + 1));
        if (iequals(coding, "gzip") || iequals(coding, "x-gzip")) {
            gzip_q = q;
        } else if (coding == "*") {
            any_q = q;
        }
    }
    if (gzip_q) return *gzip_q > 0;
    return any_q && *any_q > 0;
}

struct GzipWriter::State {
    z_stream z{};
    bool finished = false;

    State() {
        if (deflateInit2(&z, k_level, Z_DEFLATED, k_gzip_window, k_mem_level, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
    }
    ~State() { deflateEnd(&z); }

    std::string run(std::string_view data, int flush) {
        std::string out;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z.avail_in = static_cast<uInt>(data.size());
        // Room for the whole bound at once in the usual case; the loop
        // covers the rest.
        std::size_t room = deflateBound(&z, static_cast<uLong>(data.size())) + 64;
        do {
            std::size_t used = out.size();
            out.resize(used + room);
            z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
            z.avail_out = static_cast<uInt>(room);
            int rc = deflate(&z, flush);
            out.resize(out.size() - z.avail_out);
            if (rc == Z_STREAM_END) break;
            if (rc != Z_OK && rc != Z_BUF_ERROR) throw std::runtime_error("deflate failed");
            room = 4096;
        } while (z.avail_out == 0 || z.avail_in > 0);
        return out;
    }
};

GzipWriter::GzipWriter() : m_state(std::make_unique<State>()) {}
GzipWriter::~GzipWriter() = default;

std::string GzipWriter::write(std::string_view data) {
    if (m_state->finished) return {};
    return m_state->run(data, Z_SYNC_FLUSH);
}

std::string GzipWriter::finish(std::string_view data) {
    if (m_state->finished) return {};
    m_state->finished = true;
    return m_state->run(data, Z_FINISH);
}

std::string gzip(std::string_view data) { return GzipWriter().finish(data); }

}  // namespace skelvan::web
