/*
 * Builds the window around the web view and limits what the page in it can do. LockedPage accepts
 * navigation only within the app's origin and sends console messages to the log, while AppWebView
 * replaces the standard context menu. Close requests are refused and passed to a handler, so the
 * same window can be hidden and shown again.
 */
#include "shell/main_window.hpp"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineProfile>

#include "logging/logging.hpp"
#include "shell/app_scheme.hpp"

namespace skelvan::shell {

LockedPage::LockedPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

bool LockedPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // The frame is not looked at, so frames inside the page are held to the same rule as the main
    // one.
    if (is_app_origin(url)) return true;
    logging::logger("skelvan")->warn(
        "Blocked navigation away from the app: {}",
        url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toStdString());
    return false;
}

// A null page tells Qt WebEngine to refuse the new window.
QWebEnginePage* LockedPage::createWindow(WebWindowType) { return nullptr; }

void LockedPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                          int line, const QString& source) {
    const auto log = logging::logger("skelvan");
    const std::string text = message.toStdString();
    // Only errors reach the warning level; the page's own warnings and notes are logged as debug.
    if (level == ErrorMessageLevel) {
        log->warn("Page console: {} ({}:{})", text, source.toStdString(), line);
    } else {
        log->debug("Page console: {} ({}:{})", text, source.toStdString(), line);
    }
}

void AppWebView::contextMenuEvent(QContextMenuEvent* event) {
    const QWebEngineContextMenuRequest* request = lastContextMenuRequest();
    if (!request) return;
    auto* menu = new QMenu(this);
    // popup returns at once, so the menu has to outlive this method and delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (request->isContentEditable()) {
        for (auto action :
             {QWebEnginePage::Cut, QWebEnginePage::Copy, QWebEnginePage::Paste, QWebEnginePage::SelectAll}) {
            // These are the page's own actions, so they act on the page without further wiring.
            menu->addAction(page()->action(action));
        }
    } else if (!request->selectedText().isEmpty()) {
        menu->addAction(page()->action(QWebEnginePage::Copy));
    }
    // Outside an editable field and with nothing selected there is no entry. A menu that is never
    // shown never closes either, so it is deleted by hand.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(event->globalPos());
}

QWebEngineView* AppWebView::createWindow(QWebEnginePage::WebWindowType) { return nullptr; }

MainWindow::MainWindow(QWebEngineProfile* profile) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Skelvan"));
    // The window must survive a close, since it is shown again later through the same pointer.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(1024, 700);
    setMinimumSize(800, 540);

    m_page = new LockedPage(profile, this);
    m_view = new AppWebView(this);
    m_view->setPage(m_page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view);

    // Centres the window in the area left free by panels. With 1920x1040 available at the origin,
    // the centre is (959, 519) and the 1024x700 window lands at (448, 170). With no screen the
    // position is left to the system.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void show_and_focus(QWidget& window) {
    // Shown first, because a hidden window cannot take the focus.
    window.show();
    window.raise();
    window.activateWindow();
}

void toggle_window(QWidget& window) {
    if (window.isVisible()) {
        window.hide();
    } else {
        show_and_focus(window);
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Always refused here; the handler hides the window or ends the app.
    event->ignore();
    // Until a handler is set, a close request has no effect.
    if (m_close_handler) m_close_handler();
}

}  // namespace skelvan::shell
