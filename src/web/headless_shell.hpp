#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/shell_port.hpp"
#include "web/event_hub.hpp"

namespace skelvan::web {

// The text of one event on the stream: {"event": "<name>", "payload": <json>}.
// Invalid UTF-8 in texts (e.g. file names) is replaced, never thrown.
std::string event_message(std::string_view name, const nlohmann::ordered_json& payload);

inline constexpr const char* k_not_available = "not available in headless mode";

// The Shell port without a desktop: events go to every connected browser,
// notifications to the log, opening paths and addresses is refused, and an
// exit request is handed to `on_exit` (which must not block).
class HeadlessShell final : public app::ShellPort {
public:
    HeadlessShell(EventHub& hub, std::function<void(int)> on_exit);

    void emit_event(std::string_view name, const nlohmann::ordered_json& payload) override;
    void emit_event_text(std::string_view name, const std::string& payload_json) override;
    // A browser is connected to the event stream.
    bool has_listeners() const override { return m_hub.subscriber_count() > 0; }
    void notify(const std::string& title, const std::string& body) override;
    Result<void> open_path(const std::string& path) override;
    Result<void> open_url(const std::string& url) override;
    void request_exit(int code) override;
    bool launches_programs() const override { return false; }

private:
    EventHub& m_hub;
    std::function<void(int)> m_on_exit;
};

}  // namespace skelvan::web
