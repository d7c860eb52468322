// Commands 1-11: adding, previewing, controlling and listing torrents. Each
// body decodes its arguments (in table order), logs its "IPC" line (pause_all
// and resume_all have none) and calls the engine façade.
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "logging/debug_format.hpp"
#include "logging/logging.hpp"

namespace skelvan::app {
namespace {

using boost::asio::awaitable;
using nlohmann::ordered_json;

// Looks the logger up on each call, under the same name that commands_services.cpp uses.
auto log() { return logging::logger("skelvan::commands"); }

// Keeps three states apart in the log: an absent or null argument prints None, while an explicit
// false prints Some(false).
std::string debug_optional_bool(const std::optional<bool>& value) {
    if (!value) return "None";
    return *value ? "Some(true)" : "Some(false)";
}

// The success answer of commands that have no value to return: JSON null, as distinct from an
// error.
ordered_json nothing() { return ordered_json(nullptr); }

// Both parameters are references, and a coroutine frame doesn't copy what they refer to. The
// caller must keep the context and the arguments alive until the awaitable has finished; the same
// holds for the other handlers.
awaitable<CommandResult> add_torrent(const CommandContext& ctx, const Args& args) {
    // Tested before the arguments, so without an engine the caller gets that error even when the
    // arguments are wrong too.
    if (!ctx.engine) co_return no_engine();
    auto source = args.text("source");
    // Each argument is checked before the next is decoded, so with two bad ones the caller hears
    // only of the first.
    if (!source) co_return make_error(source.error());
    auto output_folder = args.optional_text("outputFolder");
    if (!output_folder) co_return make_error(output_folder.error());
    // A missing or null list stays an unset optional, which the engine can tell from an empty
    // list.
    auto selected = args.optional_id_list("selectedFiles");
    if (!selected) co_return make_error(selected.error());
    auto start_paused = args.optional_boolean("startPaused");
    // This tests the Result, not the flag inside it: an explicit false or an absent value passes,
    // and only a decoding error returns here.
    if (!start_paused) co_return make_error(start_paused.error());
    auto sequential = args.optional_boolean("sequential");
    if (!sequential) co_return make_error(sequential.error());

    // Must stay ahead of the request being filled, since output_folder is moved from below and
    // would no longer hold its text.
    log()->info("IPC add_torrent: start_paused={}, sequential={}, output_folder={}",
                debug_optional_bool(*start_paused), debug_optional_bool(*sequential),
                logging::debug_optional_text(*output_folder));
    engine::AddTorrentRequest request;
    request.source = std::move(*source);
    request.output_folder = std::move(*output_folder);
    request.selected_files = std::move(*selected);
    // One dereference unwraps the Result and leaves an optional, so an unset flag reaches the
    // engine as unset and not as false.
    request.start_paused = *start_paused;
    request.sequential = *sequential;
    auto id = co_await ctx.engine->add_torrent(std::move(request));
    if (!id) co_return make_error(id.error());
    // The answer is the bare id as a JSON number, the value the other commands take as their id
    // argument.
    co_return ordered_json(*id);
}

awaitable<CommandResult> preview_torrent(const CommandContext& ctx, const Args& args) {
    if (!ctx.engine) co_return no_engine();
    auto source = args.text("source");
    if (!source) co_return make_error(source.error());
    // The source is left out of the line, as it is in add_torrent's.
    log()->info("IPC preview_torrent");
    auto preview = co_await ctx.engine->preview_torrent(std::move(*source));
    if (!preview) co_return make_error(preview.error());
    co_return models::to_json(*preview);
}

awaitable<CommandResult> pause_torrent(const CommandContext& ctx, const Args& args) {
    if (!ctx.engine) co_return no_engine();
    auto id = args.id("id");
    if (!id) co_return make_error(id.error());
    log()->info("IPC pause_torrent ID: {}", *id);
    // The coroutine suspends here until the engine reports the outcome, so success is answered
    // only after that.
    auto done = co_await ctx.engine->pause_torrent(*id);
    if (!done) co_return make_error(done.error());
    co_return nothing();
}

awaitable<CommandResult> resume_torrent(const CommandContext& ctx, const Args& args) {
    if (!ctx.engine) co_return no_engine();
    auto id = args.id("id");
    if (!id) co_return make_error(id.error());
    log()->info("IPC resume_torrent ID: {}", *id);
    auto done = co_await ctx.engine->resume_torrent(*id);
    if (!done) co_return make_error(done.error());
    co_return nothing();
}

awaitable<CommandResult> delete_torrent(const CommandContext& ctx, const Args& args) {
    if (!ctx.engine) co_return no_engine();
    auto id = args.id("id");
    if (!id) co_return make_error(id.error());
    // Decoded with the required form, so leaving the key out is an error and never a silent choice
    // about the files on disk. An explicit false passes the check below, which tests only the
    // decoding.
    auto delete_files = args.boolean("deleteFiles");
    if (!delete_files) co_return make_error(delete_files.error());
    log()->info("IPC delete_torrent ID: {}, delete_files={}", *id, *delete_files);
    auto done = co_await ctx.engine->delete_torrent(*id, *delete_files);
    if (!done) co_return make_error(done.error());
    co_return nothing();
}

awaitable<CommandResult> update_torrent_files(const CommandContext& ctx, const Args& args) {
    if (!ctx.engine) co_return no_engine();
    auto id = args.id("id");
    if (!id) co_return make_error(id.error());
    // Required here, unlike in add_torrent, where a missing list is allowed.
    auto selected = args.id_list("selectedFiles");
    if (!selected) co_return make_error(selected.error());
    // The size is read before the next statement moves the list away.
    log()->info("IPC update_torrent_files for torrent ID {}: {} files selected", *id, selected->size());
    auto done = co_await ctx.engine->update_torrent_files(*id, std::move(*selected));
    if (!done) co_return make_error(done.error());
    co_return nothing();
}

// The arguments are unnamed and never read, so whatever the caller sends with this command is
// ignored.
awaitable<CommandResult> pause_all(const CommandContext& ctx, const Args&) {
    if (!ctx.engine) co_return no_engine();
    auto done = co_await ctx.engine->pause_all();
    if (!done) co_return make_error(done.error());
    co_return nothing();
}

awaitable<CommandResult> resume_all(const CommandContext& ctx, const Args&) {
    if (!ctx.engine) co_return no_engine();
    auto done = co_await ctx.engine->resume_all();
    if (!done) co_return make_error(done.error());
    co_return nothing();
}

awaitable<CommandResult> list_torrents(const CommandContext& ctx, const Args&) {
    if (!ctx.engine) co_return no_engine();
    log()->info("IPC list_torrents");
    // Starts as an explicit array so that no torrents gives []; a default-constructed value would
    // give null.
    ordered_json rows = ordered_json::array();
    for (const auto& row : ctx.engine->list_torrents()) rows.push_back(models::to_json(row));
    co_return rows;
}

awaitable<CommandResult> get_global_stats(const CommandContext& ctx, const Args&) {
    if (!ctx.engine) co_return no_engine();
    log()->info("IPC get_global_stats");
    // Nothing is awaited here: the engine call returns its figures directly, and the function is a
    // coroutine only to fit the table's handler type.
    co_return models::to_json(ctx.engine->get_global_stats());
}

awaitable<CommandResult> get_torrent_detail(const CommandContext& ctx, const Args& args) {
    if (!ctx.engine) co_return no_engine();
    auto id = args.id("id");
    if (!id) co_return make_error(id.error());
    log()->info("IPC get_torrent_detail ID: {}", *id);
    // A direct call, not an awaited one, but it can still fail, so its Result is checked before
    // the conversion.
    auto detail = ctx.engine->get_torrent_detail(*id);
    if (!detail) co_return make_error(detail.error());
    co_return models::to_json(*detail);
}

}  // namespace

// The handlers above are local to this file and are reached only through the pointers stored here.
// In these entries the flag is true for the commands that add, delete or alter torrents, and false
// for the preview and the three that read.
void register_engine_commands(CommandTable& table) {
    table.add({"add_torrent", true, add_torrent});
    table.add({"preview_torrent", false, preview_torrent});
    table.add({"pause_torrent", true, pause_torrent});
    table.add({"resume_torrent", true, resume_torrent});
    table.add({"delete_torrent", true, delete_torrent});
    table.add({"update_torrent_files", true, update_torrent_files});
    table.add({"pause_all", true, pause_all});
    table.add({"resume_all", true, resume_all});
    table.add({"list_torrents", false, list_torrents});
    table.add({"get_global_stats", false, get_global_stats});
    table.add({"get_torrent_detail", false, get_torrent_detail});
}

}  // namespace skelvan::app
