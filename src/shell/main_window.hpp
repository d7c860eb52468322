#pragma once

#include <functional>

#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

class QWebEngineProfile;

namespace skelvan::shell {

// A page that stays on the app's origin: no navigation elsewhere, no new
// windows. Links to the web are opened only when the page asks the bridge.
class LockedPage : public QWebEnginePage {
public:
    explicit LockedPage(QWebEngineProfile* profile, QObject* parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;
};

// The web view with only the editing entries in its context menu (no
// reload, no page source, no back and forward).
class AppWebView : public QWebEngineView {
public:
    using QWebEngineView::QWebEngineView;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    QWebEngineView* createWindow(QWebEnginePage::WebWindowType type) override;
};

// The one window, object name "main". Closing it never closes it by itself:
// the close handler decides (hide to the tray or quit) off the main thread.
class MainWindow : public QWidget {
public:
    explicit MainWindow(QWebEngineProfile* profile);

    QWebEngineView* view() const { return m_view; }
    QWebEnginePage* page() const { return m_page; }

    // Main thread. Called for every close request after it was refused.
    void set_close_handler(std::function<void()> handler) { m_close_handler = std::move(handler); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    LockedPage* m_page;
    AppWebView* m_view;
    std::function<void()> m_close_handler;
};

// Show, raise and give the focus.
void show_and_focus(QWidget& window);

// Tray left click: hide when visible (a minimised window counts as visible),
// else show and focus.
void toggle_window(QWidget& window);

}  // namespace skelvan::shell
