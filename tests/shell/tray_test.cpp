/*
 * Checks the tray at two levels. The TrayTest fixture gives a Tray callbacks that write names into
 * a list, which covers menu, ids and clicks without an engine. The TrayCommands tests connect the
 * tray to a real Dispatcher through dispatched_tray_actions: one follows pause and resume through
 * engine, shell port and Bridge to the event a page receives, the other runs commands without an
 * engine and counts the warnings. Commands run on the shared pool, so their results are waited
 * for, not read straight after run_item.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "logging/logging.hpp"
#include "models/events.hpp"
#include "models/torrent_state.hpp"
#include "qt_app.hpp"
#include "shell/bridge.hpp"
#include "shell/desktop_shell_port.hpp"
#include "shell/notifier.hpp"
#include "shell/tray.hpp"
#include "support/engine_harness.hpp"

namespace skelvan::shell {
namespace {

class TrayTest : public ::testing::Test, protected testing::WithQtApp {
protected:
    TrayTest() {
        testing::qt_app();
        tray = std::make_unique<Tray>(window, TrayActions{
                                                  .pause_all = [this] { calls.push_back("pause_all"); },
                                                  .resume_all = [this] { calls.push_back("resume_all"); },
                                                  .toggle_alt_speed = [this] { calls.push_back("alt_speed"); },
                                                  .quit = [this] { calls.push_back("quit"); },
                                              });
    }

    // Emits the icon's own signal, since the offscreen platform has no tray area to click in.
    void click(QSystemTrayIcon::ActivationReason reason) { emit tray->icon()->activated(reason); }

    QWidget window;
    std::vector<std::string> calls;
    // Declared last and so destroyed first, while the window it refers to and the list its
    // callbacks write to still exist.
    std::unique_ptr<Tray> tray;
};

TEST_F(TrayTest, MenuItemsWithTheirIdsAndLabels) {
    EXPECT_EQ(tray->icon()->toolTip(), "Skelvan");
    std::vector<std::pair<QString, QString>> items;
    for (const QAction* action : tray->menu()->actions())
        items.emplace_back(action->objectName(), action->text());
    // The comparison covers the order of the menu as well. The first of each pair is the object
    // name, which is the id that run_item takes.
    EXPECT_EQ(items, (std::vector<std::pair<QString, QString>>{{"show", "Show Skelvan"},
                                                               {"pause_all", "Pause All"},
                                                               {"resume_all", "Resume All"},
                                                               {"alt_speed", "Alternative Speed Limits"},
                                                               {"quit", "Quit Skelvan"}}));
    EXPECT_EQ(tray->icon()->contextMenu(), tray->menu());
}

TEST_F(TrayTest, MenuItemsRunTheirActions) {
    for (QAction* action : tray->menu()->actions()) action->trigger();
    // Five actions are triggered but four names arrive: "show" has no callback in TrayActions and
    // acts on the window itself.
    EXPECT_EQ(calls, (std::vector<std::string>{"pause_all", "resume_all", "alt_speed", "quit"}));
    EXPECT_TRUE(window.isVisible());  // "show"

    tray->run_item("Quit");  // ids are exact
    tray->run_item("");
    // Still four entries, so neither the wrongly capitalised id nor the empty one ran an action.
    EXPECT_EQ(calls.size(), 4u);
}

TEST_F(TrayTest, LeftClickTogglesOtherClicksDoNothing) {
    click(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window.isVisible());
    // Tried while the window is visible, so a click that wrongly toggled it would hide it and fail
    // at once.
    for (auto other :
         {QSystemTrayIcon::DoubleClick, QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick}) {
        click(other);
        EXPECT_TRUE(window.isVisible());
    }
    click(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window.isVisible());

    // A minimised window counts as shown: the click hides it.
    window.showMinimized();
    click(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(calls.empty());
}

class SilentNotifier : public Notifier {
public:
    // DesktopShellPort needs a notifier; this one drops the message, so the test puts nothing on
    // the desktop.
    void show(const QString&, const QString&) override {}
};

// The tray of the running app on the real command path: a loopback engine
// with two torrents, the real command table, and the desktop's Shell port
// feeding a Bridge, which is where the page listens. No monitor runs, so any
// statistics event the page sees comes from the command itself.
TEST(TrayCommands, PauseAndResumeAllReachEveryTorrentAndThePageAtOnce) {
    testing::qt_app();
    test::TempDir dir("skelvan-tray");
    test::FakeClock clock;
    auto engine = test::make_loopback_engine(dir / "data", clock);
    for (const char* name : {"one", "two"}) {
        test::TorrentSpec spec;
        // The two specs differ in name alone. The name is part of the hashed metadata, so the
        // engine still sees two distinct torrents.
        spec.name = name;
        engine::AddTorrentRequest request;
        request.source = test::make_torrent(dir / "made", spec).torrent_file.string();
        auto id = test::run_sync(engine->add_torrent(request));
        ASSERT_TRUE(id.has_value()) << id.error();
        // Neither torrent may start out paused, or the check after pause_all would pass without
        // the command having done anything.
        ASSERT_NE(test::state_of(*engine, *id), "paused");
    }

    QWidget window;
    Bridge bridge(nullptr);
    SilentNotifier notifier;
    DesktopShellPort port(bridge, notifier);
    port.set_page_live(true);  // statistics are only built for a page that listens
    // The command context holds a plain pointer to port, so port is declared earlier and outlives
    // the dispatcher.
    app::Dispatcher dispatcher(test::test_pool().get_executor(),
                               app::CommandContext{.engine = engine, .shell = &port},
                               commands::make_command_table());
    Tray tray(window, dispatched_tray_actions(dispatcher, [] {}));
    std::vector<nlohmann::json> stats;
    QObject::connect(&bridge, qOverload<const QString&, const QString&>(&Bridge::event),
                     [&](const QString& name, const QString& payload) {
                         // Other events on the bridge are ignored, so the size of stats counts
                         // statistics events alone.
                         if (name.toStdString() == models::k_stats_event)
                             stats.push_back(nlohmann::json::parse(payload.toStdString()));
                     });
    const auto states = [](const nlohmann::json& payload) {
        std::vector<std::string> out;
        for (const auto& row : payload.at("torrents")) out.push_back(row.at("state"));
        return out;
    };

    tray.run_item("pause_all");
    // Waits for exactly one event. Two arriving together would skip past this size and let the
    // wait time out.
    ASSERT_TRUE(testing::pump_until([&] { return stats.size() == 1; }));
    EXPECT_THAT(states(stats[0]), ::testing::ElementsAre("paused", "paused"));
    // The payload shows what the page was told; this asks the engine itself.
    for (const auto& row : engine->list_torrents()) EXPECT_EQ(row.state, models::TorrentState::paused) << row.name;

    tray.run_item("resume_all");
    ASSERT_TRUE(testing::pump_until([&] { return stats.size() == 2; }));
    // A resumed torrent may be in one of several states, so the test asks only that none is
    // paused.
    EXPECT_THAT(states(stats[1]), ::testing::Each(::testing::Ne("paused")));
    // Each also holds for an empty list, hence the separate check of the size.
    EXPECT_EQ(states(stats[1]).size(), 2u);
}

// A command that fails leaves one warning in the log; the tray stays usable.
TEST(TrayCommands, AFailureIsLoggedAsAWarning) {
    testing::qt_app();
    // Static, because logging set up here goes on using the folder after this test has ended.
    static test::TempDir log_dir("skelvan-tray-log");
    if (!logging::get_log_file_path()) logging::init_logging(log_dir.path());
    // No engine: both commands fail.
    app::Dispatcher dispatcher(test::test_pool().get_executor(), app::CommandContext{},
                               commands::make_command_table());
    QWidget window;
    Tray tray(window, dispatched_tray_actions(dispatcher, [] {}));
    // Counts matches in whatever get_recent_logs returns, not just lines written since this test
    // began. Another test in the same process that makes these tray commands fail would upset the
    // totals.
    const auto warnings = [](const std::string& command) {
        std::size_t n = 0;
        for (const auto& line : logging::get_recent_logs())
            if (line.find(" WARN skelvan: Tray " + command + " failed: ") != std::string::npos) ++n;
        return n;
    };

    tray.run_item("pause_all");
    tray.run_item("resume_all");
    // Polls without running the Qt event loop, so the warnings have to reach the log without its
    // help.
    EXPECT_TRUE(test::wait_until([&] { return warnings("pause_all") == 1 && warnings("resume_all") == 1; }));
}

}  // namespace
}  // namespace skelvan::shell
