#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/thread_pool.hpp>

#include "app/command_line.hpp"
#include "app/dispatcher.hpp"
#include "app/shell_port.hpp"
#include "commands/stats_publisher.hpp"
#include "engine/torrent_engine.hpp"
#include "base/result.hpp"

namespace skelvan::app {

// The data folder: --data-dir when given, else the platform's per-user
// application-data folder joined with "com.skelvan.app", else
// "./skelvan_data".
std::filesystem::path resolve_data_dir(const std::optional<std::filesystem::path>& override_dir);

// The core of a running Skelvan, shared by the desktop and headless front
// ends. start() runs the start-up order: data folder, logging, engine, then
// the command dispatcher. The front end then builds its tray (if any) and
// calls start_monitor().
class DataFolderLock;

class Application {
public:
    // On failure the text is the fatal message for standard error
    // (e.g. "Failed to initialize engine: ...").
    static Result<std::unique_ptr<Application>> start(const CommandLine& options, ShellPort& shell);
    ~Application();

    Dispatcher& dispatcher() { return *m_dispatcher; }
    const std::shared_ptr<engine::TorrentEngine>& engine() const { return m_engine; }
    boost::asio::thread_pool& pool() { return m_pool; }
    const std::filesystem::path& data_dir() const { return m_data_dir; }
    ShellPort& shell() { return m_shell; }
    // The statistics events of the monitor, the commands and the tray.
    const std::shared_ptr<commands::StatsPublisher>& stats() const { return m_stats; }

    // Starts the once-a-second background monitor on the pool.
    void start_monitor();

    // Best-effort save of resume data before exit, bounded by `limit`.
    void save_before_exit(std::chrono::milliseconds limit);

private:
    Application(ShellPort& shell, std::filesystem::path data_dir);

    ShellPort& m_shell;
    std::unique_ptr<DataFolderLock> m_data_lock;
    std::filesystem::path m_data_dir;
    boost::asio::thread_pool m_pool;
    std::shared_ptr<engine::TorrentEngine> m_engine;
    std::shared_ptr<commands::StatsPublisher> m_stats;
    std::unique_ptr<Dispatcher> m_dispatcher;
};

}  // namespace skelvan::app
