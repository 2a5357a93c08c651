#include "workbench/composer_view.h"

#include "ui/theme.h"
#include "workbench/workbench_state.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QToolButton>

namespace torvane {

ComposerView::ComposerView(WorkbenchScreenState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , field_(new QPlainTextEdit)
    , send_(new QPushButton(QStringLiteral("发送")))
    , stop_(new QToolButton) {
    setObjectName(QStringLiteral("composer"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "#composer { background: white; border-top: 1px solid #E6EBF1; }"
        "QPlainTextEdit { background: #F5F7FA; border: none; border-radius: 10px; padding: 6px "
        "8px; }"
        "QPushButton#send { background: #2F6DF6; color: white; border: none; border-radius: 22px; "
        "min-width: 64px; min-height: 44px; font-size: 14px; }"
        "QPushButton#send:disabled { background: #A9C1F9; }"
        "QToolButton#stop { background: #2F6DF6; color: white; border: none; border-radius: 22px; "
        "font-size: 16px; }"));
    field_->setObjectName(QStringLiteral("composerField"));
    field_->setFont(theme::font(14));
    field_->setTabChangesFocus(true);
    field_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    field_->installEventFilter(this);
    send_->setObjectName(QStringLiteral("send"));
    send_->setCursor(Qt::PointingHandCursor);
    stop_->setObjectName(QStringLiteral("stop"));
    stop_->setText(QStringLiteral("■"));
    stop_->setToolTip(QStringLiteral("停止生成"));
    stop_->setFixedSize(44, 44);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addWidget(field_, 1, Qt::AlignBottom);
    layout->addWidget(send_, 0, Qt::AlignBottom);
    layout->addWidget(stop_, 0, Qt::AlignBottom);

    connect(field_, &QPlainTextEdit::textChanged, this, [this] {
        state_.setComposerText(field_->toPlainText(), field_->textCursor().position());
        fitHeight();
    });
    connect(field_, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        state_.setComposerText(field_->toPlainText(), field_->textCursor().position());
    });
    connect(send_, &QPushButton::clicked, this, &ComposerView::sendNow);
    connect(field_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
            this, &ComposerView::fitHeight);
    // Stopping ends the reply here and on the server; it is not a switch.
    connect(stop_, &QToolButton::clicked, this, [this] { state_.cancelStream(false); });
    sync();
    fitHeight();
}

void ComposerView::fitHeight() {
    // The plain-text layout counts its size in lines (wrapped lines included).
    const int lines = qBound(1, int(field_->document()->size().height()), 4);
    const int height = lines * field_->fontMetrics().lineSpacing() +
                       2 * int(field_->document()->documentMargin()) + 14;
    if (field_->height() != height)
        field_->setFixedHeight(height);
}

void ComposerView::refresh(const WorkbenchChanges& changes) {
    if (changes.aspects & (WorkbenchAspect::Composer | WorkbenchAspect::Reply |
                           WorkbenchAspect::Conversation | WorkbenchAspect::Edu))
        sync();
}

void ComposerView::sync() {
    const ComposerState& composer = state_.composer();
    if (field_->toPlainText() != composer.text) {
        const QSignalBlocker blocker(field_);
        field_->setPlainText(composer.text);
        QTextCursor cursor = field_->textCursor();
        cursor.setPosition(qBound(0, composer.cursor, int(composer.text.size())));
        field_->setTextCursor(cursor);
    }
    const OpenConversation& conv = state_.conversation();
    const bool allowed = state_.canSend();
    field_->setEnabled(allowed);
    field_->setPlaceholderText(hint());
    const bool showStop = state_.busy() && conv.kind != ConvKind::dm;
    send_->setVisible(!showStop);
    send_->setEnabled(allowed);
    stop_->setVisible(showStop);
}

QString ComposerView::hint() const {
    const OpenConversation& conv = state_.conversation();
    if (conv.kind == ConvKind::dm && !conv.convId && conv.peer) {
        return QStringLiteral("给 ") + conv.peer->name +
               QStringLiteral(" 发送消息，回车发送（Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）");
    }
    if (conv.convId || conv.kind == ConvKind::dm) {
        return state_.isEduEdition()
                   ? QStringLiteral("向老师提问，或让老师出题练习（回车发送，Shift+Enter "
                                    "换行，Ctrl/Cmd+V 粘贴图片）")
                   : QStringLiteral("给数字员工下达任务，回车发送（Shift+Enter 换行，Ctrl/Cmd+V "
                                    "粘贴图片）");
    }
    return QStringLiteral("请先选择左侧会话");
}

void ComposerView::sendNow() {
    if (!state_.canSend())
        return;
    auto sending = state_.send();
    Q_UNUSED(sending);
}

bool ComposerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && !key->isAutoRepeat() && !(key->modifiers() & Qt::ShiftModifier)) {
            // Never a line break: Enter sends, when sending is allowed.
            sendNow();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace torvane
