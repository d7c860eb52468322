/*
 * Sends desktop notifications to the freedesktop notification service over D-Bus without waiting
 * for the answer. show() builds one method call, sends it asynchronously and leaves a watcher
 * behind, which logs an error reply and then deletes itself. A missing bus is noticed in show(),
 * not when make_notifier() creates the object.
 */
#include "shell/notifier_dbus.hpp"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "app/command_line.hpp"
#include "logging/logging.hpp"

namespace skelvan::shell {

DbusNotifier::DbusNotifier(QDBusConnection bus, QObject* parent) : Notifier(parent), m_bus(std::move(bus)) {}

void DbusNotifier::show(const QString& title, const QString& body) {
    if (!m_bus.isConnected()) {
        logging::logger("skelvan")->warn("Notification not shown: no D-Bus session bus");
        return;
    }
    // The arguments streamed in below must match Notify's signature in order and type: 0u is
    // unsigned and replaces no earlier notification, and -1 leaves the timeout to the server.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(app::k_app_id));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
    call << QStringLiteral("Skelvan") << 0u << QString() << title << body << QStringList() << hints << -1;
    // Parented to the notifier, so a reply still pending when the notifier is destroyed takes its
    // watcher with it.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            logging::logger("skelvan")->warn("Notification not shown: {}",
                                             reply.error().message().toStdString());
        }
        w->deleteLater();
    });
}

std::unique_ptr<Notifier> make_notifier() {
    return std::make_unique<DbusNotifier>(QDBusConnection::sessionBus());
}

}  // namespace skelvan::shell
