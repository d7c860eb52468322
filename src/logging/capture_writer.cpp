/*
 * Turns spdlog events into UTC text lines and delivers them to a bounded in-memory buffer, a log
 * file with one rotated copy, and standard output. CaptureSink::log formats an event and passes it
 * to LogCaptureWriter, which splits the text into trimmed lines for the buffer and the file, then
 * sends the original bytes to standard output. The buffer and the file are shared state, each
 * behind its own mutex, and each is skipped while it is not set.
 */
#include "logging/capture_writer.hpp"

#include <chrono>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "logging/state.hpp"
#include "text/utf8.hpp"

namespace skelvan::logging {

namespace detail {
// Defined in logging.cpp: whether init_logging has run.
bool logging_active();
}  // namespace detail

namespace {

void to_stdout(std::string_view buffer) { std::fwrite(buffer.data(), 1, buffer.size(), stdout); }

// Drops lines from the front until one more fits, so the oldest go first.
void append_to_buffer(const std::string& line) {
    auto& buffer = detail::log_buffer();
    std::lock_guard lock(buffer.mutex);
    if (!buffer.set) return;
    while (buffer.lines.size() >= detail::k_buffer_capacity) buffer.lines.pop_front();
    buffer.lines.push_back(line);
}

void append_to_file(const std::string& line) {
    auto& log = detail::log_file();
    std::lock_guard lock(log.mutex);
    if (!log.file) return;
    const std::string with_newline = line + '\n';
    log.file->write(with_newline.data(), static_cast<std::streamsize>(with_newline.size()));
    log.file->flush();
    if (!*log.file) log.file->clear();  // a failed write is ignored; the line is in the buffer
    // tellp() gives -1 on a failed stream, so the clear() above has to come first. The size is
    // checked after the write, so a file can pass the limit by its last line.
    const auto size = log.file->tellp();
    if (size < 0 || static_cast<std::uintmax_t>(size) < detail::k_rotate_at_bytes) return;
    // Rotate: the current file becomes the one old copy (replacing the
    // previous one) and a fresh file starts. If the rename fails the same
    // file is reopened and rotation is tried again after the next line.
    log.file.reset();
    std::error_code ignored;
    std::filesystem::rename(log.path, log.rotated_path, ignored);
    log.file = detail::open_append(log.path);
}

// Names are padded to five characters to keep the columns aligned; critical falls under ERROR.
const char* level_text(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
            return "TRACE";
        case spdlog::level::debug:
            return "DEBUG";
        case spdlog::level::info:
            return " INFO";
        case spdlog::level::warn:
            return " WARN";
        default:
            return "ERROR";
    }
}

}  // namespace

std::size_t LogCaptureWriter::write(std::string_view buffer) {
    // Text that is not valid UTF-8 goes to standard output only, and still counts as fully
    // consumed.
    if (!text::is_valid_utf8(buffer)) {
        to_stdout(buffer);
        return buffer.size();
    }
    std::string_view rest = buffer;
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        // A last piece without a newline is stored as a line of its own, so text split across two
        // calls becomes two entries.
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = text::trim_whitespace(line);
        if (line.empty()) continue;
        const std::string copy(line);
        append_to_buffer(copy);
        append_to_file(copy);
    }
    to_stdout(buffer);
    return buffer.size();
}

void LogCaptureWriter::write_all(std::string_view buffer) {
    while (!buffer.empty()) buffer.remove_prefix(write(buffer));
}

void LogCaptureWriter::flush() { std::fflush(stdout); }

std::string format_log_line(const spdlog::details::log_msg& msg) {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(msg.time.time_since_epoch()).count();
    // Rounds down to whole days, since plain division rounds towards zero and would give times
    // before 1970 a negative time of day. For micros = -1 the day is -1 and in_day is
    // 86,399,999,999, which prints as 1969-12-31T23:59:59.999999Z.
    const auto day_count = static_cast<long long>(
        micros >= 0 ? micros / 86'400'000'000LL : (micros - 86'399'999'999LL) / 86'400'000'000LL);
    const long long in_day = micros - day_count * 86'400'000'000LL;
    const year_month_day ymd{sys_days{days{day_count}}};
    const long long secs = in_day / 1'000'000;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z {} {}: {}\n", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), secs / 3600,
                       (secs / 60) % 60, secs % 60, in_day % 1'000'000, level_text(msg.level),
                       fmt::string_view(msg.logger_name.data(), msg.logger_name.size()),
                       fmt::string_view(msg.payload.data(), msg.payload.size()));
}

void CaptureSink::log(const spdlog::details::log_msg& msg) {
    // Tested before formatting, so events that arrive too early cost almost nothing.
    if (!detail::logging_active()) return;
    LogCaptureWriter{}.write_all(format_log_line(msg));
}

void CaptureSink::flush() { LogCaptureWriter{}.flush(); }

}  // namespace skelvan::logging
