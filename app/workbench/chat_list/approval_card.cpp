/*
 * Shows an approval entry as a card with a title, a description, the "批准" and "拒绝" buttons, and a
 * field for the rejection reason. The reason text is written to ChatViewState under the entry's
 * key on every change and read back when the card is built, so a rebuilt card keeps what was
 * typed. Both buttons pass their decision to RowContext::decideApproval. refresh() enables the
 * buttons only while the context reports no decision in flight for this approval's id.
 */
#include "workbench/chat_list/approval_card.h"

#include "ui/theme.h"
#include "workbench/chat_list/chat_view_state.h"
#include "workbench/chat_list/chat_widgets.h"
#include "workbench/chat_list/row_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

namespace {

// Builds a filled or outlined button. The outlined one's padding is 1 px smaller on each side
// (5/15 against 6/16) to make room for its 1 px border, so both buttons come out the same size.
QPushButton* button(const QString& text, const QString& name, bool filled) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(theme::font(13, QFont::DemiBold));
    b->setStyleSheet(
        filled ? theme::styleSheet(QStringLiteral("QPushButton { background: %1; color: white; "
                                                  "border: none; border-radius: 8px; "
                                                  "padding: 6px 16px; }"
                                                  "QPushButton:pressed { background: %2; }"
                                                  "QPushButton:disabled { background: %3; }"),
                                   {theme::chat::blue, theme::chat::approvalPressed,
                                    theme::chat::approvalDisabled})
               : theme::styleSheet(
                     QStringLiteral("QPushButton { background: transparent; color: %1; border: "
                                    "1px solid %1; border-radius: 8px; padding: 5px 15px; }"
                                    "QPushButton:pressed { background: %2; }"
                                    "QPushButton:disabled { color: %3; border-color: %3; }"),
                     {theme::chat::blue, theme::chat::approvalOutlinePressed,
                      theme::chat::approvalDisabled}));
    return b;
}

} // namespace

ApprovalCard::ApprovalCard(std::shared_ptr<RowContext> context, ChatEntryPtr entry,
                           std::shared_ptr<ChatViewState> viewState, QWidget* parent)
    : QWidget(parent)
    , context_(std::move(context))
    , entry_(std::move(entry))
    , viewState_(std::move(viewState))
    , approve_(button(QStringLiteral("批准"), QStringLiteral("approve"), true))
    , reject_(button(QStringLiteral("拒绝"), QStringLiteral("reject"), false))
    , reason_(new QLineEdit) {
    setObjectName(QStringLiteral("approvalCard"));
    // The entry must carry an approval; it is dereferenced here without a check.
    const Approval& approval = *entry_->approval;
    auto* outer = new QVBoxLayout(this);
    // The 12 px bottom margin spaces this card from the next row.
    outer->setContentsMargins(0, 0, 0, 12);
    auto* card = new CardFrame(
        CardFrame::Look{theme::chat::approvalFill, theme::chat::approvalBorder, 12, {}, false});
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    column->addWidget(plainLabel(QStringLiteral("🔐 需要你审批"), 14, QFont::Bold));
    // A title that is absent or empty adds no label, and the same holds for the description.
    if (approval.title && !approval.title->isEmpty()) {
        QLabel* title = plainLabel(*approval.title, 14, QFont::DemiBold);
        title->setObjectName(QStringLiteral("approvalTitle"));
        title->setWordWrap(true);
        column->addWidget(title);
    }
    if (approval.description && !approval.description->isEmpty()) {
        QLabel* description =
            plainLabel(*approval.description, 13, QFont::Normal, theme::chat::approvalDescription);
        description->setObjectName(QStringLiteral("approvalDescription"));
        description->setWordWrap(true);
        column->addWidget(description);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(approve_);
    buttons->addWidget(reject_);
    buttons->addStretch();
    column->addLayout(buttons);

    reason_->setObjectName(QStringLiteral("rejectReason"));
    reason_->setPlaceholderText(QStringLiteral("拒绝理由（可选）"));
    reason_->setFont(theme::font(13));
    reason_->setStyleSheet(
        theme::styleSheet(QStringLiteral("QLineEdit { background: white; "
                                         "border: 1px solid %1; "
                                         "border-radius: 6px; padding: 3px 6px; }"),
                          {theme::chat::approvalReasonBorder}));
    // The saved reason is restored before textChanged is connected, so restoring it does not write
    // the same text straight back to the view state.
    reason_->setText(viewState_->reason(entry_->key));
    column->addWidget(reason_);
    // Each edit, including clearing the field, is stored under the entry's key.
    connect(reason_, &QLineEdit::textChanged, this,
            [this](const QString& text) { viewState_->setReason(entry_->key, text); });

    connect(approve_, &QPushButton::clicked, this, [this] { decide(QStringLiteral("approved")); });
    connect(reject_, &QPushButton::clicked, this, [this] { decide(QStringLiteral("rejected")); });
    // Runs last so a card built while its decision is still in flight starts with both buttons
    // disabled.
    refresh();
}

void ApprovalCard::refresh() {
    // The state knows whether a decision is on its way: a card built while it runs (the row
    // scrolled away and back) shows it too.
    const bool idle = !context_->isResolvingApproval(entry_->approval->id);
    // Both buttons share one state, so neither can be pressed while either decision is still in
    // flight.
    approve_->setEnabled(idle);
    reject_->setEnabled(idle);
}

void ApprovalCard::decide(const QString& decision) {
    // An approval leaves the reason empty (nullopt), so no reason is sent with it.
    std::optional<QString> reason;
    // A rejection always carries its reason, the empty text included.
    if (decision == QLatin1String("rejected"))
        reason = reason_->text();
    // The context receives the shared entry itself, not a copy of its fields.
    context_->decideApproval(entry_, decision, reason);
}

} // namespace torvane
