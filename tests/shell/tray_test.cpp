#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include "qt_app.hpp"
#include "shell/tray.hpp"

namespace skelvan::shell {
namespace {

class TrayTest : public ::testing::Test, protected testing::WithQtApp {
protected:
    TrayTest() {
        testing::qt_app();
        tray = std::make_unique<Tray>(window, TrayActions{
                                                  .pause_all = [this] { calls.push_back("pause_all"); },
                                                  .resume_all = [this] { calls.push_back("resume_all"); },
                                                  .quit = [this] { calls.push_back("quit"); },
                                              });
    }

    void click(QSystemTrayIcon::ActivationReason reason) { emit tray->icon()->activated(reason); }

    QWidget window;
    std::vector<std::string> calls;
    std::unique_ptr<Tray> tray;
};

TEST_F(TrayTest, FourItemsWithTheirIdsAndLabels) {
    EXPECT_EQ(tray->icon()->toolTip(), "Skelvan");
    std::vector<std::pair<QString, QString>> items;
    for (const QAction* action : tray->menu()->actions())
        items.emplace_back(action->objectName(), action->text());
    EXPECT_EQ(items, (std::vector<std::pair<QString, QString>>{{"show", "Show Skelvan"},
                                                               {"pause_all", "Pause All"},
                                                               {"resume_all", "Resume All"},
                                                               {"quit", "Quit Skelvan"}}));
    EXPECT_EQ(tray->icon()->contextMenu(), tray->menu());
}

TEST_F(TrayTest, MenuItemsRunTheirActions) {
    for (QAction* action : tray->menu()->actions()) action->trigger();
    EXPECT_EQ(calls, (std::vector<std::string>{"pause_all", "resume_all", "quit"}));
    EXPECT_TRUE(window.isVisible());  // "show"

    tray->run_item("Quit");  // ids are exact
    tray->run_item("");
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(TrayTest, LeftClickTogglesOtherClicksDoNothing) {
    click(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window.isVisible());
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

}  // namespace
}  // namespace skelvan::shell
