#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace skelvan::app {
class Dispatcher;
}

namespace skelvan::shell {

// What the tray menu does; each runs on the main thread and must not wait.
struct TrayActions {
    std::function<void()> pause_all;
    std::function<void()> resume_all;
    std::function<void()> toggle_alt_speed;
    std::function<void()> quit;
};

// The actions of the running app: "Pause All" and "Resume All" are the
// pause_all and resume_all commands, dispatched like the page's calls so that
// the page gets the same immediate statistics event; a failure is logged as
// a warning. "Alternative Speed Limits" reads the settings and switches the
// limits with set_alt_speed. `dispatcher` must outlive the tray.
TrayActions dispatched_tray_actions(app::Dispatcher& dispatcher, std::function<void()> quit);

// The tray icon with its fixed tooltip and menu. Created once
// after the façade exists; lives until the process ends.
class Tray : public QObject {
public:
    Tray(QWidget& window, TrayActions actions, QObject* parent = nullptr);
    ~Tray() override;

    QSystemTrayIcon* icon() const { return m_icon; }
    QMenu* menu() const { return m_menu.get(); }

    // Runs the menu item with this id ("show", "pause_all", "resume_all",
    // "alt_speed", "quit"); other ids are ignored.
    void run_item(const QString& id);

private:
    QWidget& m_window;
    TrayActions m_actions;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_icon;
};

}  // namespace skelvan::shell
