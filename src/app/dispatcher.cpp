#include "app/dispatcher.hpp"

#include <exception>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "commands/stats_publisher.hpp"
#include "logging/logging.hpp"
#include "models/json_strict.hpp"
#include "models/records.hpp"
#include "text/utf8.hpp"

namespace skelvan::app {

namespace {

using boost::asio::awaitable;
using commands::Command;

constexpr std::size_t k_max_quoted_error = 240;

// Asks for the statistics event after an emitting command succeeded. Calls
// that finish within one frame share one event, which may follow the answer;
// a failure there only delays the page's refresh to the next event.
void emit_stats(const CommandContext& context) {
    if (!context.engine || !context.stats) return;
    context.stats->publish_soon();
}

// Commands that answer from the table as the start listed it: they need not
// wait until the engine has added the restored torrents. (A magnet link
// waits: its trackers come from the engine's torrent.)
bool reads_table_only(const std::string& command) {
    static const std::set<std::string, std::less<>> k_readers = {
        "list_torrents", "get_global_stats", "get_config", "get_trackers"};
    return k_readers.count(command) != 0;
}

Result<nlohmann::json> decode_args(const std::string& command, const std::string& args_json) {
    // No text at all means no arguments (a call without an argument object).
    if (args_json.find_first_not_of(" \t\r\n") == std::string::npos) return nlohmann::json::object();
    auto parsed = models::parse_json_strict(args_json);
    // The parser's text quotes what it last read, which may be most of a large body.
    if (!parsed)
        return make_error(fmt::format("invalid args for command `{}`: {}", command,
                                      text::short_prefix(parsed.error(), k_max_quoted_error)));
    if (!parsed->is_object())
        return make_error(fmt::format("invalid args for command `{}`: expected an object, got {}", command,
                                      parsed->type_name()));
    return std::move(*parsed);
}

awaitable<void> run_call(Command command, CommandContext context, std::string args_json,
                         Dispatcher::Reply reply) {
    CommandResult result = make_error("");
    auto args_object = decode_args(command.name, args_json);
    if (!args_object) {
        result = make_error(args_object.error());
    } else if (command.needs_engine && !context.engine) {
        result = commands::no_engine();
    } else {
        try {
            auto call = command.decode(*args_object);
            if (!call) {
                result = make_error(call.error());
            } else {
                if (call->ipc_line) logging::logger(command.ipc_logger)->info("{}", *call->ipc_line);
                // Right after the start the engine may still be adding the
                // restored torrents (a second or so): anything that acts on
                // torrents or the session waits, suspended, until it is done.
                if (command.needs_engine && !reads_table_only(command.name) && context.engine->restoring())
                    co_await context.engine->restored();
                result = co_await call->run(context);
            }
        } catch (const std::exception& e) {
            // A body must not throw; if a library does, the caller still gets an answer.
            logging::logger("skelvan::commands")->error("Command {} failed: {}", command.name, e.what());
            result = make_error(fmt::format("command {} failed: {}", command.name, e.what()));
        }
        if (result && command.emits_stats) emit_stats(context);
    }
    reply(std::move(result));
}

}  // namespace

Dispatcher::Dispatcher(boost::asio::any_io_executor executor, CommandContext context, CommandTable table)
    : m_executor(std::move(executor)), m_context(std::move(context)), m_table(std::move(table)) {
    if (!m_context.stats && m_context.shell != nullptr)
        m_context.stats = std::make_shared<commands::StatsPublisher>(m_executor, m_context.engine, *m_context.shell);
}

void Dispatcher::dispatch(std::string name, std::string args_json, Reply reply) {
    const Command* command = m_table.find(name);
    if (command == nullptr) {
        reply(make_error(fmt::format("command {} not found", text::short_prefix(name))));
        return;
    }
    // The call owns copies of everything it uses, so it may outlive this
    // dispatch() and run alongside any other call.
    boost::asio::co_spawn(m_executor, run_call(*command, m_context, std::move(args_json), std::move(reply)),
                          boost::asio::detached);
}

}  // namespace skelvan::app
