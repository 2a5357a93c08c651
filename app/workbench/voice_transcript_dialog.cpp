/*
 * Builds the voice transcript dialog: a read-only, selectable text view above a right-aligned row
 * of "复制" and "关闭". Copying goes through the workbench state, held as a QPointer, so a click after
 * the state is gone does nothing.
 */
#include "workbench/voice_transcript_dialog.h"

#include "ui/theme.h"
#include "workbench/model/workbench_screen_state.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

VoiceTranscriptDialog::VoiceTranscriptDialog(WorkbenchScreenState& state, QString text,
                                             QWidget* parent)
    : QDialog(parent)
    , state_(&state)
    , text_(std::move(text))
    , view_(new QPlainTextEdit)
    , copy_(new QPushButton(QStringLiteral("复制")))
    , close_(new QPushButton(QStringLiteral("关闭"))) {
    setObjectName(QStringLiteral("voiceTranscript"));
    // The dialog is deleted once it closes, so a caller must not keep its pointer past close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("语音转文字"));
    resize(420, 300);

    // Plain text, read only but selectable; it scrolls when long.
    view_->setObjectName(QStringLiteral("transcriptText"));
    view_->setReadOnly(true);
    view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view_->setFont(theme::font(14));
    // An empty transcript shows a placeholder, but "复制" still copies text_, the empty string,
    // never the placeholder.
    view_->setPlainText(text_.isEmpty() ? QStringLiteral("（未识别到内容）") : text_);

    copy_->setObjectName(QStringLiteral("transcriptCopy"));
    close_->setObjectName(QStringLiteral("transcriptClose"));
    // Neither button becomes the default when it takes focus, so Enter does not trigger copy or
    // close on its own.
    copy_->setAutoDefault(false);
    close_->setAutoDefault(false);
    connect(copy_, &QPushButton::clicked, this, [this] {
        if (state_)
            state_->copyText(text_);
    });
    connect(close_, &QPushButton::clicked, this, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(copy_);
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    // Stretch factor 1 gives the text view all the height the button row does not take.
    layout->addWidget(view_, 1);
    layout->addLayout(buttons);
}

} // namespace torvane
