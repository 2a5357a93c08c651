#include "device/local_tool_approval_dialog.h"

#include "device/clean_disk.h"
#include "device/visible_text.h"
#include "ui/controls.h"
#include "ui/growing_field.h"
#include "ui/theme.h"
#include "ui/window_fit.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <functional>

namespace torvane {

namespace {

// The command box's padding; the room kept between the dialog and the window's edges; the
// least the box keeps however small the window.
constexpr int kCommandPadding = 6;
constexpr int kWindowMargin = 24;
constexpr int kLeastCommandLines = 3;
// The most of the title and of the reason that show.
constexpr int kTitleLines = 2;
constexpr qsizetype kTitleChars = 160;
constexpr int kReasonLines = 6;
constexpr qsizetype kReasonChars = 600;

// The command: every line it wraps to shows, as far as the window lets the dialog grow, and
// past that it scrolls. `resized` runs once the box has laid its text out at a new width.
class CommandBox final : public QPlainTextEdit {
public:
    std::function<void()> resized;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        if (resized)
            resized();
    }
};

// At most `maxLines` lines and `maxChars` characters of `text`, "…" where it is cut: the title
// and the reason stay a few lines whatever the server sends, so that the room goes to the
// command, which shows whole below them.
QString cutToFewLines(const QString& text, int maxLines, qsizetype maxChars) {
    qsizetype end = qMin(text.size(), maxChars);
    qsizetype lineStart = 0;
    for (int line = 1; line <= maxLines; ++line) {
        const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'), lineStart);
        if (lineBreak < 0 || lineBreak >= end)
            break;
        if (line == maxLines)
            end = lineBreak;
        lineStart = lineBreak + 1;
    }
    if (end >= text.size())
        return text;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QStringLiteral("…");
}

QLabel* plainLabel(const QString& text, const QFont& font) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText); // server text: never guessed as rich text
    label->setWordWrap(true);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

LocalToolApprovalDialog::LocalToolApprovalDialog(LocalToolInvoke invoke, QWidget* parent)
    : QDialog(parent)
    , invoke_(std::move(invoke))
    , refuse_(controls::button(QStringLiteral("拒绝"), controls::ButtonLook::secondary))
    , run_(controls::button(QStringLiteral("执行"), controls::ButtonLook::primary)) {
    setObjectName(QStringLiteral("localToolApproval"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("本机执行请求"));
    setMinimumWidth(480);
    fitHeightToWidth(this);

    auto* heading = new QLabel(QStringLiteral(">_  本机执行请求"));
    heading->setObjectName(QStringLiteral("localToolHeading"));
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(theme::font(16, QFont::DemiBold));

    title_ =
        plainLabel(cutToFewLines(withVisibleControls(invoke_.title()), kTitleLines, kTitleChars),
                   theme::font(14, QFont::DemiBold));
    title_->setObjectName(QStringLiteral("localToolTitle"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(title_);
    if (invoke_.rationale && !invoke_.rationale->isEmpty()) {
        rationale_ = plainLabel(
            cutToFewLines(withVisibleControls(*invoke_.rationale), kReasonLines, kReasonChars),
            theme::font(12));
        rationale_->setObjectName(QStringLiteral("localToolRationale"));
        rationale_->setStyleSheet(
            theme::styleSheet(QStringLiteral("color: %1;"), {theme::textHint}));
        layout->addWidget(rationale_);
    }
    // What runs is what shows: the built-in clean-up's description, or the whole command.
    const QString shownCommand = invoke_.isCleanDisk()
                                     ? cleanDiskDescription()
                                     : withVisibleControls(invoke_.command.value_or(QString()));
    if (!shownCommand.isEmpty()) {
        auto* box = new CommandBox;
        command_ = box;
        command_->setObjectName(QStringLiteral("localToolCommand"));
        command_->setReadOnly(true);
        command_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        command_->setFocusPolicy(Qt::ClickFocus);
        command_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        command_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(13);
        command_->setFont(invoke_.isCleanDisk() ? theme::font(13) : mono);
        command_->setPlainText(shownCommand);
        // A scroll bar that shows at a glance that there is more to read than the box shows.
        command_->setStyleSheet(
            theme::styleSheet(
                QStringLiteral(
                    "QPlainTextEdit { background: %1; color: %2; border: none;"
                    " border-radius: 8px; padding: %6px; }"
                    "QScrollBar:vertical { background: %3; width: 12px; margin: 0; border: none;"
                    " border-radius: 6px; }"
                    "QScrollBar::handle:vertical { background: %4; border-radius: 4px;"
                    " min-height: 32px; margin: 2px; }"
                    "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed"
                    " { background: %5; }"
                    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
                    " { height: 0; border: none; background: none; }"
                    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                    " { background: none; }"),
                {theme::mutedFill, theme::textPrimary, theme::divider, theme::textMuted,
                 theme::textHint})
                .arg(kCommandPadding));
        layout->addWidget(command_);
        // Fixed from the start, so that the room left to it is the dialog's less its own height.
        command_->setFixedHeight(kLeastCommandLines * command_->fontMetrics().lineSpacing() +
                                 2 * kCommandPadding);
        // Measured again whenever the text is laid out at another width, the dialog's first
        // showing included: the lines a command wraps to depend on it.
        box->resized = [this] { fitCommand(); };
    }

    refuse_->setObjectName(QStringLiteral("localToolRefuse"));
    run_->setObjectName(QStringLiteral("localToolRun"));
    for (QPushButton* button : {refuse_, run_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(refuse_, &QPushButton::clicked, this, &QDialog::reject);
    connect(run_, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(refuse_);
    buttons->addWidget(run_);
    layout->addLayout(buttons);
    fitCommand();
}

QRect LocalToolApprovalDialog::allowedArea() const {
    const QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
    QRect area = host ? host->geometry() : QRect();
    if (const QScreen* shown = host ? host->screen() : screen())
        area = area.isValid() ? area & shown->availableGeometry() : shown->availableGeometry();
    return area.marginsRemoved(
        QMargins(kWindowMargin, kWindowMargin, kWindowMargin, kWindowMargin));
}

void LocalToolApprovalDialog::fitCommand() {
    if (!command_ || fitting_)
        return;
    fitting_ = true;
    const QRect area = allowedArea();
    // The room the dialog leaves the box: the area, less what the window system's frame, the
    // other rows and the buttons take.
    QLayout* rows = layout();
    rows->activate();
    const int dialogHeight = rows->hasHeightForWidth() ? rows->totalHeightForWidth(width())
                                                       : rows->totalMinimumSize().height();
    const int decoration = isVisible() ? frameGeometry().height() - height() : 0;
    const int line = command_->fontMetrics().lineSpacing();
    const int least = kLeastCommandLines * line + 2 * kCommandPadding;
    const int room = qMax(least, area.height() - decoration - (dialogHeight - command_->height()));
    // No further than what can show: a long command is not laid out whole at every width.
    const int wanted = growingFieldHeight(*command_, room / qMax(1, line) + 1, 2 * kCommandPadding);
    const int height = qMin(wanted, room);
    if (command_->height() != height)
        command_->setFixedHeight(height);
    fitting_ = false;
}

void LocalToolApprovalDialog::keepInsideWindow() {
    // Grown after Qt placed it over the window: moved back inside, as far as it fits.
    const QRect area = allowedArea();
    const QRect frame = frameGeometry();
    if (area.isEmpty() || area.contains(frame))
        return;
    const int x = qMax(area.left(), qMin(frame.left(), area.right() + 1 - frame.width()));
    const int y = qMax(area.top(), qMin(frame.top(), area.bottom() + 1 - frame.height()));
    move(x, y);
}

void LocalToolApprovalDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    fitCommand();
    keepInsideWindow();
    refuse_->setFocus(Qt::OtherFocusReason);
}

void LocalToolApprovalDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (isVisible())
        keepInsideWindow();
}

void LocalToolApprovalDialog::done(int result) {
    // Escape and the close button reject too: each way out answers the request once.
    // The dialog closes first, then the answer goes (its deletion waits for the event loop).
    QDialog::done(result);
    if (answered_)
        return;
    answered_ = true;
    if (result == QDialog::Accepted)
        emit approved(invoke_);
    else
        emit refused(invoke_);
}

} // namespace torvane
