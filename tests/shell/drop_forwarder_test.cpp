/*
 * Sends made-up drag events to widgets watched by a DropForwarder and checks two things: what its
 * callback reported, and whether the event was accepted. Drags with local files are to be reported
 * and taken; others must stay unreported and unaccepted, so that the page can have them.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "qt_app.hpp"
#include "shell/drop_forwarder.hpp"

namespace skelvan::shell {
namespace {

struct Seen {
    QString type;
    QStringList paths;
    // Lets EXPECT_EQ compare whole vectors, so order, types and paths are checked together.
    bool operator==(const Seen&) const = default;
};

class DropForwarderTest : public ::testing::Test, protected testing::WithQtApp {
protected:
    DropForwarderTest()
        : forwarder([this](const QString& t, const QStringList& p) {
              seen.push_back({t, p});
          }) {
        testing::qt_app();
    }

    // Sends one drag event to `target`; true when something took it.
    bool send(QWidget* target, QEvent::Type type, const QMimeData* mime) {
        const QPoint at(5, 5);
        if (type == QEvent::DragEnter) {
            QDragEnterEvent e(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
            // An event can start out accepted, so it is refused first; a true result then means
            // that a handler took it. The branches below do the same.
            e.ignore();
            QCoreApplication::sendEvent(target, &e);
            return e.isAccepted();
        }
        if (type == QEvent::DragMove) {
            QDragMoveEvent e(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
            e.ignore();
            QCoreApplication::sendEvent(target, &e);
            return e.isAccepted();
        }
        if (type == QEvent::DragLeave) {
            // A leave event carries no data, so mime is not used and may be null.
            QDragLeaveEvent e;
            e.ignore();
            QCoreApplication::sendEvent(target, &e);
            return e.isAccepted();
        }
        // Any type not handled above is sent as a drop.
        QDropEvent e(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        e.ignore();
        QCoreApplication::sendEvent(target, &e);
        return e.isAccepted();
    }

    // Declared before forwarder, whose callback writes to it, so it is built first and destroyed
    // last.
    std::vector<Seen> seen;
    DropForwarder forwarder;
};

// The caller owns the returned data, as sending an event does not take it over.
QMimeData* files(const QStringList& paths) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    // A web address among the files must be left out of the reported paths without spoiling the
    // drag.
    urls << QUrl(QStringLiteral("https://example.com/not-a-file"));
    mime->setUrls(urls);
    return mime;
}

TEST_F(DropForwarderTest, FilesDraggedOntoAChildMadeLaterAreReported) {
    QWidget view;
    forwarder.watch(&view);
    // The web view makes its render widget late; the filter takes it on as
    // it is added. Qt gives drag events only to widgets that accept drops,
    // as that one does.
    auto* render = new QWidget(&view);
    render->setAcceptDrops(true);
    view.show();
    // Delivers events still queued from adding and showing the child before any drag is sent.
    QCoreApplication::processEvents();
    std::unique_ptr<QMimeData> mime(files({"/tmp/a.torrent", "/tmp/b c.torrent"}));
    const QStringList paths{QDir::toNativeSeparators("/tmp/a.torrent"),
                            QDir::toNativeSeparators("/tmp/b c.torrent")};

    EXPECT_TRUE(send(render, QEvent::DragEnter, mime.get()));
    EXPECT_TRUE(send(render, QEvent::DragMove, mime.get()));
    EXPECT_TRUE(send(render, QEvent::Drop, mime.get()));
    // A move is reported as "over", and each step carries the full path list again.
    EXPECT_EQ(seen, (std::vector<Seen>{{"enter", paths}, {"over", paths}, {"drop", paths}}));

    seen.clear();
    EXPECT_TRUE(send(render, QEvent::DragEnter, mime.get()));
    EXPECT_TRUE(send(render, QEvent::DragLeave, nullptr));
    EXPECT_EQ(seen, (std::vector<Seen>{{"enter", paths}, {"leave", {}}}));
}

TEST_F(DropForwarderTest, DragsWithoutLocalFilesGoToThePage) {
    QWidget view;
    // Without this Qt would not deliver the drags, and the refusals below would prove nothing
    // about the forwarder.
    view.setAcceptDrops(true);
    forwarder.watch(&view);
    QMimeData text;
    text.setText(QStringLiteral("magnet:?xt=urn:btih:abc"));
    text.setUrls({QUrl(QStringLiteral("https://example.com/x.torrent"))});
    // Having URLs is not enough: this one is a web address, so the drag counts as having no files.
    EXPECT_FALSE(send(&view, QEvent::DragEnter, &text));
    EXPECT_FALSE(send(&view, QEvent::DragMove, &text));
    EXPECT_FALSE(send(&view, QEvent::Drop, &text));
    EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace skelvan::shell
