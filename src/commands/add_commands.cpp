// Commands that help the add dialog: trackers a duplicate source brings, and
// the room left where a torrent would go.
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "commands/command.hpp"
#include "fileio/free_space.hpp"
#include "text/paths.hpp"

namespace skelvan::commands {
namespace {

using boost::asio::awaitable;
using nlohmann::ordered_json;

struct TrackerUrlsArgs {
    std::size_t id = 0;
    std::vector<std::string> urls;
};

struct PathArgs {
    std::string path;
};

// The id is read before the urls, so a call with both wrong reports the id.
TrackerUrlsArgs read_tracker_urls(ArgReader& r) { return {r.id("id"), r.text_list("urls")}; }
PathArgs read_path(ArgReader& r) { return {r.text("path")}; }

// Uses ctx.engine without a check, which relies on needs_engine being set in this command's row
// below.
awaitable<CommandResult> add_torrent_trackers(const CommandContext& ctx, TrackerUrlsArgs args) {
    auto added = co_await ctx.engine->add_torrent_trackers(args.id, std::move(args.urls));
    if (!added) co_return make_error(added.error());
    // Success has no data to return, so the answer is JSON null.
    co_return ordered_json(nullptr);
}

// The path arrives as UTF-8 text and is converted before the file system is asked.
awaitable<CommandResult> get_free_space(const CommandContext&, PathArgs args) {
    auto free = fileio::free_space(text::utf8_to_path(args.path));
    if (!free) co_return make_error(free.error());
    co_return ordered_json{{"free_bytes", *free}};
}

}  // namespace

void register_add_commands(CommandTable& table) {
    table.add(make_command<TrackerUrlsArgs>({
        .name = "add_torrent_trackers",
        .needs_engine = true,
        .emits_stats = true,
        .decode = read_tracker_urls,
        .ipc_line =
            [](const TrackerUrlsArgs& a) {
                // Runs before make_command moves the arguments into the body, so the urls are
                // still there to count.
                return fmt::format("IPC add_torrent_trackers: ID {}, {} trackers", a.id, a.urls.size());
            },
        .body = add_torrent_trackers,
    }));
    // needs_engine keeps its default of false, so this command is answered even when the context
    // has no engine.
    table.add(make_command<PathArgs>({
        .name = "get_free_space",
        .decode = read_path,
        .ipc_line = [](const PathArgs&) { return std::string("IPC get_free_space"); },
        .body = get_free_space,
    }));
}

}  // namespace skelvan::commands
