/*
 * Drives a Bridge as a page would, with string calls going in and Qt signals coming out, on top of
 * a Dispatcher that holds three small commands. The commands run on a thread pool, so the tests
 * pump the Qt event loop until an answer shows up or the wait runs out. The fixture's slots record
 * what was emitted, and answers and events also share one list, so a test can check how they
 * interleave. Dialogs and drags have signals of their own, which their tests connect themselves.
 */
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QWidget>

#include "app/dispatcher.hpp"
#include "qt_app.hpp"
#include "shell/bridge.hpp"

namespace skelvan::shell {
namespace {

using boost::asio::awaitable;

struct Answer {
    QString id;
    bool ok;
    QString json;
};

// A Bridge on a real Dispatcher whose commands run on a pool, as in the app.
class BridgeTest : public ::testing::Test, protected testing::WithQtApp {
protected:
    // Leaves bridge unattached: each test calls attach itself, so one of them can invoke a command
    // first.
    BridgeTest() : bridge(nullptr) {
        testing::qt_app();
        app::CommandTable table;
        auto row = [&table](std::string name, app::CommandResult answer) {
            table.add(commands::make_command<commands::NoArgs>(
                {.name = std::move(name),
                 .body = [answer](const app::CommandContext&, commands::NoArgs) -> awaitable<app::CommandResult> {
                     // A coroutine lambda reads its captures from the closure, not from its own
                     // frame, so the stored body has to outlive each run.
                     co_return answer;
                 }}));
        };
        row("get_config", nlohmann::ordered_json{{"download_dir", "/d"}, {"close_to_tray", true}});
        // The quotes in the message make the test notice if errors are sent without JSON escaping.
        row("fails", make_error("El archivo \"x\" no existe"));
        // The bytes ff and fe never occur in UTF-8, and nlohmann's dump() throws on them by
        // default.
        row("bad_text", nlohmann::ordered_json(std::string("name \xff\xfe end")));
        // The table is moved away here, so every row has to be added before this point.
        dispatcher =
            std::make_unique<app::Dispatcher>(pool.get_executor(), app::CommandContext{}, std::move(table));
        // With no context object the slots run in the emitting thread, and the lists they fill
        // have no lock. Bridge therefore has to emit on the main thread.
        QObject::connect(&bridge, &Bridge::invokeFinished,
                         [this](const QString& id, bool ok, const QString& json) {
                             answers.push_back({id, ok, json});
                             order.push_back("answer " + id);
                         });
        // QObject has an event(QEvent*) as well, so the parameter types pick out the signal.
        QObject::connect(&bridge, qOverload<const QString&, const QString&>(&Bridge::event),
                         [this](const QString& name, const QString& payload) {
                             order.push_back("event " + name + " " + payload);
                         });
    }
    // Joining in the body comes before any member is destroyed, so a command still running finds
    // the dispatcher and the bridge alive.
    ~BridgeTest() override { pool.join(); }

    // Returns null when the wait runs out, so callers assert before reading. The pointer goes into
    // the answers vector, which may reallocate when another answer arrives: finish with it before
    // pumping again.
    const Answer* answer(const QString& id) {
        testing::pump_until([&] { return find(id) != nullptr; });
        return find(id);
    }
    const Answer* find(const QString& id) {
        // The first match wins, so a test needs a different id for each call.
        for (const Answer& a : answers)
            if (a.id == id) return &a;
        return nullptr;
    }

    // Members are destroyed in reverse order: the bridge goes before the dispatcher it points to,
    // and the dispatcher before the pool whose executor it holds.
    boost::asio::thread_pool pool{2};
    std::unique_ptr<app::Dispatcher> dispatcher;
    Bridge bridge;
    std::vector<Answer> answers;
    std::vector<QString> order;
};

// The four calls may finish in any order on two threads, so each answer is looked up by id and
// arrival order is not checked.
TEST_F(BridgeTest, AnswersResultsErrorsAndUnknownCommands) {
    bridge.attach(dispatcher.get());
    bridge.invoke("c1", "get_config", "{}");
    bridge.invoke("c2", "fails", "{}");
    bridge.invoke("c3", "no_such_command", "{}");
    bridge.invoke("c4", "bad_text", "");

    const Answer* ok = answer("c1");
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->ok);
    // ordered_json keeps insertion order. A sorting json type would put close_to_tray first and
    // fail this comparison.
    EXPECT_EQ(ok->json, R"({"download_dir":"/d","close_to_tray":true})");

    const Answer* failed = answer("c2");
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->ok);
    // The outer quotes belong to the payload: an error is sent as a JSON string, not as bare text.
    EXPECT_EQ(failed->json, R"("El archivo \"x\" no existe")");

    const Answer* unknown = answer("c3");
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->ok);
    EXPECT_EQ(unknown->json, R"("command no_such_command not found")");

    // Text that is not UTF-8 still gives valid JSON rather than no answer.
    const Answer* replaced = answer("c4");
    ASSERT_TRUE(replaced);
    EXPECT_TRUE(replaced->ok);
    // The answer is a bare JSON string, so brackets make it an array that fromJson takes as a
    // document. A parse failure would give a null document.
    EXPECT_FALSE(QJsonDocument::fromJson(("[" + replaced->json + "]").toUtf8()).isNull());
}

TEST_F(BridgeTest, CallsBeforeTheCoreStartedAreAnsweredOnceItHas) {
    bridge.invoke("early", "get_config", "{}");
    // The condition never holds, so this pumps for the full 50 ms and gives a premature answer
    // time to show up.
    testing::pump_until([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(answers.empty());
    bridge.attach(dispatcher.get());
    const Answer* a = answer("early");
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->ok);
}

TEST_F(BridgeTest, HeldEventsWaitUntilThePageSaysItIsReady) {
    bridge.attach(dispatcher.get());
    int live = 0;
    bridge.on_page_live([&] { ++live; });
    bridge.send_when_page_live("skelvan://open-source", R"("magnet:?a")");
    bridge.send_when_page_live("skelvan://open-source", R"("magnet:?b")");
    bridge.post_event("torrent://stats", "{}");  // not held
    testing::pump_until([&] { return !order.empty(); });
    // A single entry shows that the two held events, though sent earlier, are still waiting.
    EXPECT_EQ(order, std::vector<QString>({"event torrent://stats {}"}));

    // Asking for the settings is an ordinary call now, not a sign of life.
    bridge.invoke("c1", "get_config", "{}");
    ASSERT_TRUE(answer("c1"));
    testing::pump_until([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(live, 0);
    EXPECT_EQ(order, std::vector<QString>({"event torrent://stats {}", "answer c1"}));

    bridge.pageReady();
    EXPECT_EQ(live, 1);
    // Nothing is pumped after pageReady, so the held events must go out within the call itself, in
    // the order they were queued.
    EXPECT_EQ(order, std::vector<QString>({"event torrent://stats {}", "answer c1",
                                           R"(event skelvan://open-source "magnet:?a")",
                                           R"(event skelvan://open-source "magnet:?b")"}));

    // Once live, events go out at once and a second ready changes nothing;
    // a reload holds them again until the new document is ready.
    bridge.send_when_page_live("skelvan://open-source", R"("c")");
    EXPECT_EQ(order.back(), R"(event skelvan://open-source "c")");
    bridge.pageReady();
    // The five are the stats event, the answer to c1, and events a, b and c. A repeated flush
    // would raise the count.
    EXPECT_EQ(order.size(), 5u);
    EXPECT_EQ(live, 1);
    bridge.page_load_started();
    bridge.send_when_page_live("skelvan://open-source", R"("d")");
    EXPECT_EQ(order.back(), R"(event skelvan://open-source "c")");
    bridge.pageReady();
    EXPECT_EQ(order.back(), R"(event skelvan://open-source "d")");
    EXPECT_EQ(order.size(), 6u);
}

TEST_F(BridgeTest, DragDropPathsAreAJsonArray) {
    QString type;
    QString paths;
    QObject::connect(&bridge, &Bridge::dragDrop, [&](const QString& t, const QString& p) {
        type = t;
        paths = p;
    });
    // Once C++ has read the escapes, the paths hold plain quotes and single backslashes; JSON then
    // escapes each of these once.
    bridge.forward_drag("drop", {"/tmp/a \"b\".torrent", "C:\\x\\y.torrent"});
    EXPECT_EQ(type, "drop");
    EXPECT_EQ(paths, R"(["/tmp/a \"b\".torrent","C:\\x\\y.torrent"])");
}

// The dialog opens without blocking the main thread; its answer arrives with
// the call's id once the user is done.
TEST_F(BridgeTest, DialogAnswersWithThePickOrNull) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("a.torrent");
    QFile f(file);
    // The file has to exist, because a dialog in ExistingFile mode does not accept a missing one.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    std::vector<std::pair<QString, QString>> finished;
    QObject::connect(&bridge, &Bridge::dialogFinished,
                     [&](const QString& id, const QString& json) { finished.emplace_back(id, json); });
    // Finds the dialog among the top-level widgets, or returns null when the wait runs out. The
    // visibility check passes over an earlier dialog that is closed but not yet deleted.
    const auto open_dialog = [] {
        QFileDialog* dialog = nullptr;
        testing::pump_until([&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
            }
            return dialog != nullptr;
        });
        return dialog;
    };

    // Puts the folder into the options as an escaped JSON string: it is serialised as a
    // one-element array, then the brackets are cut off, so ["/tmp/x"] becomes "/tmp/x" with its
    // quotes.
    const QString opts =
        QString(R"({"defaultPath":%1,"filters":[{"name":"Torrent","extensions":["torrent"]}]})")
            .arg(QString::fromUtf8(QJsonDocument(QJsonArray{dir.path()}).toJson(QJsonDocument::Compact))
                     .mid(1)
                     .chopped(1));
    bridge.openDialog("d1", opts);
    EXPECT_TRUE(finished.empty());  // nothing waits for the user
    QFileDialog* dialog = open_dialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->selectFile(file);
    // QFileDialog makes accept() protected while QDialog has it public. The call is virtual, so
    // the file dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();  // as the Open button does
    ASSERT_TRUE(testing::pump_until([&] { return finished.size() == 1; }));
    EXPECT_EQ(finished[0].first, "d1");
    EXPECT_EQ(QJsonDocument::fromJson(("[" + finished[0].second + "]").toUtf8()).array().at(0).toString(),
              QDir::toNativeSeparators(file));

    bridge.openDialog("d2", R"({"directory":true,"multiple":true})");
    dialog = open_dialog();
    ASSERT_TRUE(dialog);
    dialog->reject();
    ASSERT_TRUE(testing::pump_until([&] { return finished.size() == 2; }));
    // Cancelling gives null even when several picks were allowed, not an empty array.
    EXPECT_EQ(finished[1], std::make_pair(QString("d2"), QString("null")));
}

}  // namespace
}  // namespace skelvan::shell
