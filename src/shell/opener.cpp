/*
 * Hands paths and web addresses to the system's default handlers. Web addresses must pass
 * checked_web_url() first, while a path need only be non-empty.
 */
#include "shell/opener.hpp"

#include <QDesktopServices>
#include <QString>

namespace skelvan::shell {

Result<QUrl> checked_web_url(const std::string& text) {
    // Strict mode rejects malformed input instead of repairing it; only surrounding white space is
    // forgiven.
    const QUrl url(QString::fromStdString(text).trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()) {
        return make_error("Only http and https addresses can be opened");
    }
    return url;
}

Result<void> open_path_now(const std::string& path) {
    if (path.empty()) return make_error("No path given");
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
    if (!QDesktopServices::openUrl(url)) {
        return make_error("The system has no application to open \"" + path + "\"");
    }
    return {};
}

Result<void> open_url_now(const std::string& text) {
    auto url = checked_web_url(text);
    if (!url) return make_error(url.error());
    if (!QDesktopServices::openUrl(*url)) return make_error("The system has no browser to open the address");
    return {};
}

}  // namespace skelvan::shell
