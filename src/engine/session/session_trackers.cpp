// Duplicates of a torrent in the list, the trackers a new source brings to
// it, and what the list learns from announces and disk errors.

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include <libtorrent/error_code.hpp>
#include <libtorrent/magnet_uri.hpp>

#include "engine/session/session_impl.hpp"
#include "logging/logging.hpp"
#include "text/utf8.hpp"

namespace skelvan::engine {

namespace {

auto log() { return logging::logger("skelvan::engine"); }

Error not_found(TorrentId id) { return make_error(fmt::format("Torrent ID {} not found", id)); }

// The URLs a torrent announces to now.
Result<std::set<std::string>> announce_urls(const lt::torrent_handle& h) {
    std::set<std::string> urls;
    if (!h.is_valid()) return urls;  // held at start: nothing is known to the engine
    try {
        for (const auto& ae : h.trackers()) urls.insert(ae.url);
    } catch (const lt::system_error& e) {
        return make_error(e.code().message());
    }
    return urls;
}

// True for the errors a write meets on a full disk, or over the file size
// the process may write.
bool is_out_of_space(const lt::error_code& ec) {
    return ec == boost::system::errc::no_space_on_device || ec == boost::system::errc::file_too_large;
}

}  // namespace

Result<MagnetFacts> Session::magnet_facts(const std::string& magnet) const {
    lt::error_code ec;
    lt::add_torrent_params atp = lt::parse_magnet_uri(magnet, ec);
    if (ec) return make_error("Invalid magnet link: " + ec.message());
    return MagnetFacts{hash_candidates(atp.info_hashes), atp.trackers};
}

std::optional<TorrentId> Session::find_by_any_hash(const std::vector<std::string>& hashes) const {
    // Every hex form a torrent's metadata knows is indexed (index_hashes):
    // one lookup per candidate, whatever the number of torrents.
    std::shared_lock lock(m_impl->mutex);
    for (const auto& hash : hashes) {
        if (auto it = m_impl->by_hash.find(hash); it != m_impl->by_hash.end()) return it->second;
    }
    return std::nullopt;
}

Result<std::vector<std::string>> Session::missing_trackers(TorrentId id,
                                                           const std::vector<std::string>& offered) const {
    auto h = m_impl->handle_of(id);
    if (!h) return not_found(id);
    auto present = announce_urls(*h);
    if (!present) return make_error(present.error());
    std::vector<std::string> missing;
    for (const auto& url : offered) {
        if (url.empty() || !tracker_allowed(m_impl->config.network, url)) continue;
        if (present->insert(url).second) missing.push_back(url);
    }
    return missing;
}

boost::asio::awaitable<Result<std::size_t>> Session::add_trackers(TorrentId id,
                                                                  std::vector<std::string> urls) {
    auto& d = *m_impl;
    auto missing = missing_trackers(id, urls);
    if (!missing) co_return make_error(missing.error());
    auto h = d.handle_of(id);
    if (!h) co_return not_found(id);
    if (!h->is_valid()) co_return make_error(fmt::format("Torrent ID {} is not running", id));
    if (missing->empty()) co_return std::size_t{0};
    try {
        // After the torrent's own trackers, in a tier of their own.
        int tier = 0;
        for (const auto& ae : h->trackers()) tier = std::max(tier, int(ae.tier) + 1);
        for (const auto& url : *missing) {
            lt::announce_entry ae(url);
            ae.tier = std::uint8_t(std::min(tier, 255));
            h->add_tracker(ae);
        }
    } catch (const lt::system_error& e) {
        co_return make_error(e.code().message());
    }
    // A new tracker has not failed yet, so the warning no longer holds.
    d.on_tracker_outcome(*h);
    auto saved = co_await d.save_and_wait(*h);
    if (!saved) co_return make_error(saved.error());
    co_return missing->size();
}

namespace {

// The warning of a torrent: the first tracker's error while every tracker
// fails (one that answered, or was never tried, clears it).
std::string warning_of(const TrackerOutcomes& outcomes) {
    std::string failure;
    for (const auto& tracker : outcomes.trackers) {
        auto failed = std::find_if(tracker.endpoints.begin(), tracker.endpoints.end(),
                                   [](const TrackerOutcomes::Endpoint& ep) { return !ep.failure.empty(); });
        if (failed == tracker.endpoints.end()) return {};
        if (failure.empty()) failure = failed->failure;
    }
    return failure;
}

TrackerOutcomes outcomes_of(const std::vector<lt::announce_entry>& trackers) {
    TrackerOutcomes out;
    out.listed = true;
    for (const auto& ae : trackers) {
        TrackerOutcomes::Tracker tracker{ae.url, {}};
        for (const auto& ep : ae.endpoints) {
            int v = 0;
            for (const auto& ih : ep.info_hashes) {
                std::string failure;
                if (ih.fails > 0) {
                    failure = text::lossy_utf8(!ih.message.empty() ? ih.message
                                               : ih.last_error     ? ih.last_error.message()
                                                                   : std::string("no response"));
                }
                tracker.endpoints.push_back({ep.local_endpoint, v++, std::move(failure)});
            }
        }
        out.trackers.push_back(std::move(tracker));
    }
    return out;
}

}  // namespace

void Session::Impl::on_tracker_outcome(const lt::torrent_handle& h) {
    auto id = id_of(h);
    if (!id) return;
    std::uint64_t applied = 0;
    {
        std::shared_lock lock(mutex);
        auto it = torrents.find(*id);
        if (it == torrents.end()) return;
        applied = it->second.tracker_outcomes.applied;
    }
    std::vector<lt::announce_entry> trackers;
    try {
        trackers = h.trackers();
    } catch (const lt::system_error&) {
        return;  // removed meanwhile
    }
    TrackerOutcomes read = outcomes_of(trackers);
    std::unique_lock lock(mutex);
    auto it = torrents.find(*id);
    if (it == torrents.end()) return;
    Entry& e = it->second;
    if (e.tracker_outcomes.applied != applied) {
        // An outcome was applied while the list was read: the read may be
        // older than it, so it is read again.
        lock.unlock();
        note_tracker_outcome(h);
        return;
    }
    read.applied = applied;
    e.tracker_outcomes = std::move(read);
    set_tracker_failure(e, warning_of(e.tracker_outcomes));
}

void Session::Impl::on_tracker_alert(const lt::tracker_alert& a, std::string failure) {
    const std::string_view url = a.tracker_url();
    const int version = a.type() == lt::tracker_error_alert::alert_type
                            ? int(static_cast<const lt::tracker_error_alert&>(a).version)
                            : int(static_cast<const lt::tracker_reply_alert&>(a).version);
    bool known = false;
    {
        std::unique_lock lock(mutex);
        auto id = by_handle.find(a.handle);
        if (id == by_handle.end()) return;  // hidden preview or removed
        Entry& e = torrents.at(id->second);
        TrackerOutcomes& outcomes = e.tracker_outcomes;
        ++outcomes.applied;
        if (outcomes.listed) {
            for (auto& tracker : outcomes.trackers) {
                if (tracker.url != url) continue;
                for (auto& ep : tracker.endpoints) {
                    if (ep.local != a.local_endpoint || ep.version != version) continue;
                    ep.failure = std::move(failure);
                    known = true;
                    break;
                }
                break;
            }
        }
        if (known) set_tracker_failure(e, warning_of(outcomes));
    }
    // A tracker or socket the last read did not show (a new torrent, an
    // edited list, a new listen socket): only the engine's list tells
    // where it stands among the others.
    if (!known) note_tracker_outcome(a.handle);
}

void Session::Impl::set_tracker_failure(Entry& e, std::string failure) {
    e.tracker_failure = failure;
    if (e.snapshot.tracker_failure == failure) return;
    e.snapshot.tracker_failure = std::move(failure);
    ticked(e);  // the resume file keeps no announce outcome
}

void Session::Impl::on_file_error(lt::file_error_alert* a) {
    // Priorities that failed to apply come with this alert and no other.
    end_priority_waits(a->handle);
    auto id = id_of(a->handle);
    if (!id) return;
    if (is_out_of_space(a->error)) {
        std::string folder;
        {
            std::unique_lock lock(mutex);
            auto it = torrents.find(*id);
            if (it == torrents.end()) return;
            Entry& e = it->second;
            // A write that failed before the user's resume: that episode is over.
            if (a->timestamp() < e.resumed_at) return;
            // Already stopped for a full disk: the later failures of the same
            // episode change nothing.
            if (!e.fault.empty()) return;
            folder = e.save_path;
            e.fault = "Disk full: " + folder;
        }
        log()->warn("Torrent ID {} stopped: no room left to write in {}", *id, folder);
        // The engine would keep the torrent in upload mode, retrying never
        // or forever; it is paused instead until the user resumes it.
        try {
            a->handle.unset_flags(lt::torrent_flags::auto_managed | lt::torrent_flags::upload_mode);
            a->handle.pause();
            a->handle.clear_error();
        } catch (const lt::system_error& e) {
            log()->warn("Torrent ID {} could not be paused: {}", *id, e.code().message());
        }
        request_save(a->handle, nullptr);
    }
    refresh(*id);
}

void Session::Impl::on_torrent_error(lt::torrent_error_alert* a) {
    auto id = id_of(a->handle);
    if (!id) return;
    {
        std::unique_lock lock(mutex);
        auto it = torrents.find(*id);
        if (it == torrents.end()) return;
        if (a->timestamp() >= it->second.resumed_at) it->second.error_alerted = true;
    }
    refresh(*id);
}

}  // namespace skelvan::engine
