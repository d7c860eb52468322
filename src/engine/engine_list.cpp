// The torrent list, the global statistics and the detail of one torrent.

#include <fmt/format.h>

#include "engine/engine_impl.hpp"

namespace skelvan::engine {

std::vector<models::TorrentSummary> TorrentEngine::list_torrents() { return shared_global_stats()->torrents; }

std::vector<std::uint8_t> TorrentEngine::list_torrents_text() {
    auto& d = *m_impl;
    const TimePoint now = d.now();
    d.uploads->sweep_if_due(now);
    return d.rows->list_text(now);
}

TorrentEngine::ListView TorrentEngine::list_view() {
    auto& d = *m_impl;
    const TimePoint now = d.now();
    d.uploads->sweep_if_due(now);
    return d.rows->view(now);
}

models::GlobalStats TorrentEngine::get_global_stats() { return *shared_global_stats(); }

std::shared_ptr<const models::GlobalStats> TorrentEngine::shared_global_stats() {
    auto& d = *m_impl;
    const TimePoint now = d.now();
    // The list is read every second or so: old uploads go about hourly.
    d.uploads->sweep_if_due(now);
    // The rows come from the adapter's cache of the engine's bulk status
    // updates, rebuilt only where something changed: no call into the engine.
    return d.rows->stats(now);
}

TorrentEngine::ListChanges TorrentEngine::list_changes(std::uint64_t since) {
    auto& d = *m_impl;
    const TimePoint now = d.now();
    d.uploads->sweep_if_due(now);
    return d.rows->changes(since, now);
}

Result<models::TorrentDetail> TorrentEngine::get_torrent_detail(TorrentId id) {
    auto& d = *m_impl;
    if (!d.session->contains(id)) return make_error(fmt::format("Torrent ID {} not found", id));
    auto data = d.session->detail(id);
    if (!data) return make_error(data.error());

    models::TorrentDetail detail;
    // Only this torrent's row is built (same rules as the list); the whole
    // list is not needed for it.
    const TimePoint now = d.now();
    detail.summary = make_summary(data->snapshot, d.no_speed_since, now);
    apply_warnings(detail.summary, data->snapshot, d.quiet_since, now, d.options.stall_after);
    detail.summary.stream_ready_ahead_s = d.session->stream_ready_ahead(id);
    for (std::size_t i = 0; i < data->files.size(); ++i) {
        const auto& f = data->files[i];
        models::FileInfoItem item;
        item.id = i;
        item.filename = f.file.name;
        item.length = f.file.length;
        item.progress_bytes = f.progress_bytes;
        item.included = f.included;
        item.is_video = models::is_video_extension(f.file.name);
        item.priority = std::string(models::to_string(f.priority));
        detail.files.push_back(std::move(item));
    }
    detail.pieces_total = data->piece_states.size();
    detail.pieces_completed = data->pieces_completed;
    detail.piece_length = data->piece_length;
    detail.piece_states = std::move(data->piece_states);
    for (auto& t : data->trackers) detail.trackers.push_back({std::move(t.url), std::move(t.status), t.tier});
    for (auto& p : data->peers)
        detail.peers.push_back({std::move(p.addr), std::move(p.client), p.down_speed, p.up_speed});
    // Whole KiB/s as the page edits them; a limit under 1 KiB/s shows as 1.
    const auto kib = [](std::uint64_t bytes) -> std::optional<std::uint64_t> {
        if (bytes == 0) return std::nullopt;
        return std::max<std::uint64_t>(1, bytes / 1024);
    };
    detail.download_limit_kib = kib(data->download_limit);
    detail.upload_limit_kib = kib(data->upload_limit);
    if (!data->move_error.empty()) detail.move_error = data->move_error;
    const SeedLimits goals = d.seed_limits->get(id);
    detail.seed_ratio_limit = goals.ratio;
    detail.seed_time_limit_minutes = goals.minutes;
    return detail;
}

}  // namespace skelvan::engine
