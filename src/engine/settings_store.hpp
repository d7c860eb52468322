#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "models/app_config.hpp"
#include "base/result.hpp"

namespace skelvan::engine {

// Where changed speed limits go; the session implements it.
class RateLimitSink {
public:
    virtual ~RateLimitSink() = default;
    // Limits in KiB/s; absent or 0 = unlimited.
    virtual void set_rate_limits(std::optional<std::uint64_t> download_kbps,
                                 std::optional<std::uint64_t> upload_kbps) = 0;
    // Every setting the engine follows. An error refuses the listen port,
    // which the sink sets back in `config` to the one still in use.
    virtual Result<void> apply_settings(models::AppConfig& config) {
        const bool alt = config.alt_speed_enabled;
        set_rate_limits(alt ? config.alt_download_limit_kbps : config.download_limit_kbps,
                        alt ? config.alt_upload_limit_kbps : config.upload_limit_kbps);
        return {};
    }
};

// KiB/s to the limiter's bytes per second (0 = unlimited). Values that do not
// fit 32 bits are clamped to the largest representable rate.
int kbps_to_rate_limit(std::optional<std::uint64_t> kbps);

// The settings record and its file. Readers copy under a shared lock; the
// lock is never held across file I/O or calls into the session.
class SettingsStore {
public:
    // Start-up loading of <data>/config.json with every fallback; never fails.
    static std::unique_ptr<SettingsStore> load(const std::filesystem::path& data_dir);

    models::AppConfig get() const;
    const std::filesystem::path& path() const { return m_path; }

    // update_config: replaces the record, applies it to the session, then
    // writes the file. The in-memory change stays when the write fails. A
    // listen port the session refuses is not kept (the old one is) and the
    // update answers the reason after saving the rest. A `proxy_password`
    // left absent keeps the stored one; "" removes it.
    Result<void> update(models::AppConfig config, RateLimitSink& sink);
    // The same for a change of the current record (e.g. one switch).
    Result<void> modify(const std::function<void(models::AppConfig&)>& change, RateLimitSink& sink);

    // The proxy password lives apart from config.json, in a folder only the
    // user may enter: <data>/secrets/proxy_password.
    static std::filesystem::path secret_path(const std::filesystem::path& data_dir);

private:
    SettingsStore(models::AppConfig config, std::filesystem::path path);
    Result<void> commit(models::AppConfig config, RateLimitSink& sink);

    mutable std::shared_mutex m_mutex;
    models::AppConfig m_config;
    std::filesystem::path m_path;
    std::mutex m_write_mutex;  // serialises updates so the file matches memory
};

}  // namespace skelvan::engine
