#pragma once

#include <utility>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

namespace skelvan::test {

// Runs one coroutine to completion on a private io_context.
template <class T>
T run_awaitable(boost::asio::awaitable<T> task) {
    boost::asio::io_context io;
    std::optional<T> out;
    boost::asio::co_spawn(
        io, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(task)); },
        boost::asio::detached);
    io.run();
    return std::move(*out);
}

// Sets (or, with nullopt, unsets) environment variables for one scope and
// puts the previous values back afterwards.
class ScopedEnv {
public:
    ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            m_saved.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
            set(name, value);
        }
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : m_saved) set(name.c_str(), value);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    static void set(const char* name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    std::map<std::string, std::optional<std::string>> m_saved;
};

// Starts logging once for this test process, into a folder that lives until
// the process ends, and returns the log file's path.
std::filesystem::path test_log_file();

// The recent log lines that end with `message`.
bool logged(const std::string& message);

}  // namespace skelvan::test
