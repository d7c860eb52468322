#pragma once

#include <QDBusConnection>

#include "shell/notifier.hpp"

namespace skelvan::shell {

// org.freedesktop.Notifications.Notify on the given bus (the session bus in
// the app; a private bus in tests).
class DbusNotifier : public Notifier {
public:
    explicit DbusNotifier(QDBusConnection bus, QObject* parent = nullptr);
    void show(const QString& title, const QString& body) override;

private:
    QDBusConnection m_bus;
};

}  // namespace skelvan::shell
