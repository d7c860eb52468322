#pragma once

#include <atomic>

#include "app/shell_port.hpp"

namespace skelvan::shell {

class Bridge;
class Notifier;

// The Shell port of the desktop. Every method may be called from any thread:
// events and notifications are queued to the main thread; opening a path or
// an address waits for the main thread (where the system handlers must be
// called), which itself never waits for the pool.
class DesktopShellPort final : public app::ShellPort {
public:
    DesktopShellPort(Bridge& bridge, Notifier& notifier);

    void emit_event(std::string_view name, const nlohmann::ordered_json& payload) override;
    void emit_event_text(std::string_view name, const std::string& payload_json) override;
    // The page has said it is ready and no new document has started loading since.
    bool has_listeners() const override { return m_page_live.load(); }
    void set_page_live(bool live) { m_page_live.store(live); }
    void notify(const std::string& title, const std::string& body) override;
    Result<void> open_path(const std::string& path) override;
    Result<void> open_url(const std::string& url) override;
    void request_exit(int code) override;

private:
    Bridge& m_bridge;
    Notifier& m_notifier;
    std::atomic<bool> m_page_live{false};
};

}  // namespace skelvan::shell
