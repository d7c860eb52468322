// Commands 12-16: the settings record and the global tracker list. The
// façade logs the "IPC" lines of the three that change something.
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "logging/logging.hpp"
#include "models/app_config.hpp"

namespace skelvan::app {
namespace {

using boost::asio::awaitable;
using nlohmann::ordered_json;

auto log() { return logging::logger("skelvan::commands"); }

// Starts from an explicit array because a default-constructed JSON value is null: an empty list
// must come out as [] and not as null.
ordered_json text_array(const std::vector<std::string>& list) {
    ordered_json out = ordered_json::array();
    for (const auto& item : list) out.push_back(item);
    return out;
}

// Without an engine the no_engine() error is returned before the log line, so an IPC line here
// means the settings were about to be read.
awaitable<CommandResult> get_config(const CommandContext& ctx, const Args&) {
    if (!ctx.engine) co_return no_engine();
    log()->info("IPC get_config");
    co_return models::to_json(ctx.engine->get_config());
}

// The argument is read before the engine is touched, so a bad "config" leaves the settings as they
// were. Success has no data to return and is answered with JSON null, which is distinct from an
// error result.
awaitable<CommandResult> update_config(const CommandContext& ctx, const Args& args) {
    if (!ctx.engine) co_return no_engine();
    auto config = args.app_config("config");
    if (!config) co_return make_error(config.error());
    auto updated = ctx.engine->update_config(std::move(*config));
    if (!updated) co_return make_error(updated.error());
    co_return ordered_json(nullptr);
}

awaitable<CommandResult> get_trackers(const CommandContext& ctx, const Args&) {
    if (!ctx.engine) co_return no_engine();
    log()->info("IPC get_trackers");
    co_return text_array(ctx.engine->get_trackers());
}

awaitable<CommandResult> save_trackers(const CommandContext& ctx, const Args& args) {
    if (!ctx.engine) co_return no_engine();
    auto trackers = args.text_list("trackers");
    if (!trackers) co_return make_error(trackers.error());
    auto saved = ctx.engine->save_trackers(std::move(*trackers));
    if (!saved) co_return make_error(saved.error());
    co_return ordered_json(nullptr);
}

// Answers with the list the engine returned from the reset, so the caller need not follow up with
// get_trackers.
awaitable<CommandResult> reset_trackers(const CommandContext& ctx, const Args&) {
    if (!ctx.engine) co_return no_engine();
    auto list = ctx.engine->reset_trackers();
    if (!list) co_return make_error(list.error());
    co_return text_array(*list);
}

}  // namespace

// The names get_config and get_trackers also appear in the dispatcher's reads_table_only() set,
// which spares them the wait for restored torrents; a rename has to be made in both places.
void register_settings_commands(CommandTable& table) {
    table.add({"get_config", false, get_config});
    table.add({"update_config", false, update_config});
    table.add({"get_trackers", false, get_trackers});
    table.add({"save_trackers", false, save_trackers});
    table.add({"reset_trackers", false, reset_trackers});
}

}  // namespace skelvan::app
