#pragma once

#include "update/app_version_info.h"

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace torvane {

class ElidedText;

// The strip that offers a newer version. On the workbench it reads "发现新版本 v…（macOS），
// 建议更新以获得最新能力" and can be dismissed ("暂不提醒"); on the login screen it is a box
// with the version and the first line of the notes, cut to one line; there an update's error
// shows under the box's texts. The update button is placed into it by whoever offers the
// update (setActionButton).
class UpdateBanner : public QWidget {
    Q_OBJECT
public:
    enum class Mode { login, workbench };
    explicit UpdateBanner(Mode mode, QWidget* parent = nullptr);

    void setInfo(const AppVersionInfo& info);
    // The button that downloads and installs the version; the banner takes it and deletes the
    // one it held before.
    void setActionButton(QWidget* button);
    QWidget* actionButton() const { return button_; }
    QString text() const;

signals:
    // "暂不提醒" (workbench only).
    void dismissed();

private:
    Mode mode_;
    QLabel* headline_;
    ElidedText* notes_;
    QHBoxLayout* actions_;
    QHBoxLayout* errorRow_ = nullptr; // the login box's row for an update's error
    QToolButton* close_ = nullptr;
    QPointer<QWidget> button_;
};

} // namespace torvane
