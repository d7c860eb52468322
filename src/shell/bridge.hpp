#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace skelvan::app {
class Dispatcher;
}

namespace skelvan::shell {

// The object the page reaches as `skelvan` over QWebChannel. Its public slots
// and signals are the page's whole view of the core; keep them exactly as
// the page's desktop transport expects them.
//
// Lives on the main thread for the whole process. The slots never wait: a
// command runs on the pool and its answer comes back queued to this thread.
class Bridge : public QObject {
    Q_OBJECT
public:
    explicit Bridge(QWidget* dialog_parent, QObject* parent = nullptr);

    // The signal `event` below must not hide QObject's event handler.
    using QObject::event;

    // Main thread. Connects the command dispatcher; calls that arrived
    // before are dispatched now, in order.
    void attach(app::Dispatcher* dispatcher);

    // Any thread. Sends an event to the page (queued to the main thread).
    void post_event(QString name, QString payload_json);

    // Main thread. Holds the event until the page is live (it has called
    // pageReady()), then sends it; sends at once when it is.
    void send_when_page_live(QString name, QString payload_json);

    // Main thread. A new document is loading: it is not live until it calls
    // pageReady() again.
    void page_load_started();

    // Main thread. Runs `callback` the next time the page becomes live.
    void on_page_live(std::function<void()> callback);

    // Main thread. Called with true each time the page becomes live and with
    // false when a new document starts loading.
    void set_live_listener(std::function<void(bool)> listener);

    // Main thread. Native drag-and-drop of files onto the window.
    void forward_drag(const QString& type, const QStringList& paths);

public slots:
    void invoke(const QString& callId, const QString& command, const QString& argsJson);
    void openDialog(const QString& callId, const QString& optsJson);
    void openUrl(const QString& url);
    // The page has subscribed to its events: from now on they reach it.
    // Sends the held events in order, then runs the live callbacks.
    void pageReady();

signals:
    void invokeFinished(const QString& callId, bool ok, const QString& resultJson);
    void event(const QString& name, const QString& payloadJson);
    void dialogFinished(const QString& callId, const QString& resultJson);
    void dragDrop(const QString& type, const QString& pathsJson);

private:
    struct Call {
        QString id;
        QString command;
        QString args;
    };

    void dispatch(const Call& call);

    QPointer<QWidget> m_dialog_parent;
    app::Dispatcher* m_dispatcher = nullptr;
    std::vector<Call> m_waiting;
    bool m_page_live = false;
    std::vector<std::pair<QString, QString>> m_held_events;
    std::vector<std::function<void()>> m_live_callbacks;
    std::function<void(bool)> m_live_listener;
};

}  // namespace skelvan::shell
