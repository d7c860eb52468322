/*
 * Brings logging up on first use and searches its recent lines, for service tests that check what
 * was logged.
 */
#include "services/helpers.hpp"

#include "logging/logging.hpp"
#include "support/swarm.hpp"

namespace skelvan::test {

std::filesystem::path test_log_file() {
    static TempDir data("skelvan-services-log");
    static const bool started = [] {
        logging::init_logging(data.path());
        return true;
    }();
    (void)started;
    return *logging::get_log_file_path();
}

bool logged(const std::string& message) {
    for (const auto& line : logging::get_recent_logs()) {
        // The length check keeps the subtraction from wrapping on shorter lines.
        if (line.size() >= message.size() && line.compare(line.size() - message.size(), message.size(), message) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace skelvan::test
