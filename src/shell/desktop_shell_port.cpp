/*
 * Carries calls from the core to Qt objects that live on the main thread. Events become text and
 * go to the bridge, notifications and exit requests are queued, and opening a path or URL holds
 * the caller until there is an answer. The port keeps references, so the bridge and the notifier
 * must outlive it.
 */
#include "shell/desktop_shell_port.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QThread>

#include "shell/bridge.hpp"
#include "shell/notifier.hpp"
#include "shell/opener.hpp"

namespace skelvan::shell {

namespace {

// Runs `fn` on the main thread and returns its result. From the main thread
// itself it runs at once (a blocking queued call there would deadlock).
template <class Fn>
Result<void> on_main_thread(Fn fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return make_error("The desktop is not running");
    if (QThread::currentThread() == app->thread()) return fn();
    // This error remains the answer if the call below cannot be delivered.
    Result<void> result = make_error("The desktop did not answer");
    // Capturing by reference works only because the caller stays blocked here until the lambda has
    // run; a plain queued call would write into a finished stack frame.
    QMetaObject::invokeMethod(
        app, [&] { result = fn(); }, Qt::BlockingQueuedConnection);
    return result;
}

}  // namespace

DesktopShellPort::DesktopShellPort(Bridge& bridge, Notifier& notifier)
    : m_bridge(bridge), m_notifier(notifier) {}

void DesktopShellPort::emit_event(std::string_view name, const nlohmann::ordered_json& payload) {
    // Invalid UTF-8 in the payload is replaced instead of making dump throw.
    const std::string text = payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    m_bridge.post_event(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                        QString::fromStdString(text));
}

void DesktopShellPort::emit_event_text(std::string_view name, const std::string& payload_json) {
    m_bridge.post_event(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                        QString::fromStdString(payload_json));
}

void DesktopShellPort::notify(const std::string& title, const std::string& body) {
    // The texts are converted into the lambda's own copies, because the caller's strings may be
    // gone when it runs.
    QMetaObject::invokeMethod(
        &m_notifier,
        [this, title = QString::fromStdString(title), body = QString::fromStdString(body)] {
            m_notifier.show(title, body);
        },
        Qt::QueuedConnection);
}

Result<void> DesktopShellPort::open_path(const std::string& path) {
    return on_main_thread([&] { return open_path_now(path); });
}

Result<void> DesktopShellPort::open_url(const std::string& url) {
    return on_main_thread([&] { return open_url_now(url); });
}

void DesktopShellPort::request_exit(int code) {
    // Queued so that a request made before the event loop starts waits for it; exit called with no
    // loop running has no effect.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

}  // namespace skelvan::shell
