/*
 * Drives the real command table through a Dispatcher, as a JSON caller would, and checks answers,
 * error texts, log lines, emitted events and the saved config. The fixture builds a loopback
 * engine on a temporary folder and a shell that records events. Its helpers turn the dispatcher's
 * callback into a blocking call, so the steps of a test run in order and each sees the effects of
 * the one before. The engine and shell are new for each fixture test, but logging and the atomic
 * write hook are shared by the process and have to be reset around it. Most expectations are exact
 * texts or counts, so a change of wording, key order or table order shows up here.
 */
#include <algorithm>
#include <chrono>
#include <future>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/asio/thread_pool.hpp>

#include "app/dispatcher.hpp"
#include "app/test_shell.hpp"
#include "engine/tracker_store.hpp"
#include "fileio/atomic_file.hpp"
#include "logging/logging.hpp"
#include "logging/testing.hpp"
#include "models/test_temp_dir.hpp"
#include "support/engine_harness.hpp"

namespace skelvan::commands {
namespace {

using app::Dispatcher;

using nlohmann::ordered_json;
using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// Order matters in both lists: a new command goes into the expected names at its table position,
// and also into the second list if it sets emits_stats.
TEST(CommandTable, CommandsInOrder) {
    const auto table = make_command_table();
    std::vector<std::string> names, emitting;
    for (const auto& command : table.commands()) {
        names.push_back(command.name);
        if (command.emits_stats) emitting.push_back(command.name);
        // Compares addresses, so find() has to return the table's own entry. Two entries with one
        // name would fail here, because a lookup can return just one of them.
        EXPECT_EQ(table.find(command.name), &command);
    }
    EXPECT_EQ(names, (std::vector<std::string>{
                         "add_torrent",     "preview_torrent",      "pause_torrent",      "resume_torrent",
                         "delete_torrent",  "update_torrent_files", "pause_all",          "resume_all",
                         "list_torrents",   "get_global_stats",     "get_torrent_detail", "pause_torrents",
                         "resume_torrents", "delete_torrents",      "recheck_torrent",    "reannounce_torrent",
                         "move_torrent",    "get_magnet_link",      "set_torrent_limits", "set_file_priorities",
                         "set_torrent_trackers",
                         "get_config",         "update_config",
                         "get_trackers",    "save_trackers",        "reset_trackers",     "open_directory",
                         "play_video",      "get_diagnostic_logs",  "send_support_ticket", "get_stream_url",
                         "add_torrent_trackers", "get_free_space",
                         // alternative limits, seeding goals, queue, interfaces
                         "set_alt_speed", "set_torrent_seed_limits", "queue_top", "queue_bottom",
                         "list_network_interfaces"}));
    // Collected in the same pass as the names, so it follows table order. Commands that touch only
    // settings or the tracker list, such as update_config, set_alt_speed and save_trackers, are
    // not in it, which is why their tests can expect no recorded events.
    EXPECT_EQ(emitting,
              (std::vector<std::string>{"add_torrent", "pause_torrent", "resume_torrent", "delete_torrent",
                                        "update_torrent_files", "pause_all", "resume_all", "pause_torrents",
                                        "resume_torrents", "delete_torrents", "recheck_torrent", "move_torrent",
                                        "set_torrent_limits", "set_file_priorities", "set_torrent_trackers",
                                        "add_torrent_trackers", "set_torrent_seed_limits", "queue_top", "queue_bottom"}));
}

// The real command table over a loopback engine on a temporary data folder.
class SettingsCommands : public ::testing::Test {
protected:
    // Logging starts before the engine is built, so that what the engine logs while starting
    // already goes to this test's folder. The dispatcher comes last because its context is built
    // from m_engine, which is null until the line before.
    void SetUp() override {
        logging::reset_logging_for_tests();
        logging::init_logging(m_data.path());
        m_engine = test::make_loopback_engine(m_data.path(), m_clock);
        m_dispatcher = std::make_unique<Dispatcher>(m_pool.get_executor(), CommandContext{m_engine, &m_shell},
                                                    make_command_table());
    }
    // Runs even when an ASSERT has ended the test early. Without it, a write hook set by one test
    // would go on failing the writes of later tests in the same process. The members, m_data among
    // them, still exist at this point.
    void TearDown() override {
        fileio::set_atomic_write_hook_for_tests(nullptr);
        logging::reset_logging_for_tests();
    }

    // The answer, and how many events had been emitted when it came.
    std::pair<CommandResult, std::size_t> call(const std::string& name, const std::string& args) {
        std::promise<std::pair<CommandResult, std::size_t>> promise;
        auto future = promise.get_future();
        // The event count is read inside the callback, at the moment of the answer. Read after the
        // future is ready, it could include events that came later. The callback must come once
        // only, since a promise throws on a second value.
        m_dispatcher->dispatch(name, args, [&](CommandResult r) {
            promise.set_value({std::move(r), m_shell.events().size()});
        });
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return {make_error("test: no answer within 20 s"), 0};
        return future.get();
    }
    // For tests that don't care about the event count. The default is an empty JSON object, which
    // is what commands without arguments are given.
    CommandResult result_of(const std::string& name, const std::string& args = "{}") {
        return call(name, args).first;
    }

    // Members are destroyed in reverse order: the dispatcher and the fixture's hold on the engine
    // go first, then the pool, whose destructor joins its threads, then the shell and the clock,
    // and this folder last. Keep the order when adding a member that pool threads may use.
    skelvan::testing::TempDir m_data;
    test::FakeClock m_clock;
    // The shell outlives the pool: a late event from a pool thread still finds it.
    app::testing::RecordingShell m_shell;
    // The dispatcher gets this pool's executor, so an answer can come on a thread other than the
    // test's. That is why call() waits on a future.
    boost::asio::thread_pool m_pool{4};
    std::shared_ptr<engine::TorrentEngine> m_engine;
    std::unique_ptr<Dispatcher> m_dispatcher;
};

TEST_F(SettingsCommands, ConfigRoundTrip) {
    auto before = result_of("get_config");
    ASSERT_TRUE(before.has_value()) << before.error();
    // Compares the dumped text, not the values: ordered_json keeps insertion order, so the order
    // of the keys is checked as well.
    EXPECT_EQ(before->dump(), models::to_json(m_engine->get_config()).dump());
    EXPECT_THAT(logging::get_recent_logs(), Contains(EndsWith(" INFO skelvan::commands: IPC get_config")));

    // Starts from the complete answer and changes four keys, because update_config refuses a
    // config with keys left out.
    ordered_json config = *before;
    // Zero is a value of its own: it has to come back as 0, not as null, which is the form for no
    // value in these settings.
    config["download_limit_kbps"] = 0;
    config["upload_limit_kbps"] = 500;
    config["language"] = "es";
    config["external_player_path"] = "/usr/bin/mpv";
    auto updated = result_of("update_config", ordered_json{{"config", config}}.dump());
    ASSERT_TRUE(updated.has_value()) << updated.error();
    EXPECT_TRUE(updated->is_null());
    auto after = result_of("get_config");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after, config);
    EXPECT_EQ((*after)["download_limit_kbps"], 0);
    // The file must match byte for byte: keys in the order of the answer, two spaces of
    // indentation, non-ASCII text left unescaped and no newline at the end.
    EXPECT_EQ(skelvan::testing::read_bytes(m_data / "config.json"), config.dump(2, ' ', false));
    EXPECT_TRUE(m_shell.events().empty());
}

TEST_F(SettingsCommands, RefusedConfigChangesNothing) {
    const auto file_before = skelvan::testing::read_bytes(m_data / "config.json");
    const auto config_before = m_engine->get_config();
    // Puts 50,000 opening and 50,000 closing braces after the key. Input of this size must still
    // end in an ordinary error that names the command.
    const std::string deep = "{\"config\":" + std::string(50000, '{') + std::string(50000, '}') + "}";
    // The four inputs are a config with only two keys, a config that gives `theme` twice, an
    // object without `config`, and the long run of braces.
    for (const std::string& args : {std::string(R"({"config":{"download_dir":"/x","close_to_tray":true}})"),
                                    std::string(R"({"config":{"download_dir":"/x","close_to_tray":true,)"
                                                R"("auto_start_seeding":true,"notify_on_finished":true,)"
                                                R"("theme":"a","theme":"b"}})"),
                                    std::string(R"({})"), deep}) {
        auto r = result_of("update_config", args);
        // The message is cut to 60 characters because the last input is about 100,000 long.
        ASSERT_FALSE(r.has_value()) << args.substr(0, 60);
        EXPECT_THAT(r.error(), HasSubstr("update_config"));
    }
    // Memory and file are checked separately: a refusal must come before the engine takes over any
    // value and before anything is written.
    EXPECT_EQ(m_engine->get_config(), config_before);
    EXPECT_EQ(skelvan::testing::read_bytes(m_data / "config.json"), file_before);
}

TEST_F(SettingsCommands, FailedConfigWriteIsReportedButTheNewValuesStay) {
    auto config = models::to_json(m_engine->get_config());
    config["theme"] = "light";
    // Stands in for the disk write and fails it. The hook's text returns behind the prefix "Failed
    // to save configuration: ", so the caller sees the cause. It stays set until TearDown removes
    // it.
    fileio::set_atomic_write_hook_for_tests([](const std::filesystem::path&, std::string_view) {
        return Result<void>(make_error("Read-only file system"));
    });
    auto r = result_of("update_config", ordered_json{{"config", config}}.dump());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Failed to save configuration: Read-only file system");
    // The engine keeps the new values although the write failed, and get_config answers from
    // memory, not from the file. A caller that gets this error must not assume that the old
    // settings are still in force.
    EXPECT_EQ((*result_of("get_config"))["theme"], "light");
}

// The room left where a torrent would go: measured at the nearest folder
// that exists, creating nothing, and without a statistics event.
TEST_F(SettingsCommands, FreeSpaceOfATargetFolder) {
    // Three levels that don't exist yet. Checking the topmost one, "not", is enough afterwards,
    // since creating a deeper folder would have to create it too.
    const auto target = m_data.path() / "not" / "yet" / "there";
    auto free = result_of("get_free_space", ordered_json{{"path", target.string()}}.dump());
    ASSERT_TRUE(free.has_value()) << free.error();
    EXPECT_GT((*free)["free_bytes"].get<std::uint64_t>(), 0u);
    // The answer holds free_bytes and nothing else.
    EXPECT_EQ(free->size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(m_data.path() / "not"));

    // An empty path and a relative one each have their own message, and the relative path is
    // repeated in it. For a missing key it is enough that the error names the command.
    const struct {
        std::string args;
        std::string error;
    } refused[] = {
        {R"({"path":""})", "No folder given"},
        {R"({"path":"downloads/x"})", "Not an absolute path: downloads/x"},
        {R"({})", "get_free_space"},
    };
    for (const auto& r : refused) {
        auto answer = result_of("get_free_space", r.args);
        ASSERT_FALSE(answer.has_value()) << r.args;
        EXPECT_THAT(answer.error(), HasSubstr(r.error)) << r.args;
    }
    EXPECT_TRUE(m_shell.events().empty());
}

TEST_F(SettingsCommands, TrackerCommands) {
    // Three entries go in and one is stored: the blanks around the udp address are trimmed, while
    // the empty entry and the magnet link are dropped without an error. Saving itself answers
    // null.
    auto saved =
        result_of("save_trackers", R"({"trackers":[" udp://127.0.0.1:7000/announce ","","magnet:?x"]})");
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_TRUE(saved->is_null());
    auto list = result_of("get_trackers");
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->dump(), R"(["udp://127.0.0.1:7000/announce"])");
    EXPECT_THAT(logging::get_recent_logs(), Contains(EndsWith(" INFO skelvan::commands: IPC get_trackers")));

    auto reset = result_of("reset_trackers");
    ASSERT_TRUE(reset.has_value()) << reset.error();
    // Unlike save_trackers, a reset answers the new list. The size is asserted first because the
    // next line reads element 0. A change to the built-in list means changing this 220 and the one
    // at the end of the test.
    ASSERT_EQ(reset->size(), 220u);
    EXPECT_EQ((*reset)[0], engine::default_trackers()[0]);
    EXPECT_EQ(*result_of("get_trackers"), *reset);

    // A plain string is not taken as a list of one. The refusal comes before the stored list is
    // touched, so the 220 defaults remain.
    auto refused = result_of("save_trackers", R"({"trackers":"udp://127.0.0.1:7000/announce"})");
    ASSERT_FALSE(refused.has_value());
    EXPECT_THAT(refused.error(), HasSubstr("`trackers`"));
    EXPECT_EQ(result_of("get_trackers")->size(), 220u);
    EXPECT_TRUE(m_shell.events().empty());
}

// Each command's "IPC" line is logged once its arguments are read and before
// its body runs, whether or not the body then succeeds; pause_all and
// resume_all log none. Three lines keep the engine's logger.
TEST_F(SettingsCommands, EveryCommandLogsItsLineBeforeItsBody) {
    // The values are picked to show each form in the update_config line: 500 is logged as
    // Some(500), null as None and true as seq=true.
    ordered_json config = models::to_json(m_engine->get_config());
    config["language"] = "es";
    config["theme"] = "light";
    config["download_limit_kbps"] = 500;
    config["upload_limit_kbps"] = nullptr;
    config["sequential_download"] = true;
    struct Case {
        std::string command;
        std::string args;
        std::string line;  // the logged line from the level on
    };
    // The rows run in order on one engine to which no torrent is added, so commands with an id
    // fail in their body and still have to log their line. Counts are of the entries as given:
    // save_trackers with an address and "x" logs 2. Only torrent ids are reduced to distinct ones,
    // so four ids with one repeated log as 3.
    const Case cases[] = {
        {"add_torrent", R"({"source":"no such source","startPaused":true,"sequential":false})",
         "INFO skelvan::commands: IPC add_torrent: start_paused=Some(true), sequential=Some(false), "
         "output_folder=None"},
        {"preview_torrent", R"({"source":"no such source"})", "INFO skelvan::commands: IPC preview_torrent"},
        {"pause_torrent", R"({"id":424242})", "INFO skelvan::commands: IPC pause_torrent ID: 424242"},
        {"resume_torrent", R"({"id":424243})", "INFO skelvan::commands: IPC resume_torrent ID: 424243"},
        {"delete_torrent", R"({"id":424244,"deleteFiles":true})",
         "INFO skelvan::commands: IPC delete_torrent ID: 424244, delete_files=true"},
        {"update_torrent_files", R"({"id":424245,"selectedFiles":[0,2]})",
         "INFO skelvan::commands: IPC update_torrent_files for torrent ID 424245: 2 files selected"},
        {"list_torrents", "{}", "INFO skelvan::commands: IPC list_torrents"},
        {"get_global_stats", "{}", "INFO skelvan::commands: IPC get_global_stats"},
        {"get_torrent_detail", R"({"id":424246})",
         "INFO skelvan::commands: IPC get_torrent_detail ID: 424246"},
        // A repeated id counts once.
        {"pause_torrents", R"({"ids":[424247,424248,424247,424249]})",
         "INFO skelvan::commands: IPC pause_torrents: 3 torrents"},
        {"resume_torrents", R"({"ids":[]})", "INFO skelvan::commands: IPC resume_torrents: 0 torrents"},
        {"delete_torrents", R"({"ids":[424250,424251,424252],"deleteFiles":true})",
         "INFO skelvan::commands: IPC delete_torrents: 3 torrents, delete_files=true"},
        {"get_config", "{}", "INFO skelvan::commands: IPC get_config"},
        {"update_config", ordered_json{{"config", config}}.dump(),
         "INFO skelvan::engine: IPC update_config: language=es, theme=light, down_limit=Some(500), "
         "up_limit=None, seq=true"},
        {"get_trackers", "{}", "INFO skelvan::commands: IPC get_trackers"},
        {"save_trackers", R"({"trackers":["udp://127.0.0.1:7000/announce","x"]})",
         "INFO skelvan::engine: IPC save_trackers: 2 trackers provided"},
        {"reset_trackers", "{}", "INFO skelvan::engine: IPC reset_trackers invoked"},
        {"get_diagnostic_logs", "{}", "INFO skelvan::commands: IPC get_diagnostic_logs"},
        {"recheck_torrent", R"({"id":424253})", "INFO skelvan::commands: IPC recheck_torrent ID: 424253"},
        {"reannounce_torrent", R"({"id":424254})", "INFO skelvan::commands: IPC reannounce_torrent ID: 424254"},
        {"move_torrent", R"({"id":424255,"folder":"/srv/media"})",
         "INFO skelvan::commands: IPC move_torrent ID: 424255, folder=\"/srv/media\""},
        {"get_magnet_link", R"({"id":424256})", "INFO skelvan::commands: IPC get_magnet_link ID: 424256"},
        {"set_torrent_limits", R"({"id":424257,"downloadKiB":300,"uploadKiB":null})",
         "INFO skelvan::commands: IPC set_torrent_limits ID: 424257, down=Some(300), up=None"},
        {"set_file_priorities", R"({"id":424258,"priorities":[[0,"high"],[2,"skip"]]})",
         "INFO skelvan::commands: IPC set_file_priorities ID: 424258: 2 files"},
        {"set_torrent_trackers", R"({"id":424259,"trackers":[{"url":"udp://127.0.0.1:7000/announce","tier":1}]})",
         "INFO skelvan::commands: IPC set_torrent_trackers ID: 424259: 1 trackers"},
        {"add_torrent_trackers", R"({"id":424253,"urls":["http://127.0.0.1:1/announce","x"]})",
         "INFO skelvan::commands: IPC add_torrent_trackers: ID 424253, 2 trackers"},
        {"get_free_space", R"({"path":"/"})", "INFO skelvan::commands: IPC get_free_space"},
        {"set_alt_speed", R"({"enabled":true})", "INFO skelvan::commands: IPC set_alt_speed: enabled=true"},
        {"set_torrent_seed_limits", R"({"id":424253,"ratio":1.5,"minutes":null})",
         "INFO skelvan::commands: IPC set_torrent_seed_limits ID: 424253, ratio=Some(1.5), minutes=None"},
        {"queue_top", R"({"id":424254})", "INFO skelvan::commands: IPC queue_top ID: 424254"},
        {"queue_bottom", R"({"id":424255})", "INFO skelvan::commands: IPC queue_bottom ID: 424255"},
        {"list_network_interfaces", "{}", "INFO skelvan::commands: IPC list_network_interfaces"},
        {"get_stream_url", R"({"id":424253,"fileId":1})",
         "INFO skelvan::commands: IPC get_stream_url: torrent ID 424253, file ID 1"},
    };
    // The lines our own code wrote during one call; libtorrent's threads log
    // on their own schedule.
    const auto own_lines_of = [this](const std::string& command, const std::string& args) {
        const auto before = logging::get_recent_logs().size();
        (void)result_of(command, args);
        const auto lines = logging::get_recent_logs();
        std::vector<std::string> own;
        for (auto i = before; i < lines.size(); ++i)
            if (lines[i].find(" libtorrent") == std::string::npos) own.push_back(lines[i]);
        return own;
    };
    const auto is_ipc = [](const std::string& l) { return l.find(" IPC ") != std::string::npos; };

    // The first own line must be the IPC line, so anything the body logs comes after it. The count
    // of exactly one catches a command that logs its line both in the command layer and in the
    // engine.
    for (const auto& c : cases) {
        const auto own = own_lines_of(c.command, c.args);
        ASSERT_FALSE(own.empty()) << c.command;
        EXPECT_THAT(own.front(), EndsWith(" " + c.line)) << c.command;
        EXPECT_EQ(std::count_if(own.begin(), own.end(), is_ipc), 1) << c.command;
    }
    // none_of is also true for an empty list, so these two may log other lines or nothing at all,
    // just no IPC line.
    for (const char* name : {"pause_all", "resume_all"}) {
        const auto own = own_lines_of(name, "{}");
        EXPECT_TRUE(std::none_of(own.begin(), own.end(), is_ipc)) << name;
    }
    // Arguments that cannot be read log nothing.
    EXPECT_TRUE(own_lines_of("save_trackers", R"({"trackers":[1]})").empty());
    // The id is a string here. It is not converted to a number, and the refusal comes before the
    // line would be logged.
    EXPECT_TRUE(own_lines_of("pause_torrent", R"({"id":"1"})").empty());
}

TEST_F(SettingsCommands, NetworkCommandsAnswerAndRefuseBadArguments) {
    // The switch is checked twice, in the engine's own config and in the get_config answer, so the
    // two cannot drift apart unnoticed.
    ASSERT_TRUE(result_of("set_alt_speed", R"({"enabled":true})").has_value());
    EXPECT_TRUE(m_engine->get_config().alt_speed_enabled);
    EXPECT_TRUE(result_of("get_config")->at("alt_speed_enabled").get<bool>());

    auto interfaces = result_of("list_network_interfaces");
    ASSERT_TRUE(interfaces.has_value()) << interfaces.error();
    ASSERT_TRUE(interfaces->is_array());
    // The interfaces differ from machine to machine, so the test asks only that one of them
    // carries the loopback address.
    EXPECT_TRUE(std::any_of(interfaces->begin(), interfaces->end(), [](const auto& i) {
        const auto& a = i.at("addresses");
        return std::find(a.begin(), a.end(), "127.0.0.1") != a.end();
    }));

    struct Case {
        const char* command;
        const char* args;
        const char* error_part;
    };
    // Id 1 is as unknown to this engine as 77, yet its rows expect an error about `ratio` or
    // `minutes`: arguments are checked before the torrent is looked up. Rows with 77 have readable
    // arguments and so reach the lookup.
    const Case refused[] = {
        {"set_alt_speed", "{}", "missing required key `enabled`"},
        {"set_torrent_seed_limits", R"({"id":1,"ratio":-1})", "`ratio`"},
        {"set_torrent_seed_limits", R"({"id":1,"minutes":1.5})", "`minutes`"},
        {"set_torrent_seed_limits", R"({"id":77,"ratio":2})", "Torrent ID 77 not found"},
        {"queue_top", R"({"id":77})", "Torrent ID 77 not found"},
        {"queue_bottom", R"({})", "missing required key `id`"},
    };
    for (const auto& c : refused) {
        auto r = result_of(c.command, c.args);
        ASSERT_FALSE(r.has_value()) << c.command << c.args;
        EXPECT_THAT(r.error(), HasSubstr(c.error_part)) << c.command << c.args;
    }

    // The proxy password is neither logged nor answered.
    auto config = models::to_json(m_engine->get_config());
    config["proxy_type"] = "socks5";
    config["proxy_username"] = "ana";
    config["proxy_password"] = "pr0xy-s3cret";
    // The update has to succeed, or the two searches below would pass without the password ever
    // having been taken in. The log search covers the line update_config writes about the new
    // settings.
    ASSERT_TRUE(result_of("update_config", ordered_json{{"config", config}}.dump()).has_value());
    for (const auto& line : logging::get_recent_logs()) EXPECT_EQ(line.find("pr0xy-s3cret"), std::string::npos);
    EXPECT_EQ(result_of("get_config")->dump().find("pr0xy-s3cret"), std::string::npos);
}

// The event of a command may follow its answer (commands within one frame
// share an event); failed and refused calls send none.
TEST_F(SettingsCommands, EmittingCommandsSendStatsOnlyAfterSuccess) {
    // The event may come just before or just after the answer, so the count at the answer is 0 or
    // 1. The wait below then settles that there is one.
    auto [paused, events_at_answer] = call("pause_all", "{}");
    ASSERT_TRUE(paused.has_value()) << paused.error();
    EXPECT_LE(events_at_answer, 1u);
    ASSERT_TRUE(test::wait_until([&] { return m_shell.events().size() == 1; }));
    auto events = m_shell.events();
    EXPECT_EQ(events[0].first, "torrent://stats");
    // Read after the event was sent. The rows can be compared because nothing changes the torrents
    // in between. As the first event of this engine, it has seq 1 and is full.
    auto whole = models::to_json(m_engine->get_global_stats());
    EXPECT_EQ(events[0].second["seq"], 1);
    EXPECT_EQ(events[0].second["full"], true);
    EXPECT_EQ(events[0].second["torrents"], whole["torrents"]);

    // Two kinds of failure: an id the engine does not know, and an id of the wrong type that is
    // refused while reading the arguments. The event of pause_all stays in the recorded list, so
    // the check below looks for more than one.
    auto [missing, events_after_failure] = call("pause_torrent", R"({"id":424242})");
    EXPECT_FALSE(missing.has_value());
    auto [refused, events_after_refusal] = call("pause_torrent", R"({"id":"5"})");
    EXPECT_FALSE(refused.has_value());
    // Longer than the window in which an event would follow.
    EXPECT_FALSE(test::wait_until([&] { return m_shell.events().size() > 1; }, std::chrono::milliseconds(300)));
}

// The per-torrent controls refuse what they cannot read, naming the key,
// and answer the engine's text for an unknown id; neither emits an event.
TEST_F(SettingsCommands, TorrentControlsRefuseBadArgumentsAndUnknownIds) {
    // The rows with id 777 have readable arguments and fail at the lookup; an empty `priorities`
    // or `trackers` list counts as readable. The others fail earlier, while the arguments are
    // read: a negative id, a missing key, a pair without its priority, a file index given as text,
    // or a tier of 300 where 255 is the highest.
    const struct {
        std::string command;
        std::string args;
        std::string error;  // a part of the answer
    } cases[] = {
        {"recheck_torrent", R"({"id":777})", "Torrent ID 777 not found"},
        {"reannounce_torrent", R"({"id":777})", "Torrent ID 777 not found"},
        {"move_torrent", R"({"id":777,"folder":"/tmp"})", "Torrent ID 777 not found"},
        {"get_magnet_link", R"({"id":777})", "Torrent ID 777 not found"},
        {"set_torrent_limits", R"({"id":777,"downloadKiB":1})", "Torrent ID 777 not found"},
        {"set_file_priorities", R"({"id":777,"priorities":[]})", "Torrent ID 777 not found"},
        {"set_torrent_trackers", R"({"id":777,"trackers":[]})", "Torrent ID 777 not found"},
        {"recheck_torrent", R"({"id":-1})", "invalid args `id` for command `recheck_torrent`"},
        {"move_torrent", R"({"id":1})", "invalid args `folder` for command `move_torrent`: missing required key"},
        {"set_torrent_limits", R"({"id":1,"downloadKiB":"fast"})", "invalid args `downloadKiB`"},
        {"set_torrent_limits", R"({"id":1,"uploadKiB":-5})", "invalid args `uploadKiB`"},
        {"set_file_priorities", R"({"id":1})", "invalid args `priorities` for command `set_file_priorities`: missing"},
        {"set_file_priorities", R"({"id":1,"priorities":[[0,"urgent"]]})", R"(unknown priority "urgent")"},
        {"set_file_priorities", R"({"id":1,"priorities":[[0]]})", "invalid args `priorities`"},
        {"set_file_priorities", R"({"id":1,"priorities":[["0","high"]]})", "invalid args `priorities`"},
        {"set_file_priorities", R"({"id":1,"priorities":{"0":"high"}})", "invalid args `priorities`"},
        {"set_torrent_trackers", R"({"id":1,"trackers":["udp://127.0.0.1:1/a"]})", "invalid args `trackers`"},
        {"set_torrent_trackers", R"({"id":1,"trackers":[{"url":"udp://127.0.0.1:1/a","tier":300}]})",
         "a tier is a whole number from 0 to 255"},
        {"set_torrent_trackers", R"({"id":1,"trackers":[{"tier":1}]})", "invalid args `trackers`"},
    };
    for (const auto& c : cases) {
        auto [answer, events] = call(c.command, c.args);
        ASSERT_FALSE(answer.has_value()) << c.command << " " << c.args;
        EXPECT_THAT(answer.error(), HasSubstr(c.error)) << c.command << " " << c.args;
        // The recorded events are not cleared between rows, so 0 here also means that no earlier
        // row has sent one by now.
        EXPECT_EQ(events, 0u) << c.command;
    }
}

}  // namespace
}  // namespace skelvan::commands
