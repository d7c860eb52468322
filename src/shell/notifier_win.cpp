/*
 * Shows notifications as messages of the application's tray icon. The notifier starts without an
 * icon, so show() only logs a warning until set_tray() has supplied one.
 */
#include "shell/notifier.hpp"

#include <QPointer>
#include <QSystemTrayIcon>

#include "logging/logging.hpp"

namespace skelvan::shell {

namespace {

// Windows shows the tray icon's messages as toasts of the app's identity.
class TrayNotifier : public Notifier {
public:
    void set_tray(QSystemTrayIcon* tray) override { m_tray = tray; }

    void show(const QString& title, const QString& body) override {
        if (!m_tray || !QSystemTrayIcon::supportsMessages()) {
            logging::logger("skelvan")->warn("Notification not shown: no tray icon to show it");
            return;
        }
        m_tray->showMessage(title, body, QSystemTrayIcon::Information);
    }

private:
    // Turns null by itself when the icon is destroyed, so show() then takes its warning path.
    QPointer<QSystemTrayIcon> m_tray;
};

}  // namespace

std::unique_ptr<Notifier> make_notifier() { return std::make_unique<TrayNotifier>(); }

}  // namespace skelvan::shell
