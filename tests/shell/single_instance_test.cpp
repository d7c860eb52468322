/*
 * Checks how start-up sources are normalised, how the server name follows the data folder, and how
 * a second SingleInstance hands its sources to the first. In the handover tests the second
 * instance blocks in claim on its own thread while the first answers from the test thread's event
 * loop. The test therefore pumps first and joins afterwards; joining first would leave nobody to
 * answer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QUuid>

#include "qt_app.hpp"
#include "shell/single_instance.hpp"

namespace skelvan::shell {
namespace {

// A random name per test keeps parallel or earlier runs from meeting on the same socket.
QString unique_name() { return QStringLiteral("skelvan-test-") + QUuid::createUuid().toString(QUuid::Id128); }

TEST(Sources, LinksStayPathsBecomeAbsolute) {
    const QDir cwd(QStringLiteral("/work/here"));
    const QStringList out = normalize_sources(
        {"magnet:?xt=urn:btih:abc", "  MAGNET:?xt=urn:btih:def ", "https://example.com/a.torrent",
         "file:///srv/x.torrent", "sub/../a.torrent", "/abs/b.torrent", "   ", ""},
        cwd);
    // Eight inputs give six results: the two blank ones are dropped. "sub/../a.torrent" is
    // resolved against cwd and cleaned to /work/here/a.torrent, while the second magnet link loses
    // its spaces but keeps its capitals.
    EXPECT_EQ(out, QStringList({"magnet:?xt=urn:btih:abc", "MAGNET:?xt=urn:btih:def",
                                "https://example.com/a.torrent", QDir::toNativeSeparators("/srv/x.torrent"),
                                QDir::toNativeSeparators("/work/here/a.torrent"),
                                QDir::toNativeSeparators("/abs/b.torrent")}));
}

TEST(Sources, ServerNameFollowsTheFolderNotItsSpelling) {
    EXPECT_EQ(instance_server_name("/data/skelvan"), instance_server_name("/data/x/../skelvan"));
    EXPECT_NE(instance_server_name("/data/skelvan"), instance_server_name("/data/other"));
    EXPECT_TRUE(instance_server_name("/data/skelvan").startsWith("skelvan-"));
}

TEST(SingleInstanceTest, SecondStartHandsItsSourcesToTheFirst) {
    testing::qt_app();
    const QString name = unique_name();
    SingleInstance first(name);
    QString problem;
    ASSERT_EQ(first.claim({}, &problem), SingleInstance::Claim::primary);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();

    std::vector<QStringList> received;
    first.set_receiver([&](const QStringList& s) { received.push_back(s); });

    // The second start blocks while it waits for the answer: run it on its
    // own thread and let the first answer from this thread's event loop.
    const auto run_second = [&](QStringList sources) {
        // -1 means no answer yet; the pump below waits for a value of zero or more.
        std::atomic<int> claim{-1};
        std::thread second([&] {
            SingleInstance other(name);
            claim = static_cast<int>(other.claim(sources, nullptr));
        });
        const bool finished = testing::pump_until([&] { return claim.load() >= 0; });
        // Joined even after a timeout, because the thread uses locals of this lambda by reference.
        second.join();
        EXPECT_TRUE(finished);
        return static_cast<SingleInstance::Claim>(claim.load());
    };

    EXPECT_EQ(run_second({"magnet:?xt=urn:btih:abc", "/a b/ü.torrent"}), SingleInstance::Claim::handed_over);
    // A start without sources still reaches the receiver, as an empty list.
    EXPECT_EQ(run_second({}), SingleInstance::Claim::handed_over);
    // The second claim may return before the receiver has run, so pumping goes on until both lists
    // are in.
    ASSERT_TRUE(testing::pump_until([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0], QStringList({"magnet:?xt=urn:btih:abc", "/a b/ü.torrent"}));
    EXPECT_TRUE(received[1].isEmpty());
}

TEST(SingleInstanceTest, HandoversBeforeTheReceiverAreKept) {
    testing::qt_app();
    const QString name = unique_name();
    SingleInstance first(name);
    ASSERT_EQ(first.claim({}, nullptr), SingleInstance::Claim::primary);
    std::atomic<bool> done{false};
    std::thread second([&] {
        SingleInstance other(name);
        (void)other.claim({"magnet:?early"}, nullptr);
        done = true;
    });
    testing::pump_until([&] { return done.load(); });
    second.join();
    QStringList got;
    first.set_receiver([&](const QStringList& s) { got = s; });
    // Nothing is pumped after set_receiver, so the kept list has to be delivered from within that
    // call.
    EXPECT_EQ(got, QStringList({"magnet:?early"}));
}

TEST(SingleInstanceTest, StaleSocketFromACrashIsTakenOver) {
    testing::qt_app();
    const QString name = unique_name();
#ifndef _WIN32
    // What a killed instance leaves behind: the socket path, nobody listening.
    const QString path = QDir::tempPath() + QLatin1Char('/') + name;
    // A plain file is enough to occupy the path where QLocalServer would create its socket.
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
#endif
    SingleInstance first(name);
    QString problem;
    EXPECT_EQ(first.claim({}, &problem), SingleInstance::Claim::primary);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
}

}  // namespace
}  // namespace skelvan::shell
