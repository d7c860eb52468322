/*
 * Starts the engine from a data folder, then passes settings, tracker and exit-save calls on to
 * the objects behind it. create() fills one Impl step by step, because later parts are built from
 * earlier ones: the stores give the session its settings and trackers, and the row cache needs the
 * running session. The forwarding methods take no lock of their own and dereference those members
 * without a null check, so an engine must not exist before create() has set them.
 */
#include "engine/torrent_engine.hpp"

#include <system_error>

#include "engine/engine_impl.hpp"
#include "fileio/atomic_file.hpp"
#include "logging/debug_format.hpp"
#include "logging/logging.hpp"
#include "text/paths.hpp"

namespace fs = std::filesystem;

namespace skelvan::engine {

namespace {
auto log() { return logging::logger("skelvan::engine"); }
}  // namespace

TorrentEngine::TorrentEngine(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

// Defaulted here and not in the header, where Impl is only declared: unique_ptr needs the complete
// type to delete it.
TorrentEngine::~TorrentEngine() = default;

Result<std::shared_ptr<TorrentEngine>> TorrentEngine::create(EngineOptions options) {
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    // Refers to the heap-held Impl because `options` has been moved from; moving the unique_ptr at
    // the end does not move the Impl.
    const fs::path& data_dir = impl->options.data_dir;

    std::error_code ec;
    fs::create_directories(data_dir, ec);
    // A folder that already exists sets no error.
    if (ec) return make_error(ec.message());

    fs::path session_dir = data_dir / "session_data";
    // Temporaries of writes a kill cut short; nothing writes here yet.
    for (const fs::path& dir : {data_dir, session_dir}) {
        if (std::size_t n = fileio::remove_stale_temp_files(dir); n > 0)
            log()->info("Removed {} stale temporary file(s) in {}", n, logging::debug_quoted(dir));
    }

    impl->settings = SettingsStore::load(data_dir);
    impl->trackers = TrackerStore::load(data_dir);
    impl->seed_limits = SeedLimitStore::load(data_dir);
    models::AppConfig config = impl->settings->get();

    fs::path download_dir = text::utf8_to_path(config.download_dir);
    fs::create_directories(download_dir, ec);  // a failure shows up at the first add
    fs::create_directories(session_dir, ec);

    SessionConfig session_config;
    session_config.session_dir = session_dir;
    session_config.default_save_path = download_dir;
    session_config.network = impl->options.network;
    session_config.download_limit_kbps = config.download_limit_kbps;
    session_config.upload_limit_kbps = config.upload_limit_kbps;
    session_config.settings = config;
    session_config.session_trackers = impl->trackers->get();
    session_config.metadata_timeout = impl->options.metadata_timeout;
    session_config.restore_hold = impl->options.restore_hold;
    session_config.hashing_threads = impl->options.hashing_threads;

    log()->info("Starting high-performance engine session in {}", logging::debug_quoted(download_dir));
    auto session = Session::start(std::move(session_config));
    if (!session) return make_error(session.error());
    impl->session = std::move(*session);
    // Dereferences the session, so this must stay after the start succeeded.
    impl->rows = std::make_unique<RowCache>(*impl->session, impl->no_speed_since, impl->quiet_since,
                                            impl->options.stall_after);
    impl->uploads = std::make_unique<UploadStore>(data_dir / "uploads");
    impl->uploads->sweep_if_due(impl->now());

    // The constructor is private, which rules out make_shared.
    return std::shared_ptr<TorrentEngine>(new TorrentEngine(std::move(impl)));
}

bool TorrentEngine::restoring() const { return m_impl->session->restoring(); }

boost::asio::awaitable<void> TorrentEngine::restored() { co_await m_impl->session->restored(); }

models::AppConfig TorrentEngine::get_config() const { return m_impl->settings->get(); }

Result<void> TorrentEngine::update_config(models::AppConfig config) {
    // The session is the sink the store applies the new record to. After an error get_config() may
    // already answer the new values, since memory changes before the file is written.
    return m_impl->settings->update(std::move(config), *m_impl->session);
}

std::vector<std::string> TorrentEngine::get_trackers() const { return m_impl->trackers->get(); }

Result<void> TorrentEngine::save_trackers(std::vector<std::string> trackers) {
    return m_impl->trackers->save(std::move(trackers));
}

Result<std::vector<std::string>> TorrentEngine::reset_trackers() { return m_impl->trackers->reset(); }

void TorrentEngine::save_all(std::chrono::milliseconds limit) { m_impl->session->save_all(limit); }

}  // namespace skelvan::engine
