// TorrentEngine::play_video: hands a torrent's video to the configured
// player or to the system's default application; a partly downloaded one
// goes by its stream address.
#include <utility>  // before Boost.Asio 1.74 headers, which use std::exchange without it
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "engine/engine_impl.hpp"
#include "engine/process_launch.hpp"
#include "engine/torrent_engine.hpp"
#include "logging/debug_format.hpp"
#include "logging/logging.hpp"
#include "text/paths.hpp"
#include "text/utf8.hpp"

namespace skelvan::engine {

namespace {

// Percent-encodes everything but the unreserved characters of a path segment.
std::string url_segment(std::string_view text) {
    // Works byte by byte, so a UTF-8 letter becomes one escape per byte: "ñ" gives %C3%B1 and "a
    // b" gives a%20b. A slash is escaped too, which keeps the name a single segment of the
    // address.
    std::string out;
    // unsigned char matters: isalnum is undefined for negative values, which a plain char can give
    // for bytes from 0x80 up.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

}  // namespace

// An empty optional turns streaming off: stream_url then fails, and with it play_video for files
// that are not complete.
void TorrentEngine::set_stream_base(std::optional<std::string> base) {
    std::lock_guard lock(m_impl->stream_base_mutex);
    m_impl->stream_base = std::move(base);
}

Result<std::string> TorrentEngine::stream_url(TorrentId id, std::size_t file_id) {
    std::optional<std::string> base;
    {
        // Copied under the lock so that the session calls and the formatting below run without it;
        // a base replaced meanwhile shows up in the next call.
        std::lock_guard lock(m_impl->stream_base_mutex);
        base = m_impl->stream_base;
    }
    if (!base) return make_error("Streaming is not available");
    auto meta = m_impl->session->metadata(id);
    if (!meta) return make_error(meta.error());
    if (!*meta) return make_error("Torrent metadata not available yet");
    if (file_id >= (*meta)->files.size())
        return make_error(fmt::format("File ID {} not found in torrent {}", file_id, id));
    // Only the last component of the path goes into the address; the folders are dropped, and the
    // two ids tell files of the same name apart. For torrent 7, file 2, "Show/Part 1.mkv" ends as
    // /stream/7/2/Part%201.mkv.
    const auto name = text::path_to_utf8((*meta)->files[file_id].relative.path().filename());
    return fmt::format("{}/stream/{}/{}/{}", *base, id, file_id, url_segment(name));
}

Result<void> TorrentEngine::play_video(TorrentId id, std::size_t file_id, const DefaultOpener& open_default,
                                       const PagePlayer& play_in_page) {
    // The same checks and texts as locate_video_file, without needing the
    // file on disk yet.
    auto meta = m_impl->session->metadata(id);
    if (!meta) return make_error(meta.error());
    if (!*meta) return make_error("Torrent metadata not available yet");
    if (file_id >= (*meta)->files.size())
        return make_error(fmt::format("File ID {} not found in torrent {}", file_id, id));
    const TorrentFile& file = (*meta)->files[file_id];
    if (!models::is_video_extension(file.name))
        return make_error(fmt::format("'{}' no es un archivo de video compatible", file.name));
    auto detail = m_impl->session->detail(id);
    // Without details, or with a file list too short for file_id, the file counts as incomplete
    // and is streamed. Of a file of 700 bytes, 699 stream and 700 open from disk.
    const bool complete = detail && file_id < detail->files.size() &&
                          detail->files[file_id].progress_bytes >= file.length;

    // get_config copies the settings under the read lock and releases it, so
    // no lock is held while the player starts.
    const auto player = get_config().external_player_path;
    // A player setting that is absent or only blanks leaves this empty, and both branches below
    // read empty as no custom player.
    const std::string_view program = player ? text::trim_whitespace(*player) : std::string_view{};

    if (!complete) {
        auto url = stream_url(id, file_id);
        if (!url) return make_error(url.error());
        logging::logger("skelvan::engine")
            ->info("Streaming video {} of torrent {} (Custom player: {})", file_id, id,
                   logging::debug_optional_text(player));
        if (!program.empty()) {
            if (auto started = launch_detached(std::string(program), *url); !started) {
                return make_error("Failed to launch custom player: " + started.error());
            }
            return {};
        }
        // The default application is not tried for a stream: without a custom player the address
        // goes to the page, and with no callback for that the call fails.
        if (!play_in_page) return make_error("Streaming is not available");
        return play_in_page(*url);
    }

    auto located = locate_video_file(id, file_id);
    if (!located) return make_error(located.error());
    const std::filesystem::path& full_path = *located;
    logging::logger("skelvan::engine")
        ->info("Launching video {} (Custom player: {})", logging::debug_quoted(full_path),
               logging::debug_optional_text(player));

    const std::string path_text = text::path_to_utf8(full_path);
    if (!program.empty()) {
        // A configured player that cannot start is an error for the caller; there is no falling
        // back to the default application.
        if (auto started = launch_detached(std::string(program), path_text); !started) {
            return make_error("Failed to launch custom player: " + started.error());
        }
        return {};
    }
    if (auto opened = open_default(path_text); !opened) {
        return make_error("Failed to open video file: " + opened.error());
    }
    return {};
}

}  // namespace skelvan::engine
