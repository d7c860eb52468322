#pragma once

// Adapter internals shared by the session_*.cpp files. Never included
// outside src/engine/session/.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/thread_pool.hpp>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/announce_entry.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include "engine/session/completion.hpp"
#include "engine/session/resume_format.hpp"
#include "engine/session/resume_writer.hpp"
#include "engine/session/session.hpp"
#include "engine/session/session_stream.hpp"

namespace skelvan::engine {

struct NativeMetadata {
    // The info dictionary as parsed, with the torrent's original file names.
    std::shared_ptr<const lt::torrent_info> info;
    // User file id -> the engine's file index (pad files skipped).
    std::vector<lt::file_index_t> real_files;
    // Multi-file torrents: the engine's root folder (the torrent's name) is
    // stripped, so that the torrent's own folder holds the files directly.
    bool strip_root = false;
    // The engine's files need renaming to TorrentFile::relative: the root is
    // stripped, or (Windows) a name the system refuses was mapped.
    bool rename_files = false;
    // False for a summary: no files listed, real_files empty.
    bool files_listed = true;
};

// Builds the shared metadata record from a parsed info dictionary.
std::shared_ptr<const TorrentMetadata> make_metadata(std::shared_ptr<const lt::torrent_info> info,
                                                     MetadataForm form = MetadataForm::full);

// The engine's text for a torrent's info hash (v1, else truncated v2).
std::string info_hash_hex(const lt::info_hash_t& hashes);

// Every hex form that may name the torrent: v1, and the truncated v2.
std::vector<std::string> hash_candidates(const lt::info_hash_t& hashes);

// The error of a tracker's last failed announce (the tracker's message, else
// the connection's error); empty when it has not failed.
std::string tracker_failure_text(const lt::announce_entry& ae);

// libtorrent settings for a profile (listening, DHT, limits, ...); see
// session_settings.cpp for why each value is what it is.
lt::settings_pack make_settings(const SessionConfig& config);
// The user's settings onto `pack`: limits, encryption, connections, queueing,
// and (shipping only) DHT/LSD/UPnP, proxy and interface; the loopback
// profile keeps those off whatever the settings say. Not the listen address.
void apply_user_settings(lt::settings_pack& pack, const models::AppConfig& settings, NetworkProfile profile);
// libtorrent's listen_interfaces for the settings: the chosen interface (or
// every IPv4 one) and port; loopback: 127.0.0.1 and, unless `loopback_port`,
// an ephemeral port so that parallel test sessions never collide.
std::string listen_interfaces_for(NetworkProfile profile, const models::AppConfig& settings,
                                  bool loopback_port = false);
// The peer filter of the loopback profile: only 127.0.0.0/8.
lt::ip_filter loopback_ip_filter();
// True when a tracker or web seed URL may be contacted under `profile`.
bool tracker_allowed(NetworkProfile profile, const std::string& url);
// Absolute URLs of `list`, deduplicated in order, filtered for the profile.
std::vector<std::string> session_tracker_set(NetworkProfile profile, const std::vector<std::string>& list);

// Error when a file of `meta` (where the engine writes it, after our renames)
// or a symbolic link's target would leave `save_path`, or a name is too long.
Result<void> paths_stay_inside(const TorrentMetadata& meta, const std::filesystem::path& save_path);

// Error when a user file id of `selection` is past the torrent's files.
Result<void> selection_in_range(const TorrentMetadata& meta, const std::set<std::size_t>& selection);

// A resume file, read: the engine's parameters and our own keys.
struct ParsedResume {
    lt::add_torrent_params params;
    std::optional<std::set<std::size_t>> selection;
    bool first_last = false;
    bool trackers_edited = false;
    std::uint64_t digest = 0;  // of the content that matters (resume_store.cpp)
};
// Error (a short reason) when the bytes are no usable resume data.
Result<ParsedResume> parse_resume(std::string_view bytes);

// What the engine's announce alerts said last about each of a torrent's
// trackers, in the engine's order (session_trackers.cpp): the warning
// follows from them without asking the engine for the list after each
// announce.
struct TrackerOutcomes {
    struct Endpoint {
        lt::tcp::endpoint local;  // the listen socket that announced
        int version = 0;          // the info hash announced (v1 = 0, v2 = 1)
        std::string failure;      // of its last announce; empty when it answered
    };
    struct Tracker {
        std::string url;
        std::vector<Endpoint> endpoints;
    };
    std::vector<Tracker> trackers;
    // The engine's list has been read; until then an outcome asks for it.
    bool listed = false;
    // Outcomes applied so far: a read that one overtook is read again.
    std::uint64_t applied = 0;
};

// Per-torrent state the adapter keeps next to the engine's.
struct Entry {
    TorrentId id = 0;
    lt::torrent_handle handle;
    std::string info_hash;
    std::shared_ptr<const TorrentMetadata> metadata;  // null until known
    std::optional<std::set<std::size_t>> selection;   // user file ids; none = all
    bool first_last_pieces = false;
    // The engine priority (1..7) of each user file while it is wanted;
    // empty when every file has the default.
    std::vector<std::uint8_t> levels;
    // The user replaced the trackers: the session-wide list stays out.
    bool trackers_edited = false;
    std::string move_error;  // why the last move failed
    std::string save_path;
    TorrentSnapshot snapshot;

    // What the session folder holds for it besides the resume file.
    bool metadata_copied = false;         // <id>.torrent is written
    std::uint64_t resume_digest = 0;      // of <id>.resume as written (0: unknown)
    std::optional<TorrentRecord> record;  // the content of <id>.record

    // Held at start in the error state and never handed to the engine (the
    // handle is then invalid): `held_reason` says why. `held_params` add it
    // once the user resumes it; none when nothing usable was left.
    std::string held_reason;
    std::shared_ptr<const lt::add_torrent_params> held_params;
    // Listed at start from its resume file and handed to the engine, which
    // has not answered yet (the handle is then invalid): its row is what the
    // file says until the engine's status replaces it.
    bool restoring = false;
    // The engine is still checking the resume data it was given (its last
    // status said so). Resume data asked for meanwhile holds no pieces at
    // all: written over the file, it would cost a full check of the data at
    // the next start. The file on disk still says what the torrent has.
    bool resume_unchecked = false;

    // Set when the adapter stopped the torrent because its disk is full (the
    // engine's torrent is paused); cleared by a resume. The first reason of
    // an episode stays: the errors that follow it are its consequences.
    std::string fault;
    // When the user last resumed it. The engine's alerts raised before then
    // (still queued when the resume came) belong to the episode it ended and
    // must not stop the torrent again.
    lt::time_point resumed_at{};
    // The engine's alert for its current error has been handled, so the
    // alerts before it (the failed write that says why) have been too.
    bool error_alerted = false;
    // The first tracker's error while every tracker fails; empty otherwise.
    std::string tracker_failure;
    TrackerOutcomes tracker_outcomes;
    // Session::Impl::revision when its snapshot last changed (see there).
    std::uint64_t revision = 0;
    // The revision of its last change that its resume file keeps (see
    // same_stored_content), and that value when its resume data was last
    // asked for: the periodic save asks again only once they differ.
    std::uint64_t content_revision = 0;
    std::uint64_t saved_revision = 0;
};

// A request to add, carried through the engine's asynchronous add.
struct PendingAdd {
    enum class Purpose { add, preview, restore };
    Purpose purpose = Purpose::add;
    std::string info_hash;
    // add
    std::shared_ptr<Completion<Result<AddOutcome>>> added;
    std::shared_ptr<const TorrentMetadata> metadata;
    std::optional<std::set<std::size_t>> selection;
    bool first_last_pieces = false;
    std::string save_path;
    // restore: the table's entry, whose handle is set once the engine answers
    TorrentId restored = 0;
};

struct Preview {
    lt::torrent_handle handle;  // invalid until the engine has added it
    std::vector<std::shared_ptr<Completion<Result<MetadataOutcome>>>> waiters;
};

// What to clean after the engine deleted a torrent's files.
struct CleanupJob {
    std::filesystem::path folder;                       // the torrent's own folder
    std::vector<std::filesystem::path> relative_files;  // its files, relative to folder
    bool wait_for_deleted = true;                       // else run at removal
};

struct Session::Impl {
    SessionConfig config;
    std::vector<std::string> session_trackers;  // filtered for the profile
    std::unique_ptr<lt::session> session;
    std::atomic<bool> dht_enabled{false};
    std::atomic<bool> lsd_enabled{false};

    // The user settings in force (apply_settings) and the last listen
    // address the engine opened, to go back to when a new one fails.
    std::mutex settings_mutex;
    models::AppConfig applied_settings;
    std::string listen_ok;
    std::atomic<bool> queueing{false};
    std::atomic<bool> pex_enabled{true};
    std::atomic<int> per_torrent_connections{0};  // 0 = the built-in limits
    std::atomic<int> dht_nodes{0};
    int dht_nodes_metric = -1;

    // The torrent table and its bulk status cache.
    mutable std::shared_mutex mutex;
    std::map<TorrentId, Entry> torrents;
    std::unordered_map<lt::torrent_handle, TorrentId> by_handle;
    // Every hex form of a torrent's info hash: its own (Entry::info_hash) and
    // the other one its metadata knows (a hybrid torrent is also found by
    // its truncated v2 hash). See index_hashes.
    std::unordered_map<std::string, TorrentId> by_hash;
    TorrentId next_id = 1;
    // Raised (under the unique lock, through `changed`) whenever a
    // snapshot changes or a torrent leaves the table; each entry keeps the
    // value of its last change, so readers of the cache find what changed
    // since they last looked without comparing snapshots (session_status.cpp).
    std::atomic<std::uint64_t> revision{0};
    void changed(Entry& e) { e.content_revision = restamp(e); }
    // A change the list sees and the resume file does not keep.
    void ticked(Entry& e) { restamp(e); }
    // Every entry by the revision of its last change, so that a change scan
    // visits the changed entries only, not the whole table. A removed
    // torrent's key stays until the index outgrows the table (scans skip
    // ids the table no longer holds). Under the unique lock, like the table.
    std::map<std::uint64_t, TorrentId> by_revision;
    std::uint64_t restamp(Entry& e);
    // Asks for the resume data of every torrent changed since the periodic
    // save last asked for it; the ids asked, ascending.
    std::vector<TorrentId> save_changed();

    // Hidden previews and the metadata they fetched (small LRU by info hash).
    std::mutex preview_mutex;
    std::map<std::string, Preview> previews;
    std::deque<std::shared_ptr<const TorrentMetadata>> metadata_cache;
    static constexpr std::size_t k_metadata_cache_size = 32;

    // Operations waiting for alerts.
    std::mutex pending_mutex;
    std::unordered_map<PendingAdd*, std::unique_ptr<PendingAdd>> pending_adds;
    std::unordered_map<lt::torrent_handle, std::vector<std::function<void()>>> pending_saves;
    std::unordered_map<std::string, CleanupJob> pending_cleanups;
    std::unordered_map<lt::torrent_handle, std::shared_ptr<Completion<Result<void>>>> pending_moves;
    // Commands waiting for new file priorities to take effect, oldest first.
    // The engine applies them on a disk thread and then posts a
    // file_prio_alert; resume data asked for before that holds the old ones.
    std::unordered_map<lt::torrent_handle, std::deque<std::shared_ptr<Completion<bool>>>> pending_priorities;
    // Registers a wait: call before prioritize_files, then co_await
    // priorities_applied (or forget_priorities if prioritize_files threw).
    std::shared_ptr<Completion<bool>> expect_priorities(const lt::torrent_handle& h);
    void forget_priorities(const lt::torrent_handle& h, const std::shared_ptr<Completion<bool>>& done);
    // Ends every wait on h (its files failed, or it is gone).
    void end_priority_waits(const lt::torrent_handle& h);
    static boost::asio::awaitable<void> priorities_applied(std::shared_ptr<Completion<bool>> done);

    // Serialises writes and removals of resume files and of the index, so a
    // late save can never bring back the file of a removed torrent.
    std::mutex store_mutex;
    // The next id the index file must hold (raised by adds) and the value
    // last written; the writer thread writes it ahead of its next batch.
    std::atomic<TorrentId> index_wanted{0};
    TorrentId index_written = 0;  // under store_mutex
    // Resume data waiting to be written, by torrent (see resume_writer.hpp).
    using Writer = CoalescingWriter<TorrentId, lt::add_torrent_params>;
    std::unique_ptr<Writer> writer;
    // Adds answered by the alert thread once their first status is read,
    // with one status call for every add of a round of alerts.
    std::vector<std::pair<lt::torrent_handle, std::function<void()>>> added_this_round;

    // Streaming readers' shared state; fed by the alert thread.
    std::shared_ptr<StreamHub> streams = std::make_shared<StreamHub>();

    std::thread alert_thread;
    std::atomic<bool> stopping{false};
    boost::asio::thread_pool blocking{1};  // folder removal after deletions
    // Torrents whose announce answered or failed since their trackers were
    // last read. Reading them is a call into the engine's thread, made here
    // on a thread of its own so that it never holds up the alerts (adds,
    // saves) behind thousands of failing announces; a torrent that
    // announced several times meanwhile is read once.
    std::mutex tracker_mutex;
    std::set<lt::torrent_handle> tracker_due;
    bool tracker_scheduled = false;
    boost::asio::thread_pool tracker_reader{1};
    void note_tracker_outcome(const lt::torrent_handle& h);

    // Set by an operation that starts waiting for an alert: the alert
    // thread then stops letting alerts gather (run_alerts).
    std::mutex gather_mutex;
    std::condition_variable gather_cv;
    bool alert_expected = false;
    // A torrent was fetching data at the last status update: its end (and
    // its pieces) are seen within a short gather, not the idle one.
    std::atomic<bool> transfer_active{false};
    void expect_alert();
    // Whether an operation waits for an alert now (adds, saves, moves,
    // previews, stream readers).
    bool alerts_awaited();

    // --- alert thread
    void run_alerts();
    void handle_alert(lt::alert* a);
    void on_add(lt::add_torrent_alert* a);
    void on_metadata(lt::metadata_received_alert* a);
    void on_state_update(lt::state_update_alert* a);
    void on_resume_data(lt::save_resume_data_alert* a);
    void on_resume_failed(lt::save_resume_data_failed_alert* a);
    void on_file_priorities(lt::file_prio_alert* a);
    void apply_first_last_after_priorities(lt::file_prio_alert* a);
    void on_file_renamed(lt::file_renamed_alert* a);
    void on_file_error(lt::file_error_alert* a);
    void on_torrent_error(lt::torrent_error_alert* a);
    // Forgets why the adapter stopped a torrent (the user resumes it).
    void clear_fault(TorrentId id);
    // Re-reads a torrent's trackers (its list was edited, or an announce
    // came from a tracker or socket the last read did not know).
    void on_tracker_outcome(const lt::torrent_handle& h);
    // An announce answered (`failure` empty) or failed (alert thread).
    void on_tracker_alert(const lt::tracker_alert& a, std::string failure);
    // Sets the warning; call with `mutex` held exclusively.
    void set_tracker_failure(Entry& e, std::string failure);
    void on_removed(const lt::info_hash_t& hashes, bool deleted_files_done);
    void on_listen(lt::alert* a);
    // Per-torrent parts of the settings (PEX, connection limit, queueing)
    // onto one torrent; `was_queueing` is the queueing state before.
    void apply_torrent_settings(const lt::torrent_handle& h, bool was_queueing) const;
    void on_storage_moved(const lt::torrent_handle& h, const std::string& path, const std::string& error);
    void finish_saves(const lt::torrent_handle& h);
    // Takes the callbacks waiting for a save of `h` (the save has answered).
    std::vector<std::function<void()>> take_saves(const lt::torrent_handle& h);
    // Refreshes the torrents added in this round of alerts, then answers them.
    void answer_added();

    // --- helpers (any thread unless noted)
    std::optional<lt::torrent_handle> handle_of(TorrentId id) const;
    // The table's id of a handle; none for a hidden preview or a removed torrent.
    std::optional<TorrentId> id_of(const lt::torrent_handle& h) const;
    // Refreshes one torrent's snapshot with a direct status call.
    void refresh(TorrentId id);
    // Refreshes the snapshots of `handles` with one status call for all.
    void refresh_many(const std::vector<lt::torrent_handle>& handles);
    // Asks for resume data; `done` runs after the file is written (or the
    // save failed). Returns false when the handle is no longer valid.
    bool request_save(const lt::torrent_handle& h, std::function<void()> done,
                      lt::resume_data_flags_t flags = lt::torrent_handle::save_info_dict);
    boost::asio::awaitable<Result<void>> save_and_wait(lt::torrent_handle h);
    // Wanted-file priorities for `selection` (user ids), pad files never
    // wanted; `levels` (see Entry) gives the priority of each wanted file.
    static std::vector<lt::download_priority_t> file_priorities(
        const TorrentMetadata& meta, const std::optional<std::set<std::size_t>>& selection,
        const std::vector<std::uint8_t>& levels = {});
    // Raises the first and last piece of each wanted file to the top.
    void apply_first_last(const lt::torrent_handle& h, const TorrentMetadata& meta,
                          const std::optional<std::set<std::size_t>>& selection);
    // Metadata arrived for a torrent of the table (alert thread).
    void adopt_metadata(TorrentId id, const lt::torrent_handle& h);
    void update_snapshot_from(Entry& e, const lt::torrent_status& st);
    void update_metadata_fields(Entry& e);
    std::vector<std::string> compose_trackers(const std::vector<std::string>& own,
                                              const std::vector<std::string>& extra) const;
    // Loopback profile: drops a magnet link's web seeds outside loopback and its DHT nodes.
    void confine_sources(lt::add_torrent_params& atp) const;
    // Hands `atp` to the engine; on_add finds `pending` again through the userdata.
    void submit(lt::add_torrent_params atp, std::unique_ptr<PendingAdd> pending);
    // Drops one waiter of a preview; the last one to leave retires it.
    void forget_preview_waiter(const std::string& info_hash,
                               const std::shared_ptr<Completion<Result<MetadataOutcome>>>& waiter);
    void cache_metadata(std::shared_ptr<const TorrentMetadata> meta);
    std::shared_ptr<const TorrentMetadata> cached_metadata(const std::string& info_hash);

    // Resume data handed to the writer so far (the exit reports how many
    // torrents had changed).
    std::atomic<std::size_t> resume_posted{0};

    // compose_trackers' last extra list and the part of it the profile allows.
    mutable std::mutex extra_memo_mutex;
    mutable std::vector<std::string> extra_memo_input;
    mutable std::shared_ptr<const std::vector<std::string>> extra_memo;

    // Enters (drops) every hash of `e` in by_hash; call with `mutex` held
    // exclusively. A hash held by another torrent is left to it.
    void index_hashes(const Entry& e);
    void unindex_hashes(const Entry& e);

    // --- persistence (resume_store.cpp)
    std::filesystem::path resume_path(TorrentId id) const;
    void write_index(TorrentId next) const;
    TorrentId read_index() const;
    // Writes each torrent's resume file, and first its metadata copy and
    // record when they are missing or out of date, plus the index when an
    // add raised it: all with one flush to the device (writer thread).
    void write_resumes(std::vector<Writer::Item>& batch);
    // Starts the writer thread.
    void start_writer();
    // Removes every file of the torrent in the session folder. Call with
    // store_mutex held.
    void remove_stored(TorrentId id);
    // What the session folder holds, read (any thread, before the engine
    // runs: nothing of the table is touched) and then entered by restore_all.
    struct Restored;
    struct StoredScan;
    StoredScan scan_stored() const;
    void restore_all(StoredScan scan);
    // Which of a torrent's files the session folder holds (bits).
    using StoredFiles = unsigned;
    static constexpr StoredFiles k_stored_resume = 1, k_stored_copy = 2, k_stored_record = 4;
    // A restored torrent to hand to the engine once the table is complete.
    struct Handover {
        TorrentId id = 0;
        lt::add_torrent_params params;
    };
    // One torrent as its files still offer it, not yet in the table: held
    // in the error state (no params), or being restored with the params to
    // hand to the engine. Touches no shared state: any thread.
    struct Restored {
        Entry entry;
        std::optional<lt::add_torrent_params> params;
    };
    Restored read_stored(TorrentId id, StoredFiles stored) const;
    // read_stored for every id, in id order, spread over a few threads.
    std::vector<Restored> read_all_stored(const std::map<TorrentId, StoredFiles>& ids) const;
    struct StoredScan {
        std::chrono::steady_clock::time_point began;
        TorrentId next = 1;  // the id counter, at least past every stored id
        std::vector<Restored> read;
    };
    // Enters a restored torrent in the table; false when another id holds it.
    bool enter_restored(Entry e);
    // The row of a torrent being restored, from its resume data alone.
    void restoring_snapshot(Entry& e, const lt::add_torrent_params& atp) const;
    // Hands the restored torrents to the engine (blocking pool).
    void hand_over(std::vector<Handover> handover);
    // The engine answered the add of a restored torrent (alert thread).
    void on_restored(lt::add_torrent_alert* a, TorrentId id);
    void count_restored(bool entered);
    // Every answer is in: opens the gate (restored()) and checks the copies.
    void finish_restore();
    // Re-reads the metadata copies and records after the start and writes
    // again any that no longer holds its torrent (blocking pool).
    void verify_copies();
    // Restored torrents handed to the engine and not answered yet, and how
    // many of them entered the table. Commands that act on torrents wait
    // until none is left (Session::restored); the list does not.
    std::mutex restore_mutex;
    std::size_t restore_pending = 0;
    std::size_t restore_entered = 0;
    bool restore_over = false;
    bool restore_stopping = false;                 // the session stops
    std::condition_variable restore_answered;      // restore_over or restore_stopping became true
    std::vector<std::shared_ptr<Completion<bool>>> restore_waiters;
    std::chrono::steady_clock::time_point restore_began;
    std::chrono::milliseconds restore_listed{0};
    // Ends a hand-over held by SessionConfig::restore_hold (the session
    // stops). Nothing registers a stop callback on it: with MinGW's
    // libstdc++ a callback's end could wait forever for the thread that
    // requested the stop (a hang under Wine at shutdown).
    std::stop_source restore_stop;
    // Hands a held torrent to the engine (the user resumed it). No-op for a
    // torrent that is not held; error when nothing can be handed over.
    Result<void> release_held(TorrentId id);
};

// Paused by the user, not held back by the queue (which pauses auto-managed
// torrents itself).
inline bool user_paused(lt::torrent_flags_t flags) {
    return (flags & lt::torrent_flags::paused) && !(flags & lt::torrent_flags::auto_managed);
}

// Whether two snapshots of a torrent differ only in what its resume file
// does not keep (rates, peer counts, clocks, the tracker warning, checking
// and moving progress): such a change is no reason to save it again.
bool same_stored_content(const TorrentSnapshot& a, const TorrentSnapshot& b);

// Converts one engine status to the snapshot fields it carries; `errored`
// says whether its error counts (the engine's own error by default).
EngineState engine_state_of(const lt::torrent_status& st, bool errored);
inline EngineState engine_state_of(const lt::torrent_status& st) {
    return engine_state_of(st, bool(st.errc));
}

}  // namespace skelvan::engine
