/*
 * Checks the dispatcher from the outside: a command name and a JSON text go in, and a
 * CommandResult comes back through a callback. Most tests use a table of echo commands that return
 * their decoded arguments and count their runs, which tells a call refused during decoding from
 * one whose body ran. The others use the real table without an engine, or small tables whose
 * bodies suspend or throw on a one-thread pool. Answers may come from a pool thread, so the tests
 * wait on futures with a time limit.
 */
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/dispatcher.hpp"
#include "app/test_shell.hpp"

namespace skelvan::app {
namespace {

using nlohmann::ordered_json;
using ::testing::HasSubstr;

// A table with the argument shapes of the real commands; each body echoes
// what it decoded so the tests can see it.
struct IdArgs {
    std::size_t id = 0;
};
struct DeleteArgs {
    std::size_t id = 0;
    bool delete_files = false;
};
// The optional fields stay empty for a missing or null key, so that a given false or an empty list
// is not taken for one left out.
struct AddArgs {
    std::string source;
    std::optional<std::string> output_folder;
    std::optional<std::vector<std::size_t>> selected_files;
    std::optional<bool> start_paused;
};
struct TrackersArgs {
    std::vector<std::string> trackers;
};
struct ConfigArgs {
    models::AppConfig config;
};

// Writes an empty optional as an explicit null, so the echo keeps the key and a test can see that
// nothing was decoded for it.
template <class T>
ordered_json or_null(const std::optional<T>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// Builds the commands around a run counter shared with the fixture. Each decode function reads its
// keys in a braced list, which C++ evaluates from left to right; the order of the reads there is
// therefore the order in which bad keys are found, and a test below depends on it.
CommandTable echo_table(std::shared_ptr<std::atomic<int>> runs) {
    using boost::asio::awaitable;
    using commands::ArgReader;
    using commands::make_command;
    CommandTable table;
    table.add(make_command<IdArgs>({
        .name = "pause_torrent",
        .emits_stats = true,
        .decode = [](ArgReader& r) { return IdArgs{r.id("id")}; },
        .body = [runs](const CommandContext&, IdArgs a) -> awaitable<CommandResult> {
            // Counted before the answer is given, so the count is up to date once the caller has
            // the result. The captured pointer lives in the lambda object, not in the coroutine's
            // frame, so the stored command must outlive a running body.
            ++*runs;
            co_return ordered_json(a.id);
        },
    }));
    table.add(make_command<DeleteArgs>({
        .name = "delete_torrent",
        .emits_stats = true,
        .decode =
            [](ArgReader& r) {
                // deleteFiles has no default: a call that leaves it out is refused rather than
                // taken as false.
                return DeleteArgs{r.id("id"), r.boolean("deleteFiles")};
            },
        .body = [runs](const CommandContext&, DeleteArgs) -> awaitable<CommandResult> {
            ++*runs;
            co_return ordered_json(nullptr);
        },
    }));
    table.add(make_command<AddArgs>({
        .name = "add_torrent",
        .emits_stats = true,
        .decode =
            [](ArgReader& r) {
                return AddArgs{r.text("source"), r.optional_text("outputFolder"),
                               r.optional_id_list("selectedFiles"), r.optional_boolean("startPaused")};
            },
        .body = [runs](const CommandContext&, AddArgs a) -> awaitable<CommandResult> {
            ++*runs;
            // An ordered object keeps its keys in the order of insertion, which lets the tests
            // compare the dumped text.
            ordered_json echo = ordered_json::object();
            echo["source"] = a.source;
            echo["outputFolder"] = or_null(a.output_folder);
            echo["selectedFiles"] = or_null(a.selected_files);
            echo["startPaused"] = or_null(a.start_paused);
            co_return echo;
        },
    }));
    table.add(make_command<TrackersArgs>({
        .name = "save_trackers",
        .decode = [](ArgReader& r) { return TrackersArgs{r.text_list("trackers")}; },
        .body = [runs](const CommandContext&, TrackersArgs a) -> awaitable<CommandResult> {
            ++*runs;
            co_return ordered_json(a.trackers);
        },
    }));
    table.add(make_command<ConfigArgs>({
        .name = "update_config",
        .decode = [](ArgReader& r) { return ConfigArgs{r.app_config("config")}; },
        .body = [runs](const CommandContext&, ConfigArgs a) -> awaitable<CommandResult> {
            ++*runs;
            co_return models::to_json(a.config);
        },
    }));
    return table;
}

class DispatcherTest : public ::testing::Test {
protected:
    // Turns dispatch() into a blocking call. A reply that does not come within 10 s is returned as
    // an error, so a lost answer fails the test instead of hanging it.
    CommandResult call(const std::string& name, const std::string& args) {
        std::promise<CommandResult> promise;
        auto future = promise.get_future();
        m_dispatcher.dispatch(name, args, [&promise](CommandResult r) { promise.set_value(std::move(r)); });
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            return make_error("test: no answer within 10 s");
        return future.get();
    }

    // The shell outlives the pool: a late event from a pool thread still finds it.
    testing::RecordingShell m_shell;
    // Its destructor stops the pool and joins the threads, so no body is running when the shell
    // goes.
    boost::asio::thread_pool m_pool{2};
    std::shared_ptr<std::atomic<int>> m_runs = std::make_shared<std::atomic<int>>(0);
    // Declared last because it is built from the pool, the shell and the counter. The null in the
    // context means that there is no engine.
    Dispatcher m_dispatcher{m_pool.get_executor(), CommandContext{nullptr, &m_shell}, echo_table(m_runs)};
};

TEST_F(DispatcherTest, UnknownCommandIsAnsweredAtOnce) {
    std::optional<CommandResult> answer;
    const auto caller = std::this_thread::get_id();
    std::thread::id replied_on;
    // Nothing waits here: the callback has to run inside dispatch(), on the calling thread, or
    // `answer` would still be empty at the check below.
    m_dispatcher.dispatch("get_stats", "{}", [&](CommandResult r) {
        replied_on = std::this_thread::get_id();
        answer = std::move(r);
    });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(replied_on, caller);
    ASSERT_FALSE(answer->has_value());
    EXPECT_EQ(answer->error(), "command get_stats not found");
    EXPECT_FALSE(call("Pause_Torrent", R"({"id":1})").has_value());  // names are case-sensitive
    EXPECT_EQ(*m_runs, 0);
}

TEST_F(DispatcherTest, ArgumentDecoding) {
    // The brackets are balanced, so this is valid JSON and only a limit on depth can refuse it. A
    // recursive parser without such a limit could use up the stack on 100,000 levels.
    const std::string deep = "{\"config\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    struct Case {
        const char* command;
        std::string args;
        std::vector<std::string> error_parts;  // empty: success
    };
    // 18446744073709551615 is 2^64 - 1, the largest 64-bit id, and is accepted; one more no longer
    // fits an unsigned integer and is refused. An unknown key is ignored, but a duplicate of a
    // known one is an error, since either value could be meant. The config cases lack one required
    // field or have a negative limit, and the error must name that field as well as `config`.
    const Case cases[] = {
        {"pause_torrent", R"({"id":5})", {}},
        {"pause_torrent", R"({"id":18446744073709551615})", {}},
        {"pause_torrent", R"({"id":"5"})", {"pause_torrent", "`id`", "non-negative integer", "string"}},
        {"pause_torrent", R"({"id":-1})", {"pause_torrent", "`id`", "non-negative integer"}},
        {"pause_torrent", R"({"id":1.5})", {"pause_torrent", "`id`", "non-negative integer"}},
        {"pause_torrent", R"({"id":18446744073709551616})", {"pause_torrent", "`id`"}},
        {"pause_torrent", R"({"id":null})", {"pause_torrent", "`id`"}},
        {"pause_torrent", R"({})", {"pause_torrent", "`id`", "missing"}},
        {"pause_torrent", R"({"id":3,"unknown":{"x":[1]}})", {}},
        {"delete_torrent", R"({"id":3})", {"delete_torrent", "`deleteFiles`", "missing"}},
        {"delete_torrent",
         R"({"id":3,"deleteFiles":"true"})",
         {"delete_torrent", "`deleteFiles`", "boolean"}},
        {"delete_torrent", R"({"id":3,"deleteFiles":false})", {}},
        {"add_torrent",
         R"({"source":"magnet:?x","selectedFiles":[0,-2]})",
         {"add_torrent", "`selectedFiles`"}},
        {"add_torrent", R"({"source":"magnet:?x","selectedFiles":"0"})", {"add_torrent", "`selectedFiles`"}},
        {"add_torrent", R"({"source":"magnet:?x","startPaused":0})", {"add_torrent", "`startPaused`"}},
        {"add_torrent", R"({"source":7})", {"add_torrent", "`source`", "string"}},
        {"save_trackers", R"({"trackers":["udp://a",3]})", {"save_trackers", "`trackers`", "strings"}},
        {"save_trackers", R"({"trackers":null})", {"save_trackers", "`trackers`"}},
        {"update_config",
         R"({"config":{"download_dir":"/d"}})",
         {"update_config", "`config`", "close_to_tray"}},
        {"update_config",
         R"({"config":{"download_dir":"/d","close_to_tray":true,"auto_start_seeding":true,)"
         R"("notify_on_finished":true,"download_limit_kbps":-1}})",
         {"update_config", "`config`", "download_limit_kbps"}},
        {"update_config", deep, {"update_config", "nested deeper"}},
        {"pause_torrent", R"({"id":1,"id":2})", {"pause_torrent", "duplicate key"}},
        {"pause_torrent", "[1]", {"pause_torrent", "expected an object"}},
        {"pause_torrent", "5", {"pause_torrent", "expected an object"}},
        {"pause_torrent", "{\"id\":", {"pause_torrent"}},
    };
    for (const auto& c : cases) {
        // Read anew for each case, so that only this call's effect is checked: one run more after
        // a success, none after a refusal.
        const int runs_before = *m_runs;
        auto r = call(c.command, c.args);
        // Cut to 80 characters because the deeply nested case is over 200,000 long.
        const std::string label = std::string(c.command) + " " + c.args.substr(0, 80);
        if (c.error_parts.empty()) {
            EXPECT_TRUE(r.has_value()) << label << ": " << r.error();
            EXPECT_EQ(*m_runs, runs_before + 1) << label;
        } else {
            ASSERT_FALSE(r.has_value()) << label;
            for (const auto& part : c.error_parts) EXPECT_THAT(r.error(), HasSubstr(part)) << label;
            EXPECT_EQ(*m_runs, runs_before) << label << ": the body ran";
        }
    }
}

// Keys are read in the order the command lists them and the first bad one is
// reported, whatever the order in the object.
TEST_F(DispatcherTest, TheFirstBadKeyInReadingOrderIsReported) {
    // The object lists the bad keys in the reverse of the reading order, so the order of the text
    // cannot give the expected result by chance. The cases then mend one key at a time: `source`
    // is reported while it is a number, next `selectedFiles`, and `startPaused` only when both
    // others are good.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"startPaused":0,"selectedFiles":"x","source":7})",
         "invalid args `source` for command `add_torrent`: expected a string, got number 7"},
        {R"({"startPaused":0,"selectedFiles":"x","source":"s"})",
         "invalid args `selectedFiles` for command `add_torrent`: expected an array of non-negative "
         "integers, "
         "got string \"x\""},
        {R"({"startPaused":0,"source":"s"})",
         "invalid args `startPaused` for command `add_torrent`: expected a boolean, got number 0"},
    };
    for (const auto& [args, error] : cases) {
        auto r = call("add_torrent", args);
        ASSERT_FALSE(r.has_value()) << args;
        EXPECT_EQ(r.error(), error);
    }
    // deleteFiles has the wrong type, but `id` is read before it and is missing, so `id` is
    // reported.
    auto r = call("delete_torrent", R"({"deleteFiles":"no"})");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "invalid args `id` for command `delete_torrent`: missing required key `id`");
    EXPECT_EQ(*m_runs, 0);
}

// Error texts go back to the caller and into logs: they quote the input only
// briefly, however large it is.
TEST_F(DispatcherTest, ErrorTextsQuoteOnlyAShortPrefixOfTheInput) {
    // One MiB of letters. It is placed where different code writes the message: the JSON parser
    // for broken text, the argument reader for a string given as an id. The last call has a long
    // command name instead.
    const std::string huge(1 << 20, 'a');
    const std::pair<std::string, std::string> calls[] = {
        {"pause_torrent", "{\"id\":\"" + huge},      // unterminated string: the parser quotes it
        {"pause_torrent", "{\"id\":" + huge + "}"},  // invalid literal
        {"pause_torrent", "{\"id\":\"" + huge + "\"}"},
        {std::string(10000, 'x'), "{}"},  // unknown command
    };
    for (const auto& [name, args] : calls) {
        auto r = call(name, args);
        ASSERT_FALSE(r.has_value());
        // The limit covers the whole message, fixed wording included, so the quoted part must be
        // well below 400 characters.
        EXPECT_LT(r.error().size(), 400u) << r.error().substr(0, 400);
    }

    // A value that is short enough is quoted whole, with nothing added after it.
    auto null_id = call("pause_torrent", R"({"id":null})");
    ASSERT_FALSE(null_id.has_value());
    EXPECT_THAT(null_id.error(), ::testing::EndsWith("got null"));
}

TEST_F(DispatcherTest, NullOptionalsAreTheSameAsMissingOnes) {
    auto only_source = call("add_torrent", R"({"source":"magnet:?xt=urn:btih:abc"})");
    // "sequential" is not a key this command reads, so it must be ignored and the two echoes still
    // be equal.
    auto nulls = call("add_torrent", R"({"source":"magnet:?xt=urn:btih:abc","outputFolder":null,)"
                                     R"("selectedFiles":null,"startPaused":null,"sequential":null})");
    ASSERT_TRUE(only_source.has_value()) << only_source.error();
    ASSERT_TRUE(nulls.has_value()) << nulls.error();
    EXPECT_EQ(*only_source, *nulls);
    // Comparing the text also shows that the keys are there with null values, not left out.
    EXPECT_EQ(
        only_source->dump(),
        R"({"source":"magnet:?xt=urn:btih:abc","outputFolder":null,"selectedFiles":null,"startPaused":null})");

    // The list [2,0] comes back in the order given; it is neither sorted nor rejected for being
    // out of order.
    auto given =
        call("add_torrent", R"({"source":"s","outputFolder":"/x","selectedFiles":[2,0],"startPaused":true})");
    ASSERT_TRUE(given.has_value()) << given.error();
    EXPECT_EQ(given->dump(),
              R"({"source":"s","outputFolder":"/x","selectedFiles":[2,0],"startPaused":true})");
}

TEST_F(DispatcherTest, EmptyArgumentTextMeansNoArguments) {
    // The empty text is handled like {}, so the complaint is about the missing key and not about
    // JSON that cannot be parsed.
    auto r = call("delete_torrent", "");
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error(), HasSubstr("missing required key `id`"));
}

TEST_F(DispatcherTest, WithoutAnEngineNothingIsEmitted) {
    // The command is marked emits_stats and succeeds, yet without an engine there are no figures
    // to send and the shell must record no event.
    ASSERT_TRUE(call("pause_torrent", R"({"id":1})").has_value());
    EXPECT_TRUE(m_shell.events().empty());
}

// The real table without an engine (as in tests of other commands): every
// command that needs one says so instead of dereferencing it. Arguments are
// well formed so that each body gets past its decoding.
TEST(DispatcherWithoutEngine, EngineCommandsAnswerThatThereIsNone) {
    boost::asio::thread_pool pool{1};
    Dispatcher dispatcher(pool.get_executor(), CommandContext{}, commands::make_command_table());
    const std::pair<const char*, const char*> calls[] = {
        {"add_torrent", R"({"source":"magnet:?xt=urn:btih:abc"})"},
        {"preview_torrent", R"({"source":"magnet:?xt=urn:btih:abc"})"},
        {"pause_torrent", R"({"id":1})"},
        {"resume_torrent", R"({"id":1})"},
        {"delete_torrent", R"({"id":1,"deleteFiles":false})"},
        {"update_torrent_files", R"({"id":1,"selectedFiles":[0]})"},
        {"pause_all", "{}"},
        {"resume_all", "{}"},
        {"list_torrents", "{}"},
        {"get_global_stats", "{}"},
        {"get_torrent_detail", R"({"id":1})"},
        {"pause_torrents", R"({"ids":[1]})"},
        {"resume_torrents", R"({"ids":[1]})"},
        {"delete_torrents", R"({"ids":[1],"deleteFiles":false})"},
        {"get_config", "{}"},
        {"update_config", R"({"config":{"download_dir":"/d","close_to_tray":true,"auto_start_seeding":true,)"
                          R"("notify_on_finished":true}})"},
        {"get_trackers", "{}"},
        {"save_trackers", R"({"trackers":["udp://127.0.0.1:1/announce"]})"},
        {"reset_trackers", "{}"},
        {"play_video", R"({"id":1,"fileId":0})"},
        {"get_diagnostic_logs", "{}"},
    };
    for (const auto& [name, args] : calls) {
        std::promise<CommandResult> answer;
        dispatcher.dispatch(name, args, [&](CommandResult r) { answer.set_value(std::move(r)); });
        // Taking the future after the dispatch is fine: the promise keeps a result that was set
        // earlier.
        auto future = answer.get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << name;
        auto r = future.get();
        ASSERT_FALSE(r.has_value()) << name;
        // The whole text is compared, so an error from decoding, which names the command and its
        // key, would not pass for the expected one.
        EXPECT_EQ(r.error(), "Engine not available") << name;
    }
}

// A body waiting for something slow suspends; it holds no pool thread, so a
// one-thread pool still serves other calls meanwhile.
TEST(DispatcherConcurrency, WaitingCallsDoNotPinThePool) {
    boost::asio::thread_pool pool{1};
    // This expiry is never reached, so the wait ends only when the test cancels the timer.
    auto timer = std::make_shared<boost::asio::steady_timer>(pool.get_executor(),
                                                             boost::asio::steady_timer::time_point::max());
    CommandTable table;
    table.add(commands::make_command<commands::NoArgs>({
        .name = "slow",
        .body = [timer](const CommandContext&, commands::NoArgs) -> boost::asio::awaitable<CommandResult> {
            boost::system::error_code ec;
            // Cancelling ends the wait with an error. redirect_error stores it in `ec` instead of
            // throwing, so the body goes on to its normal answer.
            co_await timer->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
            co_return ordered_json("slow done");
        },
    }));
    table.add(commands::make_command<commands::NoArgs>({
        .name = "fast",
        .body = [](const CommandContext&, commands::NoArgs) -> boost::asio::awaitable<CommandResult> {
            co_return ordered_json("fast done");
        },
    }));
    Dispatcher dispatcher(pool.get_executor(), CommandContext{}, std::move(table));

    std::promise<CommandResult> slow, fast;
    // The slow call goes first: if its wait held the only thread, the fast one would get no answer
    // within the 10 s.
    dispatcher.dispatch("slow", "{}", [&](CommandResult r) { slow.set_value(std::move(r)); });
    dispatcher.dispatch("fast", "{}", [&](CommandResult r) { fast.set_value(std::move(r)); });
    auto fast_answer = fast.get_future();
    ASSERT_EQ(fast_answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(*fast_answer.get(), "fast done");

    auto slow_answer = slow.get_future();
    // A wait of zero only polls. The slow call must still be open here, which shows that the fast
    // one was answered while it waited.
    EXPECT_EQ(slow_answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // A timer must not be used from two threads at once, so the cancel is posted to the pool,
    // whose one thread also runs the body that waits.
    boost::asio::post(pool, [timer] { timer->cancel(); });
    ASSERT_EQ(slow_answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(*slow_answer.get(), "slow done");
}

TEST(DispatcherConcurrency, ThrowingBodyStillAnswers) {
    boost::asio::thread_pool pool{1};
    CommandTable table;
    table.add(commands::make_command<commands::NoArgs>({
        .name = "boom",
        .emits_stats = true,
        .body = [](const CommandContext&, commands::NoArgs) -> boost::asio::awaitable<CommandResult> {
            // The co_return below is not reached, but it makes the lambda a coroutine. Without it
            // the exception would come from the plain call that creates the awaitable, not from
            // the running body, which is the case tested here.
            throw std::runtime_error("library failure");
            co_return ordered_json(nullptr);
        },
    }));
    Dispatcher dispatcher(pool.get_executor(), CommandContext{}, std::move(table));
    std::promise<CommandResult> answer;
    dispatcher.dispatch("boom", "{}", [&](CommandResult r) { answer.set_value(std::move(r)); });
    auto future = answer.get_future();
    // If the exception were lost on the pool thread, the promise would stay unset and this wait
    // would run out.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto r = future.get();
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error(), HasSubstr("library failure"));
}

}  // namespace
}  // namespace skelvan::app
