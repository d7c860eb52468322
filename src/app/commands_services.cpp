// Commands 17-20: opening folders, playing videos, the diagnostic report and
// support messages.
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "commands/diagnostics.hpp"
#include "commands/open_directory.hpp"
#include "commands/support_ticket.hpp"
#include "logging/logging.hpp"

namespace skelvan::app {
namespace {

using boost::asio::awaitable;

auto log() { return logging::logger("skelvan::commands"); }

// The one path from these commands to the desktop. A missing shell becomes an ordinary error, so
// callers can pass this on as a callback without testing the pointer first.
Result<void> open_with_shell(const CommandContext& ctx, const std::string& path) {
    if (ctx.shell == nullptr) return make_error("no desktop shell to open the path with");
    return ctx.shell->open_path(path);
}

// Headless mode runs nothing on the server for a browser elsewhere: the
// player path is a setting that the same browser can change.
bool launches_programs(const CommandContext& ctx) {
    // A missing shell counts as able to launch, so such a call goes on and fails in
    // open_with_shell with its own message instead of the headless one.
    return ctx.shell == nullptr || ctx.shell->launches_programs();
}

// Turns a result without a value into a command's answer: JSON null on success, the same error
// text on failure.
CommandResult nothing_or(const Result<void>& result) {
    if (!result) return make_error(result.error());
    return nlohmann::ordered_json(nullptr);
}

awaitable<CommandResult> open_directory(const CommandContext& ctx, const Args& args) {
    auto path = args.text("path");
    if (!path) co_return make_error(path.error());
    log()->info("IPC open_directory: {}", *path);
    // Comes after decoding and logging, so a refused request still leaves its log line and a bad
    // path is reported first. No engine is needed for this command.
    if (!launches_programs(ctx)) co_return make_error("Opening folders is not available in headless mode");
    // The prefix matters: the bare name would mean this handler. The lambda holds ctx by
    // reference, so it must not be used after ctx is gone.
    co_return nothing_or(commands::open_directory(
        *path, [&ctx](const std::string& target) { return open_with_shell(ctx, target); }));
}

awaitable<CommandResult> play_video(const CommandContext& ctx, const Args& args) {
    if (!ctx.engine) co_return no_engine();
    auto id = args.id("id");
    if (!id) co_return make_error(id.error());
    auto file_id = args.id("fileId");
    if (!file_id) co_return make_error(file_id.error());
    log()->info("IPC play_video: torrent ID {}, file ID {}", *id, *file_id);
    if (!launches_programs(ctx)) co_return make_error("Playing videos is not available in headless mode");
    // The engine is handed the opener as a callback, so a shell error can come back through its
    // result.
    co_return nothing_or(ctx.engine->play_video(
        *id, *file_id, [&ctx](const std::string& path) { return open_with_shell(ctx, path); }));
}

awaitable<CommandResult> get_diagnostic_logs(const CommandContext& ctx, const Args&) {
    if (!ctx.engine) co_return no_engine();
    log()->info("IPC get_diagnostic_logs");
    co_return nlohmann::ordered_json(commands::get_diagnostic_logs(*ctx.engine));
}

// Has no engine test, so a message can be sent when the engine is absent.
awaitable<CommandResult> send_support_ticket(const CommandContext& ctx, const Args& args) {
    commands::SupportTicket ticket;
    auto message = args.text("message");
    if (!message) co_return make_error(message.error());
    auto email = args.optional_text("userEmail");
    if (!email) co_return make_error(email.error());
    auto include_logs = args.boolean("includeLogs");
    if (!include_logs) co_return make_error(include_logs.error());
    auto logs = args.optional_text("logs");
    if (!logs) co_return make_error(logs.error());
    auto image_paths = args.text_list("imagePaths");
    if (!image_paths) co_return make_error(image_paths.error());
    // Filled only once every argument has decoded, because the moves empty the decoded values.
    ticket.message = std::move(*message);
    ticket.user_email = std::move(*email);
    ticket.include_logs = *include_logs;
    ticket.logs = std::move(*logs);
    ticket.image_paths = std::move(*image_paths);

    log()->info("IPC send_support_ticket");
    // The coroutine may suspend here with ctx held only by reference, so the context must outlive
    // the sending.
    auto sent = co_await commands::send_support_ticket(std::move(ticket), ctx.support);
    if (!sent) co_return make_error(sent.error());
    co_return nlohmann::ordered_json(std::move(*sent));
}

}  // namespace

// The flag is false for all four, play_video included.
void register_service_commands(CommandTable& table) {
    table.add({"open_directory", false, &open_directory});
    table.add({"play_video", false, &play_video});
    table.add({"get_diagnostic_logs", false, &get_diagnostic_logs});
    table.add({"send_support_ticket", false, &send_support_ticket});
}

}  // namespace skelvan::app
