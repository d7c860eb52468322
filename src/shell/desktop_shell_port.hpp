#pragma once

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
    void notify(const std::string& title, const std::string& body) override;
    Result<void> open_path(const std::string& path) override;
    Result<void> open_url(const std::string& url) override;
    void request_exit(int code) override;

private:
    Bridge& m_bridge;
    Notifier& m_notifier;
};

}  // namespace skelvan::shell
