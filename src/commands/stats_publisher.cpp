#include "commands/stats_publisher.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/steady_timer.hpp>

#include "commands/json_text.hpp"
#include "logging/logging.hpp"
#include "models/events.hpp"

namespace skelvan::commands {

namespace {

using nlohmann::ordered_json;

// Invalid UTF-8 in names and paths is replaced, never thrown.
std::string dump(const ordered_json& value) {
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// JSON has no NaN or infinity (the records' rule).
ordered_json number(double v) {
    if (!std::isfinite(v)) return nullptr;
    return v;
}

}  // namespace

bool StatsDelta::differs(const models::GlobalStats& snapshot) const {
    if (m_full) return true;
    if (snapshot.torrents.size() != m_rows.size()) return true;
    // Same size: a removal implies a row that is new, so looking up each row is enough.
    return std::any_of(snapshot.torrents.begin(), snapshot.torrents.end(), [&](const auto& t) {
        const auto it = m_rows.find(t.id);
        return it == m_rows.end() || !(it->second.summary == t);
    });
}

StatsEvent StatsDelta::next(const models::GlobalStats& snapshot, bool same_rows,
                            const engine::TorrentEngine::ListText* text) {
    StatsEvent event;
    event.seq = ++m_seq;
    event.full = m_full;
    if (m_full) m_rows.clear();

    // The rows are written one by one, each through the records' own JSON
    // form, and only when sent: an unchanged row costs one comparison.
    std::string rows;
    std::vector<models::TorrentId> removed;
    // Rows known to be the baseline's are neither compared nor marked: the
    // next comparing event marks them again before it looks for removals.
    if (text && text->starts.size() != snapshot.torrents.size()) text = nullptr;  // not this list's text
    if (!same_rows || event.full) {
        if (event.full && text) {
            // Every row goes out: the kept text is the whole array already.
            rows.assign(reinterpret_cast<const char*>(text->joined.data()) + 1, text->joined.size() - 2);
            event.rows = snapshot.torrents.size();
        }
        for (std::size_t i = 0; i < snapshot.torrents.size(); ++i) {
            const auto& t = snapshot.torrents[i];
            auto [it, added] = m_rows.try_emplace(t.id);
            Row& row = it->second;
            row.seen = event.seq;
            if (added || event.full || !(row.summary == t)) {
                row.summary = t;
                if (event.full && text) continue;
                if (event.rows++ > 0) rows += ',';
                if (text)
                    rows += text->row(i);
                else
                    rows += dump(models::to_json(t));
            }
        }
        std::erase_if(m_rows, [&](const auto& entry) {
            if (entry.second.seen == event.seq) return false;
            removed.push_back(entry.first);
            return true;
        });
    }
    std::sort(removed.begin(), removed.end());
    event.removed = removed.size();
    m_full = false;

    ordered_json head = ordered_json::object();
    head["seq"] = event.seq;
    head["full"] = event.full;
    head["total_download_speed"] = number(snapshot.total_download_speed);
    head["total_upload_speed"] = number(snapshot.total_upload_speed);
    head["active_downloads"] = snapshot.active_downloads;
    head["active_seeds"] = snapshot.active_seeds;
    head["total_torrents"] = snapshot.total_torrents;
    event.json = dump(head);
    event.json.pop_back();  // the closing brace: the lists follow
    event.json.reserve(event.json.size() + rows.size() + removed.size() * 8 + 32);
    event.json += ",\"torrents\":[";
    event.json += rows;
    event.json += "],\"removed\":[";
    for (std::size_t i = 0; i < removed.size(); ++i) {
        if (i > 0) event.json += ',';
        event.json += std::to_string(removed[i]);
    }
    event.json += "]}";
    return event;
}

void StatsDelta::reset() {
    m_full = true;
    m_rows.clear();  // no memory kept for a baseline nobody holds
}

ordered_json whole_list_answer(const models::GlobalStats& stats, std::uint64_t seq) {
    ordered_json answer = models::to_json(stats);
    answer["seq"] = seq;
    answer["full"] = true;
    answer["removed"] = ordered_json::array();
    return answer;
}

ordered_json whole_list_answer(const models::GlobalStats& stats, const engine::TorrentEngine::ListText& rows,
                               std::uint64_t seq) {
    // The totals through the records' own JSON form, so that keys and
    // numbers are written exactly as in the tree form above.
    models::GlobalStats totals;
    totals.total_download_speed = stats.total_download_speed;
    totals.total_upload_speed = stats.total_upload_speed;
    totals.active_downloads = stats.active_downloads;
    totals.active_seeds = stats.active_seeds;
    totals.total_torrents = stats.total_torrents;
    const std::string head = dump(models::to_json(totals));  // ...,"torrents":[]}
    constexpr std::string_view no_rows = "[]}";
    const std::string tail = fmt::format(",\"seq\":{},\"full\":true,\"removed\":[]}}", seq);
    std::vector<std::uint8_t> out;
    out.reserve(head.size() + rows.joined.size() + tail.size());
    out.insert(out.end(), head.begin(), head.end() - static_cast<std::ptrdiff_t>(no_rows.size()));
    out.insert(out.end(), rows.joined.begin(), rows.joined.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return json_text_result(std::move(out));
}

StatsPublisher::StatsPublisher(boost::asio::any_io_executor executor,
                               std::shared_ptr<engine::TorrentEngine> engine, FrontEndPort& port)
    : m_executor(std::move(executor)), m_engine(std::move(engine)), m_port(port) {}

void StatsPublisher::publish(const models::GlobalStats& snapshot) {
    std::lock_guard lock(m_mutex);
    publish_locked(snapshot);
}

void StatsPublisher::publish_current() {
    if (!m_engine) return;
    std::lock_guard lock(m_mutex);
    if (!m_port.has_listeners()) {
        m_delta.reset();
        m_last.reset();
        return;
    }
    publish_view(m_engine->list_view());
}

void StatsPublisher::publish_view(const engine::TorrentEngine::ListView& view) {
    publish_locked(*view.stats, view.stats, view.text.get());
}

void StatsPublisher::publish_locked(const models::GlobalStats& snapshot,
                                    std::shared_ptr<const models::GlobalStats> shared,
                                    const engine::TorrentEngine::ListText* text) {
    const bool same_rows = shared && shared == m_last;
    if (!m_port.has_listeners()) {
        // Whoever listens next starts from a whole list.
        m_delta.reset();
        m_last.reset();
        return;
    }
    m_last = std::move(shared);
    StatsEvent event = m_delta.next(snapshot, same_rows, text);
    try {
        m_port.emit_event_text(models::k_stats_event, event.json);
    } catch (const std::exception& e) {
        // The page now lags one event behind the baseline: make the next one whole.
        m_delta.reset();
        logging::logger("skelvan")->warn("Emitting {} failed: {}", models::k_stats_event, e.what());
    }
}

void StatsPublisher::publish_soon() {
    if (!m_engine) return;
    {
        std::lock_guard lock(m_mutex);
        if (!m_port.has_listeners()) {
            // Not even the list is read for an event nobody hears.
            m_delta.reset();
            return;
        }
        if (m_flush_scheduled) return;
        m_flush_scheduled = true;
    }
    auto timer = std::make_shared<boost::asio::steady_timer>(m_executor, k_coalesce_window);
    timer->async_wait([weak = weak_from_this(), timer](const boost::system::error_code&) {
        if (auto self = weak.lock()) self->flush();
    });
}

void StatsPublisher::flush() {
    std::lock_guard lock(m_mutex);
    // Cleared before the list is read: a change after this point asks for the next window.
    m_flush_scheduled = false;
    if (!m_port.has_listeners()) {
        m_delta.reset();
        return;
    }
    try {
        publish_view(m_engine->list_view());
    } catch (const std::exception& e) {
        logging::logger("skelvan::commands")->warn("Failed to emit stats: {}", e.what());
    }
}

ordered_json StatsPublisher::current() {
    std::lock_guard lock(m_mutex);
    if (!m_engine) return whole_list_answer({}, m_delta.seq());
    const auto view = m_engine->list_view();
    // With a whole list pending, the answer at the last seq is followed by that whole list.
    if (!m_delta.full_pending() && m_port.has_listeners() && m_delta.differs(*view.stats)) publish_view(view);
    return whole_list_answer(*view.stats, *view.text, m_delta.seq());
}

void StatsPublisher::reset() {
    std::lock_guard lock(m_mutex);
    m_delta.reset();
}

std::uint64_t StatsPublisher::seq() const {
    std::lock_guard lock(m_mutex);
    return m_delta.seq();
}

}  // namespace skelvan::commands
