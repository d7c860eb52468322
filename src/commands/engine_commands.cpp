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
#include "commands/json_text.hpp"
#include "commands/stats_publisher.hpp"
#include "logging/debug_format.hpp"

namespace skelvan::commands {
namespace {

using boost::asio::awaitable;
using nlohmann::ordered_json;

// add_torrent's arguments are the engine's request, key for field.
using AddTorrentArgs = engine::AddTorrentRequest;

// What identifies the torrent to preview; the text goes to the engine unchecked by this struct or
// by read_source.
struct SourceArgs {
    std::string source;
};

struct IdArgs {
    std::size_t id = 0;
};

// Removing a torrent and removing its data are separate choices, so the flag travels with the id.
struct DeleteArgs {
    std::size_t id = 0;
    bool delete_files = false;
};

// The ids of a batch, each once, in the order first given.
struct IdsArgs {
    std::vector<std::size_t> ids;
};

// One delete_files flag covers the whole batch; it cannot differ from torrent to torrent.
struct DeleteManyArgs {
    std::vector<std::size_t> ids;
    bool delete_files = false;
};

// Here id names the torrent, while selected_files holds file ids within it.
struct FileSelectionArgs {
    std::size_t id = 0;
    std::vector<std::size_t> selected_files;
};

// The braces fill the request by position, so this order must match the fields of
// engine::AddTorrentRequest. Braced initialisers run left to right, so the keys are also read in
// this order.
AddTorrentArgs read_add(ArgReader& r) {
    return {r.text("source"), r.optional_text("outputFolder"), r.optional_id_list("selectedFiles"),
            r.optional_boolean("startPaused"), r.optional_boolean("sequential")};
}
SourceArgs read_source(ArgReader& r) { return {r.text("source")}; }
IdArgs read_id(ArgReader& r) { return {r.id("id")}; }
DeleteArgs read_delete(ArgReader& r) { return {r.id("id"), r.boolean("deleteFiles")}; }
// Drops repeats and keeps the first of each: insert reports false in its second member for an id
// already seen, and that id is erased. For example, 5, 3, 5, 7, 3 becomes 5, 3, 7. The set is
// captured by reference because the algorithm may copy the predicate, and the copies must share
// one memory of what was seen.
std::vector<std::size_t> distinct(std::vector<std::size_t> ids) {
    std::unordered_set<std::size_t> seen;
    std::erase_if(ids, [&seen](std::size_t id) { return !seen.insert(id).second; });
    return ids;
}
// Repeats go at decoding, so the body, the log line and the engine all work with the same
// shortened list.
IdsArgs read_ids(ArgReader& r) { return {distinct(r.id_list("ids"))}; }
// Applies the same rule as read_ids, so a torrent named twice is passed to the engine for deletion
// once.
DeleteManyArgs read_delete_many(ArgReader& r) {
    auto ids = distinct(r.id_list("ids"));
    return {std::move(ids), r.boolean("deleteFiles")};
}
// Unlike the batch readers, this one does not pass its list through distinct; the engine gets the
// file ids as the reader returns them.
FileSelectionArgs read_file_selection(ArgReader& r) { return {r.id("id"), r.id_list("selectedFiles")}; }

// Keeps three states apart in the log: a key that was left out prints None, while an explicit
// false prints Some(false).
std::string debug_optional_bool(const std::optional<bool>& value) {
    if (!value) return "None";
    return *value ? "Some(true)" : "Some(false)";
}

// "IPC <command> ID: <id>"
std::function<std::string(const IdArgs&)> id_line(std::string_view command) {
    // Captures the view, not the characters behind it, so the name must outlive the returned
    // function. The callers pass string literals, which last as long as the program.
    return [command](const IdArgs& a) { return fmt::format("IPC {} ID: {}", command, a.id); };
}

// "IPC <command>: <n> torrents"
std::function<std::string(const IdsArgs&)> ids_line(std::string_view command) {
    // The same lifetime rule as in id_line holds for the name. The count is taken after distinct,
    // so a request for ids 4, 4, 9 logs 2 torrents.
    return [command](const IdsArgs& a) { return fmt::format("IPC {}: {} torrents", command, a.ids.size()); };
}

// The answer of a command that succeeds with nothing to report is JSON null. Round parentheses
// matter: nlohmann's braces could wrap the value in an array.
ordered_json nothing() { return ordered_json(nullptr); }

// Turns the engine's value-less result into a command's answer: its error is passed on as it is,
// and success becomes null.
CommandResult nothing_or(const Result<void>& done) {
    if (!done) return make_error(done.error());
    return nothing();
}

// The arguments are taken by value so that they live in the coroutine frame across the co_await.
// The context is only a reference, so the caller must keep it alive until the command has
// finished.
awaitable<CommandResult> add_torrent(const CommandContext& ctx, AddTorrentArgs args) {
    auto id = co_await ctx.engine->add_torrent(std::move(args));
    if (!id) co_return make_error(id.error());
    // The answer is the bare id as a JSON number, not an object around it.
    co_return ordered_json(*id);
}

// A failure returns before the text is wrapped, so an error stays an ordinary command error and
// only a finished preview travels as ready JSON text.
awaitable<CommandResult> preview_torrent(const CommandContext& ctx, SourceArgs args) {
    auto text = co_await ctx.engine->preview_torrent_text(std::move(args.source));
    if (!text) co_return make_error(text.error());
    // Written as text, not as a JSON tree: a preview may list 100,000 files.
    co_return json_text_result(std::move(*text));
}

// The result is held in a local and handed to nothing_or, so an engine error becomes the command's
// error and success becomes null.
awaitable<CommandResult> pause_torrent(const CommandContext& ctx, IdArgs args) {
    auto done = co_await ctx.engine->pause_torrent(args.id);
    co_return nothing_or(done);
}

awaitable<CommandResult> resume_torrent(const CommandContext& ctx, IdArgs args) {
    auto done = co_await ctx.engine->resume_torrent(args.id);
    co_return nothing_or(done);
}

// Passes the delete_files choice on with the id; this layer asks for no confirmation and touches
// no files itself.
awaitable<CommandResult> delete_torrent(const CommandContext& ctx, DeleteArgs args) {
    auto done = co_await ctx.engine->delete_torrent(args.id, args.delete_files);
    co_return nothing_or(done);
}

// Has no error branch, unlike pause_torrent: whatever the engine reports for the batch becomes the
// answer, so failures of single torrents do not turn the whole command into an error.
awaitable<CommandResult> pause_torrents(const CommandContext& ctx, IdsArgs args) {
    co_return models::to_json(co_await ctx.engine->pause_torrents(std::move(args.ids)));
}

awaitable<CommandResult> resume_torrents(const CommandContext& ctx, IdsArgs args) {
    co_return models::to_json(co_await ctx.engine->resume_torrents(std::move(args.ids)));
}

// The ids are moved into the engine call, so args.ids must not be read after it; the flag is a
// plain bool and is copied.
awaitable<CommandResult> delete_torrents(const CommandContext& ctx, DeleteManyArgs args) {
    co_return models::to_json(co_await ctx.engine->delete_torrents(std::move(args.ids), args.delete_files));
}

// The list is handed over whole in a single call, so this is one engine operation however many
// files are selected.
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

// Nothing is awaited here, so the body runs to its end without suspending.
awaitable<CommandResult> list_torrents(const CommandContext& ctx, NoArgs) {
    // Thousands of rows: their text is kept by the engine and passed on as it is.
    co_return json_text_result(ctx.engine->list_torrents_text());
}

// Answers from the statistics publisher when the context has one. Otherwise the answer is built on
// the spot from the engine's list view, so the command also works without a publisher.
awaitable<CommandResult> get_global_stats(const CommandContext& ctx, NoArgs) {
    if (ctx.stats) co_return ctx.stats->current();
    // The view stays in a local because the next line reads through its stats and text; it must
    // live until the answer is built.
    const auto view = ctx.engine->list_view();
    co_return whole_list_answer(*view.stats, *view.text, 0);
}

// The engine's lookup can fail, and the detail is turned into JSON only after that check, so
// dereferencing it is valid.
awaitable<CommandResult> get_torrent_detail(const CommandContext& ctx, IdArgs args) {
    auto detail = ctx.engine->get_torrent_detail(args.id);
    if (!detail) co_return make_error(detail.error());
    co_return models::to_json(*detail);
}

// --- per-torrent controls

struct MoveArgs {
    std::size_t id = 0;
    std::string folder;
};

// Each limit is optional by itself, which keeps an absent limit apart from a limit of 0. Both
// states reach the engine unchanged.
struct LimitArgs {
    std::size_t id = 0;
    std::optional<std::size_t> download_kib;
    std::optional<std::size_t> upload_kib;
};

// Pairs of file id and priority in the order given. A list of pairs, not a map, so a file named
// twice stays in it twice.
struct PriorityArgs {
    std::size_t id = 0;
    std::vector<std::pair<std::size_t, models::FilePriority>> priorities;
};

// The list is kept in request order, with each entry carrying its own tier.
struct TrackerArgs {
    std::size_t id = 0;
    std::vector<models::TrackerEntry> trackers;
};

// [[fileId, "skip" | "low" | "normal" | "high"], ...]
Result<std::vector<std::pair<std::size_t, models::FilePriority>>> parse_priorities(const nlohmann::json& v) {
    // One message serves every mistake of form, so the caller learns the whole expected shape
    // rather than the single test that failed.
    const char* shape = R"(expected an array of [fileId, "skip"|"low"|"normal"|"high"] pairs)";
    if (!v.is_array()) return make_error(shape);
    std::vector<std::pair<std::size_t, models::FilePriority>> out;
    for (const auto& item : v) {
        // The order of the tests matters: indexing is valid only once the item is known to be an
        // array of two. The id is read as signed to catch negatives, which also refuses unsigned
        // values too large for int64; 18446744073709551615 reads as -1. A value written 1.0 is a
        // float and is refused too.
        if (!item.is_array() || item.size() != 2 || !item[0].is_number_integer() || item[0].get<std::int64_t>() < 0 ||
            !item[1].is_string())
            return make_error(shape);
        // The form is right by now, so an unknown word gets its own message that quotes it.
        auto priority = models::file_priority_from_string(item[1].get<std::string>());
        if (!priority) return make_error(fmt::format("unknown priority \"{}\"", item[1].get<std::string>()));
        // Reading the id as size_t is sound only because the test above has ruled out negative
        // numbers.
        out.emplace_back(item[0].get<std::size_t>(), *priority);
    }
    return out;
}

// [{"url": "...", "tier": n}, ...]; a missing tier is 0.
Result<std::vector<models::TrackerEntry>> parse_trackers(const nlohmann::json& v) {
    const char* shape = R"(expected an array of {"url", "tier"} objects)";
    if (!v.is_array()) return make_error(shape);
    std::vector<models::TrackerEntry> out;
    for (const auto& item : v) {
        // contains has to come before the indexing, because operator[] on a const JSON object
        // requires the key to exist. The url must be a string, but its content is not examined
        // here.
        if (!item.is_object() || !item.contains("url") || !item["url"].is_string()) return make_error(shape);
        models::TrackerEntry entry{item["url"].get<std::string>(), 0};
        // An explicit null counts as missing, so the entry keeps the tier 0 it was made with.
        if (item.contains("tier") && !item["tier"].is_null()) {
            // The range is tested in 64 bits before the value is narrowed to int: 255 passes,
            // while 256 and -1 are refused. A fraction, or even 2.0, fails the integer test and
            // gets the same message.
            if (!item["tier"].is_number_integer() || item["tier"].get<std::int64_t>() < 0 ||
                item["tier"].get<std::int64_t>() > 255)
                return make_error("a tier is a whole number from 0 to 255");
            entry.tier = item["tier"].get<int>();
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// The folder is taken as text only; whether it exists or can be written to is not tested at this
// stage.
MoveArgs read_move(ArgReader& r) { return {r.id("id"), r.text("folder")}; }
// The keys carry their unit, KiB, and the numbers are passed on without conversion.
LimitArgs read_limits(ArgReader& r) {
    return {r.id("id"), r.optional_id("downloadKiB"), r.optional_id("uploadKiB")};
}
// Hands parse_priorities to the reader, so the nested list is checked while decoding and the body
// receives only typed pairs.
PriorityArgs read_priorities(ArgReader& r) {
    return {r.id("id"), r.parsed<std::vector<std::pair<std::size_t, models::FilePriority>>>("priorities",
                                                                                             parse_priorities)};
}
// Uses the reader in the same way as read_priorities, with tiers already checked or defaulted when
// the body runs.
TrackerArgs read_trackers(ArgReader& r) {
    return {r.id("id"), r.parsed<std::vector<models::TrackerEntry>>("trackers", parse_trackers)};
}

awaitable<CommandResult> recheck_torrent(const CommandContext& ctx, IdArgs args) {
    // nothing_or takes the awaited result by reference; the temporary lives to the end of this
    // statement, so no local is needed.
    co_return nothing_or(co_await ctx.engine->recheck_torrent(args.id));
}

awaitable<CommandResult> reannounce_torrent(const CommandContext& ctx, IdArgs args) {
    // A plain call without co_await: the engine returns this result at once instead of through an
    // awaitable.
    co_return nothing_or(ctx.engine->reannounce_torrent(args.id));
}

awaitable<CommandResult> move_torrent(const CommandContext& ctx, MoveArgs args) {
    co_return nothing_or(co_await ctx.engine->move_torrent(args.id, std::move(args.folder)));
}

awaitable<CommandResult> get_magnet_link(const CommandContext& ctx, IdArgs args) {
    auto link = ctx.engine->get_magnet_link(args.id);
    if (!link) co_return make_error(link.error());
    // The double braces make an object with one key, magnet. Single braces around the same two
    // strings would make an array.
    co_return ordered_json{{"magnet", *link}};
}

awaitable<CommandResult> set_torrent_limits(const CommandContext& ctx, LimitArgs args) {
    // Both limits go in one call, and an absent one is passed as an empty optional rather than
    // replaced by a number.
    co_return nothing_or(co_await ctx.engine->set_torrent_limits(args.id, args.download_kib, args.upload_kib));
}

awaitable<CommandResult> set_file_priorities(const CommandContext& ctx, PriorityArgs args) {
    // The pairs are moved out of args, so the log line has to be made from the arguments
    // elsewhere, not after this call.
    co_return nothing_or(co_await ctx.engine->set_file_priorities(args.id, std::move(args.priorities)));
}

awaitable<CommandResult> set_torrent_trackers(const CommandContext& ctx, TrackerArgs args) {
    co_return nothing_or(co_await ctx.engine->set_torrent_trackers(args.id, std::move(args.trackers)));
}

}  // namespace

// Each body here uses ctx.engine without testing it, so each row sets needs_engine. The type given
// to make_command must agree with what decode returns and what ipc_line and body accept.
// Designated initialisers must follow the order of the fields, and a field left out keeps its
// default. Names must be unique, because CommandTable::find returns the first match.
void register_engine_commands(CommandTable& table) {
    table.add(make_command<AddTorrentArgs>({
        .name = "add_torrent",
        .needs_engine = true,
        .emits_stats = true,
        .decode = read_add,
        .ipc_line =
            [](const AddTorrentArgs& a) {
                // Prints, for example, start_paused=None, sequential=Some(true). The source and
                // the selected files are not part of the line.
                return fmt::format("IPC add_torrent: start_paused={}, sequential={}, output_folder={}",
                                   debug_optional_bool(a.start_paused), debug_optional_bool(a.sequential),
                                   logging::debug_optional_text(a.output_folder));
            },
        .body = add_torrent,
    }));
    // The log line is fixed text and ignores its argument, so the source does not appear in it. A
    // preview leaves emits_stats out.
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
                // For torrent 7 with its data this prints "IPC delete_torrent ID: 7,
                // delete_files=true".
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
                // Logs how many files were selected, not which ones, so the line stays short for a
                // large torrent.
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
    // Takes no arguments, so the row has no decode; the same holds for the other NoArgs rows.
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
                // The number is that of distinct ids, since read_delete_many has removed repeats
                // before this runs.
                return fmt::format("IPC delete_torrents: {} torrents, delete_files={}", a.ids.size(),
                                   a.delete_files);
            },
        .body = delete_torrents,
    }));
    // Per-torrent controls.
    table.add(make_command<IdArgs>({
        .name = "recheck_torrent",
        .needs_engine = true,
        .emits_stats = true,
        .decode = read_id,
        .ipc_line = id_line("recheck_torrent"),
        .body = recheck_torrent,
    }));
    // Unlike the rechecking row above, this one leaves emits_stats out.
    table.add(make_command<IdArgs>({
        .name = "reannounce_torrent",
        .needs_engine = true,
        .decode = read_id,
        .ipc_line = id_line("reannounce_torrent"),
        .body = reannounce_torrent,
    }));
    table.add(make_command<MoveArgs>({
        .name = "move_torrent",
        .needs_engine = true,
        .emits_stats = true,
        .decode = read_move,
        .ipc_line =
            [](const MoveArgs& a) {
                // The folder is free text from the request, so it goes through debug_quoted before
                // it enters the line.
                return fmt::format("IPC move_torrent ID: {}, folder={}", a.id, logging::debug_quoted(a.folder));
            },
        .body = move_torrent,
    }));
    table.add(make_command<IdArgs>({
        .name = "get_magnet_link",
        .needs_engine = true,
        .decode = read_id,
        .ipc_line = id_line("get_magnet_link"),
        .body = get_magnet_link,
    }));
    table.add(make_command<LimitArgs>({
        .name = "set_torrent_limits",
        .needs_engine = true,
        .emits_stats = true,
        .decode = read_limits,
        .ipc_line =
            [](const LimitArgs& a) {
                // Shows an absent limit as None and a present one with its number: 512 down and
                // nothing up gives "down=Some(512), up=None".
                const auto shown = [](const std::optional<std::size_t>& v) {
                    return v ? fmt::format("Some({})", *v) : std::string("None");
                };
                return fmt::format("IPC set_torrent_limits ID: {}, down={}, up={}", a.id, shown(a.download_kib),
                                   shown(a.upload_kib));
            },
        .body = set_torrent_limits,
    }));
    table.add(make_command<PriorityArgs>({
        .name = "set_file_priorities",
        .needs_engine = true,
        .emits_stats = true,
        .decode = read_priorities,
        .ipc_line =
            [](const PriorityArgs& a) {
                // Counts the pairs, so a file listed twice counts twice.
                return fmt::format("IPC set_file_priorities ID: {}: {} files", a.id, a.priorities.size());
            },
        .body = set_file_priorities,
    }));
    table.add(make_command<TrackerArgs>({
        .name = "set_torrent_trackers",
        .needs_engine = true,
        .emits_stats = true,
        .decode = read_trackers,
        .ipc_line =
            [](const TrackerArgs& a) {
                // Only the number of trackers is logged; their URLs stay out of the line.
                return fmt::format("IPC set_torrent_trackers ID: {}: {} trackers", a.id, a.trackers.size());
            },
        .body = set_torrent_trackers,
    }));
}

}  // namespace skelvan::commands
