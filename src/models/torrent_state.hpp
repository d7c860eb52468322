#pragma once

#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace skelvan::models {

// The state of a torrent as the list shows it. Written in JSON, logs and
// the page as the word of each value ("initializing", "downloading",
// "seeding", "paused", "error", "queued"); the page's TorrentState union in
// ui/src/types.ts spells the same words.
enum class TorrentState {
    initializing,  // checking, fetching metadata, or just started and nothing received yet
    downloading,
    seeding,
    paused,
    error,
    queued,  // held back by the queue (only while queueing is on)
};

std::string_view to_string(TorrentState state);

// The value written as `word`; none for any other text (matched exactly,
// case included).
std::optional<TorrentState> torrent_state_from_string(std::string_view word);

// Counted as an active download in the global statistics (and by the
// page's own recount): downloading or initializing.
constexpr bool is_active_download(TorrentState state) {
    return state == TorrentState::downloading || state == TorrentState::initializing;
}

// Counted as an active seed in the global statistics: seeding.
constexpr bool is_active_seed(TorrentState state) { return state == TorrentState::seeding; }

// For test output and log formatting: the word.
std::ostream& operator<<(std::ostream& out, TorrentState state);

// nlohmann/json conversions, found by argument-dependent lookup: the word,
// and back from it (an unknown word throws, like any other type mismatch).
template <class Json>
void to_json(Json& j, const TorrentState& state) {
    j = std::string(to_string(state));
}

template <class Json>
void from_json(const Json& j, TorrentState& state) {
    const auto parsed = torrent_state_from_string(j.template get<std::string>());
    if (!parsed) throw std::invalid_argument("unknown torrent state: " + j.template get<std::string>());
    state = *parsed;
}

}  // namespace skelvan::models
