#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>  // before Boost.Asio 1.74's awaitable.hpp, which uses std::exchange without it
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app/args.hpp"
#include "app/shell_port.hpp"
#include "commands/support_ticket.hpp"
#include "engine/torrent_engine.hpp"
#include "models/result.hpp"

namespace skelvan::app {

// What a command body may use. The engine may be null in tests of commands
// that do not need it.
struct CommandContext {
    std::shared_ptr<engine::TorrentEngine> engine;
    ShellPort* shell = nullptr;
    // Where support messages go. Closed to all but loopback addresses until
    // the start-up sets it for the network profile.
    commands::SupportOptions support = commands::support_options_from_environment(true);
};

// The answer of a command that needs the engine when the context has none
// (tests of other commands): an error, never a dereference of the null.
inline Error no_engine() { return make_error("Engine not available"); }

using CommandResult = Result<nlohmann::ordered_json>;
using CommandBody = std::function<boost::asio::awaitable<CommandResult>(const CommandContext&, const Args&)>;

struct Command {
    std::string name;
    bool emits_stats = false;  // sends one "torrent://stats" after success
    CommandBody body;
};

// The command table, looked up by exact name.
class CommandTable {
public:
    void add(Command command);
    const Command* find(std::string_view name) const;
    const std::vector<Command>& commands() const { return m_commands; }

private:
    std::vector<Command> m_commands;
};

// Each group registers its commands; make_command_table calls them in table
// order (engine 1-11, settings and trackers 12-16, services 17-20).
void register_engine_commands(CommandTable& table);
void register_settings_commands(CommandTable& table);
void register_service_commands(CommandTable& table);
CommandTable make_command_table();

// Runs calls as tasks on the pool. dispatch() never blocks: an unknown name
// is answered at once on the calling thread; everything else answers later
// from a pool thread.
class Dispatcher {
public:
    using Reply = std::function<void(CommandResult)>;

    Dispatcher(boost::asio::any_io_executor executor, CommandContext context, CommandTable table);

    void dispatch(std::string name, std::string args_json, Reply reply);

    const CommandContext& context() const { return m_context; }

private:
    boost::asio::any_io_executor m_executor;
    CommandContext m_context;
    CommandTable m_table;
};

}  // namespace skelvan::app
