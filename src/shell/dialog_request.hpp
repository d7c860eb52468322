#pragma once

#include <QString>
#include <QStringList>

class QFileDialog;

namespace skelvan::shell {

// What the page's openDialog asks for:
// {multiple?, directory?, defaultPath?, filters?: [{name, extensions: []}]}.
struct DialogRequest {
    bool multiple = false;
    bool directory = false;
    QString default_path;
    QStringList name_filters;  // "Torrent files (*.torrent)"
};

// Reads the page's options. Unknown keys and ill-typed values are ignored so
// that a page bug still gets a plain dialog rather than none.
DialogRequest parse_dialog_request(const QString& opts_json);

// Applies the request to a dialog that has not been shown yet.
void configure_dialog(QFileDialog& dialog, const DialogRequest& request);

// The answer for dialogFinished: JSON null when cancelled, a string for one
// pick, an array of strings when several were allowed. Paths in native form.
QString dialog_result_json(const DialogRequest& request, bool accepted, const QStringList& picked);

}  // namespace skelvan::shell
