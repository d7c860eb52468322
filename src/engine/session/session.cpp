#include "engine/session/session.hpp"

#include <algorithm>
#include <future>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/hex.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/peer_class.hpp>
#include <libtorrent/posix_disk_io.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/session_stats.hpp>

#include "engine/session/hashing_disk_io.hpp"
#include "engine/session/session_impl.hpp"
#include "logging/logging.hpp"
#include "text/paths.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

namespace skelvan::engine {

namespace {

auto log() { return logging::logger("skelvan::engine"); }
auto lt_log() { return logging::logger("libtorrent"); }

constexpr auto k_status_interval = std::chrono::milliseconds(500);
constexpr auto k_periodic_save_interval = std::chrono::seconds(60);
constexpr auto k_stats_interval = std::chrono::seconds(5);
// How long alerts that nobody waits for gather before they are taken.
constexpr auto k_gather_interval = std::chrono::milliseconds(200);
// The same while a torrent fetches data: a download's end shows this late at
// most (with piece alerts coming all the time, a gather that long delayed it
// by up to 200 ms).
constexpr auto k_transfer_gather_interval = std::chrono::milliseconds(20);

// Waits for the listen result of the TCP socket so that a port taken by
// another program fails start-up with the engine's text.
Result<void> wait_for_listen(lt::session& session, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        session.wait_for_alert(std::chrono::milliseconds(50));
        std::vector<lt::alert*> alerts;
        session.pop_alerts(&alerts);
        for (lt::alert* a : alerts) {
            if (auto* ok = lt::alert_cast<lt::listen_succeeded_alert>(a)) {
                if (ok->socket_type == lt::socket_type_t::tcp) {
                    log()->info("Listening on {}:{} (TCP and uTP)", ok->address.to_string(), ok->port);
                    return {};
                }
            } else if (auto* failed = lt::alert_cast<lt::listen_failed_alert>(a)) {
                if (failed->socket_type == lt::socket_type_t::tcp) return make_error(failed->message());
            }
        }
    }
    log()->warn("No listen result from the engine within {} ms", limit.count());
    return {};
}

}  // namespace

bool same_stored_content(const TorrentSnapshot& a, const TorrentSnapshot& b) {
    // Started or stopped is what the file keeps of the state: the engine's
    // steps from checking to downloading are not. The wanted size follows
    // the selection, which is saved when it changes.
    auto stored = [](EngineState s) { return s == EngineState::initializing ? EngineState::live : s; };
    return stored(a.state) == stored(b.state) && a.finished == b.finished && a.error == b.error &&
           a.held_reason == b.held_reason && a.progress_bytes == b.progress_bytes &&
           a.uploaded_bytes == b.uploaded_bytes &&
           a.pieces_have == b.pieces_have && a.save_path == b.save_path && a.has_metadata == b.has_metadata &&
           a.name == b.name && a.file_count == b.file_count &&
           (!a.live || !b.live || a.live->session_download == b.live->session_download);
}

EngineState engine_state_of(const lt::torrent_status& st, bool errored) {
    if (errored) return EngineState::error;
    if (st.flags & lt::torrent_flags::paused)
        return (st.flags & lt::torrent_flags::auto_managed) ? EngineState::queued : EngineState::paused;
    switch (st.state) {
        case lt::torrent_status::checking_files:
        case lt::torrent_status::checking_resume_data:
        case lt::torrent_status::downloading_metadata:
            return EngineState::initializing;
        default:
            return EngineState::live;
    }
}

Session::Session(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Result<std::unique_ptr<Session>> Session::start(SessionConfig config) {
    auto impl = std::make_unique<Impl>();
    impl->config = std::move(config);
    impl->session_trackers = session_tracker_set(impl->config.network, impl->config.session_trackers);
    const bool shipping = impl->config.network == NetworkProfile::shipping;
    impl->dht_enabled = shipping && impl->config.settings.enable_dht;
    impl->lsd_enabled = shipping && impl->config.settings.enable_lsd;
    impl->applied_settings = impl->config.settings;
    impl->queueing = impl->config.settings.queueing_enabled;
    impl->pex_enabled = impl->config.settings.enable_pex;
    if (auto n = impl->config.settings.max_connections_per_torrent)
        impl->per_torrent_connections = static_cast<int>(std::clamp<std::uint64_t>(*n, 2, 1u << 24));

    // The stored torrents are read while the engine starts and opens its
    // ports; restore_all enters them once it listens.
    auto stored = std::async(std::launch::async, [p = impl.get()] { return p->scan_stored(); });

    try {
        lt::session_params params(make_settings(impl->config));
        // Plain pread/pwrite disk I/O instead of 2.0's memory-mapped default:
        // mapping whole files makes the resident set grow with every byte
        // touched (notably on Windows, where mapped pages are charged to the
        // process), while positional I/O keeps memory flat and predictable.
        // libtorrent 2.0.8's threaded back-end (with no file mapped) was
        // tried and left: on it a hybrid (v1+v2) torrent at times stopped
        // mid-download with "v1 and v2 hashes do not describe the same data".
        // With hashing threads the posix back-end's jobs run on a disk
        // thread of their own and the hashing on workers.
        const int hashers = impl->config.hashing_threads.value_or(default_hashing_threads());
        params.disk_io_constructor = hashers > 0
                                         ? hashing_disk_io_constructor(hashers)
                                         : lt::disk_io_constructor_type(lt::posix_disk_io_constructor);
        if (impl->config.network == NetworkProfile::loopback) params.ip_filter = loopback_ip_filter();
        impl->session = std::make_unique<lt::session>(std::move(params));
    } catch (const std::exception& e) {
        return make_error(e.what());
    }

    if (impl->config.network == NetworkProfile::loopback) {
        // Every peer is on 127.0.0.1, which libtorrent exempts from rate
        // limits by default (local peer class); here the limits must apply
        // so that they can be observed at all.
        lt::ip_filter classes;
        auto global = std::uint32_t(1) << static_cast<std::uint32_t>(lt::session::global_peer_class_id);
        classes.add_rule(lt::make_address("0.0.0.0"), lt::make_address("255.255.255.255"), global);
        classes.add_rule(lt::make_address("::"), lt::make_address("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
                         global);
        impl->session->set_peer_class_filter(classes);
    }

    if (auto listening = wait_for_listen(*impl->session, std::chrono::seconds(5)); !listening) {
        return make_error(listening.error());
    }

    impl->dht_nodes_metric = lt::find_metric_idx("dht.dht_nodes");
    impl->start_writer();
    // The alert thread enters restored torrents as the engine adds them.
    impl->alert_thread = std::thread([p = impl.get()] { p->run_alerts(); });
    impl->restore_all(stored.get());
    return std::unique_ptr<Session>(new Session(std::move(impl)));
}

Session::~Session() {
    auto& d = *m_impl;
    // Let deletions in flight finish their folder clean-up first (bounded).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(d.pending_mutex);
            if (d.pending_cleanups.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    d.stopping = true;
    d.restore_stop.request_stop();
    {
        std::lock_guard lock(d.restore_mutex);
        d.restore_stopping = true;
    }
    d.restore_answered.notify_all();
    // An alert, so that the alert thread wakes at once to see `stopping`.
    d.session->post_torrent_updates(lt::status_flags_t{});
    if (d.alert_thread.joinable()) d.alert_thread.join();
    d.tracker_reader.join();
    // Writes what is still queued.
    d.writer.reset();
    {
        std::lock_guard store(d.store_mutex);
        if (d.index_wanted > d.index_written) d.write_index(d.index_wanted);
    }
    d.blocking.join();
    d.session.reset();
}

// ---------------------------------------------------------------- alerts

void Session::Impl::run_alerts() {
    auto now = std::chrono::steady_clock::now();
    auto last_status = now;
    auto last_save = now;
    auto last_stats = now;
    bool status_asked = false;
    while (!stopping) {
        // Asleep until an alert comes or the next status request is due:
        // an idle session wakes this thread for the request and for its
        // answer, twice a second, not ten times (the destructor's last
        // request wakes it to stop).
        const auto wait =
            std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(
                           last_status + k_status_interval - std::chrono::steady_clock::now()),
                       std::chrono::milliseconds(1), std::chrono::milliseconds(k_status_interval));
        // The answer to a status request is taken at once (with whatever
        // gathered meanwhile): waiting more would only add a wake-up.
        if (session->wait_for_alert(wait) && !status_asked && !alerts_awaited()) {
            // Nothing waits for an alert (announce outcomes, status updates):
            // let them gather, so that thousands of failed announces cost a
            // few wake-ups of this thread and of the engine's (which only
            // signals a queue that was empty) instead of one each.
            std::unique_lock lock(gather_mutex);
            gather_cv.wait_for(lock, transfer_active ? k_transfer_gather_interval : k_gather_interval,
                               [this] { return alert_expected || stopping.load(); });
        }
        {
            std::lock_guard lock(gather_mutex);
            alert_expected = false;
        }
        std::vector<lt::alert*> alerts;
        session->pop_alerts(&alerts);
        for (lt::alert* a : alerts) {
            try {
                handle_alert(a);
            } catch (const std::exception& e) {
                log()->warn("Handling engine alert '{}' failed: {}", a->what(), e.what());
            }
        }
        answer_added();
        now = std::chrono::steady_clock::now();
        if (now - last_status >= k_status_interval) {
            last_status = now;
            // Only the always-present fields: the optional ones (piece
            // bitfields, names, torrent files, ...) cost per torrent.
            session->post_torrent_updates(lt::status_flags_t{});
            status_asked = true;
        } else {
            status_asked = false;
        }
        if (now - last_save >= k_periodic_save_interval) {
            last_save = now;
            save_changed();
        }
        if (dht_enabled && now - last_stats >= k_stats_interval) {
            last_stats = now;
            session->post_session_stats();
        }
    }
}

void Session::Impl::expect_alert() {
    {
        std::lock_guard lock(gather_mutex);
        alert_expected = true;
    }
    gather_cv.notify_one();
}

bool Session::Impl::alerts_awaited() {
    {
        std::lock_guard lock(pending_mutex);
        if (!pending_adds.empty() || !pending_saves.empty() || !pending_moves.empty() ||
            !pending_priorities.empty())
            return true;
    }
    {
        std::lock_guard lock(preview_mutex);
        if (!previews.empty()) return true;
    }
    return !streams->read_handles().empty();
}

void Session::Impl::handle_alert(lt::alert* a) {
    switch (a->type()) {
        case lt::add_torrent_alert::alert_type:
            on_add(lt::alert_cast<lt::add_torrent_alert>(a));
            break;
        case lt::metadata_received_alert::alert_type:
            on_metadata(lt::alert_cast<lt::metadata_received_alert>(a));
            break;
        case lt::state_update_alert::alert_type:
            on_state_update(lt::alert_cast<lt::state_update_alert>(a));
            break;
        case lt::save_resume_data_alert::alert_type:
            on_resume_data(lt::alert_cast<lt::save_resume_data_alert>(a));
            break;
        case lt::save_resume_data_failed_alert::alert_type:
            on_resume_failed(lt::alert_cast<lt::save_resume_data_failed_alert>(a));
            break;
        case lt::file_prio_alert::alert_type:
            on_file_priorities(lt::alert_cast<lt::file_prio_alert>(a));
            break;
        case lt::torrent_finished_alert::alert_type: {
            auto* fa = lt::alert_cast<lt::torrent_finished_alert>(a);
            if (auto id = id_of(fa->handle)) {
                refresh(*id);
                request_save(fa->handle, nullptr);
            }
            break;
        }
        case lt::storage_moved_alert::alert_type: {
            auto* ma = lt::alert_cast<lt::storage_moved_alert>(a);
            on_storage_moved(ma->handle, ma->storage_path(), {});
            break;
        }
        case lt::storage_moved_failed_alert::alert_type: {
            auto* ma = lt::alert_cast<lt::storage_moved_failed_alert>(a);
            std::string reason = text::lossy_utf8(ma->error.message());
            if (std::string file = ma->file_path(); !file.empty()) reason += ": " + text::lossy_utf8(file);
            on_storage_moved(ma->handle, {}, reason);
            break;
        }
        case lt::piece_finished_alert::alert_type: {
            auto* pa = lt::alert_cast<lt::piece_finished_alert>(a);
            streams->on_piece_finished(pa->handle, static_cast<int>(pa->piece_index));
            break;
        }
        case lt::read_piece_alert::alert_type:
            streams->on_piece_read(lt::alert_cast<lt::read_piece_alert>(a));
            break;
        case lt::torrent_paused_alert::alert_type:
            streams->end_torrent(lt::alert_cast<lt::torrent_paused_alert>(a)->handle);
            break;
        case lt::file_renamed_alert::alert_type:
            on_file_renamed(lt::alert_cast<lt::file_renamed_alert>(a));
            break;
        case lt::torrent_removed_alert::alert_type:
            on_removed(lt::alert_cast<lt::torrent_removed_alert>(a)->info_hashes, false);
            break;
        case lt::torrent_deleted_alert::alert_type:
            on_removed(lt::alert_cast<lt::torrent_deleted_alert>(a)->info_hashes, true);
            break;
        case lt::torrent_delete_failed_alert::alert_type: {
            auto* fa = lt::alert_cast<lt::torrent_delete_failed_alert>(a);
            log()->warn("Engine could not delete the files of a torrent: {}", fa->error.message());
            on_removed(fa->info_hashes, true);
            break;
        }
        case lt::session_stats_alert::alert_type: {
            auto* sa = lt::alert_cast<lt::session_stats_alert>(a);
            if (dht_nodes_metric >= 0) {
                auto counters = sa->counters();
                if (dht_nodes_metric < int(counters.size())) dht_nodes = int(counters[dht_nodes_metric]);
            }
            break;
        }
        case lt::file_error_alert::alert_type:
            lt_log()->warn("{}", a->message());
            on_file_error(lt::alert_cast<lt::file_error_alert>(a));
            break;
        case lt::tracker_error_alert::alert_type: {
            if (lt_log()->should_log(spdlog::level::debug)) lt_log()->debug("{}", a->message());
            auto* ta = lt::alert_cast<lt::tracker_error_alert>(a);
            // The text the engine keeps for the tracker: its own reason, else the error.
            std::string failure = ta->failure_reason();
            if (failure.empty()) failure = ta->error ? ta->error.message() : std::string("no response");
            on_tracker_alert(*ta, text::lossy_utf8(failure));
            break;
        }
        case lt::tracker_reply_alert::alert_type:
            on_tracker_alert(*lt::alert_cast<lt::tracker_reply_alert>(a), {});
            break;
        case lt::torrent_error_alert::alert_type:
            lt_log()->warn("{}", a->message());
            on_torrent_error(lt::alert_cast<lt::torrent_error_alert>(a));
            break;
        case lt::metadata_failed_alert::alert_type: {
            lt_log()->warn("{}", a->message());
            if (auto* ta = dynamic_cast<lt::torrent_alert*>(a)) {
                if (auto id = id_of(ta->handle)) refresh(*id);
            }
            break;
        }
        case lt::listen_failed_alert::alert_type:
            on_listen(a);
            break;
        case lt::portmap_error_alert::alert_type:
            lt_log()->warn("{}", a->message());
            break;
        case lt::listen_succeeded_alert::alert_type:
            lt_log()->info("{}", a->message());
            on_listen(a);
            break;
        default:
            if (a->category() & lt::alert_category::error) lt_log()->debug("{}", a->message());
            break;
    }
}

void Session::Impl::note_tracker_outcome(const lt::torrent_handle& h) {
    {
        std::lock_guard lock(tracker_mutex);
        tracker_due.insert(h);
        if (tracker_scheduled) return;
        tracker_scheduled = true;
    }
    boost::asio::post(tracker_reader, [this] {
        std::set<lt::torrent_handle> due;
        {
            std::lock_guard lock(tracker_mutex);
            due.swap(tracker_due);
            tracker_scheduled = false;
        }
        for (const auto& handle : due) {
            if (stopping) return;
            on_tracker_outcome(handle);
        }
    });
}

void Session::Impl::on_state_update(lt::state_update_alert* a) {
    transfer_active = std::any_of(a->status.begin(), a->status.end(), [](const lt::torrent_status& st) {
        return st.download_payload_rate > 0 && !st.is_seeding;
    });
    std::unique_lock lock(mutex);
    for (const auto& st : a->status) {
        auto it = by_handle.find(st.handle);
        if (it == by_handle.end()) continue;  // hidden preview or removed
        auto entry = torrents.find(it->second);
        if (entry != torrents.end()) update_snapshot_from(entry->second, st);
    }
}

namespace {

std::function<void()> run_all(std::vector<std::function<void()>> callbacks) {
    if (callbacks.empty()) return {};
    return [callbacks = std::move(callbacks)] {
        for (const auto& cb : callbacks) cb();
    };
}

}  // namespace

void Session::Impl::on_resume_data(lt::save_resume_data_alert* a) {
    // The callbacks of the saves asked for so far wait for this file; saves
    // asked for later wait for their own alert.
    auto done = run_all(take_saves(a->handle));
    if (auto id = id_of(a->handle)) {
        ++resume_posted;
        writer->post(*id, std::move(a->params), std::move(done));
    } else if (done) {
        done();
    }
}

void Session::Impl::on_resume_failed(lt::save_resume_data_failed_alert* a) {
    if (a->error != lt::errors::resume_data_not_modified) {
        log()->warn("Saving resume data failed: {}", a->error.message());
    }
    auto done = run_all(take_saves(a->handle));
    if (!done) return;
    // Nothing new to write, but an earlier save may still be on its way to
    // the disk: whoever waits, waits for that one.
    if (auto id = id_of(a->handle)) {
        writer->after(*id, std::move(done));
    } else {
        done();
    }
}

std::vector<std::function<void()>> Session::Impl::take_saves(const lt::torrent_handle& h) {
    std::lock_guard lock(pending_mutex);
    auto it = pending_saves.find(h);
    if (it == pending_saves.end()) return {};
    auto callbacks = std::move(it->second);
    pending_saves.erase(it);
    return callbacks;
}

void Session::Impl::finish_saves(const lt::torrent_handle& h) {
    for (auto& cb : take_saves(h)) cb();
}

bool Session::Impl::request_save(const lt::torrent_handle& h, std::function<void()> done,
                                 lt::resume_data_flags_t flags) {
    if (done) {
        {
            std::lock_guard lock(pending_mutex);
            pending_saves[h].push_back(done);
        }
        expect_alert();
    }
    {
        // The data comes after every change made so far: the periodic save
        // need not ask for it again until the next one.
        std::unique_lock lock(mutex);
        if (auto it = by_handle.find(h); it != by_handle.end()) {
            Entry& e = torrents.at(it->second);
            e.saved_revision = e.content_revision;
        }
    }
    try {
        h.save_resume_data(flags);
        return true;
    } catch (const std::exception& e) {
        log()->debug("Resume data not requested: {}", e.what());
        if (done) {
            finish_saves(h);
        }
        return false;
    }
}

boost::asio::awaitable<Result<void>> Session::Impl::save_and_wait(lt::torrent_handle h) {
    auto done = std::make_shared<Completion<Result<void>>>();
    request_save(h, [done] { done->complete(Result<void>{}); });
    auto result = co_await done->wait();
    co_return result;
}

std::shared_ptr<Completion<bool>> Session::Impl::expect_priorities(const lt::torrent_handle& h) {
    auto done = std::make_shared<Completion<bool>>();
    {
        std::lock_guard lock(pending_mutex);
        pending_priorities[h].push_back(done);
    }
    expect_alert();
    return done;
}

void Session::Impl::forget_priorities(const lt::torrent_handle& h, const std::shared_ptr<Completion<bool>>& done) {
    std::lock_guard lock(pending_mutex);
    auto it = pending_priorities.find(h);
    if (it == pending_priorities.end()) return;
    std::erase(it->second, done);
    if (it->second.empty()) pending_priorities.erase(it);
}

void Session::Impl::end_priority_waits(const lt::torrent_handle& h) {
    std::deque<std::shared_ptr<Completion<bool>>> waits;
    {
        std::lock_guard lock(pending_mutex);
        auto it = pending_priorities.find(h);
        if (it == pending_priorities.end()) return;
        waits = std::move(it->second);
        pending_priorities.erase(it);
    }
    for (auto& w : waits) w->complete(false);
}

boost::asio::awaitable<void> Session::Impl::priorities_applied(std::shared_ptr<Completion<bool>> done) {
    // A lost alert must not hold the command forever: after a while it goes
    // on with what the engine has.
    auto timer = std::make_shared<boost::asio::steady_timer>(co_await boost::asio::this_coro::executor,
                                                             std::chrono::seconds(10));
    timer->async_wait([done](const boost::system::error_code& ec) {
        if (!ec) done->complete(false);
    });
    co_await done->wait();
    timer->cancel();
}

void Session::Impl::on_file_priorities(lt::file_prio_alert* a) {
    std::shared_ptr<Completion<bool>> waiter;
    {
        std::lock_guard lock(pending_mutex);
        if (auto it = pending_priorities.find(a->handle); it != pending_priorities.end()) {
            waiter = std::move(it->second.front());
            it->second.pop_front();
            if (it->second.empty()) pending_priorities.erase(it);
        }
    }
    apply_first_last_after_priorities(a);
    // The command that changed them saves its torrent now; a change nobody
    // waits for (metadata, a stream selecting its file) is saved here.
    if (waiter) {
        waiter->complete(true);
    } else if (id_of(a->handle)) {
        request_save(a->handle, nullptr);
    }
}

void Session::Impl::apply_first_last_after_priorities(lt::file_prio_alert* a) {
    std::shared_ptr<const TorrentMetadata> meta;
    std::optional<std::set<std::size_t>> selection;
    bool first_last = false;
    {
        std::shared_lock lock(mutex);
        auto it = by_handle.find(a->handle);
        if (it == by_handle.end()) return;
        const Entry& e = torrents.at(it->second);
        meta = e.metadata;
        selection = e.selection;
        first_last = e.first_last_pieces;
    }
    // Changing file priorities resets piece priorities, so the first and
    // last pieces are raised again once the engine has applied them.
    if (first_last && meta) apply_first_last(a->handle, *meta, selection);
}

void Session::Impl::on_file_renamed(lt::file_renamed_alert* a) {
    // A file written under the engine's root folder before the root was
    // stripped has just been moved; drop the folders it leaves empty.
    std::string save;
    {
        std::shared_lock lock(mutex);
        auto it = by_handle.find(a->handle);
        if (it == by_handle.end()) return;
        save = torrents.at(it->second).save_path;
    }
    fs::path old = text::utf8_to_path(a->old_name());
    if (old.is_absolute()) {
        std::error_code ec;
        old = fs::relative(old, text::utf8_to_path(save), ec);
        if (ec) return;
    }
    for (const auto& part : old) {
        if (part == "..") return;
    }
    std::error_code ec;
    for (fs::path dir = old.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        fs::path full = text::utf8_to_path(save) / dir;
        if (!fs::is_directory(full, ec) || !fs::is_empty(full, ec)) break;
        fs::remove(full, ec);
    }
}

// ---------------------------------------------------------------- snapshots

void Session::Impl::update_snapshot_from(Entry& e, const lt::torrent_status& st) {
    // Built beside the old one: only a snapshot that differs counts as a change.
    TorrentSnapshot s = e.snapshot;
    // A write that failed leaves the engine's torrent in upload mode; the read
    // of that piece then fails and sets the torrent's error. Only the write's
    // alert says why (a full disk?), so until the alerts have been handled the
    // read's error is not shown.
    const bool errored =
        st.errc && (e.error_alerted || !e.fault.empty() || !(st.flags & lt::torrent_flags::upload_mode));
    s.state = engine_state_of(st, errored);
    s.finished = st.is_finished;
    s.error = errored ? text::lossy_utf8(st.errc.message()) : std::string();
    s.progress_bytes = std::uint64_t(std::max<std::int64_t>(0, st.total_wanted_done));
    s.total_bytes = std::uint64_t(std::max<std::int64_t>(0, st.total_wanted));
    s.uploaded_bytes = std::uint64_t(std::max<std::int64_t>(0, st.all_time_upload));
    s.pieces_have = std::size_t(std::max(0, st.num_pieces));
    e.resume_unchecked = st.state == lt::torrent_status::checking_resume_data;
    if (e.resume_unchecked) {
        // Until its resume data is checked the engine counts nothing as
        // done (nor, for a torrent with every piece, all of it as wanted);
        // the row keeps what that data said (a restored torrent's row)
        // instead of showing other figures for that moment.
        s.progress_bytes = e.snapshot.progress_bytes;
        s.pieces_have = e.snapshot.pieces_have;
        s.finished = e.snapshot.finished;
        if (e.snapshot.total_bytes) s.total_bytes = e.snapshot.total_bytes;
    }
    s.seeding_seconds = std::uint64_t(std::max<std::int64_t>(0, st.seeding_duration.count()));
    s.checking = st.state == lt::torrent_status::checking_files ||
                 st.state == lt::torrent_status::checking_resume_data;
    s.checking_progress = s.checking ? double(st.progress) : 0.0;
    s.moving = st.moving_storage;
    if (s.state == EngineState::live) {
        LiveStats live;
        // The engine's rates are averages that fade slowly: without a
        // connected peer nothing moves, and a finished torrent fetches
        // nothing, whatever the average still says.
        const bool connected = st.num_peers > 0;
        live.download_rate = connected && !st.is_finished ? std::max(0, st.download_payload_rate) : 0;
        live.upload_rate = connected ? std::max(0, st.upload_payload_rate) : 0;
        live.session_download = std::uint64_t(std::max<std::int64_t>(0, st.total_payload_download));
        live.session_upload = std::uint64_t(std::max<std::int64_t>(0, st.total_payload_upload));
        live.peers = std::size_t(std::max(0, st.num_peers));
        live.connecting = std::size_t(std::max(0, st.num_connections - st.num_peers));
        live.queued = std::size_t(std::max(0, st.connect_candidates));
        live.seen = std::size_t(std::max(0, st.list_peers));
        if (!s.finished && live.download_rate > 0 && s.total_bytes > s.progress_bytes) {
            live.eta_seconds = std::uint64_t(double(s.total_bytes - s.progress_bytes) / live.download_rate);
        }
        s.live = live;
    } else {
        s.live.reset();
    }
    // A write that found no room leaves the engine's error on the torrent
    // (and the torrent in upload mode) when its alert was not acted on.
    if (e.fault.empty() && (st.errc == boost::system::errc::no_space_on_device ||
                            st.errc == boost::system::errc::file_too_large))
        e.fault = "Disk full: " + e.save_path;
    // The engine's torrent is merely paused; the row says why it stopped.
    if (!e.fault.empty()) {
        s.state = EngineState::error;
        s.held_reason = e.fault;
        s.live.reset();
    }
    s.tracker_failure = e.tracker_failure;
    if (s == e.snapshot) return;
    const bool stored_same = same_stored_content(s, e.snapshot);
    e.snapshot = std::move(s);
    if (stored_same) ticked(e);
    else changed(e);
}

void Session::Impl::update_metadata_fields(Entry& e) {
    changed(e);
    TorrentSnapshot& s = e.snapshot;
    s.id = e.id;
    s.info_hash = e.info_hash;
    s.save_path = e.save_path;
    if (e.metadata) {
        s.has_metadata = true;
        s.name = e.metadata->name;
        s.file_count = e.metadata->files.size();
        s.has_video = e.metadata->has_video_in(e.selection);
    } else {
        s.has_metadata = false;
        s.name.clear();
        s.file_count = 1;
        s.has_video = false;
    }
}

void Session::Impl::refresh(TorrentId id) {
    std::optional<lt::torrent_handle> h = handle_of(id);
    if (!h) return;
    lt::torrent_status st;
    try {
        st = h->status();
    } catch (const std::exception&) {
        return;  // removed meanwhile
    }
    std::unique_lock lock(mutex);
    auto it = torrents.find(id);
    if (it != torrents.end()) update_snapshot_from(it->second, st);
}

void Session::Impl::refresh_many(const std::vector<lt::torrent_handle>& handles) {
    if (handles.empty()) return;
    // One call into the engine's thread instead of one per torrent; it runs
    // after every change posted before it. Statuses of handles that are no
    // longer valid come back untouched and are skipped below.
    std::vector<lt::torrent_status> statuses(handles.size());
    for (std::size_t i = 0; i < handles.size(); ++i) statuses[i].handle = handles[i];
    try {
        session->refresh_torrent_status(&statuses, {});
    } catch (const std::exception& e) {
        log()->debug("Status of a batch not read: {}", e.what());
        return;
    }
    std::unique_lock lock(mutex);
    for (const auto& st : statuses) {
        if (!st.info_hashes.has_v1() && !st.info_hashes.has_v2()) continue;  // not refreshed
        auto it = by_handle.find(st.handle);
        if (it == by_handle.end()) continue;  // removed meanwhile
        auto entry = torrents.find(it->second);
        if (entry != torrents.end()) update_snapshot_from(entry->second, st);
    }
}

std::optional<lt::torrent_handle> Session::Impl::handle_of(TorrentId id) const {
    std::shared_lock lock(mutex);
    auto it = torrents.find(id);
    if (it == torrents.end()) return std::nullopt;
    return it->second.handle;
}

std::optional<TorrentId> Session::Impl::id_of(const lt::torrent_handle& h) const {
    std::shared_lock lock(mutex);
    auto it = by_handle.find(h);
    if (it == by_handle.end()) return std::nullopt;
    return it->second;
}

// ---------------------------------------------------------------- lookups

bool Session::contains(TorrentId id) const {
    std::shared_lock lock(m_impl->mutex);
    return m_impl->torrents.count(id) > 0;
}

std::optional<TorrentId> Session::find_by_info_hash(const std::string& info_hash) const {
    std::shared_lock lock(m_impl->mutex);
    auto it = m_impl->by_hash.find(info_hash);
    if (it == m_impl->by_hash.end()) return std::nullopt;
    return it->second;
}

std::vector<TorrentId> Session::ids() const {
    std::shared_lock lock(m_impl->mutex);
    std::vector<TorrentId> out;
    out.reserve(m_impl->torrents.size());
    for (const auto& [id, e] : m_impl->torrents) out.push_back(id);
    return out;
}

void Session::for_each_snapshot(const std::function<void(const TorrentSnapshot&)>& fn) const {
    std::shared_lock lock(m_impl->mutex);
    for (const auto& [id, e] : m_impl->torrents) fn(e.snapshot);
}

std::optional<TorrentSnapshot> Session::snapshot(TorrentId id) const {
    std::shared_lock lock(m_impl->mutex);
    auto it = m_impl->torrents.find(id);
    if (it == m_impl->torrents.end()) return std::nullopt;
    return it->second.snapshot;
}

Result<std::shared_ptr<const TorrentMetadata>> Session::metadata(TorrentId id) const {
    std::shared_lock lock(m_impl->mutex);
    auto it = m_impl->torrents.find(id);
    if (it == m_impl->torrents.end()) return make_error(fmt::format("Torrent ID {} not found", id));
    return it->second.metadata;
}

std::optional<fs::path> Session::save_path(TorrentId id) const {
    std::shared_lock lock(m_impl->mutex);
    auto it = m_impl->torrents.find(id);
    if (it == m_impl->torrents.end()) return std::nullopt;
    return text::utf8_to_path(it->second.save_path);
}

void Session::set_rate_limits(std::optional<std::uint64_t> download_kbps,
                              std::optional<std::uint64_t> upload_kbps) {
    lt::settings_pack pack;
    pack.set_int(lt::settings_pack::download_rate_limit, kbps_to_rate_limit(download_kbps));
    pack.set_int(lt::settings_pack::upload_rate_limit, kbps_to_rate_limit(upload_kbps));
    m_impl->session->apply_settings(std::move(pack));
}

std::uint16_t Session::listen_port() const { return m_impl->session->listen_port(); }

std::string Session::setting_for_tests(const std::string& name) const {
    int key = lt::setting_by_name(name);
    if (key < 0) return {};
    lt::settings_pack pack = m_impl->session->get_settings();
    switch (key & lt::settings_pack::type_mask) {
        case lt::settings_pack::string_type_base:
            return pack.get_str(key);
        case lt::settings_pack::int_type_base:
            return std::to_string(pack.get_int(key));
        case lt::settings_pack::bool_type_base:
            return pack.get_bool(key) ? "true" : "false";
        default:
            return {};
    }
}

void Session::save_all(std::chrono::milliseconds limit) {
    auto& d = *m_impl;
    struct Countdown {
        std::mutex mutex;
        std::condition_variable cv;
        std::size_t remaining = 0;
    };
    auto countdown = std::make_shared<Countdown>();
    const std::size_t posted_before = d.resume_posted.load();
    const auto started = std::chrono::steady_clock::now();
    std::vector<lt::torrent_handle> handles;
    {
        std::shared_lock lock(d.mutex);
        // A torrent still being restored has no engine torrent yet, and one
        // whose resume data the engine still checks would give none of its
        // pieces: the files on disk are what it was restored from.
        for (const auto& [id, e] : d.torrents)
            if (e.handle.is_valid() && !e.resume_unchecked) handles.push_back(e.handle);
    }
    {
        std::lock_guard lock(countdown->mutex);
        countdown->remaining = handles.size();
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Only torrents changed since their last save are written again; the
    // others answer "not modified" at once.
    for (const auto& h : handles) {
        d.request_save(
            h,
            [countdown] {
                std::lock_guard lock(countdown->mutex);
                if (countdown->remaining > 0) --countdown->remaining;
                countdown->cv.notify_all();
            },
            lt::torrent_handle::save_info_dict | lt::torrent_handle::only_if_modified);
    }
    {
        std::unique_lock lock(countdown->mutex);
        if (!countdown->cv.wait_until(lock, deadline, [&] { return countdown->remaining == 0; })) {
            log()->warn("Saving resume data at exit: {} of {} torrents not saved within {} ms",
                        countdown->remaining, handles.size(), limit.count());
        }
    }
    // Saves asked for before (a pause just now) are written too.
    if (!d.writer->flush_until(deadline))
        log()->warn("Saving resume data at exit: {} file(s) not written within {} ms", d.writer->waiting(),
                    limit.count());
    log()->info("Saving resume data at exit: {} of {} torrents flagged as changed by the engine, {} ms", d.resume_posted.load() - posted_before,
                handles.size(),
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                    .count());
}

}  // namespace skelvan::engine
