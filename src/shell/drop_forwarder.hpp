#pragma once

#include <functional>

#include <QObject>
#include <QString>
#include <QStringList>

class QMimeData;
class QWidget;

namespace skelvan::shell {

// Native paths of the local files in a drag, in native form; empty when the
// drag carries no local file.
QStringList local_paths(const QMimeData* mime);

// Catches drags of local files over a widget and its children (the web view
// renders into a child widget made later) and reports them as
// enter/over/drop/leave with the paths. Such drags never reach the page, so
// a dropped file can never replace it. Other drags (text, links) pass
// through to the page's own handlers. Main thread only.
class DropForwarder : public QObject {
public:
    using Sink = std::function<void(const QString& type, const QStringList& paths)>;

    explicit DropForwarder(Sink sink, QObject* parent = nullptr);

    void watch(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Sink m_sink;
    bool m_active = false;
};

}  // namespace skelvan::shell
