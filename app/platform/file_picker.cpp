#include "platform/file_picker.h"

#include <QApplication>
#include <QFileDialog>

namespace torvane {

DialogFilePicker::~DialogFilePicker() {
    if (open_)
        open_->deleteLater();
}

void DialogFilePicker::pickFiles(Pick pick, std::function<void(QStringList paths)> done) {
    if (open_) {
        open_->raise();
        open_->activateWindow();
        if (done)
            done({});
        return;
    }
    auto* dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Modal to its window: what the user types while choosing must not reach the window below
    // (Enter there would send the composer's text).
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(pick == Pick::Several ? QFileDialog::ExistingFiles
                                              : QFileDialog::ExistingFile);
    // `finished` comes exactly once, accepted or not; the paths are read before the dialog goes.
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, done = std::move(done)](int result) {
                         const QStringList paths =
                             result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
                         if (done)
                             done(paths);
                     });
    open_ = dialog;
    dialog->show();
}

} // namespace torvane
