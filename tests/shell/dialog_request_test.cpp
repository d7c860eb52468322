/*
 * Follows a page's dialog request through its three steps: JSON options are parsed into a
 * DialogRequest, the request is applied to a QFileDialog, and the picked paths become JSON text
 * for the answer. Parsing and answering are tested as plain text work; only the last test builds
 * widgets and so needs the Qt application.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "qt_app.hpp"
#include "shell/dialog_request.hpp"

namespace skelvan::shell {
namespace {

TEST(DialogRequest, ReadsThePagesOptions) {
    // Of the image extensions, "png" becomes *.png and ".JPG" loses its dot but keeps its case,
    // giving *.JPG. The other three add nothing to the filter.
    const DialogRequest r = parse_dialog_request(
        R"({"multiple":true,"defaultPath":"/tmp","filters":[{"name":"Torrent files","extensions":["torrent"]},)"
        R"({"name":"Images","extensions":["png",".JPG","*.exe;rm","../x",""]}]})");
    EXPECT_TRUE(r.multiple);
    EXPECT_FALSE(r.directory);
    EXPECT_EQ(r.default_path, "/tmp");
    // Extensions that are not plain names are dropped, never passed on as patterns.
    EXPECT_EQ(r.name_filters, QStringList({"Torrent files (*.torrent)", "Images (*.png *.JPG)"}));
}

TEST(DialogRequest, BadOptionsGiveAPlainDialog) {
    // Covers empty text, JSON that is not an object, and members of the wrong type: "yes" must not
    // count as true, nor an object as a filter list.
    for (const char* opts : {"", "null", "[1,2]", R"({"multiple":"yes","filters":{"a":1}})"}) {
        const DialogRequest r = parse_dialog_request(opts);
        EXPECT_FALSE(r.multiple) << opts;
        EXPECT_FALSE(r.directory) << opts;
        EXPECT_TRUE(r.name_filters.isEmpty()) << opts;
    }
}

TEST(DialogRequest, AnswersNullAStringOrAnArray) {
    DialogRequest one;
    DialogRequest many;
    many.multiple = true;
    // A dialog that was not accepted answers null even if a path is passed along.
    EXPECT_EQ(dialog_result_json(one, false, {"/a"}), "null");
    EXPECT_EQ(dialog_result_json(one, true, {}), "null");
    const QString single = dialog_result_json(one, true, {"/tmp/a \"quoted\" \\ file.torrent"});
    // Valid JSON text holding exactly the path.
    const QJsonDocument wrapped = QJsonDocument::fromJson(("[" + single + "]").toUtf8());
    ASSERT_TRUE(wrapped.isArray()) << single.toStdString();
    // The expected path goes through toNativeSeparators too, as the separator depends on the
    // platform.
    EXPECT_EQ(wrapped.array().at(0).toString(),
              QDir::toNativeSeparators("/tmp/a \"quoted\" \\ file.torrent"));
    EXPECT_EQ(dialog_result_json(many, true, {"/a", "/b"}),
              "[\"" + QDir::toNativeSeparators("/a") + "\",\"" + QDir::toNativeSeparators("/b") + "\"]");
}

TEST(DialogRequest, ConfiguresTheDialog) {
    // Widgets such as QFileDialog can only be built once a QApplication exists.
    testing::qt_app();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        QFileDialog dialog;
        DialogRequest r;
        r.directory = true;
        r.default_path = dir.path();
        configure_dialog(dialog, r);
        EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
        // Canonical paths resolve symbolic links, so a temporary folder reached through one still
        // compares equal.
        EXPECT_EQ(QDir(dialog.directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
    }
    {
        QFileDialog dialog;
        DialogRequest r;
        r.multiple = true;
        r.name_filters = {"Torrent files (*.torrent)"};
        // No such file is created: a default path that is not a folder must open its parent, here
        // the temporary folder.
        r.default_path = dir.filePath("picked.torrent");
        configure_dialog(dialog, r);
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles);
        EXPECT_EQ(dialog.nameFilters(), r.name_filters);
        EXPECT_EQ(QDir(dialog.directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
    }
}

}  // namespace
}  // namespace skelvan::shell
