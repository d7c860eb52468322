#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/sink.h>

namespace skelvan::logging {

// Takes finished log text and spreads it, line by line, over LOG_BUFFER and
// LOG_FILE (rotating the file at 5 MiB), then copies it to standard output.
// Stateless; callable from any thread. The buffer and file locks are taken
// one after the other, never together.
class LogCaptureWriter {
public:
    // Returns buffer.size(); never fails.
    std::size_t write(std::string_view buffer);
    void write_all(std::string_view buffer);
    void flush();
};

// The one line format: "2025-01-31T08:05:09.123456Z  INFO skelvan::engine: message".
std::string format_log_line(const spdlog::details::log_msg& msg);

// The spdlog sink every logger shares: formats each event and hands it to
// LogCaptureWriter. Drops everything until activated by init_logging.
class CaptureSink final : public spdlog::sinks::sink {
public:
    void log(const spdlog::details::log_msg& msg) override;
    void flush() override;
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
};

}  // namespace skelvan::logging
