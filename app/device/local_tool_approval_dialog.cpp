#include "device/local_tool_approval_dialog.h"

#include "device/clean_disk.h"
#include "device/visible_text.h"
#include "ui/controls.h"
#include "ui/growing_field.h"
#include "ui/theme.h"
#include "ui/window_fit.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextLayout>
#include <QVBoxLayout>

#include <functional>

namespace torvane {

namespace {

// The command box's padding; the room kept between the dialog and the window's edges; the
// least the box keeps however small the window.
constexpr int kCommandPadding = 6;
constexpr int kWindowMargin = 24;
constexpr int kLeastCommandLines = 3;
// The most of the title and of the reason that show, in drawn lines; the most characters of
// them laid out at all.
constexpr int kTitleLines = 2;
constexpr int kReasonLines = 6;
constexpr qsizetype kLaidOutChars = 4000;
// The width the title and the reason ask for: the dialog's, less its margins.
constexpr int kPreferredTextWidth = 560;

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

// Server text cut to a few drawn lines at the width it is given, "…" at the end of the last
// where it is cut: the title and the reason stay a few lines whatever the server sends, so that
// the room goes to the command, which shows whole below them. Lines break at word boundaries,
// or anywhere in a word longer than the line (a long hexadecimal argument); the breaks it makes
// are line separators, its own line breaks stay.
class CutLabel final : public QLabel {
public:
    CutLabel(const QString& text, int maxLines, const QFont& font)
        : full_(text.left(kLaidOutChars))
        , maxLines_(maxLines) {
        setTextFormat(Qt::PlainText); // server text: never guessed as rich text
        setFont(font);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        if (text.size() > full_.size())
            full_ += QStringLiteral("…");
        setText(cutText(QWIDGETSIZE_MAX));
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const QString cut = cutText(width - margins());
        const int lines = int(cut.count(QChar::LineSeparator) + cut.count(QLatin1Char('\n'))) + 1;
        return lines * fontMetrics().lineSpacing() + contentsMargins().top() +
               contentsMargins().bottom();
    }
    // A dialog's width at most; as narrow as its parent makes it.
    QSize sizeHint() const override {
        const int width =
            qMin(fontMetrics().horizontalAdvance(full_), kPreferredTextWidth) + margins();
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override {
        return {10 * fontMetrics().averageCharWidth(), fontMetrics().lineSpacing()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        const QString cut = cutText(width() - margins());
        if (cut != text())
            setText(cut);
    }

private:
    int margins() const { return contentsMargins().left() + contentsMargins().right(); }

    QString cutText(int width) const {
        width = qMax(1, width);
        QString laidOut = full_;
        laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(laidOut, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QString shown;
        layout.beginLayout();
        for (int lines = 0; lines < maxLines_; ++lines) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            QString text = full_.mid(line.textStart(), line.textLength());
            // A line break of the text's own stays; a line wrapped here ends in a separator.
            const bool ownBreak = text.endsWith(QLatin1Char('\n'));
            if (ownBreak)
                text.chop(1);
            const bool more = line.textStart() + line.textLength() < full_.size();
            if (lines == maxLines_ - 1 && more) {
                // The last line that shows, and "…" within the width.
                shown +=
                    fontMetrics().elidedText(text + QStringLiteral("…"), Qt::ElideRight, width);
                break;
            }
            shown += text;
            if (more)
                shown += ownBreak ? QChar(QLatin1Char('\n')) : QChar(QChar::LineSeparator);
        }
        layout.endLayout();
        return shown;
    }

    QString full_;
    int maxLines_;
};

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
    if (parent) {
        host_ = parent->window();
        host_->installEventFilter(this);
    }

    auto* heading = new QLabel(QStringLiteral(">_  本机执行请求"));
    heading->setObjectName(QStringLiteral("localToolHeading"));
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(theme::font(16, QFont::DemiBold));

    title_ = new CutLabel(withVisibleControls(invoke_.title()), kTitleLines,
                          theme::font(14, QFont::DemiBold));
    title_->setObjectName(QStringLiteral("localToolTitle"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(title_);
    if (invoke_.rationale && !invoke_.rationale->isEmpty()) {
        rationale_ =
            new CutLabel(withVisibleControls(*invoke_.rationale), kReasonLines, theme::font(12));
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
    const QWidget* host = host_;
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
    // Never wider than the window either.
    if (!area.isEmpty())
        setMaximumWidth(qMax(minimumWidth(), area.width()));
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
    if (command_->height() != height) {
        command_->setFixedHeight(height);
        rows->activate();
    }
    // Only as high as its rows, also when the box shrinks (the window was made smaller).
    if (isVisible() && rows->hasHeightForWidth()) {
        const int fitted = rows->totalHeightForWidth(width());
        if (fitted > 0 && fitted != this->height()) {
            setMinimumHeight(fitted); // the least its rows need, kept by fitHeightToWidth
            resize(width(), fitted);
        }
    }
    fitting_ = false;
}

void LocalToolApprovalDialog::placeOverWindow() {
    // Centred over the window, inside its area; one too tall for it starts at the area's top.
    const QRect area = allowedArea();
    const QRect frame = frameGeometry();
    if (area.isEmpty())
        return;
    const int x = qMax(area.left(), area.center().x() + 1 - frame.width() / 2);
    const int y = qMax(area.top(), area.center().y() + 1 - frame.height() / 2);
    if (frame.topLeft() != QPoint(x, y))
        move(x, y);
}

bool LocalToolApprovalDialog::eventFilter(QObject* watched, QEvent* event) {
    // The window it belongs to was resized or moved: the box measured again, the dialog put
    // back over it, so that its buttons stay inside.
    if (watched == host_ && isVisible() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        fitCommand();
        placeOverWindow();
    }
    return QDialog::eventFilter(watched, event);
}

void LocalToolApprovalDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    fitCommand();
    placeOverWindow();
    refuse_->setFocus(Qt::OtherFocusReason);
}

void LocalToolApprovalDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (isVisible())
        placeOverWindow();
}

void LocalToolApprovalDialog::dismiss() {
    answered_ = true;
    reject();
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
