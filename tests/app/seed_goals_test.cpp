// The monitor's seeding-goal step on a real loopback swarm: a torrent that
// reaches its ratio is paused once, with a log line and (when notifications
// are on) a notification; resumed by the user, it keeps running.

#include <mutex>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/seed_goals.hpp"
#include "logging/logging.hpp"
#include "support/engine_harness.hpp"
#include "support/swarm.hpp"

namespace skelvan::app {
namespace {

using namespace std::chrono_literals;
using test::run_sync;
using test::state_of;
using test::wait_until;

class NotifyingShell : public ShellPort {
public:
    void emit_event(std::string_view, const nlohmann::ordered_json&) override {}
    void notify(const std::string& title, const std::string& body) override {
        std::lock_guard lock(m_mutex);
        m_notes.push_back(title + " | " + body);
    }
    Result<void> open_path(const std::string&) override { return {}; }
    Result<void> open_url(const std::string&) override { return {}; }
    void request_exit(int) override {}
    std::vector<std::string> notes() const {
        std::lock_guard lock(m_mutex);
        return m_notes;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_notes;
};

// One run of the step, waited for.
void enforce(engine::TorrentEngine& engine, ShellPort& shell, models::AppConfig config) {
    auto step = [](engine::TorrentEngine& e, ShellPort& s,
                   models::AppConfig c) -> boost::asio::awaitable<bool> {
        co_await enforce_seed_goals(e, s, c);
        co_return true;
    };
    ASSERT_TRUE(run_sync(step(engine, shell, std::move(config))));
}

TEST(SeedGoals, ReachingTheRatioPausesOnceWithALogLineAndANotification) {
    test::TempDir dir;
    test::LocalTracker tracker{1};
    test::Seeder seeder;
    test::FakeClock clock;
    // The log line is looked for among the recent lines, which need logging on.
    if (!logging::get_log_file_path()) logging::init_logging(dir / "log-home");
    auto engine = test::make_loopback_engine(dir / "data", clock, {tracker.announce_url()});

    test::TorrentSpec spec;
    spec.name = "goal";
    spec.trackers = {tracker.announce_url()};
    auto made = test::make_torrent(dir / "made", spec);
    ASSERT_TRUE(seeder.seed(made));
    engine::AddTorrentRequest request;
    request.source = made.torrent_file.string();
    auto id = run_sync(engine->add_torrent(request));
    ASSERT_TRUE(id.has_value()) << id.error();
    ASSERT_TRUE(wait_until([&] { return state_of(*engine, *id) == "seeding"; }, 20s));

    auto config = engine->get_config();
    config.ratio_limit = 0.0;  // reached as soon as it seeds
    config.language = "es";
    ASSERT_TRUE(engine->update_config(config).has_value());

    NotifyingShell shell;
    enforce(*engine, shell, engine->get_config());
    EXPECT_EQ(state_of(*engine, *id), "paused");
    EXPECT_THAT(shell.notes(), ::testing::ElementsAre("Objetivo de siembra alcanzado | 'goal' alcanzó su "
                                                      "objetivo de siembra y se ha pausado."));
    EXPECT_THAT(logging::get_recent_logs(),
                ::testing::Contains(::testing::EndsWith(
                    fmt::format("Seeding goal reached (ratio): pausing torrent ID {} ('goal')", *id))));

    // The user resumes it over its goal: it keeps seeding.
    ASSERT_TRUE(run_sync(engine->resume_torrent(*id)).has_value());
    ASSERT_TRUE(wait_until([&] { return state_of(*engine, *id) == "seeding"; }, 20s));
    config = engine->get_config();
    config.notify_on_finished = false;
    enforce(*engine, shell, config);
    EXPECT_EQ(state_of(*engine, *id), "seeding");
    EXPECT_EQ(shell.notes().size(), 1u);
}

}  // namespace
}  // namespace skelvan::app
