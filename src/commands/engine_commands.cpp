// Commands 1-11: adding, previewing, controlling and listing torrents, then
// the batches that control many at once. Each body calls the engine façade
// with its decoded arguments; the rows say what each command needs and logs.
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "commands/command.hpp"
#include "commands/stats_publisher.hpp"
#include "logging/debug_format.hpp"

namespace skelvan::commands {
namespace {

using boost::asio::awaitable;
using nlohmann::ordered_json;

// add_torrent's arguments are the engine's request, key for field.
using AddTorrentArgs = engine::AddTorrentRequest;

struct SourceArgs {
    std::string source;
};

struct IdArgs {
    std::size_t id = 0;
};

struct DeleteArgs {
    std::size_t id = 0;
    bool delete_files = false;
};

// The ids of a batch, each once, in the order first given.
struct IdsArgs {
    std::vector<std::size_t> ids;
};

struct DeleteManyArgs {
    std::vector<std::size_t> ids;
    bool delete_files = false;
};

struct FileSelectionArgs {
    std::size_t id = 0;
    std::vector<std::size_t> selected_files;
};

AddTorrentArgs read_add(ArgReader& r) {
    return {r.text("source"), r.optional_text("outputFolder"), r.optional_id_list("selectedFiles"),
            r.optional_boolean("startPaused"), r.optional_boolean("sequential")};
}
SourceArgs read_source(ArgReader& r) { return {r.text("source")}; }
IdArgs read_id(ArgReader& r) { return {r.id("id")}; }
DeleteArgs read_delete(ArgReader& r) { return {r.id("id"), r.boolean("deleteFiles")}; }
std::vector<std::size_t> distinct(std::vector<std::size_t> ids) {
    std::unordered_set<std::size_t> seen;
    std::erase_if(ids, [&seen](std::size_t id) { return !seen.insert(id).second; });
    return ids;
}
IdsArgs read_ids(ArgReader& r) { return {distinct(r.id_list("ids"))}; }
DeleteManyArgs read_delete_many(ArgReader& r) {
    auto ids = distinct(r.id_list("ids"));
    return {std::move(ids), r.boolean("deleteFiles")};
}
FileSelectionArgs read_file_selection(ArgReader& r) { return {r.id("id"), r.id_list("selectedFiles")}; }

std::string debug_optional_bool(const std::optional<bool>& value) {
    if (!value) return "None";
    return *value ? "Some(true)" : "Some(false)";
}

// "IPC <command> ID: <id>"
std::function<std::string(const IdArgs&)> id_line(std::string_view command) {
    return [command](const IdArgs& a) { return fmt::format("IPC {} ID: {}", command, a.id); };
}

// "IPC <command>: <n> torrents"
std::function<std::string(const IdsArgs&)> ids_line(std::string_view command) {
    return [command](const IdsArgs& a) { return fmt::format("IPC {}: {} torrents", command, a.ids.size()); };
}

ordered_json nothing() { return ordered_json(nullptr); }

CommandResult nothing_or(const Result<void>& done) {
    if (!done) return make_error(done.error());
    return nothing();
}

awaitable<CommandResult> add_torrent(const CommandContext& ctx, AddTorrentArgs args) {
    auto id = co_await ctx.engine->add_torrent(std::move(args));
    if (!id) co_return make_error(id.error());
    co_return ordered_json(*id);
}

awaitable<CommandResult> preview_torrent(const CommandContext& ctx, SourceArgs args) {
    auto preview = co_await ctx.engine->preview_torrent(std::move(args.source));
    if (!preview) co_return make_error(preview.error());
    co_return models::to_json(*preview);
}

awaitable<CommandResult> pause_torrent(const CommandContext& ctx, IdArgs args) {
    auto done = co_await ctx.engine->pause_torrent(args.id);
    co_return nothing_or(done);
}

awaitable<CommandResult> resume_torrent(const CommandContext& ctx, IdArgs args) {
    auto done = co_await ctx.engine->resume_torrent(args.id);
    co_return nothing_or(done);
}

awaitable<CommandResult> delete_torrent(const CommandContext& ctx, DeleteArgs args) {
    auto done = co_await ctx.engine->delete_torrent(args.id, args.delete_files);
    co_return nothing_or(done);
}

awaitable<CommandResult> pause_torrents(const CommandContext& ctx, IdsArgs args) {
    co_return models::to_json(co_await ctx.engine->pause_torrents(std::move(args.ids)));
}

awaitable<CommandResult> resume_torrents(const CommandContext& ctx, IdsArgs args) {
    co_return models::to_json(co_await ctx.engine->resume_torrents(std::move(args.ids)));
}

awaitable<CommandResult> delete_torrents(const CommandContext& ctx, DeleteManyArgs args) {
    co_return models::to_json(co_await ctx.engine->delete_torrents(std::move(args.ids), args.delete_files));
}

awaitable<CommandResult> update_torrent_files(const CommandContext& ctx, FileSelectionArgs args) {
    auto done = co_await ctx.engine->update_torrent_files(args.id, std::move(args.selected_files));
    co_return nothing_or(done);
}

awaitable<CommandResult> pause_all(const CommandContext& ctx, NoArgs) {
    auto done = co_await ctx.engine->pause_all();
    co_return nothing_or(done);
}

awaitable<CommandResult> resume_all(const CommandContext& ctx, NoArgs) {
    auto done = co_await ctx.engine->resume_all();
    co_return nothing_or(done);
}

awaitable<CommandResult> list_torrents(const CommandContext& ctx, NoArgs) {
    ordered_json rows = ordered_json::array();
    for (const auto& row : ctx.engine->list_torrents()) rows.push_back(models::to_json(row));
    co_return rows;
}

awaitable<CommandResult> get_global_stats(const CommandContext& ctx, NoArgs) {
    if (ctx.stats) co_return ctx.stats->current();
    co_return whole_list_answer(ctx.engine->get_global_stats(), 0);
}

awaitable<CommandResult> get_torrent_detail(const CommandContext& ctx, IdArgs args) {
    auto detail = ctx.engine->get_torrent_detail(args.id);
    if (!detail) co_return make_error(detail.error());
    co_return models::to_json(*detail);
}

}  // namespace

void register_engine_commands(CommandTable& table) {
    table.add(make_command<AddTorrentArgs>({
        .name = "add_torrent",
        .needs_engine = true,
        .emits_stats = true,
        .decode = read_add,
        .ipc_line =
            [](const AddTorrentArgs& a) {
                return fmt::format("IPC add_torrent: start_paused={}, sequential={}, output_folder={}",
                                   debug_optional_bool(a.start_paused), debug_optional_bool(a.sequential),
                                   logging::debug_optional_text(a.output_folder));
            },
        .body = add_torrent,
    }));
    table.add(make_command<SourceArgs>({
        .name = "preview_torrent",
        .needs_engine = true,
        .decode = read_source,
        .ipc_line = [](const SourceArgs&) { return std::string("IPC preview_torrent"); },
        .body = preview_torrent,
    }));
    table.add(make_command<IdArgs>({
        .name = "pause_torrent",
        .needs_engine = true,
        .emits_stats = true,
        .decode = read_id,
        .ipc_line = id_line("pause_torrent"),
        .body = pause_torrent,
    }));
    table.add(make_command<IdArgs>({
        .name = "resume_torrent",
        .needs_engine = true,
        .emits_stats = true,
        .decode = read_id,
        .ipc_line = id_line("resume_torrent"),
        .body = resume_torrent,
    }));
    table.add(make_command<DeleteArgs>({
        .name = "delete_torrent",
        .needs_engine = true,
        .emits_stats = true,
        .decode = read_delete,
        .ipc_line =
            [](const DeleteArgs& a) {
                return fmt::format("IPC delete_torrent ID: {}, delete_files={}", a.id, a.delete_files);
            },
        .body = delete_torrent,
    }));
    table.add(make_command<FileSelectionArgs>({
        .name = "update_torrent_files",
        .needs_engine = true,
        .emits_stats = true,
        .decode = read_file_selection,
        .ipc_line =
            [](const FileSelectionArgs& a) {
                return fmt::format("IPC update_torrent_files for torrent ID {}: {} files selected", a.id,
                                   a.selected_files.size());
            },
        .body = update_torrent_files,
    }));
    // The two "all" commands log nothing of their own.
    table.add(make_command<NoArgs>(
        {.name = "pause_all", .needs_engine = true, .emits_stats = true, .body = pause_all}));
    table.add(make_command<NoArgs>(
        {.name = "resume_all", .needs_engine = true, .emits_stats = true, .body = resume_all}));
    table.add(make_command<NoArgs>({
        .name = "list_torrents",
        .needs_engine = true,
        .ipc_line = [](NoArgs) { return std::string("IPC list_torrents"); },
        .body = list_torrents,
    }));
    table.add(make_command<NoArgs>({
        .name = "get_global_stats",
        .needs_engine = true,
        .ipc_line = [](NoArgs) { return std::string("IPC get_global_stats"); },
        .body = get_global_stats,
    }));
    table.add(make_command<IdArgs>({
        .name = "get_torrent_detail",
        .needs_engine = true,
        .decode = read_id,
        .ipc_line = id_line("get_torrent_detail"),
        .body = get_torrent_detail,
    }));
    // Batches: one call, one statistics event and one line for any number
    // of torrents; the answer names the ids that failed.
    table.add(make_command<IdsArgs>({
        .name = "pause_torrents",
        .needs_engine = true,
        .emits_stats = true,
        .decode = read_ids,
        .ipc_line = ids_line("pause_torrents"),
        .body = pause_torrents,
    }));
    table.add(make_command<IdsArgs>({
        .name = "resume_torrents",
        .needs_engine = true,
        .emits_stats = true,
        .decode = read_ids,
        .ipc_line = ids_line("resume_torrents"),
        .body = resume_torrents,
    }));
    table.add(make_command<DeleteManyArgs>({
        .name = "delete_torrents",
        .needs_engine = true,
        .emits_stats = true,
        .decode = read_delete_many,
        .ipc_line =
            [](const DeleteManyArgs& a) {
                return fmt::format("IPC delete_torrents: {} torrents, delete_files={}", a.ids.size(),
                                   a.delete_files);
            },
        .body = delete_torrents,
    }));
}

}  // namespace skelvan::commands
