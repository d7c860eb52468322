/*
 * Drives the monitor through scripted torrent lists and checks which pauses, notifications and log
 * lines come out, and in which cycle. In the table tests a Harness stores a snapshot in
 * ListHistory, runs MonitorCycle to completion on a fresh io_context, and RecordingShell keeps
 * what was asked for, tagged with the cycle number. The cycle counter must rise before the monitor
 * runs, because the pause callback and notify() read it while building their entries. The last
 * test swaps these fakes for a real loopback engine and a thread pool, so its shell locks around
 * shared state.
 */
#include <utility>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/monitor.hpp"
#include "app/monitor_cycle.hpp"
#include "app/monitor_texts.hpp"
#include "logging/logging.hpp"
#include "support/engine_harness.hpp"
#include "support/swarm.hpp"

namespace skelvan::app {
namespace {

using models::TorrentId;

// Logging into a folder that lives as long as the test process.
void ensure_logging() {
    static test::TempDir data("skelvan-monitor-log");
    // The log setup is shared by the process: if a path is already set it stays, so calls after
    // the first change nothing.
    if (!logging::get_log_file_path()) logging::init_logging(data.path());
}

// Matches the end of the line, so whatever the logger puts before the message does not matter.
// Lines logged by other tests of the process count too, hence callers compare with an earlier
// count or use a message that is their own.
std::size_t count_logged(const std::string& message) {
    std::size_t count = 0;
    for (const auto& line : logging::get_recent_logs()) {
        if (line.ends_with(message)) ++count;
    }
    return count;
}

// Records what the monitor asks of the desktop, tagged with the cycle.
class RecordingShell : public ShellPort {
public:
    void emit_event(std::string_view name, const nlohmann::ordered_json& payload) override {
        events.emplace_back(std::string(name), payload.dump());
    }
    void notify(const std::string& title, const std::string& body) override {
        log.push_back(std::to_string(cycle) + ": notify " + title + " | " + body);
    }
    Result<void> open_path(const std::string&) override { return {}; }
    Result<void> open_url(const std::string&) override { return {}; }
    void request_exit(int) override {}

    // Raised by Harness::cycle, so the first cycle is 1. Without a Harness it stays 0, which is
    // why the MonitorTask test expects the tag "0:".
    std::uint64_t cycle = 0;
    std::vector<std::string> log;
    std::vector<std::pair<std::string, std::string>> events;
};

struct Torrent {
    TorrentId id;
    std::string name;
    std::string state;  // the state's word
    double progress;
    // Fills both peers_connected and seeders in the snapshot.
    std::size_t peers;
};

struct Settings {
    bool seeding = true;
    bool notify = true;
    std::string language = "en";
};

// A stretch of equal cycles. Steps follow one another without a gap, so cycle numbers run on: a
// step of 14 and then a step of 1 cover cycles 1 to 14 and cycle 15.
struct Step {
    int repeat = 1;
    std::vector<Torrent> torrents;
    std::optional<Settings> settings;  // from this step on
};

struct MonitorCase {
    const char* label;
    Settings settings;
    std::vector<Step> steps;
    // The complete log in order; an empty list means that nothing may be paused or announced.
    std::vector<std::string> expected;  // "<cycle>: notify <title> | <body>" and "<cycle>: pause <id>"
};

// Speeds and active counts keep their defaults here; a test that needs them sets them on the
// result.
models::GlobalStats snapshot_of(const std::vector<Torrent>& torrents) {
    models::GlobalStats stats;
    for (const auto& t : torrents) {
        models::TorrentSummary s;
        s.id = t.id;
        s.name = t.name;
        // The word must be one that torrent_state_from_string knows, as there is no fallback.
        s.state = models::torrent_state_from_string(t.state).value();
        s.progress = t.progress;
        s.peers_connected = t.peers;
        s.seeders = t.peers;
        stats.torrents.push_back(s);
    }
    stats.total_torrents = torrents.size();
    return stats;
}

// The list as the engine answers list_changes: a new version whenever a
// cycle's list differs from the last one, and changes as the difference
// between two versions.
struct ListHistory {
    // The empty entry at index 0 gives a reader that asks since 0 a valid base to compare with,
    // and makes the index of an entry its version number.
    std::vector<std::map<TorrentId, models::TorrentSummary>> versions{{}};  // [0] = before the first
    models::GlobalStats totals;
    std::vector<std::uint64_t> asked;            // `since` of each read
    std::vector<std::size_t> rows_read;          // rows answered by each read

    void set(const models::GlobalStats& stats) {
        // Keyed by id, so a list that merely comes in another order is not a new version.
        std::map<TorrentId, models::TorrentSummary> rows;
        for (const auto& t : stats.torrents) rows.emplace(t.id, t);
        // The size check gives the first list version 1 even when it is empty. Otherwise it would
        // equal the empty base, stay at version 0, and the next read since 0 would again count as
        // a full one.
        if (versions.size() == 1 || rows != versions.back()) versions.push_back(std::move(rows));
        totals = stats;
        // Rows travel separately in the answer, so the totals are kept without them.
        totals.torrents.clear();
    }

    // Compares the newest version with the one the reader last saw. For example, after one changed
    // row the newest version is 2; a read since 1 gets that row alone, a read since 0 gets the
    // whole list, and a read since 2 gets nothing.
    engine::TorrentEngine::ListChanges changes(std::uint64_t since) {
        engine::TorrentEngine::ListChanges out;
        out.version = versions.size() - 1;
        out.totals = totals;
        out.all = since == 0;
        const auto& now = versions.back();
        // at() throws for a version that was never handed out, so a wrong `since` cannot pass as
        // an empty difference.
        const auto& then = versions.at(since);
        for (const auto& [id, row] : now) {
            auto it = then.find(id);
            // A row is sent if the read is a full one, if its id is new, or if any compared field
            // differs.
            if (out.all || it == then.end() || !(it->second == row)) out.rows.push_back(row);
        }
        // A full answer names no removed ids, since its rows already are the complete list.
        if (!out.all) {
            for (const auto& [id, row] : then)
                if (!now.contains(id)) out.removed.push_back(id);
        }
        // Both records grow by one entry per read, so with one read per cycle index n belongs to
        // cycle n + 1.
        asked.push_back(since);
        rows_read.push_back(out.rows.size());
        return out;
    }
};

// Drives one MonitorCycle through the steps on a private io_context.
struct Harness {
    // The shell and the list come before the monitor because the monitor is built with the shell
    // and its callbacks reach both through `this`. That captured pointer also means a Harness must
    // stay where it was built.
    RecordingShell shell;
    ListHistory list;
    MonitorCycle monitor{shell,
                         [this](TorrentId id) -> boost::asio::awaitable<void> {
                             // Records the request without touching the list. A script that wants
                             // the torrent to appear paused afterwards has to say so in its next
                             // step.
                             shell.log.push_back(std::to_string(shell.cycle) + ": pause " + std::to_string(id));
                             co_return;
                         },
                         [this] { shell.emit_event("torrent://stats", nlohmann::ordered_json()); }};

    void cycle(const models::GlobalStats& stats, MonitorCycle::ConfigReader config) {
        ++shell.cycle;
        list.set(stats);
        // With a context of its own per cycle, run() returns once the coroutine has no work left,
        // so the log is complete when cycle() returns.
        boost::asio::io_context io;
        boost::asio::co_spawn(io,
                              monitor.run_cycle([this](std::uint64_t since) { return list.changes(since); },
                                                std::move(config)),
                              boost::asio::detached);
        io.run();
    }

    void run(const Settings& initial, const std::vector<Step>& steps) {
        // Kept outside the loop so that a step's settings stay in force for later steps. The
        // config reader refers to this variable and sees the value current in its cycle.
        Settings settings = initial;
        for (const auto& step : steps) {
            if (step.settings) settings = *step.settings;
            const auto stats = snapshot_of(step.torrents);
            for (int i = 0; i < step.repeat; ++i) {
                cycle(stats, [&settings] {
                    models::AppConfig config;
                    config.auto_start_seeding = settings.seeding;
                    config.notify_on_finished = settings.notify;
                    config.language = settings.language;
                    return config;
                });
                // Exactly one stats event per cycle, even in cycles where no rule fires. This also
                // exposes a cycle that ended in an exception, which `detached` would drop
                // silently.
                ASSERT_EQ(shell.events.size(), shell.cycle);
                EXPECT_EQ(shell.events.back().first, "torrent://stats");
            }
        }
    }
};

// The torrent name is part of these texts, so they fit only torrents called "Movie".
const std::string k_done_en = "notify Download Finished | 'Movie' has finished downloading and is now seeding.";
const std::string k_done_es = "notify Descarga Completada | 'Movie' se ha completado y ahora se está compartiendo.";
const std::string k_lonely_en = "notify No Peers Available | 'Movie' has 0 connected peers. Searching for peers in swarm...";
const std::string k_lonely_es =
    "notify Sin Pares Disponibles | 'Movie' no tiene pares conectados actualmente. Buscando en el enjambre...";

std::string at(int cycle, const std::string& what) { return std::to_string(cycle) + ": " + what; }

// This and the next three share id 1, so using them in successive steps reads as one torrent
// changing rather than as several torrents.
const Torrent k_seeding{1, "Movie", "seeding", 100.0, 3};
const Torrent k_half{1, "Movie", "downloading", 50.0, 2};
const Torrent k_lonely{1, "Movie", "downloading", 10.0, 0};
// Differs from k_lonely by its one peer, which is enough to restart the count: with ten lonely
// cycles, this one as cycle 11 and lonely ones after it, the warning falls due at 11 + 15 = 26.
const Torrent k_with_peer{1, "Movie", "downloading", 10.0, 1};
const Settings k_no_seeding{false, true, "en"};
const Settings k_quiet{true, false, "en"};

// Two cases need some counting. In "deleted_torrent_forgotten" torrent 2 is missing in cycles 11
// and 12, so cycles 13 to 26 make just 14 without peers, one short of a warning, while torrent 1
// comes back in cycle 12 and is treated as newly finished. In
// "waiting_no_peer_warning_dropped_when_a_peer_comes" Film has its 15th lonely cycle at 20, but
// the warning at 15 holds the next one back until 25; the peer in cycle 21 cancels it, and four
// lonely cycles do not earn a new one.
const MonitorCase k_cases[] = {
    {"finished_announced_once", {}, {{1, {k_half}}, {3, {k_seeding}}}, {at(2, k_done_en)}},
    {"auto_paused_once_and_still_announced",
     k_no_seeding,
     {{1, {k_half}}, {1, {k_seeding}}, {1, {{1, "Movie", "paused", 100.0, 0}}}, {2, {k_seeding}}},
     {at(2, "pause 1"), at(2, k_done_en)}},
    {"paused_complete_is_announced_not_paused", k_no_seeding, {{2, {{1, "Movie", "paused", 100.0, 0}}}},
     {at(1, k_done_en)}},
    {"complete_error_is_paused", {false, false, "en"}, {{1, {{1, "Movie", "error", 100.0, 0}}}}, {at(1, "pause 1")}},
    {"spanish_only_for_exact_es",
     {false, true, "es"},
     {{1, {k_seeding}}, {15, {{2, "Movie", "downloading", 0.0, 0}}}},
     {at(1, "pause 1"), at(1, k_done_es), at(16, k_lonely_es)}},
    {"upper_case_ES_is_english", {true, true, "ES"}, {{1, {k_seeding}}}, {at(1, k_done_en)}},
    {"other_language_is_english", {true, true, "fr"}, {{15, {k_lonely}}}, {at(15, k_lonely_en)}},
    {"no_peers_warned_on_15th_cycle_only", {}, {{14, {k_lonely}}, {1, {k_lonely}}, {10, {k_lonely}}},
     {at(15, k_lonely_en)}},
    {"a_peer_resets_the_count", {}, {{10, {k_lonely}}, {1, {k_with_peer}}, {14, {k_lonely}}, {1, {k_lonely}}},
     {at(26, k_lonely_en)}},
    {"warned_again_after_a_peer", {}, {{15, {k_lonely}}, {1, {k_with_peer}}, {15, {k_lonely}}},
     {at(15, k_lonely_en), at(31, k_lonely_en)}},
    {"warned_again_after_a_state_change",
     {},
     {{15, {k_lonely}}, {1, {{1, "Movie", "paused", 10.0, 0}}}, {15, {k_lonely}}},
     {at(15, k_lonely_en), at(31, k_lonely_en)}},
    {"complete_or_not_downloading_never_warned",
     k_quiet,
     {{20,
       {{1, "Movie", "downloading", 100.0, 0},
        {2, "Movie", "initializing", 0.0, 0},
        {3, "Movie", "paused", 5.0, 0},
        {4, "Movie", "seeding", 100.0, 0},
        {5, "Movie", "error", 5.0, 0}}}},
     {}},
    {"deleted_torrent_forgotten",
     k_no_seeding,
     {{10, {k_seeding, {2, "Movie", "downloading", 1.0, 0}}}, {1, {}}, {1, {k_seeding}},
      {14, {k_seeding, {2, "Movie", "downloading", 1.0, 0}}}},
     {at(1, "pause 1"), at(1, k_done_en), at(12, "pause 1"), at(12, k_done_en)}},
    {"settings_apply_from_the_next_cycle",
     k_quiet,
     {{1, {k_seeding}}, {1, {k_seeding}, Settings{false, true, "en"}}},
     {at(2, "pause 1"), at(2, k_done_en)}},
    {"three_finished_together_are_one",
     {},
     {{1,
       {{4, "A", "seeding", 100.0, 0}, {2, "B", "paused", 100.0, 0}, {9, "C", "downloading", 100.0, 0}}}},
     {"1: notify Download Finished | 3 torrents have finished downloading and are now seeding."}},
    // One kind at most every ten cycles: what falls due meanwhile waits, and
    // a torrent that no longer qualifies is dropped from the waiting ones.
    {"a_kind_waits_ten_cycles",
     {},
     {{1, {k_seeding}}, {12, {k_seeding, {2, "Film", "seeding", 100.0, 0}}}},
     {at(1, k_done_en), "11: notify Download Finished | 'Film' has finished downloading and is now seeding."}},
    {"no_peers_together_are_one_and_kinds_are_apart",
     {true, true, "es"},
     {{15, {k_lonely, {2, "Film", "downloading", 0.0, 0}}},
      {1, {k_lonely, {2, "Film", "downloading", 0.0, 0}, {3, "Done", "seeding", 100.0, 0}}}},
     {"15: notify Sin Pares Disponibles | Sin pares para 2 torrents",
      "16: notify Descarga Completada | 'Done' se ha completado y ahora se está compartiendo."}},
    {"waiting_no_peer_warning_dropped_when_a_peer_comes",
     {},
     {{5, {k_lonely}},
      {15, {k_lonely, {2, "Film", "downloading", 0.0, 0}}},
      {1, {k_lonely, {2, "Film", "downloading", 0.0, 1}}},
      {4, {k_lonely, {2, "Film", "downloading", 0.0, 0}}}},
     {at(15, k_lonely_en)}},
};

TEST(MonitorTexts, CountsAreGroupedPerLanguage) {
    struct Case {
        bool spanish;
        std::size_t count;
        const char* body;
    };
    // The counts 2 and 100 must stay without a separator, and 1234567 needs two, which a rule that
    // groups just once would miss.
    for (const Case& c : {Case{false, 5000, "No peers for 5,000 torrents"},
                          Case{true, 5000, "Sin pares para 5.000 torrents"},
                          Case{false, 2, "No peers for 2 torrents"},
                          Case{true, 1234567, "Sin pares para 1.234.567 torrents"},
                          Case{false, 100, "No peers for 100 torrents"}}) {
        EXPECT_EQ(monitor_texts::no_peers_many_body(c.spanish, c.count), c.body);
    }
    EXPECT_EQ(monitor_texts::finished_many_body(true, 5000),
              "5.000 torrents se han completado y ahora se están compartiendo.");
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MonitorCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const MonitorCase& c, std::ostream* os) { *os << c.label; }

class Monitor : public ::testing::TestWithParam<MonitorCase> {};

// A new Harness per case starts again at cycle 1 with nothing remembered. The matcher compares
// order and length too, so an additional entry fails as much as a missing one.
TEST_P(Monitor, CycleSequence) {
    ensure_logging();
    const auto& c = GetParam();
    Harness harness;
    harness.run(c.settings, c.steps);
    EXPECT_THAT(harness.shell.log, ::testing::ElementsAreArray(c.expected));
}

// The labels become test names, so they must be unique and consist of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Rules, Monitor, ::testing::ValuesIn(k_cases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(MonitorLog, AutoPauseLineAndHeartbeatEverySixtiethCycle) {
    ensure_logging();
    // The quotes inside the name check that it reaches the log line unchanged.
    auto stats_torrents = std::vector<Torrent>{{77, "Heart 'beat'", "seeding", 100.0, 1}, k_half};
    Harness harness;
    // Distinct speeds so that this test's heartbeat lines are its own.
    const std::string heartbeat =
        "Heartbeat: 2 torrents (1 downloading, 1 seeding) | Down: 1.50 KB/s, Up: 0.33 KB/s";
    const std::size_t before = count_logged(heartbeat);

    RecordingShell& shell = harness.shell;
    auto stats = snapshot_of(stats_torrents);
    stats.active_downloads = 1;
    stats.active_seeds = 1;
    // 1536 / 1024 gives the 1.50 KB/s of the expected line, and 333 / 1024 = 0.325 is rounded to
    // 0.33.
    stats.total_download_speed = 1536;
    stats.total_upload_speed = 333;
    const auto config = [] {
        models::AppConfig c;
        // Makes the complete torrent 77 subject to the pause rule, which writes the log line
        // checked below.
        c.auto_start_seeding = false;
        return c;
    };
    // Takes an absolute cycle number and continues from where the shell stands, so run_until(60)
    // after run_until(59) adds a single cycle.
    const auto run_until = [&](std::uint64_t cycle) {
        while (shell.cycle < cycle) harness.cycle(stats, config);
    };
    run_until(59);
    EXPECT_EQ(count_logged(heartbeat), before);
    // Torrent 77 stays "seeding" in the list for all 59 cycles, yet the line may appear once: the
    // pause is tied to finishing, not to the state seen in a cycle.
    EXPECT_EQ(count_logged("Auto-seeding is disabled: auto-pausing newly finished torrent ID 77 ('Heart 'beat'')"),
              1u);
    run_until(60);
    EXPECT_EQ(count_logged(heartbeat), before + 1);
    run_until(120);
    EXPECT_EQ(count_logged(heartbeat), before + 2);
    EXPECT_EQ(harness.monitor.cycles(), 120u);
}

// The rules act on changes: a cycle in which nothing changed reads no row,
// the whole list is read on the first cycle and when a rule is switched on,
// and a torrent that changes alone is still acted on.
TEST(MonitorChanges, IdleCyclesReadNoRowsAndRulesStillApply) {
    ensure_logging();
    Harness harness;
    std::vector<Torrent> torrents;
    // Ids start at 1, so index 41 below is torrent 42, the 'T42' of the expected notice.
    for (TorrentId id = 1; id <= 5000; ++id) torrents.push_back({id, "T" + std::to_string(id), "downloading", 0.0, 0});
    auto stats = snapshot_of(torrents);
    Settings settings;
    // Reads `settings` anew on each call, so a change made between two cycles takes effect in the
    // next one.
    const auto config = [&settings] {
        models::AppConfig c;
        c.auto_start_seeding = settings.seeding;
        c.notify_on_finished = settings.notify;
        return c;
    };
    // Every torrent reaches its 15th cycle without peers at the same time, which is why one notice
    // speaks for all 5,000.
    for (int i = 0; i < 20; ++i) harness.cycle(stats, config);
    // One finishes while nothing else changes; then seeding is switched off.
    stats.torrents[41].state = models::TorrentState::seeding;
    stats.torrents[41].progress = 100.0;
    // Cycle 21 sees a single changed row. Seeding is still allowed, so the torrent is announced
    // but not paused.
    harness.cycle(stats, config);
    // The list does not change here, only the rule. Torrent 42 finished a cycle earlier, so an
    // answer holding just the changed rows would leave it out and the pause expected in cycle 22
    // could not happen.
    settings.seeding = false;
    harness.cycle(stats, config);
    harness.cycle(stats, config);

    EXPECT_THAT(harness.shell.log,
                ::testing::ElementsAre("15: notify No Peers Available | No peers for 5,000 torrents",
                                       "21: notify Download Finished | 'T42' has finished downloading and is now seeding.",
                                       "22: pause 42"));
    const auto& read = harness.list.rows_read;
    ASSERT_EQ(read.size(), 23u);
    EXPECT_EQ(read[0], 5000u);
    // Covers cycles 2 to 20, including cycle 15: the warning has to come from what the monitor
    // remembers, as no row is read then.
    EXPECT_THAT(std::vector<std::size_t>(read.begin() + 1, read.begin() + 20), ::testing::Each(0u));
    EXPECT_EQ(read[20], 1u);
    EXPECT_EQ(harness.list.asked[21], 0u);  // seeding switched off: every torrent is looked at
    // Cycle 23 is back to reading differences, so the full read was for one cycle.
    EXPECT_EQ(read[22], 0u);
}

// The running monitor against a real loopback engine that downloads from a
// local seeder while seeding is off: the first event comes at once, the
// finished torrent is announced and paused through the engine.
TEST(MonitorTask, EmitsEverySecondAndPausesAFinishedDownload) {
    ensure_logging();
    // The monitor calls the shell from pool threads while the test thread reads the records, so
    // both sides go through one mutex.
    class SafeShell : public RecordingShell {
    public:
        void emit_event(std::string_view name, const nlohmann::ordered_json& payload) override {
            std::lock_guard lock(mutex);
            RecordingShell::emit_event(name, payload);
        }
        void notify(const std::string& title, const std::string& body) override {
            std::lock_guard lock(mutex);
            RecordingShell::notify(title, body);
        }
        std::size_t event_count() {
            std::lock_guard lock(mutex);
            return events.size();
        }
        // Returns a copy, as a reference into the vector could dangle once the lock is released
        // and another event is appended. The caller must first have seen an event, because front()
        // needs one.
        std::pair<std::string, std::string> first_event() {
            std::lock_guard lock(mutex);
            return events.front();
        }
        std::vector<std::string> notifications() {
            std::lock_guard lock(mutex);
            return log;
        }
        std::mutex mutex;
    } shell;

    test::TempDir dir("skelvan-monitor");
    test::LocalTracker tracker(1);
    test::Seeder seeder;
    test::FakeClock clock;
    auto engine = test::make_loopback_engine(dir / "data", clock, {tracker.announce_url()});
    auto config = engine->get_config();
    // Set before the monitor starts and before the torrent is added, so the download finishes with
    // the pause rule already in force.
    config.auto_start_seeding = false;
    ASSERT_TRUE(engine->update_config(config).has_value());

    test::TorrentSpec spec;
    spec.name = "Film";
    spec.trackers = {tracker.announce_url()};
    const auto made = test::make_torrent(dir / "made", spec);
    ASSERT_TRUE(seeder.seed(made));

    // Declared after the shell and the engine, so it is destroyed before them even when a failed
    // assertion leaves the test early.
    boost::asio::thread_pool pool(2);
    // Started while the engine has no torrents, which is what the first event below shows with its
    // empty list.
    start_monitor(pool.get_executor(), engine, shell,
                  std::make_shared<commands::StatsPublisher>(pool.get_executor(), engine, shell));
    // The limit is under a second, so an event that came only after a first one-second wait would
    // fail.
    ASSERT_TRUE(test::wait_until([&] { return shell.event_count() >= 1; }, std::chrono::milliseconds(900)));
    // Compared as text, so the order of the fields and the form of the numbers count as well.
    EXPECT_EQ(shell.first_event(),
              std::make_pair(std::string("torrent://stats"),
                             std::string(R"({"seq":1,"full":true,"total_download_speed":0.0,"total_upload_speed":0.0,)"
                                         R"("active_downloads":0,"active_seeds":0,"total_torrents":0,)"
                                         R"("torrents":[],"removed":[]})")));

    engine::AddTorrentRequest request;
    request.source = made.torrent_file.string();
    auto id = test::run_sync(engine->add_torrent(request));
    ASSERT_TRUE(id.has_value()) << id.error();

    // False while the torrent is not listed yet, so polling may start right after the add.
    const auto paused = [&] {
        for (const auto& row : engine->list_torrents()) {
            if (row.id == *id) return row.state == models::TorrentState::paused;
        }
        return false;
    };
    ASSERT_TRUE(test::wait_until(paused, std::chrono::seconds(20)));
    // The pause can show in the list a moment before the notice reaches the shell.
    ASSERT_TRUE(test::wait_until([&] { return !shell.notifications().empty(); }, std::chrono::seconds(20)));
    // One entry, although the torrent goes through a seeding and a paused state: being paused must
    // not announce it again.
    EXPECT_THAT(shell.notifications(),
                ::testing::ElementsAre("0: notify Download Finished | 'Film' has finished downloading and is now seeding."));
    EXPECT_EQ(count_logged("Auto-seeding is disabled: auto-pausing newly finished torrent ID " + std::to_string(*id) +
                           " ('Film')"),
              1u);
    EXPECT_GE(shell.event_count(), 2u);
    // Drops the monitor's pending work, and join() then waits for the threads, so none of them
    // still uses the shell or the engine when these are destroyed.
    pool.stop();
    pool.join();
}

}  // namespace
}  // namespace skelvan::app
