/*
 * Ties each torrent state to its word through a single table that is searched in both directions,
 * so writing a state and reading it back can't disagree.
 */
#include "models/torrent_state.hpp"

#include <array>
#include <ostream>
#include <utility>

namespace skelvan::models {
namespace {

// A new state needs a row here and a larger array size; without its row, to_string would report it
// as "error" and its word wouldn't be read back.
constexpr std::array<std::pair<TorrentState, std::string_view>, 6> k_words{{
    {TorrentState::initializing, "initializing"},
    {TorrentState::downloading, "downloading"},
    {TorrentState::seeding, "seeding"},
    {TorrentState::paused, "paused"},
    {TorrentState::error, "error"},
    {TorrentState::queued, "queued"},
}};

}  // namespace

std::string_view to_string(TorrentState state) {
    for (const auto& [value, word] : k_words) {
        if (value == state) return word;
    }
    // Only reachable through a cast from an out-of-range integer.
    return "error";
}

std::optional<TorrentState> torrent_state_from_string(std::string_view word) {
    for (const auto& [value, text] : k_words) {
        if (text == word) return value;
    }
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, TorrentState state) { return out << to_string(state); }

}  // namespace skelvan::models
