#include "app/application.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include <boost/asio/post.hpp>

#include "app/data_lock.hpp"
#include "app/monitor.hpp"
#include "logging/logging.hpp"

namespace skelvan::app {

namespace {

std::size_t pool_size() { return std::max<std::size_t>(4, std::thread::hardware_concurrency()); }

}  // namespace

Application::Application(ShellPort& shell, std::filesystem::path data_dir)
    : m_shell(shell), m_data_dir(std::move(data_dir)), m_pool(pool_size()) {}

Application::~Application() {
    // Tasks still queued (the monitor, slow commands) hold their own engine
    // handles; stopping the pool first means none runs while members go away.
    m_pool.stop();
    m_pool.join();
}

Result<std::unique_ptr<Application>> Application::start(const CommandLine& options, ShellPort& shell) {
    std::unique_ptr<Application> app(new Application(shell, resolve_data_dir(options.data_dir)));
    // The lock comes before the log: a second start on a folder in use must
    // not write into (or rotate) the running instance's log.
    std::error_code ignored;
    std::filesystem::create_directories(app->m_data_dir, ignored);  // a failure shows at the engine's start
    auto lock = DataFolderLock::acquire(app->m_data_dir);
    if (!lock) return make_error(lock.error());
    app->m_data_lock = std::move(*lock);
    logging::init_logging(app->m_data_dir);

    engine::EngineOptions engine_options;
    engine_options.data_dir = app->m_data_dir;
    engine_options.network = options.network;
    auto engine = engine::TorrentEngine::create(std::move(engine_options));
    if (!engine) return make_error("Failed to initialize engine: " + engine.error());
    app->m_engine = std::move(*engine);
    // The first list after a start would write every row's text on the
    // request; written here, it overlaps the front end's own start.
    boost::asio::post(app->m_pool, [engine = app->m_engine] { (void)engine->list_torrents_text(); });

    app->m_stats =
        std::make_shared<commands::StatsPublisher>(app->m_pool.get_executor(), app->m_engine, app->m_shell);
    CommandContext context{app->m_engine, &app->m_shell};
    context.stats = app->m_stats;
    context.support =
        services::support_options_from_environment(options.network == engine::NetworkProfile::loopback);
    app->m_dispatcher = std::make_unique<Dispatcher>(app->m_pool.get_executor(), std::move(context),
                                                     commands::make_command_table());
    return app;
}

void Application::start_monitor() { app::start_monitor(m_pool.get_executor(), m_engine, m_shell, m_stats); }

void Application::save_before_exit(std::chrono::milliseconds limit) {
    if (m_engine) m_engine->save_all(limit);
}

}  // namespace skelvan::app
