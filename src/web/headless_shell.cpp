#include "web/headless_shell.hpp"

#include "logging/logging.hpp"
#include "models/events.hpp"

namespace skelvan::web {

std::string event_message(std::string_view name, const nlohmann::ordered_json& payload) {
    nlohmann::ordered_json message;
    message["event"] = std::string(name);
    message["payload"] = payload;
    return message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

HeadlessShell::HeadlessShell(EventHub& hub, std::function<void(int)> on_exit)
    : m_hub(hub), m_on_exit(std::move(on_exit)) {}

void HeadlessShell::emit_event(std::string_view name, const nlohmann::ordered_json& payload) {
    // Statistics are replaced every second, so an unheard one is worthless;
    // anything else (a handed-over source) waits for the first browser.
    m_hub.publish(event_message(name, payload), name != models::k_stats_event);
}

void HeadlessShell::emit_event_text(std::string_view name, const std::string& payload_json) {
    // The same text as event_message, without parsing the payload again.
    std::string message = R"({"event":)";
    message += nlohmann::ordered_json(std::string(name)).dump();
    message += R"(,"payload":)";
    message += payload_json;
    message += '}';
    m_hub.publish(std::move(message), name != models::k_stats_event);
}

void HeadlessShell::notify(const std::string& title, const std::string& body) {
    logging::logger("skelvan")->info("Notification: {}: {}", title, body);
}

Result<void> HeadlessShell::open_path(const std::string&) { return make_error(k_not_available); }

Result<void> HeadlessShell::open_url(const std::string&) { return make_error(k_not_available); }

void HeadlessShell::request_exit(int code) {
    if (m_on_exit) m_on_exit(code);
}

}  // namespace skelvan::web
