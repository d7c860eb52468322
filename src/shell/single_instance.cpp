/*
 * Keeps one primary process per server name and passes the sources of later starts to it. claim()
 * first tries to reach a running instance through hand_over() and listens itself only when no
 * connection is made. The client sends one line holding a JSON array of strings, and the server
 * replies with the line "ok". accept_connections() parses the array, and deliver() gives it to the
 * receiver or queues it until set_receiver() installs one.
 */
#include "shell/single_instance.hpp"

#include <utility>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QTimer>
#include <QUrl>

namespace skelvan::shell {

namespace {

constexpr int k_connect_ms = 1000;
// The running instance answers from its event loop, which is busy while its
// engine starts: give it time.
constexpr int k_answer_ms = 15000;
constexpr qsizetype k_max_message = 1 << 20;

bool is_link(const QString& s) {
    for (const char* prefix : {"magnet:", "http://", "https://"}) {
        if (s.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) return true;
    }
    return false;
}

}  // namespace

QStringList normalize_sources(const QStringList& sources, const QDir& working_dir) {
    QStringList out;
    for (const QString& raw : sources) {
        const QString s = raw.trimmed();
        if (s.isEmpty()) continue;
        if (is_link(s)) {
            out << s;
        } else if (s.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            const QUrl url(s);
            if (url.isLocalFile()) out << QDir::toNativeSeparators(url.toLocalFile());
        } else {
            // With the working folder /home/u, "a/../b.torrent" becomes /home/u/b.torrent; an
            // absolute path ignores the working folder.
            out << QDir::toNativeSeparators(QDir::cleanPath(working_dir.absoluteFilePath(s)));
        }
    }
    return out;
}

QString instance_server_name(const std::filesystem::path& data_dir) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(data_dir, ec);
    if (ec) absolute = data_dir;
    const QString key = QString::fromStdString(absolute.lexically_normal().generic_string());
    // The hash gives a name of fixed length without path separators. Every start must derive it
    // the same way, or it would miss the running instance.
    const QByteArray hash =
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("skelvan-") + QString::fromLatin1(hash);
}

SingleInstance::SingleInstance(QString server_name, QObject* parent)
    : QObject(parent), m_name(std::move(server_name)) {
    // Only this user may hand sources to the running instance.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::accept_connections);
}

SingleInstance::Claim SingleInstance::claim(const QStringList& sources, QString* problem) {
    bool answered = false;
    if (hand_over(sources, &answered)) return answered ? Claim::handed_over : Claim::no_answer;
    if (m_server.listen(m_name)) return Claim::primary;
    if (m_server.serverError() == QAbstractSocket::AddressInUseError) {
        // Either another start won the race, or a crashed instance left its
        // socket file behind: ask once more before taking the name over.
        if (hand_over(sources, &answered)) return answered ? Claim::handed_over : Claim::no_answer;
        // Reached only when the name is in use but nobody accepted a connection. Removing the
        // socket any earlier could cut off a live instance.
        QLocalServer::removeServer(m_name);
        if (m_server.listen(m_name)) return Claim::primary;
    }
    if (problem) {
        *problem =
            QStringLiteral("Could not listen for later starts on %1: %2").arg(m_name, m_server.errorString());
    }
    // Returned even when listening failed: this process carries on, but later starts cannot reach
    // it.
    return Claim::primary;
}

// Returns whether a connection was made, not whether the handover worked: that is in `answered`,
// which stays untouched when the connection fails.
bool SingleInstance::hand_over(const QStringList& sources, bool* answered) {
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(k_connect_ms)) return false;
    QByteArray message = QJsonDocument(QJsonArray::fromStringList(sources)).toJson(QJsonDocument::Compact);
    message.append('\n');
    socket.write(message);
    socket.flush();
    *answered = false;
    // The reply may come in pieces, so it is collected up to a line feed. Each wait gets the full
    // timeout anew; a timeout or a closed connection ends the loop.
    QByteArray reply;
    while (!reply.contains('\n') && socket.waitForReadyRead(k_answer_ms)) reply += socket.readAll();
    *answered = reply.startsWith("ok\n");
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::accept_connections() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A client that never finishes its message is dropped.
        QTimer::singleShot(k_answer_ms, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > k_max_message) {
                socket->abort();
                return;
            }
            // An incomplete line stays buffered until a later readyRead completes it.
            if (!socket->canReadLine()) return;
            const QJsonDocument doc = QJsonDocument::fromJson(socket->readLine(k_max_message).trimmed());
            QStringList sources;
            // A single element that is not a string rejects the whole message, and the client gets
            // no "ok". An empty array is valid.
            bool valid = doc.isArray();
            for (const auto& value : doc.array()) {
                if (!value.isString()) valid = false;
                sources << value.toString();
            }
            if (!valid) {
                socket->abort();
                return;
            }
            // Confirmed before deliver(), so the waiting client is not held up by the receiver's
            // work.
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            deliver(sources);
        });
    }
}

void SingleInstance::deliver(const QStringList& sources) {
    if (m_receiver) {
        m_receiver(sources);
    } else {
        m_early.push_back(sources);
    }
}

void SingleInstance::set_receiver(std::function<void(const QStringList&)> receiver) {
    m_receiver = std::move(receiver);
    // The queue is emptied before the receiver runs, so a handover that arrives during the loop
    // goes straight to the receiver and cannot disturb the iteration.
    auto early = std::exchange(m_early, {});
    for (const QStringList& sources : early) m_receiver(sources);
}

}  // namespace skelvan::shell
