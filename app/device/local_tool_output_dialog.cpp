#include "device/local_tool_output_dialog.h"

#include "device/local_command_run.h"
#include "ui/controls.h"
#include "ui/theme.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace torvane {

namespace {

const QString kRunningTitle = QStringLiteral("本机执行中…");

QString finishedTitle(int code) {
    return QStringLiteral("本机执行完成（退出码 %1）").arg(code);
}

} // namespace

LocalToolOutputDialog::LocalToolOutputDialog(LocalCommandRun* run, QWidget* parent)
    : QDialog(parent)
    , run_(run)
    , title_(new QLabel(kRunningTitle))
    , cutNote_(new QLabel(QStringLiteral("输出较长，之前的输出已截去，仅显示最近 1 MB")))
    , output_(new QPlainTextEdit)
    , close_(controls::button(QStringLiteral("关闭"), controls::ButtonLook::secondary)) {
    setObjectName(QStringLiteral("localToolOutput"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(kRunningTitle);

    title_->setObjectName(QStringLiteral("localToolOutputTitle"));
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(theme::font(16, QFont::DemiBold));
    cutNote_->setObjectName(QStringLiteral("localToolOutputCut"));
    cutNote_->setTextFormat(Qt::PlainText);
    cutNote_->setFont(theme::font(12));
    cutNote_->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1;"), {theme::textHint}));
    cutNote_->hide();

    output_->setObjectName(QStringLiteral("localToolOutputText"));
    output_->setReadOnly(true);
    output_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Only a click gives it the focus: a caret blinking in it at first read as a field to type in.
    output_->setFocusPolicy(Qt::ClickFocus);
    output_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    output_->setUndoRedoEnabled(false);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    output_->setFont(mono);
    output_->setFixedSize(460, 240);

    close_->setObjectName(QStringLiteral("localToolOutputClose"));
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title_);
    layout->addWidget(cutNote_);
    layout->addWidget(output_);
    layout->addLayout(buttons);

    redraw_.setSingleShot(true);
    redraw_.setInterval(kRedrawMs);
    connect(&redraw_, &QTimer::timeout, this, &LocalToolOutputDialog::flush);

    if (run_) {
        // The dialog only listens: the run goes on (and reports) whether or not it is still here.
        connect(run_, &LocalCommandRun::chunk, this,
                [this](const QString& text, bool) { append(text); });
        connect(run_, &LocalCommandRun::finished, this, &LocalToolOutputDialog::onFinished);
        if (const std::optional<int> code = run_->exitCode())
            onFinished(*code);
    }
}

QString LocalToolOutputDialog::shownTitle() const {
    return title_->text();
}

QString LocalToolOutputDialog::shownOutput() const {
    return output_->toPlainText() + pending_;
}

void LocalToolOutputDialog::append(const QString& text) {
    pending_.reserve(pending_.size() + text.size() + text.size() / kMaxShownLine + 1);
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            lineLength_ = -1;
        } else if (lineLength_ >= kMaxShownLine && !c.isLowSurrogate()) {
            pending_ += QLatin1Char('\n');
            lineLength_ = 0;
        }
        pending_ += c;
        ++lineLength_;
    }
    // What could never be shown is not kept either.
    if (pending_.size() > kMaxShownChars) {
        pending_ = pending_.right(kMaxShownChars);
        shown_ = 0;
        output_->clear();
        cut_ = true;
    }
    if (!redraw_.isActive())
        redraw_.start();
}

void LocalToolOutputDialog::flush() {
    if (pending_.isEmpty())
        return;
    QScrollBar* bar = output_->verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum() - 2;
    // A flood is drawn a slice at a time, so that no redraw holds the event loop for long; what
    // waits is bounded by kMaxShownChars like the box itself.
    const QString slice = pending_.left(kMaxCharsPerRedraw);
    pending_.remove(0, slice.size());
    QTextCursor cursor(output_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(slice);
    shown_ += slice.size();
    if (shown_ > kMaxShownChars) {
        // Cut a little below the bound, so that cutting (a relayout) is not done every time.
        const qsizetype drop = shown_ - (kMaxShownChars - kMaxCharsPerRedraw * 4);
        QTextCursor front(output_->document());
        front.setPosition(static_cast<int>(drop), QTextCursor::KeepAnchor);
        front.removeSelectedText();
        shown_ -= drop;
        cut_ = true;
    }
    cutNote_->setVisible(cut_);
    if (atEnd)
        bar->setValue(bar->maximum());
    if (!pending_.isEmpty()) {
        redraw_.setInterval(0);
        redraw_.start();
    } else {
        redraw_.setInterval(kRedrawMs);
    }
}

void LocalToolOutputDialog::onFinished(int exitCode) {
    if (run_ && !run_->failureLine().isEmpty()) {
        // A failed start prints nothing: the reason shows here too.
        const QString shown = shownOutput();
        append((shown.isEmpty() || shown.endsWith(QLatin1Char('\n')) ? QString()
                                                                     : QStringLiteral("\n")) +
               run_->failureLine());
    }
    flush();
    title_->setText(finishedTitle(exitCode));
    setWindowTitle(finishedTitle(exitCode));
}

} // namespace torvane
