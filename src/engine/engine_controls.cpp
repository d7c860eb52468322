// Per-torrent controls: recheck, reannounce, move, magnet link, limits,
// file priorities and trackers.

#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "engine/engine_impl.hpp"
#include "engine/path_guard.hpp"
#include "logging/debug_format.hpp"
#include "logging/logging.hpp"
#include "text/paths.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

namespace skelvan::engine {

namespace {
// Carries out the per-torrent controls: recheck, reannounce, moving data, speed limits, file
// priorities, trackers and building a magnet link. Most methods pass the request to the session
// and return its result unchanged; the coroutines await restored() first, while reannounce_torrent
// and get_magnet_link answer at once. move_torrent does the most checking itself, settling the
// target folder before the session touches any data.
auto log() { return logging::logger("skelvan::engine"); }
Error not_found(TorrentId id) { return make_error(fmt::format("Torrent ID {} not found", id)); }

// Percent-encodes everything but the unreserved characters of RFC 3986.
std::string url_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Read as unsigned char so that bytes from 0x80 up format as two hex digits and not as
    // negative numbers. Encoding goes byte by byte: a space becomes %20 and a UTF-8 "ñ" becomes
    // %C3%B1.
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out.push_back(char(c));
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}
}  // namespace

boost::asio::awaitable<Result<void>> TorrentEngine::recheck_torrent(TorrentId id) {
    co_await restored();
    co_return co_await m_impl->session->recheck(id);
}

Result<void> TorrentEngine::reannounce_torrent(TorrentId id) { return m_impl->session->reannounce(id); }

// `folder` is the parent to move into, not the final place: data in /data/Show moved to /mnt ends
// up in /mnt/Show. It is taken by value because the coroutine may suspend before reading it, and a
// reference could dangle by then.
boost::asio::awaitable<Result<void>> TorrentEngine::move_torrent(TorrentId id, std::string folder) {
    co_await restored();
    auto& d = *m_impl;
    auto current = d.session->save_path(id);
    if (!current) co_return not_found(id);
    const fs::path base = text::utf8_to_path(folder);
    if (folder.empty() || !base.is_absolute())
        co_return make_error(fmt::format("The folder must be an absolute path: {}", logging::debug_quoted(base)));
    // The torrent keeps its own folder's name, as add_torrent made it.
    const fs::path own = current->filename().empty() ? current->parent_path().filename() : current->filename();
    const fs::path target = base / own;
    // Refuses a name that would not lead to a folder under `base`, such as an empty one or "..".
    if (!is_below(base, target)) {
        co_return make_error("Unsafe file path in torrent: " +
                             text::short_prefix(text::path_to_utf8(own), k_quoted_chars));
    }
    const fs::path from = current->lexically_normal();
    const fs::path to = target.lexically_normal();
    // Already in place: success without asking the session. Both sides are normalised first, so
    // that spellings like /mnt/./Show compare equal to /mnt/Show.
    if (from == to) co_return Result<void>{};
    // Moving /data/Show into /data/Show/sub would give /data/Show/sub/Show, a target inside the
    // very folder being moved.
    if (is_below(from, to))
        co_return make_error("Cannot move a torrent's data into its own folder");
    log()->info("Moving the data of torrent ID {} to {}", id, logging::debug_quoted(to));
    co_return co_await d.session->move(id, to);
}

Result<std::string> TorrentEngine::get_magnet_link(TorrentId id) {
    auto parts = m_impl->session->magnet_parts(id);
    if (!parts) return make_error(parts.error());
    std::string link = "magnet:?xt=urn:btih:" + parts->info_hash;
    // Name and trackers are encoded so that an '&' or '=' inside them cannot start another
    // parameter: "A&B" is written as dn=A%26B. A torrent without a name gets no dn at all.
    if (!parts->name.empty()) link += "&dn=" + url_encode(parts->name);
    for (const auto& tracker : parts->trackers) link += "&tr=" + url_encode(tracker);
    return link;
}

boost::asio::awaitable<Result<void>> TorrentEngine::set_torrent_limits(TorrentId id,
                                                                       std::optional<std::uint64_t> download_kib,
                                                                       std::optional<std::uint64_t> upload_kib) {
    co_await restored();
    static constexpr std::uint64_t k_max_kib = std::uint64_t(1) << 40;  // far above any real link
    const auto bytes = [](std::optional<std::uint64_t> kib) -> std::uint64_t {
        // No value and 0 both come out as 0, which the detail and the log below show as no limit;
        // 100 KiB/s becomes 102400. Capping before multiplying keeps the product at 2^50 or less,
        // so it cannot wrap around to a small limit.
        return kib ? std::min(*kib, k_max_kib) * 1024 : 0;
    };
    auto done = co_await m_impl->session->set_limits(id, bytes(download_kib), bytes(upload_kib));
    if (done) {
        const auto shown = [](std::optional<std::uint64_t> kib) {
            return kib && *kib > 0 ? fmt::format("{} KiB/s", *kib) : std::string("none");
        };
        log()->info("Limits of torrent ID {}: download {}, upload {}", id, shown(download_kib), shown(upload_kib));
    }
    co_return done;
}

boost::asio::awaitable<Result<void>> TorrentEngine::set_file_priorities(
    TorrentId id, std::vector<std::pair<std::size_t, models::FilePriority>> priorities) {
    co_await restored();
    co_return co_await m_impl->session->set_priorities(id, std::move(priorities));
}

boost::asio::awaitable<Result<void>> TorrentEngine::set_torrent_trackers(TorrentId id,
                                                                         std::vector<models::TrackerEntry> trackers) {
    co_await restored();
    co_return co_await m_impl->session->set_trackers(id, std::move(trackers));
}

}  // namespace skelvan::engine
