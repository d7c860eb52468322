#include "engine/settings_store.hpp"

#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "fileio/atomic_file.hpp"
#include "logging/debug_format.hpp"
#include "logging/logging.hpp"
#include "text/utf8.hpp"

namespace skelvan::engine {

namespace fs = std::filesystem;

int kbps_to_rate_limit(std::optional<std::uint64_t> kbps) {
    constexpr auto k_max = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    if (!kbps || *kbps == 0) return 0;
    if (*kbps > k_max / 1024) return std::numeric_limits<int>::max();
    return static_cast<int>(*kbps * 1024);
}

namespace {

// The stored settings, or null when the file is unreadable, not UTF-8 or
// breaks the reading rules (the caller then uses defaults and leaves the
// file alone until the next successful update).
std::optional<models::AppConfig> read_config_file(const fs::path& path) {
    auto text = text::read_whole_file(path);
    if (!text || !text::is_valid_utf8(*text)) return std::nullopt;
    auto config = models::parse_app_config(*text);
    if (!config) return std::nullopt;
    return std::move(*config);
}

}  // namespace

SettingsStore::SettingsStore(models::AppConfig config, fs::path path)
    : m_config(std::move(config)), m_path(std::move(path)) {}

std::unique_ptr<SettingsStore> SettingsStore::load(const fs::path& data_dir) {
    auto path = data_dir / "config.json";
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        // Usually the first start: write the defaults; a failure is ignored.
        models::AppConfig defaults;
        try {
            (void)fileio::write_file_atomic(path, models::write_app_config(defaults));
        } catch (const std::exception&) {
        }
        return std::unique_ptr<SettingsStore>(new SettingsStore(std::move(defaults), std::move(path)));
    }
    auto stored = read_config_file(path);
    return std::unique_ptr<SettingsStore>(
        new SettingsStore(stored ? std::move(*stored) : models::AppConfig{}, std::move(path)));
}

models::AppConfig SettingsStore::get() const {
    std::shared_lock lock(m_mutex);
    return m_config;
}

Result<void> SettingsStore::update(models::AppConfig config, RateLimitSink& sink) {
    auto log = logging::logger("skelvan::engine");

    // Overlapping updates run one at a time so the file ends up holding what
    // memory holds. Readers are only blocked for the copy below.
    std::lock_guard serial(m_write_mutex);
    {
        std::unique_lock lock(m_mutex);
        m_config = config;
    }
    sink.set_rate_limits(config.download_limit_kbps, config.upload_limit_kbps);

    std::string text;
    try {
        text = models::write_app_config(config);
    } catch (const std::exception& e) {
        log->error("Failed to serialize configuration: {}", e.what());
        return make_error(fmt::format("Failed to serialize configuration: {}", e.what()));
    }
    if (auto written = fileio::write_file_atomic(m_path, text); !written) {
        log->error("Failed to write configuration file {}: {}", logging::debug_quoted(m_path),
                   written.error());
        return make_error(fmt::format("Failed to save configuration: {}", written.error()));
    }
    log->info("Updated app configuration successfully");
    return {};
}

}  // namespace skelvan::engine
