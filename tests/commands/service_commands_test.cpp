// Commands 17-20 through the dispatcher: argument keys, the "IPC" lines and
// the path to the shell's opener.

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/asio/thread_pool.hpp>

#include "app/dispatcher.hpp"
#include "logging/logging.hpp"
#include "support/engine_harness.hpp"
#include "support/swarm.hpp"

namespace skelvan::commands {
namespace {

using app::Dispatcher;

using ::testing::HasSubstr;

// Notes the paths that commands ask to open instead of opening them, and lets a test choose
// whether programs may be launched. The mutex covers the list, since commands can run on pool
// threads while the test reads it.
class OpeningShell : public FrontEndPort {
public:
    void emit_event(std::string_view, const nlohmann::ordered_json&) override {}
    Result<void> open_path(const std::string& path) override {
        std::lock_guard lock(m_mutex);
        m_opened.push_back(path);
        return {};
    }
    bool launches_programs() const override { return m_launches; }
    // To be called between commands: unlike the list, this flag is not covered by the mutex.
    void set_launches_programs(bool launches) { m_launches = launches; }
    std::vector<std::string> opened() {
        std::lock_guard lock(m_mutex);
        return m_opened;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_opened;
    bool m_launches = true;
};

// Compares only the end of each line, so whatever the logger puts before the message does not
// matter. The log is shared by the whole process, so a line from an earlier test would match too;
// messages looked for should be distinctive.
bool logged(const std::string& message) {
    for (const auto& line : logging::get_recent_logs()) {
        if (line.ends_with(message)) return true;
    }
    return false;
}

class ServiceCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // Static because logging is started once per process and goes on using this folder after
        // the first fixture object is gone.
        static test::TempDir log_dir("skelvan-services-log");
        if (!logging::get_log_file_path()) logging::init_logging(log_dir.path());
        engine = test::make_loopback_engine(dir / "data", clock);
        CommandTable table;
        register_service_commands(table);
        dispatcher = std::make_unique<Dispatcher>(pool.get_executor(), CommandContext{engine, &shell},
                                                  std::move(table));
    }

    // Turns the dispatcher's callback into a blocking call. The callback shares ownership of the
    // promise, so an answer that comes after the 20 s limit still finds it alive, although this
    // function has already returned.
    CommandResult call(const std::string& name, const std::string& args) {
        auto promise = std::make_shared<std::promise<CommandResult>>();
        auto future = promise->get_future();
        dispatcher->dispatch(name, args, [promise](CommandResult r) { promise->set_value(std::move(r)); });
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            return make_error("no answer");
        }
        return future.get();
    }

    test::TempDir dir{"skelvan-services"};
    test::FakeClock clock;
    // Members are destroyed in reverse order: dispatcher, engine and pool go before the shell, the
    // clock and the folder. The context holds a plain pointer to shell, so the shell has to stay
    // declared above the pool whose threads may use it.
    OpeningShell shell;
    boost::asio::thread_pool pool{2};
    std::shared_ptr<engine::TorrentEngine> engine;
    std::unique_ptr<Dispatcher> dispatcher;
};

TEST_F(ServiceCommands, DecodeTheirKeysAndLogTheirCalls) {
    const std::string folder = dir.path().string();
    auto opened = call("open_directory", nlohmann::json{{"path", folder}}.dump());
    ASSERT_TRUE(opened.has_value()) << opened.error();
    // A command that succeeds without a value answers with JSON null.
    EXPECT_EQ(*opened, nullptr);
    EXPECT_THAT(shell.opened(), ::testing::ElementsAre(folder));
    EXPECT_TRUE(logged("IPC open_directory: " + folder));

    // No torrent 41 exists, so the error proves that id was decoded. The log line below covers
    // fileId as well, and the two different numbers would reveal a swap.
    auto played = call("play_video", R"({"id": 41, "fileId": 3})");
    ASSERT_FALSE(played.has_value());
    EXPECT_EQ(played.error(), "Torrent ID 41 not found");
    EXPECT_TRUE(logged("IPC play_video: torrent ID 41, file ID 3"));

    auto report = call("get_diagnostic_logs", "{}");
    ASSERT_TRUE(report.has_value()) << report.error();
    ASSERT_TRUE(report->is_string());
    EXPECT_THAT(report->get<std::string>(), HasSubstr("=== Skelvan v0.6.0 Diagnostic Report ===\n"));

    // A message of two spaces counts as empty. The null userEmail is accepted, as the error is
    // about the message and not about that key.
    auto blank = call("send_support_ticket",
                      R"({"message": "  ", "userEmail": null, "includeLogs": true, "imagePaths": []})");
    ASSERT_FALSE(blank.has_value());
    EXPECT_EQ(blank.error(), "El mensaje no puede estar vacío");

    // Tests run in the loopback profile: the product's endpoint is refused.
    auto outside =
        call("send_support_ticket", R"({"message": "hi", "includeLogs": false, "imagePaths": []})");
    // userEmail is left out of this call altogether, and the request still gets as far as the
    // check of the network profile.
    ASSERT_FALSE(outside.has_value());
    EXPECT_THAT(outside.error(), HasSubstr("The loopback network profile only sends support messages"));
}

// In headless mode the token holder could set the player to any program:
// nothing is launched, whatever the settings say.
TEST_F(ServiceCommands, HeadlessModeLaunchesNothing) {
    // A player is configured so that the refusal below cannot come from a missing setting.
    auto config = engine->get_config();
    config.external_player_path = (dir / "any-program").string();
    ASSERT_TRUE(engine->update_config(config).has_value());

    shell.set_launches_programs(false);
    // Refused before the torrent is even looked up.
    auto played = call("play_video", R"({"id": 41, "fileId": 0})");
    ASSERT_FALSE(played.has_value());
    EXPECT_EQ(played.error(), "Playing videos is not available in headless mode");
    auto opened = call("open_directory", nlohmann::json{{"path", dir.path().string()}}.dump());
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "Opening folders is not available in headless mode");
    // Shows that the refusal came before the shell was asked, not after.
    EXPECT_TRUE(shell.opened().empty());
}

// Each case has one argument missing or of the wrong type, and the error must name both the
// command and that key. userEmail may be absent, as in the last case, which complains about
// imagePaths, but a number is refused.
TEST_F(ServiceCommands, RefuseMissingOrMistypedArguments) {
    struct Case {
        const char* command;
        const char* args;
        const char* key;
    };
    const std::vector<Case> cases = {
        {"open_directory", "{}", "path"},
        {"play_video", R"({"id": "5", "fileId": 0})", "id"},
        {"play_video", R"({"id": 5})", "fileId"},
        {"send_support_ticket", R"({"includeLogs": false, "imagePaths": []})", "message"},
        {"send_support_ticket", R"({"message": "hi", "imagePaths": []})", "includeLogs"},
        {"send_support_ticket",
         R"({"message": "hi", "includeLogs": false, "userEmail": 3, "imagePaths": []})", "userEmail"},
        {"send_support_ticket", R"({"message": "hi", "includeLogs": false})", "imagePaths"},
    };
    for (const auto& c : cases) {
        // The cases share the same assertions, so the trace tells which one failed. A failed
        // ASSERT_FALSE also ends the test, leaving later cases unchecked.
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        auto result = call(c.command, c.args);
        ASSERT_FALSE(result.has_value());
        EXPECT_THAT(result.error(), HasSubstr(c.command));
        EXPECT_THAT(result.error(), HasSubstr(c.key));
    }
    EXPECT_TRUE(shell.opened().empty());
}

}  // namespace
}  // namespace skelvan::commands
