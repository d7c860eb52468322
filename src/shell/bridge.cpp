/*
 * Connects the web page to the core: commands, events, file dialogs and external links. A command
 * travels from invoke through the dispatcher, and its reply is queued back to the main thread and
 * emitted with the caller's id, so replies may arrive in a different order from the calls. Two
 * kinds of early traffic are buffered separately: commands until attach supplies a dispatcher, and
 * held events until the page reports ready.
 */
#include "shell/bridge.hpp"

#include <utility>

#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "commands/json_text.hpp"
#include "logging/logging.hpp"
#include "shell/dialog_request.hpp"
#include "shell/opener.hpp"

namespace skelvan::shell {

namespace {

// Torrent names and paths are not always valid UTF-8: replace, never throw.
std::string to_json_text(const nlohmann::ordered_json& value) {
    // The default error handler would throw on invalid UTF-8; this one substitutes U+FFFD. An
    // indent of -1 keeps the text on one line.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

Bridge::Bridge(QWidget* dialog_parent, QObject* parent) : QObject(parent), m_dialog_parent(dialog_parent) {
    setObjectName(QStringLiteral("skelvan"));
}

void Bridge::attach(app::Dispatcher* dispatcher) {
    // Set before the queue is drained, so a call that arrives from now on goes straight to
    // dispatch. The pointer is not owned and must outlive its use here.
    m_dispatcher = dispatcher;
    auto waiting = std::exchange(m_waiting, {});
    for (const Call& call : waiting) dispatch(call);
}

void Bridge::invoke(const QString& callId, const QString& command, const QString& argsJson) {
    Call call{callId, command, argsJson};
    if (!m_dispatcher) {
        // The façade is still starting: answer once it exists.
        m_waiting.push_back(std::move(call));
        return;
    }
    dispatch(call);
}

void Bridge::dispatch(const Call& call) {
    // Copied because the reply can come after the referenced Call is gone.
    const QString call_id = call.id;
    // The reply runs on a pool thread (or here, for an unknown name): turn
    // the result into text there, then hand it to the main thread. The
    // bridge lives for the whole process, so `this` stays valid.
    m_dispatcher->dispatch(call.command.toStdString(), call.args.toStdString(),
                           [this, call_id](app::CommandResult result) {
                               const bool ok = result.has_value();
                               const std::string text =
                                   ok ? commands::result_text(*result)
                                      : to_json_text(nlohmann::ordered_json(result.error()));
                               QMetaObject::invokeMethod(
                                   this,
                                   [this, call_id, ok, json = QString::fromStdString(text)] {
                                       emit invokeFinished(call_id, ok, json);
                                   },
                                   Qt::QueuedConnection);
                           });
}

void Bridge::pageReady() {
    // A repeated call for the same document does nothing; page_load_started re-arms it.
    if (m_page_live) return;
    logging::logger("skelvan")->debug("Page is ready");
    m_page_live = true;
    if (m_live_listener) m_live_listener(true);
    // The list is emptied before sending, so events go out once and a reload does not repeat them.
    auto held = std::exchange(m_held_events, {});
    for (auto& [name, payload] : held) emit event(name, payload);
    // Moved out first, so a callback that registers another does not alter the list being walked;
    // the new one waits for the next time the page becomes live.
    auto callbacks = std::exchange(m_live_callbacks, {});
    for (auto& callback : callbacks) callback();
}

void Bridge::post_event(QString name, QString payload_json) {
    // Unlike send_when_page_live, this does not check for a live page, so an event posted during a
    // load is not held back.
    QMetaObject::invokeMethod(
        this,
        [this, name = std::move(name), payload = std::move(payload_json)] { emit event(name, payload); },
        Qt::QueuedConnection);
}

void Bridge::send_when_page_live(QString name, QString payload_json) {
    if (m_page_live) {
        emit event(name, payload_json);
        return;
    }
    m_held_events.emplace_back(std::move(name), std::move(payload_json));
}

void Bridge::page_load_started() {
    m_page_live = false;
    if (m_live_listener) m_live_listener(false);
}

void Bridge::set_live_listener(std::function<void(bool)> listener) { m_live_listener = std::move(listener); }

// Registering while the page is already live does not run the callback now; it waits until a new
// document has loaded and reported ready.
void Bridge::on_page_live(std::function<void()> callback) { m_live_callbacks.push_back(std::move(callback)); }

void Bridge::forward_drag(const QString& type, const QStringList& paths) {
    emit dragDrop(type, QString::fromUtf8(
                            QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact)));
}

void Bridge::openDialog(const QString& callId, const QString& optsJson) {
    const DialogRequest request = parse_dialog_request(optsJson);
    auto* dialog = new QFileDialog(m_dialog_parent);
    // The dialog deletes itself after closing. That deletion is deferred, so the finished handler
    // can still read the selected files.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    configure_dialog(*dialog, request);
    // open() returns at once; the answer goes out when the user is done.
    connect(dialog, &QFileDialog::finished, this, [this, dialog, callId, request](int result) {
        const bool accepted = result == QDialog::Accepted;
        // Cancelling answers as well, with an empty selection, so the page's call does not stay
        // open.
        emit dialogFinished(callId, dialog_result_json(request, accepted,
                                                       accepted ? dialog->selectedFiles() : QStringList()));
    });
    dialog->open();
}

void Bridge::openUrl(const QString& url) {
    auto opened = open_url_now(url.toStdString());
    // A refusal is only logged; the page gets no answer.
    if (!opened) logging::logger("skelvan")->warn("Not opening the page's address: {}", opened.error());
}

}  // namespace skelvan::shell
