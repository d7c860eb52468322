// Alternative speed limits, seeding goals and the queue.

#include <fmt/format.h>

#include "engine/engine_impl.hpp"
#include "logging/logging.hpp"

namespace skelvan::engine {

namespace {
Error not_found(TorrentId id) { return make_error(fmt::format("Torrent ID {} not found", id)); }
}  // namespace

Result<void> TorrentEngine::set_alt_speed(bool enabled) {
    return m_impl->settings->modify([enabled](models::AppConfig& c) { c.alt_speed_enabled = enabled; },
                                    *m_impl->session);
}

Result<void> TorrentEngine::set_torrent_seed_limits(TorrentId id, std::optional<double> ratio,
                                                    std::optional<std::uint64_t> minutes) {
    auto& d = *m_impl;
    if (!d.session->contains(id)) return not_found(id);
    if (ratio && !(*ratio >= 0)) return make_error("The ratio limit must be a number of 0 or more");
    auto saved = d.seed_limits->set(id, SeedLimits{ratio, minutes});
    {
        // New goals: judged afresh at the next check.
        std::lock_guard lock(d.goals_mutex);
        d.goals_reached.erase(id);
    }
    return saved;
}

std::vector<TorrentEngine::SeedGoalHit> TorrentEngine::seed_goals_reached() {
    auto& d = *m_impl;
    const models::AppConfig config = d.settings->get();
    std::lock_guard lock(d.goals_mutex);
    // Only the rows that changed since the last check can have started or
    // stopped seeding (figures of a seeding torrent change with it).
    const std::uint64_t since = d.seeding_revision;
    const Session::ChangeScan scan =
        d.session->for_each_changed_snapshot(since, [&](const TorrentSnapshot& s) {
            if (s.state != EngineState::live || !s.finished) {
                d.seeding.erase(s.id);
                // Running again below its goal (more files wanted): judged afresh.
                if (s.state == EngineState::live) d.goals_reached.erase(s.id);
                return;
            }
            // The list's ratio: uploaded over verified bytes.
            double ratio = s.progress_bytes > 0   ? double(s.uploaded_bytes) / double(s.progress_bytes)
                           : s.uploaded_bytes > 0 ? 999.99
                                                  : 0.0;
            d.seeding.insert_or_assign(s.id, Impl::Seeding{s.name, ratio, s.seeding_seconds});
        });
    if (scan.revision != since) {
        // Removals raise the revision without a changed row: the torrents
        // kept here that left the table are dropped.
        const auto gone = [&](TorrentId id) { return !d.session->contains(id); };
        std::erase_if(d.seeding, [&](const auto& kv) { return gone(kv.first); });
        std::erase_if(d.goals_reached, gone);
        d.seeding_revision = scan.revision;
    }

    std::vector<SeedGoalHit> hits;
    for (const auto& [id, c] : d.seeding) {
        const SeedLimits own = d.seed_limits->get(id);
        const auto ratio_limit = own.ratio ? own.ratio : config.ratio_limit;
        const auto minutes_limit = own.minutes ? own.minutes : config.seeding_time_limit_minutes;
        const bool by_ratio = ratio_limit && c.ratio >= *ratio_limit;
        const bool by_time = minutes_limit && c.seeding_seconds >= *minutes_limit * 60;
        if (!by_ratio && !by_time) {
            // Below its goal again (a goal raised): forgotten.
            d.goals_reached.erase(id);
            continue;
        }
        // A paused one that the user resumes over its goal stays known (and runs).
        if (!d.goals_reached.insert(id).second) continue;
        hits.push_back({id, c.name, by_ratio});
    }
    return hits;
}

Result<void> TorrentEngine::queue_move(TorrentId id, bool top) {
    return m_impl->session->queue_move(id, top);
}

}  // namespace skelvan::engine
