/*
 * Turns termination signals into an exit of the event loop. The signal handler only writes a byte
 * into a socket pair; a QSocketNotifier at the other end reads it in ordinary code, where logging
 * and QCoreApplication::exit() are allowed.
 */
#include "shell/termination.hpp"

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "logging/logging.hpp"

namespace skelvan::shell {

namespace {

int g_signal_pipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte to the event loop.
extern "C" void on_termination_signal(int signal) {
    // The byte carries the signal number so that the log can name it: SIGTERM arrives as 15.
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(g_signal_pipe[0], &byte, 1);
}

}  // namespace

void exit_on_termination_signals(QObject* owner) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signal_pipe) != 0) {
        logging::logger("skelvan")->warn("Termination signals will end the process without saving");
        return;
    }
    // Set up before sigaction() installs the handler, so the handler does not meet the initial -1
    // descriptors.
    auto* notifier = new QSocketNotifier(g_signal_pipe[1], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
        unsigned char signal = 0;
        if (::read(g_signal_pipe[1], &signal, 1) != 1) return;
        logging::logger("skelvan")->info("Signal {} received, exiting", static_cast<int>(signal));
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace skelvan::shell
