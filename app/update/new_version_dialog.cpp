/*
 * Builds, without showing it, a dialog offering an update: a title with the version, the release
 * notes or a default question, and two buttons whose clicks reject and accept it. The published
 * texts are shortened first, and the dialog deletes itself once closed, so a caller keeps no
 * pointer past that.
 */
#include "update/new_version_dialog.h"

#include "account/dialog_parts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

namespace {
// The published record is outside text: a version is one short line, notes a few paragraphs.
constexpr qsizetype kMaxVersionLength = 40;
constexpr qsizetype kMaxNotesLength = 2000;
} // namespace

QDialog* newVersionDialog(const AppVersionInfo& info, QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("newVersionDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // simplified folds line breaks and repeated spaces before left keeps 40 characters: "  2.0\n
    // beta " becomes "2.0 beta".
    const QString version = info.version.simplified().left(kMaxVersionLength);
    QVBoxLayout* layout = dialogFrame(dialog, QStringLiteral("发现新版本 v") + version, 400);
    // Notes are only trimmed, so their line breaks stay, then cut at 2000 characters; notes empty
    // after trimming give the default question.
    const QString notes = info.notes.value_or(QString()).trimmed().left(kMaxNotesLength);
    QLabel* body =
        dialogLabel(notes.isEmpty() ? QStringLiteral("有可用的新版本，是否立即下载？") : notes,
                    "dialogText", 14, false);
    body->setWordWrap(true);
    layout->addWidget(body);
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    QPushButton* later = dialogAction(QStringLiteral("稍后"), "later", ActionLook::plain);
    QPushButton* download =
        dialogAction(QStringLiteral("立即下载"), "download", ActionLook::filled);
    actions->addWidget(later);
    actions->addWidget(download);
    layout->addLayout(actions);
    QObject::connect(later, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(download, &QPushButton::clicked, dialog, &QDialog::accept);
    return dialog;
}

} // namespace torvane
