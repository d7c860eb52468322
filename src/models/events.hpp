#pragma once

#include <string_view>

namespace skelvan::models {

// The names of the events the core sends to the page. The page's
// ui/src/bridge/events.ts spells the same names; change both together.

// The global statistics: once a second from the monitor, and within a frame
// after commands that change torrents. {"seq", "full", the GlobalStats totals,
// "torrents": the rows new or changed since the previous event (every row
// when "full"), "removed": ids that left}; seq counts one per event.
inline constexpr std::string_view k_stats_event = "torrent://stats";

// A magnet link or .torrent path handed to the app from outside (command
// line, a second instance, the system's file association): a JSON string.
inline constexpr std::string_view k_open_source_event = "skelvan://open-source";

// A partly downloaded video to play in the page's own player (no external
// player is configured): {"id": torrent id, "fileId": file id, "url": stream address}.
inline constexpr std::string_view k_play_in_page_event = "skelvan://play-in-page";

}  // namespace skelvan::models
