/*
 * Builds the tray icon with its menu and turns clicks into actions. Each entry of k_menu has an id
 * that becomes its action's object name; a click passes this id to run_item(), which shows the
 * window or calls the matching member of TrayActions. The pause, resume and speed members made by
 * dispatched_tray_actions() send commands to the dispatcher and log failures from the callback.
 */
#include "shell/tray.hpp"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "logging/logging.hpp"
#include "shell/main_window.hpp"

namespace skelvan::shell {

namespace {

struct MenuItem {
    const char* id;
    const char* label;
};

// The menu shows the entries in this order. An id without a branch in run_item() would give an
// entry that does nothing.
constexpr MenuItem k_menu[] = {
    {"show", "Show Skelvan"},
    {"pause_all", "Pause All"},
    {"resume_all", "Resume All"},
    {"alt_speed", "Alternative Speed Limits"},
    {"quit", "Quit Skelvan"},
};

// Never waits: the command runs on the pool and its answer is only looked at
// for a failure.
void dispatch_from_tray(app::Dispatcher& dispatcher, const std::string& command) {
    // The callback keeps its own copy of the command name, since the answer may come after this
    // function has returned.
    dispatcher.dispatch(command, "", [command](app::CommandResult result) {
        if (!result) logging::logger("skelvan")->warn("Tray {} failed: {}", command, result.error());
    });
}

// Reads whether the alternative limits are on, then switches them the other way.
void toggle_alt_speed(app::Dispatcher& dispatcher) {
    // The second command is sent from the callback of the first, because its argument depends on
    // the answer.
    dispatcher.dispatch("get_config", "", [&dispatcher](app::CommandResult result) {
        if (!result) {
            logging::logger("skelvan")->warn("Tray alt_speed failed: {}", result.error());
            return;
        }
        // A missing alt_speed_enabled counts as off, so {"enabled":true} is sent. is_object() must
        // come first, because value() throws on other JSON types.
        const bool on = result->is_object() && result->value("alt_speed_enabled", false);
        const std::string args = nlohmann::json{{"enabled", !on}}.dump();
        dispatcher.dispatch("set_alt_speed", args, [](app::CommandResult r) {
            if (!r) logging::logger("skelvan")->warn("Tray set_alt_speed failed: {}", r.error());
        });
    });
}

}  // namespace

TrayActions dispatched_tray_actions(app::Dispatcher& dispatcher, std::function<void()> quit) {
    return TrayActions{
        .pause_all = [&dispatcher] { dispatch_from_tray(dispatcher, "pause_all"); },
        .resume_all = [&dispatcher] { dispatch_from_tray(dispatcher, "resume_all"); },
        .toggle_alt_speed = [&dispatcher] { toggle_alt_speed(dispatcher); },
        .quit = std::move(quit),
    };
}

Tray::Tray(QWidget& window, TrayActions actions, QObject* parent)
    : QObject(parent),
      m_window(window),
      m_actions(std::move(actions)),
      m_menu(std::make_unique<QMenu>()),
      m_icon(new QSystemTrayIcon(QApplication::windowIcon(), this)) {
    for (const MenuItem& item : k_menu) {
        QAction* action = m_menu->addAction(QString::fromLatin1(item.label));
        action->setObjectName(QString::fromLatin1(item.id));
        connect(action, &QAction::triggered, this, [this, id = action->objectName()] { run_item(id); });
    }
    m_icon->setToolTip(QStringLiteral("Skelvan"));
    // The icon does not take ownership of the menu; m_menu keeps it alive.
    m_icon->setContextMenu(m_menu.get());
    // A left click toggles the window; the right click is the platform's
    // (it opens the menu). Double clicks and the rest are ignored.
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) toggle_window(m_window);
    });
    m_icon->show();
}

// Defined here because the header only forward-declares QMenu, and unique_ptr needs the complete
// type to delete the menu.
Tray::~Tray() = default;

void Tray::run_item(const QString& id) {
    if (id == u"show") {
        show_and_focus(m_window);
    } else if (id == u"pause_all") {
        m_actions.pause_all();
    } else if (id == u"resume_all") {
        m_actions.resume_all();
    } else if (id == u"alt_speed") {
        m_actions.toggle_alt_speed();
    } else if (id == u"quit") {
        m_actions.quit();
    }
}

}  // namespace skelvan::shell
