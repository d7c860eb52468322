#pragma once

#include <chrono>
#include <functional>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>

namespace skelvan::shell::testing {

// One QApplication for the whole test binary, on the offscreen platform so
// no display is needed.
inline QApplication& qt_app() {
    static int argc = 1;
    static char name[] = "test_shell";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Fixtures derive from this first, so the application exists before any of
// their widget members.
struct WithQtApp {
    WithQtApp() { qt_app(); }
};

// Runs the event loop until `done` holds or the deadline passes.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace skelvan::shell::testing
