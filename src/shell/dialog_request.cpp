/*
 * Turns the page's JSON options into a DialogRequest, applies it to a QFileDialog and turns the
 * picked paths back into JSON text. The same request must serve both the dialog and the answer,
 * because its multiple flag decides how many files can be picked and also whether the page gets a
 * string or an array. Nothing is kept between calls.
 */
#include "shell/dialog_request.hpp"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

namespace skelvan::shell {

namespace {

// Extensions become glob patterns: keep them to plain name characters so a
// page value can never widen the pattern.
QString clean_extension(const QString& raw) {
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_+-]{1,32}$"));
    QString ext = raw.trimmed();
    // One leading dot is optional: both ".torrent" and "torrent" give "torrent". An inner dot
    // fails the pattern, so "tar.gz" comes back empty and the caller skips it.
    if (ext.startsWith(u'.')) ext.remove(0, 1);
    if (ext == u"*") return ext;
    return allowed.match(ext).hasMatch() ? ext : QString();
}

}  // namespace

DialogRequest parse_dialog_request(const QString& opts_json) {
    DialogRequest request;
    const QJsonDocument doc = QJsonDocument::fromJson(opts_json.toUtf8());
    // Text that does not parse ends here too, and gives the defaults: one existing file, no
    // filters, no starting folder.
    if (!doc.isObject()) return request;
    const QJsonObject opts = doc.object();
    request.multiple = opts.value(u"multiple").toBool(false);
    request.directory = opts.value(u"directory").toBool(false);
    request.default_path = opts.value(u"defaultPath").toString();
    for (const QJsonValue& f : opts.value(u"filters").toArray()) {
        const QJsonObject filter = f.toObject();
        QStringList patterns;
        for (const QJsonValue& e : filter.value(u"extensions").toArray()) {
            const QString ext = clean_extension(e.toString());
            if (!ext.isEmpty()) patterns << (ext == u"*" ? QStringLiteral("*") : QStringLiteral("*.") + ext);
        }
        if (patterns.isEmpty()) continue;
        QString name = filter.value(u"name").toString().simplified();
        // Qt reads the patterns from the parentheses of a filter, so the name must not bring its
        // own. "Video (HD)" with mp4 and mkv becomes "Video HD (*.mp4 *.mkv)".
        name.remove(u'(').remove(u')');
        if (name.isEmpty()) name = patterns.join(u' ');
        request.name_filters << QStringLiteral("%1 (%2)").arg(name, patterns.join(u' '));
    }
    return request;
}

void configure_dialog(QFileDialog& dialog, const DialogRequest& request) {
    // A directory request wins over multiple: one folder can be picked and the filters are not
    // applied.
    if (request.directory) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        if (!request.name_filters.isEmpty()) dialog.setNameFilters(request.name_filters);
    }
    if (!request.default_path.isEmpty()) {
        const QFileInfo start(request.default_path);
        if (start.isDir()) {
            dialog.setDirectory(start.absoluteFilePath());
        } else {
            // A path that is not an existing folder is split: "/home/u/a.torrent" opens "/home/u"
            // and preselects "a.torrent". A folder that does not exist is handled the same way.
            dialog.setDirectory(start.absolutePath());
            if (!request.directory) dialog.selectFile(start.fileName());
        }
    }
}

QString dialog_result_json(const DialogRequest& request, bool accepted, const QStringList& picked) {
    if (!accepted || picked.isEmpty()) return QStringLiteral("null");
    QJsonArray paths;
    for (const QString& p : picked) paths.append(QDir::toNativeSeparators(p));
    if (!request.multiple) {
        // A one-element array keeps the string escaping to QJsonDocument.
        const QByteArray one = QJsonDocument(QJsonArray{paths.first()}).toJson(QJsonDocument::Compact);
        // Cuts off the brackets: the 10 bytes of ["/tmp/a"] become the 8 of "/tmp/a", quotes
        // included.
        return QString::fromUtf8(one.mid(1, one.size() - 2));
    }
    return QString::fromUtf8(QJsonDocument(paths).toJson(QJsonDocument::Compact));
}

}  // namespace skelvan::shell
