#pragma once

// TorrentEngine's state, shared by the façade's files (torrent_engine.cpp,
// engine_add.cpp, engine_list.cpp, engine_control.cpp).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "engine/row_cache.hpp"
#include "engine/seed_limits.hpp"
#include "engine/session/session.hpp"
#include "engine/settings_store.hpp"
#include "engine/torrent_engine.hpp"
#include "engine/torrent_rows.hpp"
#include "engine/tracker_store.hpp"
#include "engine/upload_store.hpp"

namespace skelvan::engine {

struct TorrentEngine::Impl {
    EngineOptions options;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<TrackerStore> trackers;
    std::unique_ptr<Session> session;
    NoSpeedSince no_speed_since;
    QuietSince quiet_since;
    std::unique_ptr<RowCache> rows;  // over `session`, made right after it
    std::unique_ptr<UploadStore> uploads;
    std::unique_ptr<SeedLimitStore> seed_limits;
    // Torrents answered by seed_goals_reached and still over their goal.
    std::mutex goals_mutex;
    std::set<TorrentId> goals_reached;
    // The seeding torrents (live and finished) as of the session revision
    // `seeding_revision`, kept up to date from change scans so that the goal
    // check visits these only, not the whole table. Under goals_mutex.
    struct Seeding {
        std::string name;
        double ratio = 0;
        std::uint64_t seeding_seconds = 0;
    };
    std::map<TorrentId, Seeding> seeding;
    std::uint64_t seeding_revision = 0;

    // See TorrentEngine::set_stream_base.
    mutable std::mutex stream_base_mutex;
    std::optional<std::string> stream_base;

    TimePoint now() const { return options.clock(); }
};

}  // namespace skelvan::engine
