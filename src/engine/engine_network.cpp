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
    struct Candidate {
        TorrentId id;
        std::string name;
        double ratio;
        std::uint64_t seeding_seconds;
    };
    std::vector<Candidate> seeding;
    d.session->for_each_snapshot([&](const TorrentSnapshot& s) {
        if (s.state != EngineState::live || !s.finished) return;
        // The list's ratio: uploaded over verified bytes.
        double ratio = s.progress_bytes > 0   ? double(s.uploaded_bytes) / double(s.progress_bytes)
                       : s.uploaded_bytes > 0 ? 999.99
                                              : 0.0;
        seeding.push_back({s.id, s.name, ratio, s.seeding_seconds});
    });

    std::vector<SeedGoalHit> hits;
    std::lock_guard lock(d.goals_mutex);
    std::set<TorrentId> still_over;
    for (const auto& c : seeding) {
        const SeedLimits own = d.seed_limits->get(c.id);
        const auto ratio_limit = own.ratio ? own.ratio : config.ratio_limit;
        const auto minutes_limit = own.minutes ? own.minutes : config.seeding_time_limit_minutes;
        const bool by_ratio = ratio_limit && c.ratio >= *ratio_limit;
        const bool by_time = minutes_limit && c.seeding_seconds >= *minutes_limit * 60;
        if (!by_ratio && !by_time) continue;
        still_over.insert(c.id);
        if (d.goals_reached.contains(c.id)) continue;
        hits.push_back({c.id, c.name, by_ratio});
    }
    // Torrents that are paused, gone or below their goal again are forgotten;
    // a paused one that the user resumes over its goal stays known (and runs).
    std::erase_if(d.goals_reached, [&](TorrentId id) {
        auto snap = d.session->snapshot(id);
        return !snap || (snap->state == EngineState::live && !still_over.contains(id));
    });
    for (const auto& h : hits) d.goals_reached.insert(h.id);
    return hits;
}

Result<void> TorrentEngine::queue_move(TorrentId id, bool top) {
    return m_impl->session->queue_move(id, top);
}

}  // namespace skelvan::engine
