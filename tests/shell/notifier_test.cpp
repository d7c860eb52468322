/*
 * Runs DbusNotifier against a D-Bus daemon started for the test, with an in-process object
 * answering as the notification service. Service and notifier use separate named connections to
 * the same address, so the message really crosses the bus, and the event loop is pumped until the
 * fake has recorded it. The other tests cover a bus without that service and a connection that was
 * never opened; they pass when show() simply returns.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>

#include "qt_app.hpp"
#include "shell/notifier_dbus.hpp"

namespace skelvan::shell {
namespace {

// Stands in for the desktop's notification service and records each call.
class FakeNotifications : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // False tells QtDBus that nobody handled the message, and it answers the caller with an
        // error.
        if (message.member() != u"Notify") return false;
        calls.push_back(message.arguments());
        // The u suffix matters: Notify returns an unsigned id, and a plain 7 would travel as a
        // signed integer.
        connection.send(message.createReply(QVariantList{QVariant::fromValue(7u)}));
        return true;
    }
    std::vector<QVariantList> calls;
};

// A private session bus, so the test neither needs nor disturbs the host's.
class PrivateBus {
public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) return;
        // With --nofork the daemon stays the direct child of m_process, so the kill in the
        // destructor reaches it.
        m_process.start(daemon, {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        if (!m_process.waitForStarted(5000)) return;
        // A started process has not yet printed its address. If no line comes within the limit,
        // address stays empty and the tests skip.
        testing::pump_until([&] { return m_process.canReadLine(); }, std::chrono::seconds(10));
        address = QString::fromUtf8(m_process.readLine()).trimmed();
    }
    ~PrivateBus() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString address;

private:
    QProcess m_process;
};

TEST(DbusNotifierTest, SendsTitleAndBodyToTheNotificationService) {
    testing::qt_app();
    PrivateBus bus;
    if (bus.address.isEmpty()) GTEST_SKIP() << "dbus-daemon is not available";

    QDBusConnection service =
        QDBusConnection::connectToBus(bus.address, QStringLiteral("notifications-service"));
    ASSERT_TRUE(service.isConnected());
    FakeNotifications fake;
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &fake));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));

    {
        // The inner scope destroys the notifier before its connection name is dropped below.
        DbusNotifier notifier(QDBusConnection::connectToBus(bus.address, QStringLiteral("notifier")));
        notifier.show(QStringLiteral("Download complete"), QStringLiteral("'ubuntu.iso' ha terminado ✓"));
        ASSERT_TRUE(testing::pump_until([&] { return !fake.calls.empty(); }));
    }
    const QVariantList& args = fake.calls.front();
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[0].toString(), "Skelvan");
    EXPECT_EQ(args[1].toUInt(), 0u);
    EXPECT_EQ(args[3].toString(), "Download complete");
    EXPECT_EQ(args[4].toString(), "'ubuntu.iso' ha terminado ✓");
    EXPECT_TRUE(args[5].toStringList().isEmpty());
    EXPECT_EQ(args[7].toInt(), -1);

    QDBusConnection::disconnectFromBus(QStringLiteral("notifier"));
    QDBusConnection::disconnectFromBus(QStringLiteral("notifications-service"));
}

TEST(DbusNotifierTest, NoServiceIsNotAnError) {
    testing::qt_app();
    PrivateBus bus;
    if (bus.address.isEmpty()) GTEST_SKIP() << "dbus-daemon is not available";
    DbusNotifier notifier(QDBusConnection::connectToBus(bus.address, QStringLiteral("lonely")));
    notifier.show(QStringLiteral("t"), QStringLiteral("b"));  // logs a warning, nothing else
    // The condition never holds, so this pumps for the full 200 ms and gives an error reply time
    // to arrive while the notifier still exists.
    testing::pump_until([] { return false; }, std::chrono::milliseconds(200));
    QDBusConnection::disconnectFromBus(QStringLiteral("lonely"));
}

TEST(DbusNotifierTest, NoBusIsNotAnError) {
    testing::qt_app();
    DbusNotifier notifier(QDBusConnection(QStringLiteral("never-connected")));
    notifier.show(QStringLiteral("t"), QStringLiteral("b"));
}

}  // namespace
}  // namespace skelvan::shell
