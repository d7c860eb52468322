#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>  // boost/asio/awaitable.hpp (1.74) uses std::exchange without it
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "engine/network_profile.hpp"
#include "engine/session/session_types.hpp"
#include "engine/settings_store.hpp"
#include "engine/stream_reader.hpp"
#include "base/result.hpp"

namespace skelvan::engine {

// What a .torrent file is read into: the full metadata, or a summary for a
// preview that lists no files (TorrentMetadata::files stays empty; the files
// are read from the parsed torrent by for_each_file, without being kept).
// A summary serves a preview's answer and nothing else.
enum class MetadataForm { full, summary };

// Each user file's shown name (TorrentFile::name) and length, in order; the
// name is valid only during the call.
using FileVisitor = std::function<void(std::string_view name, std::uint64_t length)>;
void for_each_file(const TorrentMetadata& meta, const FileVisitor& visit);
// How many user files `meta` has, full or summary.
std::size_t file_count(const TorrentMetadata& meta);

struct SessionConfig {
    std::filesystem::path session_dir;        // <data>/session_data
    std::filesystem::path default_save_path;  // download folder at start-up
    NetworkProfile network = NetworkProfile::shipping;
    std::optional<std::uint64_t> download_limit_kbps;
    std::optional<std::uint64_t> upload_limit_kbps;
    // The rest of the user settings (network, alternative limits, queueing);
    // its own limits give way to the two above unless the alternative ones are on.
    models::AppConfig settings;
    // The global tracker list as loaded at start-up; entries that are not
    // absolute URLs are dropped, duplicates collapse, and the rest is added
    // to every torrent at add and restore time.
    std::vector<std::string> session_trackers;
    // How long a magnet link's metadata is waited for (previews, and adds
    // that need the name) before the wait ends with an error.
    std::chrono::seconds metadata_timeout{120};
    // For tests: runs before the restored torrents are handed to the engine
    // and holds them back until it returns; the token asks it to return
    // because the session stops.
    std::function<void(std::stop_token)> restore_hold;
    // Threads that hash downloaded pieces, with the disk jobs on a thread of
    // their own; 0 does both on the network thread, as libtorrent's posix
    // back-end does. Unset: default_hashing_threads().
    std::optional<int> hashing_threads;
};

// The adapter over libtorrent. It gives torrents stable numeric ids from a
// persisted counter (never reused), keeps one resume file per torrent in the
// session folder, restores them at start, and maps the engine's many states
// onto four. Torrents are not auto-managed: paused stays paused.
//
// Threads: every member may be called from any thread at the same time. One
// internal alert thread turns the engine's alerts into completions of the
// awaitable operations and keeps the bulk status cache that the list reads.
// Coroutines suspend while they wait; no pool thread is held.
class Session final : public RateLimitSink {
public:
    static Result<std::unique_ptr<Session>> start(SessionConfig config);
    ~Session() override;

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // --- sources
    // Reads and parses a .torrent file. Errors: "error reading local file
    // \"<path>\"" for an unreadable file, else the parser's text.
    Result<std::shared_ptr<const TorrentMetadata>> load_torrent_file(const std::filesystem::path& path,
                                                                     MetadataForm form = MetadataForm::full) const;
    // Parses the bytes of a .torrent file (same rules and texts as above).
    Result<std::shared_ptr<const TorrentMetadata>> parse_torrent(std::string_view bytes) const;
    // The info hash (40 hex digits) of a magnet link, or the parser's text.
    Result<std::string> magnet_info_hash(const std::string& magnet) const;
    // The hashes and trackers a magnet link names, or the parser's text.
    Result<MagnetFacts> magnet_facts(const std::string& magnet) const;

    // Resolves a magnet link's metadata through a hidden, non-persisted
    // torrent that is removed once metadata arrives; the metadata is cached
    // by info hash so that a following add needs no second fetch. After
    // `metadata_timeout` the wait ends with "No peer sent the torrent's
    // metadata within N s"; the hidden torrent leaves once nobody waits.
    boost::asio::awaitable<Result<MetadataOutcome>> fetch_metadata(std::string magnet,
                                                                   std::vector<std::string> trackers);

    boost::asio::awaitable<Result<AddOutcome>> add(AddSource source, AddOptions options);

    // --- restore at start
    // start() lists the stored torrents from their resume files and returns;
    // the engine adds them in the background. Until it has answered for
    // each, a restored torrent's row is what its file says and it has no
    // engine torrent yet: operations that act on torrents wait for
    // restored() first. Reading the list, stats and metadata need not.
    bool restoring() const;
    // Completes (at once when nothing is left) once the engine has answered
    // for every restored torrent.
    boost::asio::awaitable<void> restored();

    // --- lookup
    bool contains(TorrentId id) const;
    std::optional<TorrentId> find_by_info_hash(const std::string& info_hash) const;
    // The torrent named by any of `hashes` (v1 or truncated v2 hex), whichever
    // form it was added under.
    std::optional<TorrentId> find_by_any_hash(const std::vector<std::string>& hashes) const;
    std::vector<TorrentId> ids() const;  // ascending

    // Calls `fn` for every torrent in id order, under the cache's read lock:
    // `fn` must be quick and must not call back into the session.
    void for_each_snapshot(const std::function<void(const TorrentSnapshot&)>& fn) const;
    std::optional<TorrentSnapshot> snapshot(TorrentId id) const;

    // --- change tracking (session_status.cpp)
    // A counter raised whenever a snapshot changes or a torrent leaves; an
    // unchanged value means nothing changed since it was read.
    std::uint64_t revision() const;
    struct ChangeScan {
        std::uint64_t revision = 0;  // the counter the scan saw
        std::size_t count = 0;       // torrents in the table
    };
    // Calls `fn` for every torrent whose snapshot changed after revision
    // `since` (every torrent for 0), in id order, under the cache's read
    // lock: `fn` must be quick and must not call back into the session.
    ChangeScan for_each_changed_snapshot(std::uint64_t since,
                                         const std::function<void(const TorrentSnapshot&)>& fn) const;
    // The torrents that have a live stream reader (ascending).
    std::vector<TorrentId> streamed_ids() const;

    // Fresh figures of one torrent (files, pieces, trackers, peers).
    Result<DetailData> detail(TorrentId id) const;

    // Metadata of a torrent, or null while it is unknown (error when the id is unknown).
    Result<std::shared_ptr<const TorrentMetadata>> metadata(TorrentId id) const;
    std::optional<std::filesystem::path> save_path(TorrentId id) const;

    // --- control (each persists the torrent; with `wait_saved` the
    // operation completes once the resume file is written, otherwise as soon
    // as the engine has applied it, the file following in the background)
    boost::asio::awaitable<Result<void>> pause(TorrentId id, bool wait_saved = true);
    boost::asio::awaitable<Result<void>> resume(TorrentId id, bool wait_saved = true);
    // Batches: every id of `ids` in one pass. The engine applies them in
    // order, one status call refreshes all their rows and the resume files
    // follow in the background. An id that fails does not stop the others;
    // the answer lists each failed id with its reason (the same texts as
    // pause and resume), in the order of `ids`.
    std::vector<models::BatchFailure> pause_many(const std::vector<TorrentId>& ids);
    std::vector<models::BatchFailure> resume_many(const std::vector<TorrentId>& ids);
    // Makes exactly `selection` (user file ids) the wanted files.
    boost::asio::awaitable<Result<void>> set_selection(TorrentId id, std::set<std::size_t> selection);
    // The URLs of `offered` (each once, in order) that torrent `id` does not
    // announce to, among those the network profile lets it contact.
    Result<std::vector<std::string>> missing_trackers(TorrentId id, const std::vector<std::string>& offered) const;
    // Adds those of `urls` the torrent lacks (same filter) and persists it;
    // the answer is how many were added.
    boost::asio::awaitable<Result<std::size_t>> add_trackers(TorrentId id, std::vector<std::string> urls);
    // --- per-torrent controls (session_controls.cpp); every change is
    // persisted in the torrent's resume file before the operation completes.
    // Verifies the data again. A paused torrent is checked and stays paused.
    boost::asio::awaitable<Result<void>> recheck(TorrentId id);
    // Announces to every tracker of the torrent now.
    Result<void> reannounce(TorrentId id);
    // Moves the data to `folder` (the torrent's new own folder) while the
    // torrent keeps running; completes when the engine is done. Files that
    // already stand at the target are kept and the data is checked again.
    // On failure the old folder stays in use and the reason is kept for the
    // detail (see DetailData::move_error).
    boost::asio::awaitable<Result<void>> move(TorrentId id, std::filesystem::path folder);
    // The torrent's info hash, name and own trackers (the session-wide list
    // left out), for a magnet link.
    struct MagnetParts {
        std::string info_hash;
        std::string name;
        std::vector<std::string> trackers;
    };
    Result<MagnetParts> magnet_parts(TorrentId id) const;
    // Per-torrent limits in bytes per second; 0 = none.
    boost::asio::awaitable<Result<void>> set_limits(TorrentId id, std::uint64_t download, std::uint64_t upload);
    // Sets the priority of some files (user ids); "skip" leaves a file out
    // of the selection, any other priority puts it in.
    boost::asio::awaitable<Result<void>> set_priorities(
        TorrentId id, std::vector<std::pair<std::size_t, models::FilePriority>> priorities);
    // Replaces the torrent's trackers. Kept as given across restarts: the
    // session-wide list is no longer added to it.
    boost::asio::awaitable<Result<void>> set_trackers(TorrentId id, std::vector<models::TrackerEntry> trackers);

    // Removes the torrent and its resume file. With delete_files, the
    // torrent's own files are deleted in the background, then the folders
    // left empty; a folder still holding other files is kept.
    Result<void> remove(TorrentId id, bool delete_files);

    // Moves a torrent to the top or bottom of the queue (its place counts
    // only while queueing is on).
    Result<void> queue_move(TorrentId id, bool top);
    // A reader of user file `file_id` of torrent `id` (see StreamReader);
    // a file that is not selected becomes selected.
    Result<std::shared_ptr<StreamReader>> open_stream(TorrentId id, std::size_t file_id);
    // Whole seconds of playback ready past the furthest live reader of
    // torrent `id`, at its read rate; none while nothing reads it. One
    // engine call, and only for a torrent being streamed.
    std::optional<std::uint64_t> stream_ready_ahead(TorrentId id) const;

    // Saves every torrent's resume data, waiting at most `limit`.
    void save_all(std::chrono::milliseconds limit);
    // The periodic save (once a minute): asks for the resume data of the
    // torrents whose stored content may have changed since it last asked;
    // answers their ids, ascending. The files follow in the background.
    std::vector<TorrentId> save_changed();

    // RateLimitSink: limits in KiB/s, absent or 0 = unlimited.
    void set_rate_limits(std::optional<std::uint64_t> download_kbps,
                         std::optional<std::uint64_t> upload_kbps) override;
    // RateLimitSink: every network, limit and queueing setting, at once.
    // A listen port that cannot be opened is refused with the reason and the
    // old one stays (`settings.listen_port` is then set back to it).
    Result<void> apply_settings(models::AppConfig& settings) override;

    // For tests: the port the session listens on, and the engine's
    // settings as "name=value" text for one setting name.
    std::uint16_t listen_port() const;
    std::string setting_for_tests(const std::string& name) const;

    struct Impl;

private:
    explicit Session(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace skelvan::engine
