/*
 * Stands for one published version and walks the user through updating to it: it owns an
 * InAppUpdater and redraws itself from the updater's state on each changed signal. While
 * downloading, a progress bar and text replace the button; otherwise the button's text and click
 * follow the state, from starting the update to restarting into it to opening the manual download
 * after an error. After an error the error text shows below it, cut to three lines.
 */
#include "update/update_action_button.h"

#include "ui/theme.h"
#include "update/in_app_updater.h"
#include "update/update_checker.h"
#include "update/update_platform.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

namespace {

// Error texts may carry the system's words: at most three lines are shown.
constexpr int kErrorLines = 3;

// The width of `lines` full lines, less two average characters of slack, is the budget for one
// elided line: at width 220 with three lines and a 6-pixel average, text wider than 648 pixels
// ends in an ellipsis, and the word-wrapped label breaks the rest.
QString cutToLines(const QString& text, const QFont& font, int width, int lines) {
    const QFontMetrics metrics(font);
    const int budget = width * lines - metrics.averageCharWidth() * 2;
    return metrics.elidedText(text.simplified(), Qt::ElideRight, budget);
}

// Prepares, then installs at once; failures already show in the updater's state.
QCoro::Task<void> prepareAndApply(QPointer<InAppUpdater> updater, AppVersionInfo info) {
    try {
        co_await updater->prepare(std::move(info));
        // prepare ends without raising when the updater is destroyed; this check keeps
        // applyAndRestart from running on a null pointer or an unprepared updater.
        if (!updater || updater->state() != UpdaterState::extracted)
            co_return;
        co_await updater->applyAndRestart();
    } catch (const UpdateFailure&) {
        logDroppedFailure(lcApi, QStringLiteral("the in-app update failed; the button shows it"));
    }
}

QCoro::Task<void> applyOnly(QPointer<InAppUpdater> updater) {
    try {
        co_await updater->applyAndRestart();
    } catch (const UpdateFailure&) {
        logDroppedFailure(lcApi, QStringLiteral("the in-app update failed; the button shows it"));
    }
}

} // namespace

UpdateActionButton::UpdateActionButton(AppVersionInfo info, Look look, QWidget* parent)
    : QWidget(parent)
    , info_(std::move(info))
    , look_(look)
    , updater_(new InAppUpdater(UpdateInstallLayout::current(), this))
    , progressColumn_(new QWidget)
    , bar_(new QProgressBar)
    , progressText_(new QLabel)
    , action_(new QPushButton)
    , error_(new QLabel) {
    setObjectName(QStringLiteral("updateAction"));
    const bool compact = look == Look::compact;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    // Both the progress column and the error label have fixed widths per look, 130 and 180 pixels
    // compact, 160 and 220 otherwise, so cutToLines and heightForWidth work from a known width.
    progressColumn_->setFixedWidth(compact ? 130 : 160);
    auto* column = new QVBoxLayout(progressColumn_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    bar_->setObjectName(QStringLiteral("updateProgress"));
    bar_->setFixedHeight(4);
    bar_->setTextVisible(false);
    // With 0…1000, progress 0.25 becomes value 250, a tenth of a percent per step.
    bar_->setRange(0, 1000);
    progressText_->setObjectName(QStringLiteral("updateProgressText"));
    progressText_->setTextFormat(Qt::PlainText);
    progressText_->setFont(theme::font(10));
    progressText_->setAlignment(Qt::AlignRight);
    progressText_->setStyleSheet(
        theme::styleSheet(QStringLiteral("color: %1;"), {theme::update::progressText}));
    column->addWidget(bar_);
    column->addWidget(progressText_);
    layout->addWidget(progressColumn_, 0, Qt::AlignRight);

    action_->setObjectName(QStringLiteral("updateButton"));
    action_->setFlat(true);
    action_->setCursor(Qt::PointingHandCursor);
    action_->setFont(theme::font(compact ? 12 : 13, QFont::DemiBold));
    action_->setStyleSheet(theme::styleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 10px; }"),
        {theme::update::action}));
    layout->addWidget(action_, 0, Qt::AlignRight);

    error_->setObjectName(QStringLiteral("updateError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setFont(theme::font(10));
    error_->setAlignment(Qt::AlignRight);
    error_->setFixedWidth(compact ? 180 : 220);
    error_->setStyleSheet(
        theme::styleSheet(QStringLiteral("color: %1;"), {theme::update::errorText}));
    layout->addWidget(error_, 0, Qt::AlignRight);

    connect(updater_, &InAppUpdater::changed, this, &UpdateActionButton::refresh);
    connect(action_, &QPushButton::clicked, this, &UpdateActionButton::onAction);
    refresh();
}

// Deletes error_ only when its parent is no longer this widget; as a child it is deleted together
// with this widget.
UpdateActionButton::~UpdateActionButton() {
    if (error_ && error_->parent() != this)
        delete error_;
}

void UpdateActionButton::refresh() {
    const UpdaterState state = updater_->state();
    const bool downloading = state == UpdaterState::downloading;
    // Bar and button swap places: during a download only the progress column shows.
    progressColumn_->setVisible(downloading);
    action_->setVisible(!downloading);
    if (error_)
        error_->setVisible(state == UpdaterState::error && !updater_->message().isEmpty());
    // Greyed while installing; onAction ignores that state as well.
    action_->setEnabled(state != UpdaterState::applying);
    switch (state) {
    case UpdaterState::downloading: {
        const double progress = updater_->progress();
        if (progress >= 0) {
            // The range is set back each time, since an earlier unknown size left it at 0…0.
            bar_->setRange(0, 1000);
            bar_->setValue(static_cast<int>(progress * 1000));
        } else {
            bar_->setRange(0, 0); // runs without a known size
        }
        const QString message = updater_->message();
        progressText_->setText(message.isEmpty() ? QStringLiteral("下载中…") : message);
        break;
    }
    case UpdaterState::extracted:
        action_->setText(QStringLiteral("重启并更新"));
        break;
    case UpdaterState::applying:
        action_->setText(QStringLiteral("正在安装…"));
        break;
    case UpdaterState::error:
        action_->setText(QStringLiteral("手动下载"));
        if (error_) {
            error_->setText(
                cutToLines(updater_->message(), error_->font(), error_->width(), kErrorLines));
            // Its width is fixed: as high as its lines at it, wherever a host lays it out.
            error_->setMinimumHeight(error_->heightForWidth(error_->width()));
        }
        break;
    case UpdaterState::idle:
        action_->setText(QStringLiteral("立即更新"));
        break;
    }
}

void UpdateActionButton::onAction() {
    switch (updater_->state()) {
    case UpdaterState::idle:
        // From idle, one detached task prepares and then installs; it stops if the updater is
        // destroyed before the install starts.
        startDetached(lcApi, "installing an update", prepareAndApply(updater_, info_));
        break;
    case UpdaterState::extracted:
        startDetached(lcApi, "installing an update", applyOnly(updater_));
        break;
    case UpdaterState::error: {
        // Where no package can be verified the package is of no use: the download page, which
        // the verifier's text names, says how to update.
        AppVersionInfo target = info_;
        if (UpdatePlatform::current().unverifiable())
            target.downloadUrl.reset();
        UpdateChecker::openDownload(target);
        break;
    }
    // No action while downloading or installing; the button is hidden or greyed in those states
    // anyway.
    case UpdaterState::downloading:
    case UpdaterState::applying:
        break;
    }
}

} // namespace torvane
