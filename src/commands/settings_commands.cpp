// Commands 12-16: the settings record and the global tracker list.
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "commands/command.hpp"
#include "logging/debug_format.hpp"
#include "models/app_config.hpp"
#include "services/redaction.hpp"

namespace skelvan::commands {
namespace {

using boost::asio::awaitable;
using nlohmann::ordered_json;

// These lines have always been written under the engine's logger, where the
// stores they announce write theirs.
constexpr const char* k_engine_logger = "skelvan::engine";

// Argument of update_config. The log line reads it by const reference; the body takes it by value
// so that the record can be moved into the engine.
struct ConfigArgs {
    models::AppConfig config;
};

struct TrackersArgs {
    std::vector<std::string> trackers;
};

// The two readers fix the argument keys "config" and "trackers"; renaming one breaks callers that
// send the old key.
ConfigArgs read_config(ArgReader& r) { return {r.app_config("config")}; }
TrackersArgs read_trackers(ArgReader& r) { return {r.text_list("trackers")}; }

// Starts from an explicit array so that an empty list is written as []; a default-constructed
// value would be null.
ordered_json text_array(const std::vector<std::string>& list) {
    ordered_json out = ordered_json::array();
    for (const auto& item : list) out.push_back(item);
    return out;
}

awaitable<CommandResult> get_config(const CommandContext& ctx, NoArgs) {
    co_return models::to_json(ctx.engine->get_config());
}

awaitable<CommandResult> update_config(const CommandContext& ctx, ConfigArgs args) {
    // Whatever a log or a report quotes later, the password never leaves.
    if (args.config.proxy_password) services::add_redacted_secret(*args.config.proxy_password);
    // The record is moved away here, so the password has to be registered above, while args.config
    // still holds it. If the engine refuses the record, its error becomes the command's answer.
    auto updated = ctx.engine->update_config(std::move(args.config));
    if (!updated) co_return make_error(updated.error());
    co_return ordered_json(nullptr);
}

awaitable<CommandResult> get_trackers(const CommandContext& ctx, NoArgs) {
    co_return text_array(ctx.engine->get_trackers());
}

awaitable<CommandResult> save_trackers(const CommandContext& ctx, TrackersArgs args) {
    auto saved = ctx.engine->save_trackers(std::move(args.trackers));
    if (!saved) co_return make_error(saved.error());
    co_return ordered_json(nullptr);
}

// Answers with the list the engine hands back, so a caller can show it without a second call to
// get_trackers.
awaitable<CommandResult> reset_trackers(const CommandContext& ctx, NoArgs) {
    auto list = ctx.engine->reset_trackers();
    if (!list) co_return make_error(list.error());
    co_return text_array(*list);
}

}  // namespace

// Ties each name to its log line and body, with a decoder where the argument type is not NoArgs.
// The two getters set no ipc_logger; the three commands that change settings or trackers use the
// engine's.
void register_settings_commands(CommandTable& table) {
    table.add(make_command<NoArgs>({
        .name = "get_config",
        .needs_engine = true,
        .ipc_line = [](NoArgs) { return std::string("IPC get_config"); },
        .body = get_config,
    }));
    table.add(make_command<ConfigArgs>({
        .name = "update_config",
        .needs_engine = true,
        .decode = read_config,
        .ipc_line =
            [](const ConfigArgs& a) {
                // Five settings are picked by hand, which keeps proxy_password out of this line. A
                // field added to AppConfig does not show up here by itself.
                const auto& c = a.config;
                return fmt::format(
                    "IPC update_config: language={}, theme={}, down_limit={}, up_limit={}, seq={}",
                    c.language, c.theme, logging::debug_optional(c.download_limit_kbps),
                    logging::debug_optional(c.upload_limit_kbps), c.sequential_download);
            },
        .body = update_config,
        .ipc_logger = k_engine_logger,
    }));
    table.add(make_command<NoArgs>({
        .name = "get_trackers",
        .needs_engine = true,
        .ipc_line = [](NoArgs) { return std::string("IPC get_trackers"); },
        .body = get_trackers,
    }));
    table.add(make_command<TrackersArgs>({
        .name = "save_trackers",
        .needs_engine = true,
        .decode = read_trackers,
        .ipc_line =
            [](const TrackersArgs& a) {
                // Logs the count and not the URLs: three trackers give "IPC save_trackers: 3
                // trackers provided".
                return fmt::format("IPC save_trackers: {} trackers provided", a.trackers.size());
            },
        .body = save_trackers,
        .ipc_logger = k_engine_logger,
    }));
    table.add(make_command<NoArgs>({
        .name = "reset_trackers",
        .needs_engine = true,
        .ipc_line = [](NoArgs) { return std::string("IPC reset_trackers invoked"); },
        .body = reset_trackers,
        .ipc_logger = k_engine_logger,
    }));
}

}  // namespace skelvan::commands
