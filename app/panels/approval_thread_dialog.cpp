/*
 * Shows one approval in a panel dialog: details, a rejection or return note, attachments, the
 * comment thread, a comment box and, for a pending approval the user may decide, a reason box with
 * approve and reject buttons. Loading starts on first show. load, sendComment and resolve are
 * coroutines that call the API, then check through a QPointer and isClosed that the dialog still
 * stands before touching state, and end in a redraw. redraw rebuilds the body from loading_,
 * error_ and approval_, reusing the two long-lived input fields so typed text survives, and
 * restores the scroll place or reveals the newest comment.
 */
#include "panels/approval_thread_dialog.h"

#include "api/api_client.h"
#include "api/outcome.h"
#include "api/url_path.h"
#include "panels/panel_widgets.h"
#include "platform/native_services.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/layout_clearing.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "util/text_helpers.h"
#include "util/time_helpers.h"
#include "workbench/approval_action_name.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace torvane {

namespace {

// A text field of `lines` lines at most.
QPlainTextEdit* inputField(const QString& hint, int lines, const QString& name) {
    auto* field = new QPlainTextEdit;
    field->setObjectName(name);
    field->setPlaceholderText(hint);
    field->setFont(theme::font(13));
    // Tab moves focus to the next control instead of inserting a tab character.
    field->setTabChangesFocus(true);
    const int lineHeight = QFontMetrics(field->font()).lineSpacing();
    // Fixed to exactly `lines` lines plus 14 pixels for border and padding; with a line spacing of
    // 20, three lines give 74 pixels, and longer text scrolls inside.
    field->setFixedHeight(lines * lineHeight + 14);
    field->setStyleSheet(theme::styleSheet(
        QStringLiteral("QPlainTextEdit { background: white; border: 1px solid %1; "
                       "border-radius: 8px; padding: 2px 4px; }"),
        {theme::panel::cardBorder}));
    return field;
}

QLabel* heading(const QString& text) {
    return plainLabel(text, 14, QFont::Bold, theme::textPrimary);
}

// A block on a coloured ground: a bold first line, then the note.
QWidget* noteBlock(const QString& title, const QString& note, const theme::panel::Pair& colors,
                   const QString& name) {
    auto* block = new CardFrame(CardFrame::Look{colors.fill, {}, 8, {}, false});
    block->setObjectName(name);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);
    column->addWidget(plainLabel(title, 13, QFont::Bold, colors.text));
    QLabel* text = plainLabel(note, 13, QFont::Normal, theme::textPrimary);
    // The note wraps, so a long reason grows the block downward instead of widening the dialog.
    text->setWordWrap(true);
    column->addWidget(text);
    return block;
}

} // namespace

ApprovalThreadDialog::ApprovalThreadDialog(AppState* session, qint64 approvalId, QWidget* parent)
    : PanelDialog(session, QStringLiteral("💬 审批详情"), QSize(640, 540), parent)
    , approvalId_(approvalId)
    , comment_(
          inputField(QStringLiteral("写下你的评论，参与协作…"), 3, QStringLiteral("commentInput")))
    , reason_(inputField(QStringLiteral("拒绝 / 退回时填写原因（可选）"), 2,
                         QStringLiteral("reasonInput")))
    , tagSlot_(new QHBoxLayout) {
    setObjectName(QStringLiteral("approvalThreadDialog"));
    // Both inputs belong to the dialog and stay hidden until buildBody places them, so they
    // outlive every rebuilt body and keep what was typed.
    comment_->setParent(this);
    comment_->hide();
    reason_->setParent(this);
    reason_->hide();
    // tagSlot_ holds the status tag beside the title; redraw empties and refills it.
    titleTrailing()->addLayout(tagSlot_);
    addAction(QStringLiteral("关闭"), QStringLiteral("close"));
    // The only button added here is 关闭, so any click in the action box closes the dialog.
    connect(actions(), &QDialogButtonBox::clicked, this, &QDialog::reject);
}

void ApprovalThreadDialog::firstShown() {
    // Loading starts on first show rather than in the constructor; the task goes to startDetached
    // and nothing here awaits it.
    startDetached(lcWorkbench, "loading an approval", load());
}

QCoro::Task<void> ApprovalThreadDialog::load() {
    // Each load takes a new sequence number; a reply whose number is no longer current is dropped,
    // so when loads overlap only the latest one started updates the dialog.
    const int sequence = ++loadSequence_;
    loading_ = true;
    error_.reset();
    // The old error is cleared and the loading state is drawn before the request goes out.
    redraw();
    QPointer<ApprovalThreadDialog> self(this);
    const std::shared_ptr<ApiClient> api = currentApi();
    // Without an API client the load ends at once, showing the no-session text as its error.
    if (!api) {
        loading_ = false;
        error_ = noSessionText();
        redraw();
        co_return;
    }
    const Outcome<Approval> loaded = co_await outcomeOf(api->approvalDetail(approvalId_));
    // While awaiting, the dialog may have been deleted, closed or overtaken by a newer load; in
    // each case nothing more is touched.
    if (!self || isClosed() || sequence != loadSequence_)
        co_return;
    loading_ = false;
    if (loaded.ok())
        approval_ = loaded.value();
    else
        error_ = loaded.failure(); // an approval loaded before stays kept, but not shown
    redraw();
}

QCoro::Task<void> ApprovalThreadDialog::sendComment() {
    const QString text = comment_->toPlainText().trimmed();
    // Empty or whitespace-only text is never sent, and a second send is refused while one is
    // running.
    if (text.isEmpty() || sending_)
        co_return;
    const std::shared_ptr<ApiClient> api = currentApi();
    if (!api)
        co_return;
    // sending_ disables the send button on every body built until the send ends.
    sending_ = true;
    redraw();
    QPointer<ApprovalThreadDialog> self(this);
    const Outcome<void> sent = co_await outcomeOf(api->postComment(approvalId_, text));
    if (!self || isClosed())
        co_return;
    if (sent.ok()) {
        comment_->clear();
        // On success the box is cleared and the thread reloaded so the new comment appears; that
        // reload redraws with sending_ still set, and the dialog is checked again afterwards.
        co_await load();
        if (!self || isClosed())
            co_return;
    } else {
        showMessage(QStringLiteral("评论发送失败：") + sent.failure());
    }
    sending_ = false;
    // Set only after a successful send, so the final redraw scrolls to the newest comment; after a
    // failure the reader's place is kept.
    revealLastComment_ = sent.ok();
    redraw();
}

QCoro::Task<void> ApprovalThreadDialog::resolve(QString decision) {
    // The reason box's trimmed text goes with the decision; an empty box sends no reason at all.
    const QString reason = reason_->toPlainText().trimmed();
    const std::shared_ptr<ApiClient> api = currentApi();
    if (!api)
        co_return;
    QPointer<ApprovalThreadDialog> self(this);
    const std::optional<QString> sentReason =
        reason.isEmpty() ? std::nullopt : std::optional<QString>(reason);
    const Outcome<void> decided =
        co_await outcomeOf(api->resolveApproval(approvalId_, decision, sentReason));
    if (!self || isClosed())
        co_return;
    // A failed decision shows a message and leaves the approval as it was; a successful one
    // reloads it, and the decision section is rebuilt only while the reloaded status is pending
    // and canApprove holds.
    if (!decided.ok()) {
        showMessage(QStringLiteral("操作失败：") + decided.failure());
        co_return;
    }
    co_await load();
}

QCoro::Task<void> ApprovalThreadDialog::openAttachment(Attachment attachment) {
    // The attachment's own url is used when it is a web address; otherwise, if it has a key, a
    // link is requested from the API.
    QString link = attachment.url.value_or(QString());
    // Only a web address is opened: "httpx:" or "http-foo:" would reach another program.
    if (!isWebUrl(link) && attachment.key) {
        // The non-web url is dropped first, so it cannot be opened even when the request fails or
        // there is no session.
        link.clear();
        if (const std::shared_ptr<ApiClient> api = currentApi()) {
            QPointer<ApprovalThreadDialog> self(this);
            const Outcome<std::optional<QString>> asked =
                co_await outcomeOf(api->attachmentUrl(*attachment.key));
            if (!self || isClosed())
                co_return;
            // A failed request or a null link leaves link empty, and only a link passing isWebUrl
            // is opened.
            if (asked.ok() && asked.value())
                link = *asked.value();
        }
    }
    // The message below also shows when the launcher reports that it could not open the link.
    if (isWebUrl(link) && NativeServices::urlLauncher().openUrl(QUrl(link)))
        co_return;
    showMessage(QStringLiteral("该附件暂无可下载链接"));
}

void ApprovalThreadDialog::keepInputs() {
    // Both inputs are taken back to the dialog and hidden, so they are no longer children of the
    // body about to be replaced.
    for (QPlainTextEdit* field : {comment_, reason_}) {
        field->hide();
        field->setParent(this);
    }
}

void ApprovalThreadDialog::redraw() {
    // The status tag is refilled first, so it stays beside the title even while loading or showing
    // an error.
    clearLayout(tagSlot_);
    if (approval_)
        tagSlot_->addWidget(statusTag(approvalTag(approval_->status)));
    // Loading wins over an error, and an error over the content; with none of the three nothing is
    // drawn.
    if (loading_) {
        showLoading();
        return;
    }
    if (error_) {
        showLoadFailure(*error_);
        return;
    }
    if (!approval_)
        return;
    // A rebuilt body keeps the place the reader had scrolled to; after a comment was posted it
    // shows that comment (the newest, at the end of the thread) instead.
    const auto* before = qobject_cast<QScrollArea*>(body());
    // kept is the old body's scroll value; a body that is not a scroll area counts as 0.
    const int kept = before ? before->verticalScrollBar()->value() : 0;
    // The reveal request is consumed here, so the newest comment is revealed only once per
    // successful send.
    const bool reveal = std::exchange(revealLastComment_, false);
    // The inputs are reclaimed before buildBody adds them to the new body.
    keepInputs();
    QWidget* built = buildBody(*approval_);
    showBody(built);
    auto* scroll = qobject_cast<QScrollArea*>(built);
    // At the top and with nothing to reveal, the fresh body's default position is already right.
    if (!scroll || (!reveal && kept == 0))
        return;
    // The new body gets its height over the next layout passes: the place is taken once its
    // scroll range holds it.
    auto placed = std::make_shared<QMetaObject::Connection>();
    const auto place = [scroll, kept, reveal, placed] {
        QScrollBar* bar = scroll->verticalScrollBar();
        const QList<QWidget*> cards =
            scroll->widget()->findChildren<QWidget*>(QStringLiteral("commentCard"));
        // Reveal: scroll the last comment card into view with a 24-pixel vertical margin, and stop
        // listening once the whole card lies inside the viewport.
        if (reveal && !cards.isEmpty()) {
            QWidget* newest = cards.last();
            scroll->ensureWidgetVisible(newest, 0, 24);
            const QRect shown(newest->mapTo(scroll->viewport(), QPoint(0, 0)), newest->size());
            if (scroll->viewport()->rect().contains(shown))
                QObject::disconnect(*placed);
        } else {
            // Restore: setValue clamps to the current range, so listening stops only once the
            // value sticks; kept 600 with a maximum of 400 gives 400, and the next rangeChanged
            // tries again.
            bar->setValue(kept);
            if (bar->value() == kept)
                QObject::disconnect(*placed);
        }
    };
    *placed = connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, scroll, place);
    // One call on the next event loop pass covers a range that is already final and will never
    // change again.
    QTimer::singleShot(0, scroll, place);
}

QWidget* ApprovalThreadDialog::buildBody(const Approval& approval) {
    const auto [scroll, column] = scrollColumn(QStringLiteral("approvalBody"));

    // details
    const auto [details, detailColumn] = summaryCard(QStringLiteral("approvalDetails"));
    // A missing title falls back to the id, so approval 42 is titled "#42".
    QLabel* title = plainLabel(approval.title.value_or(QStringLiteral("#%1").arg(approval.id)), 17,
                               QFont::Bold, theme::textPrimary);
    title->setObjectName(QStringLiteral("approvalTitle"));
    title->setWordWrap(true);
    detailColumn->addWidget(title);
    auto* chips = new QWidget;
    auto* flow = new FlowLayout(chips, 6, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(statusTag(approvalTag(approval.status)));
    flow->addWidget(metaChip(QStringLiteral("操作"), approvalActionName(approval.action)));
    flow->addWidget(metaChip(QStringLiteral("数字员工"),
                             isolatedName(approval.deName.value_or(QStringLiteral("—")))));
    // The session chip shows only for a present, non-empty session title.
    if (approval.sessionTitle && !approval.sessionTitle->isEmpty())
        flow->addWidget(metaChip(QStringLiteral("会话"), *approval.sessionTitle));
    detailColumn->addWidget(chips);
    if (approval.description && !approval.description->isEmpty()) {
        QLabel* description =
            plainLabel(*approval.description, 13, QFont::Normal, theme::textSecondary);
        description->setObjectName(QStringLiteral("approvalDescription"));
        description->setWordWrap(true);
        detailColumn->addWidget(description);
    }
    column->addWidget(details);

    // Shown only for a rejected approval with a non-empty reason, as the rejecter's name, "：" and
    // the reason; the name falls back to 审批人.
    if (approval.status == QLatin1String("rejected") && approval.reason &&
        !approval.reason->isEmpty()) {
        column->addWidget(
            noteBlock(QStringLiteral("❌ 已拒绝"),
                      isolatedName(approval.rejectedByName.value_or(QStringLiteral("审批人"))) +
                          QStringLiteral("：") + *approval.reason,
                      theme::panel::red, QStringLiteral("rejectionBlock")));
    }
    // Shown only for an approval returned for revision with a non-empty return reason.
    if (approval.status == QLatin1String("revision") && approval.returnReason &&
        !approval.returnReason->isEmpty()) {
        column->addWidget(noteBlock(QStringLiteral("↩️ 已退回补充"),
                                    *approval.returnReason, theme::panel::grey,
                                    QStringLiteral("revisionBlock")));
    }

    if (!approval.attachments.isEmpty()) {
        column->addWidget(heading(
            QStringLiteral("待审产出物 / 相关附件（%1）").arg(approval.attachments.size())));
        for (const Attachment& attachment : approval.attachments) {
            auto* tile = new ClickableCard(true);
            tile->setObjectName(QStringLiteral("attachmentTile"));
            auto* row = new QHBoxLayout(tile);
            row->setContentsMargins(12, 8, 12, 8);
            row->setSpacing(8);
            row->addWidget(plainLabel(QStringLiteral("📎"), 16));
            auto* names = new QVBoxLayout;
            names->setSpacing(2);
            auto* name =
                new ElidedLabel(isolatedFileName(attachment.name.value_or(QStringLiteral("文件"))),
                                1, theme::font(13, QFont::DemiBold), theme::textPrimary);
            name->setObjectName(QStringLiteral("attachmentName"));
            names->addWidget(name);
            // The size line appears only when attachmentSizeText yields a text for this size.
            if (const std::optional<QString> size = attachmentSizeText(attachment.size)) {
                QLabel* sizeLabel = plainLabel(*size, 11, QFont::Normal, theme::textMuted);
                sizeLabel->setObjectName(QStringLiteral("attachmentSize"));
                names->addWidget(sizeLabel);
            }
            row->addLayout(names, 1);
            auto* download = new QLabel;
            download->setPixmap(icons::get(QStringLiteral("download")).pixmap(18, 18));
            row->addWidget(download);
            // The attachment is copied into the lambda, because the loop variable refers into an
            // approval that a later load replaces.
            connect(tile, &ClickableCard::clicked, this, [this, attachment] {
                startDetached(lcWorkbench, "opening an attachment", openAttachment(attachment));
            });
            column->addWidget(tile);
        }
    }

    column->addWidget(heading(QStringLiteral("评论（%1）").arg(approval.comments.size())));
    // An empty thread shows a hint instead of cards; the heading above then reads "（0）".
    if (approval.comments.isEmpty()) {
        column->addWidget(plainLabel(QStringLiteral("还没有评论，来聊聊吧～"), 13, QFont::Normal,
                                     theme::textHint));
    }
    for (const ApprovalComment& comment : approval.comments) {
        auto* card = new CardFrame(
            CardFrame::Look{theme::scaffoldBackground, theme::panel::cardBorder, 8, {}, false});
        card->setObjectName(QStringLiteral("commentCard"));
        auto* commentColumn = new QVBoxLayout(card);
        commentColumn->setContentsMargins(12, 8, 12, 8);
        commentColumn->setSpacing(4);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        // A long name ends in "…" and leaves the time and the mentions their room.
        ElidedLine* author = lineLabel(isolatedName(comment.displayName.value_or(
                                           QStringLiteral("用户#%1").arg(comment.userId))),
                                       13, QFont::Bold, theme::textPrimary);
        author->setObjectName(QStringLiteral("commentAuthor"));
        line->addWidget(author);
        QLabel* time =
            plainLabel(fmtFullTime(comment.createdAt), 11, QFont::Normal, theme::textMuted);
        time->setObjectName(QStringLiteral("commentTime"));
        line->addWidget(time);
        // The mention note shows only for a count above zero.
        if (comment.mentionCount > 0) {
            line->addWidget(plainLabel(QStringLiteral("📣 提及 %1 人").arg(comment.mentionCount), 11,
                                       QFont::Normal, theme::panel::gold.text));
        }
        line->addStretch();
        commentColumn->addLayout(line);
        QLabel* content = plainLabel(comment.content, 13, QFont::Normal, theme::textPrimary);
        content->setObjectName(QStringLiteral("commentContent"));
        content->setWordWrap(true);
        // Comment text can be selected and copied but is not editable.
        content->setTextInteractionFlags(Qt::TextSelectableByMouse);
        commentColumn->addWidget(content);
        column->addWidget(card);
    }

    // The same comment field returns on each rebuild, shown again after keepInputs hid it.
    column->addWidget(comment_);
    comment_->show();
    QPushButton* send = filledButton(QStringLiteral("发送评论"), theme::primary, theme::primary);
    send->setObjectName(QStringLiteral("sendComment"));
    // Disabled while a send runs, matching the check at the start of sendComment.
    send->setEnabled(!sending_);
    connect(send, &QPushButton::clicked, this,
            [this] { startDetached(lcWorkbench, "sending a comment", sendComment()); });
    column->addWidget(send, 0, Qt::AlignRight);

    // The decision section appears only when the user may decide and the approval is still
    // pending; otherwise reason_ stays hidden from keepInputs.
    if (approval.canApprove && approval.status == QLatin1String("pending")) {
        auto* decision = new QWidget;
        decision->setObjectName(QStringLiteral("decisionSection"));
        auto* decisionColumn = new QVBoxLayout(decision);
        decisionColumn->setContentsMargins(0, 0, 0, 0);
        decisionColumn->setSpacing(8);
        decisionColumn->addWidget(heading(QStringLiteral("审批操作")));
        decisionColumn->addWidget(reason_);
        reason_->show();
        auto* buttons = new QHBoxLayout;
        QPushButton* approve = filledButton(QStringLiteral("通过"), theme::panel::green.text,
                                            theme::panel::approvePressed);
        approve->setObjectName(QStringLiteral("approve"));
        QPushButton* reject = outlinedButton(QStringLiteral("拒绝"), theme::panel::red.text,
                                             theme::panel::rejectPressed);
        reject->setObjectName(QStringLiteral("reject"));
        buttons->addStretch();
        buttons->addWidget(reject);
        buttons->addWidget(approve);
        decisionColumn->addLayout(buttons);
        connect(approve, &QPushButton::clicked, this, [this] {
            startDetached(lcWorkbench, "approving", resolve(QStringLiteral("approved")));
        });
        connect(reject, &QPushButton::clicked, this, [this] {
            startDetached(lcWorkbench, "rejecting", resolve(QStringLiteral("rejected")));
        });
        column->addWidget(decision);
    }
    // The stretch keeps the cards at the top when the thread is shorter than the view.
    column->addStretch();
    return scroll;
}

} // namespace torvane
