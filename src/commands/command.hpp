#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>  // before Boost.Asio 1.74's awaitable.hpp, which uses std::exchange without it
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "commands/args.hpp"
#include "engine/torrent_engine.hpp"
#include "base/result.hpp"
#include "services/support_ticket.hpp"

namespace skelvan::commands {

// What commands ask of the front end (desktop window or headless server).
// The Shell port (app/shell_port.hpp) extends it with what only the
// application uses. Every method may be called from any thread and must not
// block on the UI thread; implementations marshal to their own thread.
class FrontEndPort {
public:
    virtual ~FrontEndPort() = default;

    // Sends an event to the page, e.g. "torrent://stats" with GlobalStats.
    virtual void emit_event(std::string_view name, const nlohmann::ordered_json& payload) = 0;

    // The same with a payload that is already JSON text (valid UTF-8), so that
    // a large event is written once and not rebuilt as a tree. The default
    // parses it back for ports that only take trees.
    virtual void emit_event_text(std::string_view name, const std::string& payload_json) {
        emit_event(name, nlohmann::ordered_json::parse(payload_json));
    }

    // Whether anything receives events now (an open page, a connected
    // browser); an event nobody hears need not be built.
    virtual bool has_listeners() const { return true; }

    // Opens a folder or file with the system's handler.
    virtual Result<void> open_path(const std::string& path) = 0;

    // Whether the user sits at this machine, so that opening a folder or
    // starting a player here is what they asked for. False in headless mode,
    // where the caller is a browser elsewhere and a launched program would
    // run on the server.
    virtual bool launches_programs() const { return true; }
};

class StatsPublisher;

// What a command body may use. The engine may be null in tests of commands
// that do not need it; a command whose row says it needs the engine is then
// answered without running its body.
struct CommandContext {
    std::shared_ptr<engine::TorrentEngine> engine;
    FrontEndPort* shell = nullptr;
    // Where support messages go. Closed to all but loopback addresses until
    // the start-up sets it for the network profile.
    services::SupportOptions support = services::support_options_from_environment(true);
    // Where statistics events go (commands/stats_publisher.hpp); the
    // dispatcher makes one when the context comes without.
    std::shared_ptr<StatsPublisher> stats{};
};

// The answer of a command that needs the engine when the context has none.
inline Error no_engine() { return make_error("Engine not available"); }

using CommandResult = Result<nlohmann::ordered_json>;

inline constexpr const char* k_commands_logger = "skelvan::commands";

// A call whose arguments are decoded: its "IPC" log line, if the command has
// one, and the body bound to the decoded arguments. `run` is called at most
// once, and the DecodedCall must outlive the awaitable it returns.
struct DecodedCall {
    std::optional<std::string> ipc_line;
    std::function<boost::asio::awaitable<CommandResult>(const CommandContext&)> run;
};

// One row of the command table with its argument type hidden; written with
// make_command below.
struct Command {
    std::string name;
    bool needs_engine = false;
    bool emits_stats = false;  // sends one "torrent://stats" after success
    std::string ipc_logger = k_commands_logger;
    // Reads the argument object into the command's struct; the first bad key
    // is the error.
    std::function<Result<DecodedCall>(const nlohmann::json& args_object)> decode;
};

// The argument struct of a command that takes none.
struct NoArgs {};

// One row as written in a command group, with the command's own argument
// struct A. The dispatcher runs a call as: check needs_engine, decode, log
// the "IPC" line, run the body.
template <class A>
struct CommandSpec {
    std::string name;
    bool needs_engine = false;
    bool emits_stats = false;
    // Reads every key of A in one expression (see ArgReader); may be left
    // empty for an empty A.
    std::function<A(ArgReader&)> decode{};
    // The "IPC" line logged before the body runs; empty: nothing is logged.
    std::function<std::string(const A&)> ipc_line{};
    std::function<boost::asio::awaitable<CommandResult>(const CommandContext&, A)> body{};
    // A few lines were always written under the engine's logger; the name
    // is part of the line that log readers match.
    std::string ipc_logger = k_commands_logger;
};

template <class A>
Command make_command(CommandSpec<A> spec) {
    if constexpr (std::is_empty_v<A>) {
        if (!spec.decode) spec.decode = [](ArgReader&) { return A{}; };
    }
    Command command{spec.name, spec.needs_engine, spec.emits_stats, spec.ipc_logger, {}};
    command.decode = [name = std::move(spec.name), decode = std::move(spec.decode),
                      ipc_line = std::move(spec.ipc_line),
                      body = std::move(spec.body)](const nlohmann::json& object) -> Result<DecodedCall> {
        ArgReader reader(name, object);
        auto args = reader.finish(decode(reader));
        if (!args) return Error{args.error()};
        DecodedCall call;
        if (ipc_line) call.ipc_line = ipc_line(*args);
        call.run = [body, args = std::move(*args)](const CommandContext& context) mutable {
            return body(context, std::move(args));
        };
        return call;
    };
    return command;
}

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
// order (engine 1-11 and the batches, settings and trackers 12-16, services 17-20).
void register_engine_commands(CommandTable& table);
void register_settings_commands(CommandTable& table);
void register_service_commands(CommandTable& table);
void register_add_commands(CommandTable& table);
void register_network_commands(CommandTable& table);
CommandTable make_command_table();

}  // namespace skelvan::commands
