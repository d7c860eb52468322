// Duplicates of a torrent in the list, the trackers a new source brings to
// it, and what the list learns from announces and disk errors.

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

void Session::Impl::on_tracker_outcome(const lt::torrent_handle& h) {
    auto id = id_of(h);
    if (!id) return;
    std::vector<lt::announce_entry> trackers;
    try {
        trackers = h.trackers();
    } catch (const lt::system_error&) {
        return;  // removed meanwhile
    }
    std::string failure;
    for (const auto& ae : trackers) {
        std::string text = tracker_failure_text(ae);
        if (text.empty()) {
            failure.clear();
            break;
        }
        if (failure.empty()) failure = text::lossy_utf8(text);
    }
    std::unique_lock lock(mutex);
    auto it = torrents.find(*id);
    if (it == torrents.end()) return;
    it->second.tracker_failure = failure;
    if (it->second.snapshot.tracker_failure == failure) return;
    it->second.snapshot.tracker_failure = failure;
    ticked(it->second);  // the resume file keeps no announce outcome
}

void Session::Impl::on_file_error(lt::file_error_alert* a) {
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
