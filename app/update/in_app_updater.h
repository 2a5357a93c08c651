#pragma once

#include "api/api_error.h"
#include "update/app_version_info.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace torvane {

class FileDownload;

enum class UpdaterState { idle, downloading, extracted, applying, error };

// A failure of the updater; its message is the text the button shows.
class UpdateFailure : public ClientFailure {
public:
    using ClientFailure::ClientFailure;
};

// Where the running application is and where it may be installed.
struct UpdateInstallLayout {
    QString runningExecutable;      // inside <bundle>/Contents/MacOS
    QStringList applicationFolders; // searched in order for a bundle of the running one's name

    // The running process: its executable, "/Applications" and "$HOME/Applications".
    static UpdateInstallLayout current();
};

// Downloads, unpacks and installs a newer version of the application bundle, keeping the old
// one as "<target>.bak" and putting it back when the installation fails. Only one updater of
// the process works at a time; destroying it stops its download, and its tasks then end
// without touching it. Emits changed() after every change of state, progress or message.
class InAppUpdater : public QObject {
    Q_OBJECT
public:
    explicit InAppUpdater(UpdateInstallLayout layout = UpdateInstallLayout::current(),
                          QObject* parent = nullptr);
    ~InAppUpdater() override;

    UpdaterState state() const { return state_; }
    double progress() const { return progress_; } // 0…1, −1 while the size is unknown
    QString message() const { return message_; }
    QString extracted() const { return extracted_; }
    QString workDirectory() const { return workDir_; }

    // Downloads (three attempts) and unpacks the package of `info`; ends in `extracted` or
    // raises UpdateFailure in `error`. Where the system cannot verify a package it fails at
    // once with the verifier's text and downloads nothing.
    QCoro::Task<void> prepare(AppVersionInfo info);
    // Installs the prepared bundle and relaunches; on failure the old bundle is back in place,
    // the state is `error` and UpdateFailure is raised.
    QCoro::Task<void> applyAndRestart();

    static constexpr int kAttempts = 3;

signals:
    void changed();

private:
    void set(UpdaterState state, const QString& message, double progress);
    QCoro::Task<void> downloadAndUnpack(QUrl url);
    void unpack(const QString& zipPath);
    void install();
    void releaseTurn();

    UpdateInstallLayout layout_;
    UpdaterState state_ = UpdaterState::idle;
    double progress_ = 0;
    QString message_;
    QString extracted_;
    QString workDir_;
    QPointer<FileDownload> download_;
    bool holdsTurn_ = false;
};

} // namespace torvane
