// Commands 17-20: opening folders, playing videos, the diagnostic report and
// support messages.
#include <string>
#include <utility>

#include <fmt/format.h>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "commands/command.hpp"
#include "services/diagnostics.hpp"
#include "models/events.hpp"
#include "services/open_directory.hpp"
#include "services/support_ticket.hpp"

namespace skelvan::commands {
namespace {

using boost::asio::awaitable;

struct PathArgs {
    std::string path;
};

// file_id counts within the torrent named by id, so neither number identifies a file alone.
struct PlayArgs {
    std::size_t id = 0;
    std::size_t file_id = 0;
};

// send_support_ticket's arguments are the service's ticket, key for field.
using SupportTicketArgs = services::SupportTicket;

PathArgs read_path(ArgReader& r) { return {r.text("path")}; }
PlayArgs read_play(ArgReader& r) { return {r.id("id"), r.id("fileId")}; }
// includeLogs and logs are read independently; no rule linking them is applied here.
SupportTicketArgs read_ticket(ArgReader& r) {
    return {r.text("message"), r.optional_text("userEmail"), r.boolean("includeLogs"),
            r.optional_text("logs"), r.text_list("imagePaths")};
}

// Tests the shell itself, because launches_programs lets a missing shell through.
Result<void> open_with_shell(const CommandContext& ctx, const std::string& path) {
    if (ctx.shell == nullptr) return make_error("no desktop shell to open the path with");
    return ctx.shell->open_path(path);
}

// Headless mode runs nothing on the server for a browser elsewhere: the
// player path is a setting that the same browser can change.
bool launches_programs(const CommandContext& ctx) {
    // A missing shell counts as able to launch, so the headless message is kept for a shell that
    // says no; without a shell the error comes from open_with_shell instead.
    return ctx.shell == nullptr || ctx.shell->launches_programs();
}

// Passes an error on and turns success into null, as the commands here that only perform an action
// have no value to return.
CommandResult nothing_or(const Result<void>& result) {
    if (!result) return make_error(result.error());
    return nlohmann::ordered_json(nullptr);
}

// The headless test comes first, so the service is not called at all when programs may not be
// launched. The callback holds ctx by reference and is valid only while the context lives.
awaitable<CommandResult> open_directory(const CommandContext& ctx, PathArgs args) {
    if (!launches_programs(ctx)) co_return make_error("Opening folders is not available in headless mode");
    co_return nothing_or(services::open_directory(
        args.path, [&ctx](const std::string& target) { return open_with_shell(ctx, target); }));
}

// Gives the engine two ways to play: open a path with the desktop shell, or hand a stream URL to
// the page. Both callbacks hold references to the context or to args in this coroutine's frame, so
// they must not be kept after the command ends.
awaitable<CommandResult> play_video(const CommandContext& ctx, PlayArgs args) {
    if (!launches_programs(ctx)) co_return make_error("Playing videos is not available in headless mode");
    co_return nothing_or(ctx.engine->play_video(
        args.id, args.file_id, [&ctx](const std::string& path) { return open_with_shell(ctx, path); },
        [&ctx, &args](const std::string& url) -> Result<void> {
            // Needs its own test, since this callback uses the shell directly and not through
            // open_with_shell.
            if (ctx.shell == nullptr) return make_error("Streaming is not available");
            // The event repeats both ids next to the URL, so the page can tell which file the
            // address belongs to.
            ctx.shell->emit_event(models::k_play_in_page_event,
                                  nlohmann::ordered_json{{"id", args.id}, {"fileId", args.file_id}, {"url", url}});
            // Success means that the event was handed to the shell; nothing here waits for
            // playback to begin.
            return {};
        }));
}

// The address the page's own player streams a file from (headless too).
awaitable<CommandResult> get_stream_url(const CommandContext& ctx, PlayArgs args) {
    // Has no launches_programs test, because returning an address starts no program.
    auto url = ctx.engine->stream_url(args.id, args.file_id);
    if (!url) co_return make_error(url.error());
    co_return nlohmann::ordered_json(*url);
}

awaitable<CommandResult> get_diagnostic_logs(const CommandContext& ctx, NoArgs) {
    // Dereferences the engine, so its row has to keep needs_engine set.
    co_return nlohmann::ordered_json(services::get_diagnostic_logs(*ctx.engine));
}

// The ticket is moved into the service and must not be read afterwards. The service's value is the
// answer on success, and its error is passed on.
awaitable<CommandResult> send_support_ticket(const CommandContext& ctx, SupportTicketArgs ticket) {
    auto sent = co_await services::send_support_ticket(std::move(ticket), ctx.support);
    if (!sent) co_return make_error(sent.error());
    co_return nlohmann::ordered_json(std::move(*sent));
}

}  // namespace

void register_service_commands(CommandTable& table) {
    // Opening a folder needs no engine; the path is the user's own.
    table.add(make_command<PathArgs>({
        .name = "open_directory",
        .decode = read_path,
        .ipc_line = [](const PathArgs& a) { return fmt::format("IPC open_directory: {}", a.path); },
        .body = open_directory,
    }));
    // The shell is not required by the row; the body and its callbacks deal with a missing one.
    table.add(make_command<PlayArgs>({
        .name = "play_video",
        .needs_engine = true,
        .decode = read_play,
        .ipc_line =
            [](const PlayArgs& a) {
                return fmt::format("IPC play_video: torrent ID {}, file ID {}", a.id, a.file_id);
            },
        .body = play_video,
    }));
    table.add(make_command<NoArgs>({
        .name = "get_diagnostic_logs",
        .needs_engine = true,
        .ipc_line = [](NoArgs) { return std::string("IPC get_diagnostic_logs"); },
        .body = get_diagnostic_logs,
    }));
    // The log line ignores the ticket, so the message and the e-mail address stay out of it. The
    // row needs no engine, so a ticket can be sent without one.
    table.add(make_command<SupportTicketArgs>({
        .name = "send_support_ticket",
        .decode = read_ticket,
        .ipc_line = [](const SupportTicketArgs&) { return std::string("IPC send_support_ticket"); },
        .body = send_support_ticket,
    }));
    // Shares read_play and its argument type with play_video, so both commands accept the same
    // keys.
    table.add(make_command<PlayArgs>({
        .name = "get_stream_url",
        .needs_engine = true,
        .decode = read_play,
        .ipc_line =
            [](const PlayArgs& a) {
                return fmt::format("IPC get_stream_url: torrent ID {}, file ID {}", a.id, a.file_id);
            },
        .body = get_stream_url,
    }));
}

}  // namespace skelvan::commands
