#pragma once

#include "update/app_version_info.h"

#include <QLabel> // errorLabel() converts its QPointer: the type must be complete
#include <QPointer>
#include <QWidget>

class QProgressBar;
class QPushButton;

namespace torvane {

class InAppUpdater;

// The update banner's button: "立即更新" downloads and installs the version, with the progress
// while it downloads and, after a failure, "手动下载" with the error below it. Owns its own
// updater, so two banners never share progress; destroying the button stops its download.
class UpdateActionButton : public QWidget {
    Q_OBJECT
public:
    enum class Look { compact, regular }; // compact: the login screen's banner
    UpdateActionButton(AppVersionInfo info, Look look, QWidget* parent = nullptr);

    ~UpdateActionButton() override;

    InAppUpdater& updater() const { return *updater_; }
    // The error under the button. A host with no room beside the button may lay it out
    // elsewhere; the button still fills it, and deletes it with itself.
    QLabel* errorLabel() const { return error_; }

private:
    void refresh();
    void onAction();

    AppVersionInfo info_;
    Look look_;
    InAppUpdater* updater_;
    QWidget* progressColumn_;
    QProgressBar* bar_;
    QLabel* progressText_;
    QPushButton* action_;
    QPointer<QLabel> error_;
};

} // namespace torvane
