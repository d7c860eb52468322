#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>  // boost/asio/awaitable.hpp (1.74) uses std::exchange without it
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/result.hpp"
#include "engine/stream_reader.hpp"
#include "engine/network_profile.hpp"
#include "models/app_config.hpp"
#include "models/records.hpp"

namespace skelvan::engine {

using models::TorrentId;
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct EngineOptions {
    std::filesystem::path data_dir;
    NetworkProfile network = NetworkProfile::shipping;
    // Monotonic time for the "just started" rule of the list; tests inject a fake.
    MonotonicClock clock = [] { return std::chrono::steady_clock::now(); };
    // How long a magnet link's metadata is waited for by a preview (or an
    // add that needs the name) before it gives up.
    std::chrono::seconds metadata_timeout{120};
    // How long a running download may have no peer and make no progress
    // before its row says it is stalled.
    std::chrono::steady_clock::duration stall_after = std::chrono::seconds(60);
    // For tests: holds the restored torrents back from the engine until it
    // returns (see SessionConfig::restore_hold).
    std::function<void(std::stop_token)> restore_hold;
    // Threads that hash downloaded pieces (see SessionConfig::hashing_threads).
    std::optional<int> hashing_threads;
};

struct AddTorrentRequest {
    std::string source;  // magnet link or path of a .torrent file
    std::optional<std::string> output_folder;
    std::optional<std::vector<std::size_t>> selected_files;
    std::optional<bool> start_paused;
    std::optional<bool> sequential;
};

class SettingsStore;
class TrackerStore;
class Session;

// The one façade over the BitTorrent session. Created once at start-up and
// shared by every command, the monitor and the tray; all operations are safe
// to call concurrently from pool threads. Coroutine operations suspend
// (never block a pool thread) while they wait for the session.
class TorrentEngine : public std::enable_shared_from_this<TorrentEngine> {
public:
    // Creates the data folder, loads config.json and trackers.txt, starts the
    // session and lists persisted torrents. Blocking; call at start-up.
    static Result<std::shared_ptr<TorrentEngine>> create(EngineOptions options);
    ~TorrentEngine();

    // The session adds the listed torrents in the background after create().
    // Until then the list, stats, metadata and magnet links answer from the
    // stored data; the coroutine controls below wait for restored() on their
    // own, and every other caller that acts on torrents must wait for it.
    bool restoring() const;
    boost::asio::awaitable<void> restored();

    TorrentEngine(const TorrentEngine&) = delete;
    TorrentEngine& operator=(const TorrentEngine&) = delete;

    // Adding and previewing.
    boost::asio::awaitable<Result<models::TorrentMetadataPreview>> preview_torrent(std::string source);
    // The JSON text of the same preview, written straight from the parsed
    // torrent: a torrent may list 100,000 files, and neither the list nor
    // its metadata's file records are built on the way.
    boost::asio::awaitable<Result<std::vector<std::uint8_t>>> preview_torrent_text(std::string source);
    // An add from a file of the upload folder removes that file afterwards.
    boost::asio::awaitable<Result<TorrentId>> add_torrent(AddTorrentRequest request);

    // Keeps the bytes of an uploaded .torrent file in the data folder's
    // uploads/ under its info hash; the answer's source is what
    // preview_torrent and add_torrent take. Error "Not a torrent file: ..."
    // when the bytes do not parse. Blocking (one file write).
    Result<models::UploadedTorrent> store_upload(std::string_view bytes);

    // Adds the trackers of `urls` torrent `id` lacks; answers how many.
    boost::asio::awaitable<Result<std::size_t>> add_torrent_trackers(TorrentId id,
                                                                     std::vector<std::string> urls);

    // List and statistics.
    std::vector<models::TorrentSummary> list_torrents();
    // The same list as JSON text (an array of the rows' JSON), for answers
    // that pass it on unchanged.
    std::vector<std::uint8_t> list_torrents_text();
    models::GlobalStats get_global_stats();
    // The same statistics, shared and not copied: the list is rebuilt from
    // the engine's changes only, and an unchanged list is handed out again.
    std::shared_ptr<const models::GlobalStats> shared_global_stats();
    // What changed in the list after version `since` (0: everything), for
    // readers that act on changes (the monitor). Costs nothing per torrent
    // when nothing changed.
    struct ListChanges {
        std::uint64_t version = 0;  // pass it as `since` next time
        bool all = false;           // `rows` is the whole list; no other torrent exists
        std::vector<models::TorrentSummary> rows;  // new or changed rows, by id
        std::vector<TorrentId> removed;            // left since (none when `all`)
        models::GlobalStats totals;                // of the whole list now; `torrents` empty
    };
    ListChanges list_changes(std::uint64_t since);
    // One version of the whole list, as records and as the JSON text the
    // list answers with: the stats answer and the stats event pass the kept
    // row texts on instead of writing the rows again.
    struct ListText {
        std::vector<std::uint8_t> joined;  // "[" the rows' texts joined by "," "]"
        std::vector<std::size_t> starts;   // where each row's text begins in `joined`
        // Row i's JSON text (i < starts.size()).
        std::string_view row(std::size_t i) const {
            const std::size_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : joined.size() - 1;
            return {reinterpret_cast<const char*>(joined.data()) + starts[i], end - starts[i]};
        }
    };
    struct ListView {
        std::shared_ptr<const models::GlobalStats> stats;
        std::shared_ptr<const ListText> text;  // stats->torrents' texts, in the same order
    };
    ListView list_view();

    // Detail.
    Result<models::TorrentDetail> get_torrent_detail(TorrentId id);

    // Control.
    boost::asio::awaitable<Result<void>> pause_torrent(TorrentId id);
    boost::asio::awaitable<Result<void>> resume_torrent(TorrentId id);
    boost::asio::awaitable<Result<void>> pause_all();
    boost::asio::awaitable<Result<void>> resume_all();
    boost::asio::awaitable<Result<void>> delete_torrent(TorrentId id, bool delete_files);
    // Many torrents at once: each distinct id of `ids` is acted on once, in
    // one pass over the session, and an id that fails (e.g. unknown) does
    // not stop the others. The outcome lists the failed ids with the same
    // texts the one-torrent operations answer.
    boost::asio::awaitable<models::BatchOutcome> pause_torrents(std::vector<TorrentId> ids);
    boost::asio::awaitable<models::BatchOutcome> resume_torrents(std::vector<TorrentId> ids);
    boost::asio::awaitable<models::BatchOutcome> delete_torrents(std::vector<TorrentId> ids,
                                                                 bool delete_files);
    boost::asio::awaitable<Result<void>> update_torrent_files(TorrentId id,
                                                              std::vector<std::size_t> selected_files);

    // Per-torrent controls (engine_controls.cpp). Unknown ids answer
    // "Torrent ID <id> not found".
    boost::asio::awaitable<Result<void>> recheck_torrent(TorrentId id);
    Result<void> reannounce_torrent(TorrentId id);
    // Moves the data into `folder` (absolute), under the torrent's own
    // folder name, as add_torrent places it; completes when it is moved.
    boost::asio::awaitable<Result<void>> move_torrent(TorrentId id, std::string folder);
    // "magnet:?xt=urn:btih:<hash>&dn=<name>&tr=..." with the torrent's own trackers.
    Result<std::string> get_magnet_link(TorrentId id);
    // KiB/s; none or 0 = unlimited.
    boost::asio::awaitable<Result<void>> set_torrent_limits(TorrentId id, std::optional<std::uint64_t> download_kib,
                                                            std::optional<std::uint64_t> upload_kib);
    boost::asio::awaitable<Result<void>> set_file_priorities(
        TorrentId id, std::vector<std::pair<std::size_t, models::FilePriority>> priorities);
    boost::asio::awaitable<Result<void>> set_torrent_trackers(TorrentId id,
                                                              std::vector<models::TrackerEntry> trackers);

    // Settings (config.json).
    models::AppConfig get_config() const;
    Result<void> update_config(models::AppConfig config);

    // Global tracker list (trackers.txt).
    std::vector<std::string> get_trackers() const;
    Result<void> save_trackers(std::vector<std::string> trackers);
    Result<std::vector<std::string>> reset_trackers();

    // Playing a video: finds the file of torrent `id` at `file_id`, checks it
    // is a video on disk, then starts the configured player or, without one,
    // calls `open_default` with the full path. Errors are the user's texts.
    using DefaultOpener = std::function<Result<void>(const std::string& path)>;
    // A partly downloaded file is never handed over by path (the player
    // would read holes): the configured player gets its stream URL, and
    // without a player `play_in_page` gets it (the page's own player); with
    // neither it fails.
    using PagePlayer = std::function<Result<void>(const std::string& url)>;
    Result<void> play_video(TorrentId id, std::size_t file_id, const DefaultOpener& open_default,
                            const PagePlayer& play_in_page = {});

    // The full path of a torrent's file if it is a video present on disk, or
    // the user's error text. Used by play_video.
    Result<std::filesystem::path> locate_video_file(TorrentId id, std::size_t file_id);

    // Alternative speed limits on or off (kept in the settings).
    Result<void> set_alt_speed(bool enabled);
    // A torrent's own seeding goals; absent values follow the global ones.
    Result<void> set_torrent_seed_limits(TorrentId id, std::optional<double> ratio,
                                         std::optional<std::uint64_t> minutes);
    // Seeding torrents that reached their ratio or seeding-time goal and are
    // not yet known to have; each is answered once until it falls below its
    // goal again (a user who resumes it keeps it running). For the monitor.
    struct SeedGoalHit {
        TorrentId id = 0;
        std::string name;
        bool by_ratio = false;  // else by seeding time
    };
    std::vector<SeedGoalHit> seed_goals_reached();
    // Moves a torrent to the top or bottom of the queue.
    Result<void> queue_move(TorrentId id, bool top);
    // A streaming reader of a torrent's file (any file, video or not); a
    // file that is not selected becomes selected. Errors are the user's texts.
    Result<std::shared_ptr<StreamReader>> open_stream(TorrentId id, std::size_t file_id);

    // Where the front end serves streams: "" for paths relative to the
    // page's own server (headless), an absolute prefix such as
    // "http://127.0.0.1:PORT/TOKEN" (desktop), none while nothing serves them.
    void set_stream_base(std::optional<std::string> base);
    // The address of a file's stream: <base>/stream/<id>/<file id>/<name>.
    Result<std::string> stream_url(TorrentId id, std::size_t file_id);

    // Saves resume data of every torrent, waiting at most `limit`. For exit.
    void save_all(std::chrono::milliseconds limit);

private:
    struct Impl;
    struct PreviewParts;
    boost::asio::awaitable<Result<PreviewParts>> preview_parts(std::string source, bool summary);
    explicit TorrentEngine(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace skelvan::engine
