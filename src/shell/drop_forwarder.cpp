/*
 * Takes drags of local files away from the watched widgets and hands their paths to the sink.
 * DragEnter decides in m_active whether the drag is taken, and the move, leave and drop events
 * that follow obey it: true consumes the event, false leaves it to the widget. Child events extend
 * the watch to widgets created later.
 */
#include "shell/drop_forwarder.hpp"

#include <QChildEvent>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace skelvan::shell {

QStringList local_paths(const QMimeData* mime) {
    QStringList paths;
    if (!mime || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) paths << QDir::toNativeSeparators(url.toLocalFile());
    }
    return paths;
}

DropForwarder::DropForwarder(Sink sink, QObject* parent) : QObject(parent), m_sink(std::move(sink)) {}

void DropForwarder::watch(QWidget* widget) {
    widget->installEventFilter(this);
    // The search is recursive, so the whole subtree is covered. Watching a widget twice does no
    // harm: Qt keeps one entry per filter object.
    for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool DropForwarder::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        // ChildAdded can arrive while the child is still being constructed; ChildPolished comes
        // later and also catches what its constructor added.
        case QEvent::ChildAdded:
        case QEvent::ChildPolished: {
            auto* child = static_cast<QChildEvent*>(event)->child();
            if (child->isWidgetType()) watch(static_cast<QWidget*>(child));
            return false;
        }
        case QEvent::DragEnter: {
            auto* e = static_cast<QDragEnterEvent*>(event);
            const QStringList paths = local_paths(e->mimeData());
            // Set afresh on every enter, so nothing carries over from an earlier drag.
            m_active = !paths.isEmpty();
            if (!m_active) return false;
            // A source that proposed a move might delete its files after the drop; answering with
            // a copy makes it keep them.
            e->setDropAction(Qt::CopyAction);
            e->accept();
            m_sink(QStringLiteral("enter"), paths);
            return true;
        }
        case QEvent::DragMove: {
            if (!m_active) return false;
            auto* e = static_cast<QDragMoveEvent*>(event);
            e->setDropAction(Qt::CopyAction);
            e->accept();
            m_sink(QStringLiteral("over"), local_paths(e->mimeData()));
            return true;
        }
        case QEvent::DragLeave:
            if (!m_active) return false;
            m_active = false;
            event->accept();
            m_sink(QStringLiteral("leave"), {});
            return true;
        case QEvent::Drop: {
            if (!m_active) return false;
            // Qt sends no DragLeave after a drop, so the drag has to be ended here.
            m_active = false;
            auto* e = static_cast<QDropEvent*>(event);
            e->setDropAction(Qt::CopyAction);
            e->accept();
            m_sink(QStringLiteral("drop"), local_paths(e->mimeData()));
            return true;
        }
        default:
            return false;
    }
}

}  // namespace skelvan::shell
