// Alternative speed limits, per-torrent seeding goals, the queue and the
// machine's network interfaces.
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "commands/command.hpp"
#include "logging/debug_format.hpp"
#include "services/network_interfaces.hpp"

namespace skelvan::commands {
namespace {

using boost::asio::awaitable;
using nlohmann::ordered_json;

struct AltSpeedArgs {
    bool enabled = false;
};

// The two goals are independent optionals: either, both or neither may be given, and an absent
// goal stays distinct from 0.
struct SeedLimitArgs {
    std::size_t id = 0;
    std::optional<double> ratio;
    std::optional<std::uint64_t> minutes;
};

struct QueueArgs {
    std::size_t id = 0;
};

AltSpeedArgs read_alt_speed(ArgReader& r) { return {r.boolean("enabled")}; }
// The ratio may be a fraction, while the minutes are read as a whole count.
SeedLimitArgs read_seed_limits(ArgReader& r) {
    return {r.id("id"), r.optional_non_negative_number("ratio"), r.optional_count("minutes")};
}
QueueArgs read_queue(ArgReader& r) { return {r.id("id")}; }

// Maps success to JSON null and passes an error on unchanged, giving these commands the same
// answer form as the engine commands.
CommandResult done(const Result<void>& r) {
    if (!r) return make_error(r.error());
    return ordered_json(nullptr);
}

// The engine calls in these bodies return plain results, so nothing is awaited and each body runs
// straight through.
awaitable<CommandResult> set_alt_speed(const CommandContext& ctx, AltSpeedArgs args) {
    co_return done(ctx.engine->set_alt_speed(args.enabled));
}

awaitable<CommandResult> set_torrent_seed_limits(const CommandContext& ctx, SeedLimitArgs args) {
    co_return done(ctx.engine->set_torrent_seed_limits(args.id, args.ratio, args.minutes));
}

// The flag chooses the end of the queue: true here for the top, false in queue_bottom.
awaitable<CommandResult> queue_top(const CommandContext& ctx, QueueArgs args) {
    co_return done(ctx.engine->queue_move(args.id, true));
}

awaitable<CommandResult> queue_bottom(const CommandContext& ctx, QueueArgs args) {
    co_return done(ctx.engine->queue_move(args.id, false));
}

// Leaves the context unnamed because the answer comes from the system service alone, with no
// engine involved.
awaitable<CommandResult> list_network_interfaces(const CommandContext&, NoArgs) {
    // Starts as an explicit array: a default JSON value is null, and with no interfaces found it
    // would stay null instead of becoming an empty list.
    ordered_json out = ordered_json::array();
    for (const auto& item : services::list_network_interfaces()) {
        // Made an array for the same reason, so an interface without addresses still shows an
        // empty list.
        ordered_json addresses = ordered_json::array();
        for (const auto& a : item.addresses) addresses.push_back(a);
        // Two pairs that each begin with a string make an object, so each interface becomes one
        // object with a name and its addresses.
        out.push_back({{"name", item.name}, {"addresses", std::move(addresses)}});
    }
    co_return out;
}

std::function<std::string(const QueueArgs&)> queue_line(std::string_view command) {
    // Only the view is captured, so the name must outlive this function; the rows below pass
    // literals.
    return [command](const QueueArgs& a) { return fmt::format("IPC {} ID: {}", command, a.id); };
}

}  // namespace

void register_network_commands(CommandTable& table) {
    // Acts on the session's switch, not on one torrent, and leaves emits_stats out, unlike the
    // seeding and queue rows.
    table.add(make_command<AltSpeedArgs>({
        .name = "set_alt_speed",
        .needs_engine = true,
        .decode = read_alt_speed,
        .ipc_line =
            [](const AltSpeedArgs& a) { return fmt::format("IPC set_alt_speed: enabled={}", a.enabled); },
        .body = set_alt_speed,
    }));
    table.add(make_command<SeedLimitArgs>({
        .name = "set_torrent_seed_limits",
        .needs_engine = true,
        .emits_stats = true,
        .decode = read_seed_limits,
        .ipc_line =
            [](const SeedLimitArgs& a) {
                // A ratio of 1.5 prints as Some(1.5) and an absent one as None.
                return fmt::format("IPC set_torrent_seed_limits ID: {}, ratio={}, minutes={}", a.id,
                                   a.ratio ? fmt::format("Some({})", *a.ratio) : std::string("None"),
                                   logging::debug_optional(a.minutes));
            },
        .body = set_torrent_seed_limits,
    }));
    table.add(make_command<QueueArgs>({
        .name = "queue_top",
        .needs_engine = true,
        .emits_stats = true,
        .decode = read_queue,
        .ipc_line = queue_line("queue_top"),
        .body = queue_top,
    }));
    table.add(make_command<QueueArgs>({
        .name = "queue_bottom",
        .needs_engine = true,
        .emits_stats = true,
        .decode = read_queue,
        .ipc_line = queue_line("queue_bottom"),
        .body = queue_bottom,
    }));
    // Leaves needs_engine out, since its body never touches ctx.engine.
    table.add(make_command<NoArgs>({
        .name = "list_network_interfaces",
        .ipc_line = [](NoArgs) { return std::string("IPC list_network_interfaces"); },
        .body = list_network_interfaces,
    }));
}

}  // namespace skelvan::commands
