#pragma once

// TorrentEngine's state, shared by the façade's files (torrent_engine.cpp,
// engine_add.cpp, engine_list.cpp, engine_control.cpp).

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/session/session.hpp"
#include "engine/settings_store.hpp"
#include "engine/torrent_engine.hpp"
#include "engine/torrent_rows.hpp"
#include "engine/tracker_store.hpp"

namespace skelvan::engine {

struct TorrentEngine::Impl {
    EngineOptions options;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<TrackerStore> trackers;
    std::unique_ptr<Session> session;
    NoSpeedSince no_speed_since;

    // See TorrentEngine::set_stream_base.
    mutable std::mutex stream_base_mutex;
    std::optional<std::string> stream_base;

    TimePoint now() const { return options.clock(); }
};

}  // namespace skelvan::engine
