/*
 * Serves the app's page from compiled-in assets under its own URL scheme and keeps the web view on
 * that origin. The scheme is registered first; the handler then answers each request with an
 * asset, adding a content security policy to HTML. The interceptor applies the same origin test to
 * outgoing requests. The stream port is shared state that is read whenever a policy is built, so a
 * change affects only documents served later.
 */
#include "shell/app_scheme.hpp"

#include <atomic>
#include <string>

#include <QBuffer>
#include <QMultiMap>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QtGlobal>

#include "assets/assets.hpp"
#include "logging/logging.hpp"

namespace skelvan::shell {

namespace {

#ifdef SKELVAN_DEV_SERVER
// Fixed at compile time: without the macro, the localhost address is not accepted as the app's
// origin.
constexpr bool k_dev_server = true;
#else
constexpr bool k_dev_server = false;
#endif

bool is_dev_server(const QUrl& url) {
    // The ws scheme is for Vite's hot-reload socket, which uses the same port as its pages.
    const QString scheme = url.scheme();
    return (scheme == u"http" || scheme == u"ws") && url.host() == u"localhost" && url.port() == 1420;
}

}  // namespace

void register_app_scheme() {
    QWebEngineUrlScheme scheme(k_app_scheme);
    // Host syntax means addresses carry a host but no port or user part, so the host alone
    // identifies the origin.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure: the page counts as a secure context. CorsEnabled: Vite's module
    // scripts are fetched in CORS mode even from their own origin.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl start_url() {
    if (k_dev_server) return QUrl(QStringLiteral("http://localhost:1420/"));
    return QUrl(QStringLiteral("skelvan://app/index.html"));
}

bool is_app_origin(const QUrl& url) {
    if (url.scheme() == QLatin1String(k_app_scheme)) return url.host() == QLatin1String(k_app_host);
    return k_dev_server && is_dev_server(url);
}

namespace {
// The port of the desktop's stream server (0: none); the page's own player
// may load media from that one origin only.
std::atomic<int> g_stream_port{0};
}  // namespace

void set_stream_port(int port) { g_stream_port.store(port); }

QByteArray content_security_policy() {
    QByteArray media = "media-src 'self' blob:";
    if (const int port = g_stream_port.load(); port > 0) media += " http://127.0.0.1:" + QByteArray::number(port);
    return QByteArrayLiteral(
               "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
               "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; ") +
           media +
           QByteArrayLiteral(
               "; worker-src 'self'; object-src 'none'; base-uri 'none'; "
               "form-action 'none'; frame-src 'none'");
}

QByteArray with_csp_meta(const QByteArray& html) {
    const QByteArray meta =
        "<meta http-equiv=\"Content-Security-Policy\" content=\"" + content_security_policy() + "\">";
    // Lower-casing keeps the length, so offsets found here are valid in the original document too.
    const QByteArray lower = html.toLower();
    qsizetype at = -1;
    // The <head> tag is preferred; <html> serves when there is none, and a document with neither
    // gets the element at its very start.
    for (const char* tag : {"<head", "<html"}) {
        qsizetype open = lower.indexOf(tag);
        // "<header" is not "<head": the tag name must end there.
        while (open >= 0) {
            // Both tag names are five bytes long with the bracket, so this is the byte after the
            // name. For "<header>" it is "e", and the search goes on.
            const char next = open + 5 < lower.size() ? lower[open + 5] : '>';
            if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r') break;
            open = lower.indexOf(tag, open + 1);
        }
        if (open < 0) continue;
        const qsizetype close = lower.indexOf('>', open);
        if (close >= 0) {
            at = close + 1;
            break;
        }
    }
    if (at < 0) return meta + html;
    QByteArray out = html;
    out.insert(at, meta);
    return out;
}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    // Other hosts and methods are turned away before the asset lookup.
    if (url.host() != QLatin1String(k_app_host) || job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const std::string path = url.path(QUrl::FullyDecoded).toStdString();
    const auto asset = assets::find(path);
    if (!asset) {
        logging::logger("skelvan")->warn("Page asked for a missing asset: {}", path);
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const QByteArray mime(asset->mime.data(), static_cast<qsizetype>(asset->mime.size()));
    // The job owns the buffer: it must stay alive while the reply is being read, and it goes away
    // with the job.
    auto* body = new QBuffer(job);
    // A prefix test, so a type with a charset parameter still gets the policy.
    if (mime.startsWith("text/html")) {
        body->setData(with_csp_meta(QByteArray(asset->bytes().data(), static_cast<qsizetype>(asset->size))));
    } else {
        // The bytes live for the whole process: no copy.
        body->setData(QByteArray::fromRawData(asset->bytes().data(), static_cast<qsizetype>(asset->size)));
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    QMultiMap<QByteArray, QByteArray> headers;
    // Browsers ignore frame-ancestors in a meta element, so it is added only to the header. Before
    // Qt 6.6 this header is not sent and the meta element alone carries the policy.
    headers.insert("Content-Security-Policy", content_security_policy() + "; frame-ancestors 'none'");
    job->setAdditionalResponseHeaders(headers);
#endif
    job->reply(mime, body);
}

void AppOnlyInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const QUrl url = info.requestUrl();
    const QString scheme = url.scheme();
    // data: and blob: are made by the page itself; nothing leaves the machine.
    if (is_app_origin(url) || scheme == u"data" || scheme == u"blob") return;
    logging::logger("skelvan")->warn(
        "Blocked a request outside the app: {}",
        url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toStdString());
    info.block(true);
}

}  // namespace skelvan::shell
