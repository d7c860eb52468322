// TorrentEngine::play_video: hands a torrent's video to the configured
// player or to the system's default application.
#include <utility>  // before Boost.Asio 1.74 headers, which use std::exchange without it
#include <string>
#include <string_view>

#include "engine/process_launch.hpp"
#include "engine/torrent_engine.hpp"
#include "logging/debug_format.hpp"
#include "logging/logging.hpp"
#include "text/paths.hpp"
#include "text/utf8.hpp"

namespace skelvan::engine {

Result<void> TorrentEngine::play_video(TorrentId id, std::size_t file_id, const DefaultOpener& open_default) {
    auto located = locate_video_file(id, file_id);
    if (!located) return make_error(located.error());
    const std::filesystem::path& full_path = *located;

    // get_config copies the settings under the read lock and releases it, so
    // no lock is held while the player starts.
    const auto player = get_config().external_player_path;
    logging::logger("skelvan::engine")
        ->info("Launching video {} (Custom player: {})", logging::debug_quoted(full_path),
               logging::debug_optional_text(player));

    const std::string path_text = text::path_to_utf8(full_path);
    const std::string_view program = player ? text::trim_whitespace(*player) : std::string_view{};
    if (!program.empty()) {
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
