/*
 * Builds the message composer: pending attachment thumbnails, an uploading notice and a mention
 * popup sit above a row holding the attach button, a growing text field, and the send and stop
 * buttons. WorkbenchScreenState owns the text, cursor, mention and attachment state. Field edits
 * push the text and cursor to the model, and refresh() calls sync(), which writes the model's
 * state back into the widgets with the field's signals blocked so the write does not echo back. An
 * event filter routes key presses on the field through handleKey(), which moves through and picks
 * mentions, sends on Enter and starts a picture paste on the paste shortcut.
 */
#include "workbench/composer_view.h"

#include "session/app_state.h"
#include "ui/flow_layout.h"
#include "ui/growing_field.h"
#include "ui/theme.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "util/text_helpers.h"
#include "workbench/attachments/attachment_thumb.h"
#include "workbench/mention_popup.h"
#include "workbench/model/workbench_screen_state.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace torvane {

namespace {

constexpr int kPadding = 12;
// Field paddings, used both in the style sheet and in fitHeight's extra height.
constexpr int kFieldPadH = 12;
constexpr int kFieldPadV = 10;
// The popup's insets from the composer's edges.
constexpr int kMentionLeft = 52;
constexpr int kMentionRight = 74;

// A paper clip, drawn: the icon of the attach button.
QIcon clipIcon() {
    // A 40 px pixmap at device ratio 2 gives a 20 px logical icon, matching the attach button's
    // icon size. The path is drawn rotated 40 degrees around (10,10).
    QPixmap pixmap(40, 40);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::composer::attachIcon, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.translate(10, 10);
    painter.rotate(40);
    painter.translate(-10, -10);
    QPainterPath clip;
    clip.moveTo(12.5, 7);
    clip.lineTo(12.5, 14);
    clip.arcTo(QRectF(7.5, 11.5, 5, 5), 0, -180);
    clip.lineTo(7.5, 5);
    clip.arcTo(QRectF(7.5, 1.5, 7, 7), 180, -180);
    clip.lineTo(14.5, 15);
    clip.arcTo(QRectF(5.5, 10.5, 9, 9), 0, -180);
    clip.lineTo(5.5, 8);
    painter.drawPath(clip);
    return QIcon(pixmap);
}

// The prefixes keep a storage key and a name with the same text apart. An attachment with neither
// gets an empty key, which syncAttachments never matches, so its thumbnail is always built anew.
QString thumbKey(const Attachment& attachment) {
    if (attachment.key)
        return QStringLiteral("k:") + *attachment.key;
    if (attachment.name)
        return QStringLiteral("n:") + *attachment.name;
    return {};
}

} // namespace

ComposerView::ComposerView(WorkbenchScreenState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , attachments_(new QWidget)
    , uploading_(new QLabel(QStringLiteral("附件上传中…")))
    , mentionBox_(new QWidget)
    , mention_(new MentionPopup(state))
    , attach_(new QToolButton)
    , field_(new QPlainTextEdit)
    , send_(new QPushButton(QStringLiteral("发送")))
    , stop_(new QToolButton) {
    setObjectName(QStringLiteral("composer"));
    setAttribute(Qt::WA_StyledBackground);
    // theme::styleSheet fills %1 to %5 from the colour list, and the two arg() calls then fill %6
    // and %7 with the vertical and horizontal field padding.
    setStyleSheet(
        theme::styleSheet(
            QStringLiteral(
                "#composer { background: white; border-top: 1px solid %1; }"
                "QPlainTextEdit#composerField { background: %2; border: none; border-radius: 10px; "
                "padding: %6px %7px; }"
                "QPushButton#send { background: %3; color: white; border: none; "
                "border-radius: 22px; min-width: 64px; min-height: 44px; }"
                "QPushButton#send:disabled { background: %4; }"
                "QToolButton#stop { background: %3; color: white; border: none; "
                "border-radius: 22px; }"
                "QToolButton#attach { border: none; border-radius: 8px; background: transparent; }"
                "QToolButton#attach:hover { background: %5; }"),
            {theme::divider, theme::scaffoldBackground, theme::primary,
             theme::composer::sendDisabled, theme::mutedFill})
            .arg(kFieldPadV)
            .arg(kFieldPadH));

    attachments_->setObjectName(QStringLiteral("pendingAttachments"));
    attachmentsLayout_ = new FlowLayout(attachments_, 6, 6);
    attachments_->hide();

    uploading_->setObjectName(QStringLiteral("uploading"));
    uploading_->setFont(theme::font(12));
    uploading_->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1;"), {theme::textHint}));
    uploading_->hide();

    auto* mentionLayout = new QHBoxLayout(mentionBox_);
    // The outer layout already indents by kPadding, so only the difference is added here; that
    // places the popup kMentionLeft and kMentionRight from the composer's edges.
    mentionLayout->setContentsMargins(kMentionLeft - kPadding, 0, kMentionRight - kPadding, 6);
    mentionLayout->addWidget(mention_);
    mentionBox_->hide();

    attach_->setObjectName(QStringLiteral("attach"));
    attach_->setToolTip(QStringLiteral("附件"));
    attach_->setCursor(Qt::PointingHandCursor);
    attach_->setIcon(clipIcon());
    attach_->setIconSize(QSize(20, 20));
    attach_->setFixedSize(36, 44);

    field_->setObjectName(QStringLiteral("composerField"));
    field_->setFont(theme::font(14));
    // Tab moves focus out of the field instead of inserting a tab character.
    field_->setTabChangesFocus(true);
    field_->setFrameShape(QFrame::NoFrame);
    field_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Key presses reach eventFilter before the field handles them.
    field_->installEventFilter(this);
    send_->setObjectName(QStringLiteral("send"));
    send_->setCursor(Qt::PointingHandCursor);
    send_->setFont(theme::font(14));
    stop_->setObjectName(QStringLiteral("stop"));
    stop_->setText(QStringLiteral("■"));
    stop_->setToolTip(QStringLiteral("停止生成"));
    stop_->setFixedSize(44, 44);
    stop_->setFont(theme::font(16));

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(attach_, 0, Qt::AlignBottom);
    row->addWidget(field_, 1, Qt::AlignBottom);
    row->addWidget(send_, 0, Qt::AlignBottom);
    row->addWidget(stop_, 0, Qt::AlignBottom);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(8);
    layout->addWidget(attachments_);
    layout->addWidget(uploading_);
    layout->addWidget(mentionBox_);
    layout->addLayout(row);

    // Text and cursor go to the model, which follows the mention context from them; the second
    // of the two notifications of one edit finds nothing changed.
    connect(field_, &QPlainTextEdit::textChanged, this, [this] {
        state_.setComposerText(field_->toPlainText(), field_->textCursor().position());
        // Growing text can add lines, so the height is refit after every edit.
        fitHeight();
    });
    connect(field_, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        state_.setComposerText(field_->toPlainText(), field_->textCursor().position());
    });
    connect(send_, &QPushButton::clicked, this, &ComposerView::sendNow);
    connect(attach_, &QToolButton::clicked, this, [this] { state_.pickFiles(); });
    // Wrapping can change the line count without any text change (for example on a resize), so
    // changes to the document's size also refit the height.
    connect(field_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
            this, &ComposerView::fitHeight);
    // Stopping ends the reply here and on the server; it is not a switch.
    connect(stop_, &QToolButton::clicked, this,
            [this] { state_.cancelStream(WorkbenchScreenState::CancelCause::stop); });
    // Starts from the model's current state rather than from an empty field.
    sync();
    fitHeight();
}

void ComposerView::fitHeight() {
    // The style sheet's padding is the field's only frame.
    const int height = growingFieldHeight(*field_, 4, 2 * kFieldPadV);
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
    // Writes only a differing text, with signals blocked, so the textChanged handler does not send
    // it back to the model together with a moved cursor.
    if (field_->toPlainText() != composer.text) {
        const QSignalBlocker blocker(field_);
        field_->setPlainText(composer.text);
        fitHeight();
    }
    if (field_->textCursor().position() != composer.cursor) {
        const QSignalBlocker blocker(field_);
        QTextCursor cursor = field_->textCursor();
        // Clamped to the text length, so a cursor of 10 in a 4-character text lands at 4.
        cursor.setPosition(qBound(0, composer.cursor, int(composer.text.size())));
        field_->setTextCursor(cursor);
    }
    const OpenConversation& conv = state_.conversation();
    const bool allowed = state_.canSend();
    QWidget* top = window();
    if (!allowed && top->focusWidget() == field_) {
        // A disabled field hands the keyboard to the next widget in the chain (a button in the
        // list, which the next Enter presses): the composer keeps it meanwhile.
        setFocus(Qt::OtherFocusReason);
    }
    field_->setEnabled(allowed);
    if (allowed && top->focusWidget() == this)
        field_->setFocus(Qt::OtherFocusReason); // nobody moved it since
    if (const QString text = hint(); text != field_->placeholderText()) {
        field_->setPlaceholderText(text);
        // Qt 6.4 keeps the old hint on screen until something else repaints the field.
        field_->viewport()->update();
    }
    // While the model is busy, the stop button replaces send, except in dm conversations, where
    // send stays visible.
    const bool showStop = state_.busy() && conv.kind != ConvKind::dm;
    send_->setVisible(!showStop);
    send_->setEnabled(allowed);
    stop_->setVisible(showStop);

    syncAttachments();
    uploading_->setVisible(composer.uploading);
    // The popup's content is refreshed only while it is open.
    if (composer.mentionOpen)
        mention_->refresh();
    mentionBox_->setVisible(composer.mentionOpen);
}

void ComposerView::syncAttachments() {
    const QList<Attachment>& pending = state_.composer().pendingAttachments;
    // Skips all work when the pending list equals the one already shown.
    if (pending == shownAttachments_)
        return;
    shownAttachments_ = pending;
    // Thumbnails keep their resolved address across changes: reuse them by storage key, else
    // by name.
    QList<AttachmentThumb*> old = thumbs_;
    thumbs_.clear();
    // Removes the layout items only; the thumbnails themselves stay in old until they are reused
    // or deleted below.
    while (QLayoutItem* item = attachmentsLayout_->takeAt(0))
        delete item;
    // Without an app, the thumbnails get a null client.
    std::shared_ptr<ApiClient> client = state_.app() ? state_.app()->api : nullptr;
    for (int i = 0; i < pending.size(); ++i) {
        const Attachment& attachment = pending.at(i);
        AttachmentThumb* thumb = nullptr;
        const QString key = thumbKey(attachment);
        // Reuse needs both an equal key and an equal attachment. takeAt removes the match from
        // old, so two equal attachments never share one thumbnail.
        for (qsizetype j = 0; j < old.size() && !key.isEmpty(); ++j) {
            if (thumbKey(old.at(j)->attachment()) == key && old.at(j)->attachment() == attachment) {
                thumb = old.takeAt(j);
                break;
            }
        }
        if (!thumb) {
            // Indices change with every removal: the callback looks up the thumbnail's place
            // when it is used.
            auto self = std::make_shared<QPointer<AttachmentThumb>>();
            thumb = new AttachmentThumb(
                attachment, client, true,
                [this, self] {
                    const qsizetype at = *self ? thumbs_.indexOf(self->data()) : -1;
                    if (at >= 0)
                        state_.removePendingAttachment(static_cast<int>(at));
                },
                attachments_);
            *self = thumb;
        }
        thumbs_.append(thumb);
        attachmentsLayout_->addWidget(thumb);
        thumb->show();
    }
    // Thumbnails that were not reused are deleted through the event loop rather than at once.
    for (AttachmentThumb* gone : old)
        gone->deleteLater();
    attachments_->setVisible(!pending.isEmpty());
}

QString ComposerView::hint() const {
    const OpenConversation& conv = state_.conversation();
    // A dm that has no conversation id yet but has a peer gets a hint naming that peer.
    if (conv.kind == ConvKind::dm && !conv.convId && conv.peer) {
        return QStringLiteral("给 ") + isolatedName(conv.peer->name) +
               QStringLiteral(" 发送消息，回车发送（Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）");
    }
    // Any conversation with an id, or any dm, gets the task hint, with its wording chosen by
    // edition; everything else asks the user to pick a conversation.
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
    // Enter also lands here, so this check keeps Enter from sending while sending is not allowed.
    if (!state_.canSend())
        return;
    startDetached(lcWorkbench, "sending a message", state_.send());
}

// Returns true when the key is consumed and the field must not see it.
bool ComposerView::handleKey(QKeyEvent* key) {
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const bool shift = key->modifiers() & Qt::ShiftModifier;
    const ComposerState& composer = state_.composer();
    if (composer.mentionOpen) {
        const int count = static_cast<int>(composer.mentionItems.size());
        if (key->key() == Qt::Key_Down && count > 0) {
            // Wraps around: with 3 items, Down from 2 gives (2 + 1 + 3) % 3 = 0 and Up from 0
            // gives 2. An index of -1 moves Down to 0.
            state_.setMentionIndex((composer.mentionIndex + 1 + count) % count);
            mention_->refresh();
            mention_->ensureMentionVisible();
            return true;
        }
        if (key->key() == Qt::Key_Up && count > 0) {
            state_.setMentionIndex((composer.mentionIndex - 1 + count) % count);
            mention_->refresh();
            mention_->ensureMentionVisible();
            return true;
        }
        // Enter picks a mention only when the index is in range; otherwise it falls through and
        // sends.
        if (enter && !shift && composer.mentionIndex >= 0 && composer.mentionIndex < count) {
            const MentionItem item = composer.mentionItems.at(composer.mentionIndex);
            state_.selectMention(item);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            state_.closeMention();
            return true;
        }
    }
    // Shift+Enter falls through to the field, which inserts the line break itself.
    if (enter && !shift) {
        // Never a line break: Enter sends, when sending is allowed.
        sendNow();
        return true;
    }
    if (key->key() == Qt::Key_V && (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        // An image on the clipboard becomes an attachment; the field still pastes the text.
        startDetached(lcWorkbench, "pasting a picture", state_.handlePaste());
        // Returning false lets the field run its own paste of the text.
        return false;
    }
    return false;
}

bool ComposerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeated presses skip handleKey and go to the field, so holding Enter sends only
        // once.
        if (!key->isAutoRepeat() && handleKey(key))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace torvane
