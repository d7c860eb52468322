#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include <QDir>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

namespace skelvan::shell {

// Magnet links and web links stay as they are; file: URLs and relative paths
// become absolute native paths (a second start may run in another working
// folder than the first). Blank sources are dropped.
QStringList normalize_sources(const QStringList& sources, const QDir& working_dir);

// The local socket name of the instance that owns this data folder.
QString instance_server_name(const std::filesystem::path& data_dir);

// One running instance per data folder. The first start listens on a local
// socket; a later start hands its sources over and exits.
class SingleInstance : public QObject {
public:
    enum class Claim {
        primary,      // we are the running instance
        handed_over,  // a running instance took our sources
        no_answer,    // a running instance exists but did not confirm
    };

    explicit SingleInstance(QString server_name, QObject* parent = nullptr);

    // Blocking, before the event loop runs. `problem` receives a warning
    // when the guard could not be set up (the app still runs).
    Claim claim(const QStringList& sources, QString* problem);

    // Main thread. Receives the sources of every later start (an empty list
    // when it had none: it still wants the window shown). Handovers that
    // arrived before are delivered now.
    void set_receiver(std::function<void(const QStringList&)> receiver);

    // Stops listening and removes the socket, so a start that follows this
    // process's exit does not find a stale one.
    void stop() { m_server.close(); }

private:
    bool hand_over(const QStringList& sources, bool* answered);
    void accept_connections();
    void deliver(const QStringList& sources);

    QString m_name;
    QLocalServer m_server;
    std::function<void(const QStringList&)> m_receiver;
    std::vector<QStringList> m_early;
};

}  // namespace skelvan::shell
