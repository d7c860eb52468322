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

std::optional<std::string> read_secret(const fs::path& path) {
    auto text = text::read_whole_file(path);
    if (!text || text->empty()) return std::nullopt;
    return text;
}

// Writes or removes the password file; the folder is made private first so
// the file is never readable by others, whatever the umask.
Result<void> write_secret(const fs::path& path, const std::optional<std::string>& secret) {
    std::error_code ec;
    if (!secret) {
        fs::remove(path, ec);
        if (ec) return make_error(ec.message());
        return {};
    }
    fs::create_directories(path.parent_path(), ec);
    if (ec) return make_error(ec.message());
    fs::permissions(path.parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return make_error(ec.message());
    return fileio::write_file_atomic(path, *secret);
}

}  // namespace

fs::path SettingsStore::secret_path(const fs::path& data_dir) { return data_dir / "secrets" / "proxy_password"; }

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
    models::AppConfig config = stored ? std::move(*stored) : models::AppConfig{};
    // A password typed into config.json by hand is used; the next save moves it.
    if (!config.proxy_password) config.proxy_password = read_secret(secret_path(data_dir));
    return std::unique_ptr<SettingsStore>(new SettingsStore(std::move(config), std::move(path)));
}

models::AppConfig SettingsStore::get() const {
    std::shared_lock lock(m_mutex);
    return m_config;
}

Result<void> SettingsStore::update(models::AppConfig config, RateLimitSink& sink) {
    // Overlapping updates run one at a time so the file ends up holding what
    // memory holds. Readers are only blocked for the copies.
    std::lock_guard serial(m_write_mutex);
    if (!config.proxy_password) config.proxy_password = get().proxy_password;
    else if (config.proxy_password->empty()) config.proxy_password.reset();
    return commit(std::move(config), sink);
}

Result<void> SettingsStore::modify(const std::function<void(models::AppConfig&)>& change, RateLimitSink& sink) {
    std::lock_guard serial(m_write_mutex);
    models::AppConfig config = get();
    change(config);
    return commit(std::move(config), sink);
}

Result<void> SettingsStore::commit(models::AppConfig config, RateLimitSink& sink) {
    auto log = logging::logger("skelvan::engine");
    const auto previous_secret = get().proxy_password;
    // The session may refuse the listen port and put the old one back.
    Result<void> applied = sink.apply_settings(config);
    {
        std::unique_lock lock(m_mutex);
        m_config = config;
    }
    if (config.proxy_password != previous_secret) {
        if (auto stored = write_secret(secret_path(m_path.parent_path()), config.proxy_password); !stored) {
            // The text names the file only: never the secret.
            log->error("Failed to store the proxy password: {}", stored.error());
            return make_error(fmt::format("Failed to save configuration: {}", stored.error()));
        }
    }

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
    if (!applied) return applied;
    log->info("Updated app configuration successfully");
    return {};
}

}  // namespace skelvan::engine
