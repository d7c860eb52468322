#pragma once

#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

namespace skelvan::shell {

// The page is served from skelvan://app/ out of the assets compiled into the
// binary. Development builds load the Vite server on localhost:1420 instead.
inline constexpr const char* k_app_scheme = "skelvan";
inline constexpr const char* k_app_host = "app";

// Registers the scheme with Qt WebEngine. Must run before QApplication exists.
void register_app_scheme();

// The address of the entry page: skelvan://app/index.html, or the dev server.
QUrl start_url();

// True for addresses of the app's own origin (and of the dev server in
// development builds). Everything else is remote for the web view.
bool is_app_origin(const QUrl& url);

// The policy that admits only the app's own origin.
// Lets the page's player load media from the desktop's stream server on
// 127.0.0.1:`port` (0: none). Set before the page is served.
void set_stream_port(int port);
QByteArray content_security_policy();

// Puts the policy into an HTML document as a <meta http-equiv> element, first
// thing in <head>, so that it covers every script of the page.
QByteArray with_csp_meta(const QByteArray& html);

// Serves skelvan://app/<path> from the compiled-in assets. Lives on the main
// thread (WebEngine calls requestStarted there).
class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

// Refuses every request that does not go to the app's own origin, so the page
// can never load remote content whatever it contains.
class AppOnlyInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

}  // namespace skelvan::shell
