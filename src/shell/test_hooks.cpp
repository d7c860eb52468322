/*
 * Drives the application from environment variables for automated tests. install_test_hooks()
 * reads its variables at once but acts only when the bridge reports a live page: the drop runs
 * first, then polling for the close file begins. write_stream_address() works separately from
 * both.
 */
#include "shell/test_hooks.hpp"

#include <QCoreApplication>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include "logging/logging.hpp"
#include "shell/bridge.hpp"
#include "shell/main_window.hpp"

namespace skelvan::shell {

namespace {

void close_when_file_exists(MainWindow& window, const QString& path) {
    // The window owns the timer, so polling ends with the window if the file does not appear.
    auto* poll = new QTimer(&window);
    poll->setInterval(100);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, path] {
        if (!QFileInfo::exists(path)) return;
        // Stopped before the close, so one file leads to one close request even if the window
        // stays open.
        poll->stop();
        poll->deleteLater();
        logging::logger("skelvan")->debug("Test hook: closing the window");
        window.close();
    });
    poll->start();
}

void drop_file(MainWindow& window, const QString& path) {
    QWidget* target = window.view()->focusProxy() ? window.view()->focusProxy() : window.view();
    // The centre of the target: a widget of 800 by 600 gives (400, 300).
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    auto mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(path)});
    // sendEvent() runs the handlers before it returns, so the events can live on the stack and
    // `mime` can be deleted at the end.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    logging::logger("skelvan")->debug("Test hook: dropped a file, accepted {}", drop.isAccepted());
    delete mime;
}

}  // namespace

void install_test_hooks(MainWindow& window, Bridge& bridge) {
    const QString close_file = qEnvironmentVariable("SKELVAN_TEST_CLOSE_ON_FILE");
    const QString drop_path = qEnvironmentVariable("SKELVAN_TEST_DROP_FILE");
    if (close_file.isEmpty() && drop_path.isEmpty()) return;
    // The paths are captured by value because this function may have returned when the page goes
    // live; the window is held by reference and must still exist then.
    bridge.on_page_live([&window, close_file, drop_path] {
        if (!drop_path.isEmpty()) drop_file(window, drop_path);
        if (!close_file.isEmpty()) close_when_file_exists(window, close_file);
    });
}

void write_stream_address(const std::string& address) {
    const QString path = qEnvironmentVariable("SKELVAN_TEST_STREAM_FILE");
    if (path.isEmpty() || address.empty()) return;
    // The token opens every torrent's files: created afresh, owner only.
    QFile file(path);
    // NewOnly makes an existing file fail to open, and a write shorter than the address counts as
    // a failure too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(address.data(), qint64(address.size())) != qint64(address.size())) {
        logging::logger("skelvan")->warn("Test hook: stream address not written: {}",
                                         file.errorString().toStdString());
        return;
    }
    logging::logger("skelvan")->debug("Test hook: stream address written");
}

}  // namespace skelvan::shell
