#include "device/local_tool_approval_dialog.h"

#include "device/clean_disk.h"
#include "device/visible_text.h"
#include "ui/controls.h"
#include "ui/growing_field.h"
#include "ui/theme.h"
#include "ui/window_fit.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

namespace {

// The command box: its padding, and the most lines it grows to.
constexpr int kCommandPadding = 6;
constexpr int kCommandLines = 8;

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

    title_ = plainLabel(withVisibleControls(invoke_.title()), theme::font(14, QFont::DemiBold));
    title_->setObjectName(QStringLiteral("localToolTitle"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(title_);
    if (invoke_.rationale && !invoke_.rationale->isEmpty()) {
        rationale_ = plainLabel(withVisibleControls(*invoke_.rationale), theme::font(12));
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
        command_ = new QPlainTextEdit;
        command_->setObjectName(QStringLiteral("localToolCommand"));
        command_->setReadOnly(true);
        command_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        command_->setFocusPolicy(Qt::ClickFocus);
        command_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(13);
        command_->setFont(invoke_.isCleanDisk() ? theme::font(13) : mono);
        command_->setPlainText(shownCommand);
        command_->setStyleSheet(
            theme::styleSheet(
                QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: none;"
                               " border-radius: 8px; padding: %3px; }"),
                {theme::mutedFill, theme::textPrimary})
                .arg(kCommandPadding));
        layout->addWidget(command_);
        // The box is as high as the command's lines, wrapped ones too, up to kCommandLines;
        // a longer command scrolls.
        const auto fit = [box = command_] {
            const int height = growingFieldHeight(*box, kCommandLines, 2 * kCommandPadding);
            if (box->height() != height)
                box->setFixedHeight(height);
        };
        connect(command_->document()->documentLayout(),
                &QAbstractTextDocumentLayout::documentSizeChanged, command_, fit);
        fit();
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
}

void LocalToolApprovalDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    refuse_->setFocus(Qt::OtherFocusReason);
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
