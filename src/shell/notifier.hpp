#pragma once

#include <memory>

#include <QObject>
#include <QString>

class QSystemTrayIcon;

namespace skelvan::shell {

// Desktop notifications with a title and a body; everything else is the
// platform's default. Failures are logged as warnings and never reach the
// caller. Main thread only (the Shell port queues to it).
class Notifier : public QObject {
public:
    using QObject::QObject;
    virtual void show(const QString& title, const QString& body) = 0;
    // Windows shows notifications as balloons of the tray icon; other
    // platforms ignore it.
    virtual void set_tray(QSystemTrayIcon* tray) {}
};

// The platform's notifier: the freedesktop notification service on D-Bus,
// or the tray icon's messages on Windows.
std::unique_ptr<Notifier> make_notifier();

}  // namespace skelvan::shell
