/*
 * Stands in for the desktop: emitted events are kept in order with their payloads, and the other
 * requests are accepted without effect. One mutex guards the list, so one thread may emit while
 * another reads.
 */
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/shell_port.hpp"

namespace skelvan::app::testing {

// Records what the core asks of the desktop.
class RecordingShell : public ShellPort {
public:
    void emit_event(std::string_view name, const nlohmann::ordered_json& payload) override {
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(std::string(name), payload);
    }
    void notify(const std::string&, const std::string&) override {}
    Result<void> open_path(const std::string&) override { return {}; }
    Result<void> open_url(const std::string&) override { return {}; }
    void request_exit(int) override {}

    // Returns a copy made under the lock, so a caller can index into it while later events are
    // still being appended.
    std::vector<std::pair<std::string, nlohmann::ordered_json>> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> m_events;
};

}  // namespace skelvan::app::testing
