/*
 * Builds the widgets for a run of report messages: ReportCard draws one report with a
 * conversation-title header and its cleaned markdown, and ReportFoldGroup stacks the cards of one
 * run. The group reads its fold flag from the shared ChatViewState under its FoldKey, so the flag
 * outlives the widget; toggle flips the flag and showCards rebuilds the cards to match. refresh
 * lets the list keep a group only while its reports and their versions are unchanged, and setTitle
 * pushes a renamed title into every built card.
 */
#include "workbench/chat_list/report_fold_group.h"

#include "ui/theme.h"
#include "util/text_helpers.h"
#include "workbench/chat_list/chat_view_state.h"
#include "workbench/chat_list/chat_widgets.h"
#include "workbench/chat_list/row_context.h"
#include "workbench/message_body/message_body.h"
#include "workbench/message_body/render_error_view.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

namespace {

QString reportHeader(const QString& title) {
    // Used by both the constructor and setTitle, so the comparison in setTitle matches the text
    // actually shown.
    return QStringLiteral("🤖 ") + title + QStringLiteral(" · 主动汇报");
}

} // namespace

ReportCard::ReportCard(const std::shared_ptr<RowContext>& context, ChatEntryPtr entry,
                       const QString& title, QWidget* parent)
    : QWidget(parent)
    , entry_(std::move(entry)) {
    setObjectName(QStringLiteral("reportCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 12);
    auto* card = new CardFrame(CardFrame::Look{theme::chat::reportFill, theme::chat::reportBorder,
                                               10, theme::chat::foldHeader, false});
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 10, 14, 10);
    column->setSpacing(6);
    header_ = plainLabel(reportHeader(title), 12, QFont::Bold, theme::chat::reportTitle);
    header_->setObjectName(QStringLiteral("reportHeader"));
    column->addWidget(header_);
    markdown_ = new SafeMarkdown(cleanReportText(entry_->message->content));
    column->addWidget(markdown_);
    // The lambda captures the row context by value, so the context stays alive as long as the card
    // frame that holds the handler; the menu is anchored on the inner frame.
    card->setContextMenuHandler([this, context, card](QPoint globalPos) {
        context->showMessageMenu(*entry_->message, card, globalPos);
    });
}

void ReportCard::setTitle(const QString& title) {
    if (header_->text() != reportHeader(title))
        header_->setText(reportHeader(title));
}

ReportFoldGroup::ReportFoldGroup(std::shared_ptr<RowContext> context, QList<ChatEntryPtr> reports,
                                 FoldKey key, QString title,
                                 std::shared_ptr<ChatViewState> viewState, QWidget* parent)
    : QWidget(parent)
    , context_(std::move(context))
    , reports_(std::move(reports))
    , key_(key)
    , title_(std::move(title))
    , viewState_(std::move(viewState))
    , layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("reportGroup"));
    // Versions are recorded at build time; refresh compares against them to notice a report whose
    // content changed in place.
    for (const ChatEntryPtr& report : reports_)
        versions_.append(report->version);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // Only a run of more than one gets the fold header; a run of one always shows its single card
    // and header() stays null.
    if (reports_.size() > 1) {
        header_ = new QPushButton;
        header_->setObjectName(QStringLiteral("foldHeader"));
        header_->setFlat(true);
        header_->setCursor(Qt::PointingHandCursor);
        // The keyboard stays with the message list.
        header_->setFocusPolicy(Qt::NoFocus);
        header_->setFont(theme::font(12));
        header_->setStyleSheet(theme::styleSheet(
            QStringLiteral("QPushButton { color: %1; border: none; background: transparent; "
                           "padding: 0 0 6px 0; text-align: left; }"),
            {theme::chat::foldHeader}));
        layout_->addWidget(header_, 0, Qt::AlignLeft);
        connect(header_, &QPushButton::clicked, this, &ReportFoldGroup::toggle);
    }
    showCards();
}

bool ReportFoldGroup::isExpanded() const {
    return viewState_->expanded(key_);
}

void ReportFoldGroup::toggle() {
    viewState_->setExpanded(key_, !isExpanded());
    showCards();
}

bool ReportFoldGroup::refresh(const QList<ChatEntryPtr>& reports) {
    // The lists are compared element by element, so any added, removed or replaced entry rejects
    // the group and the caller must build a new one. Past this check the sizes match, so
    // versions_[i] below is in range.
    if (reports != reports_)
        return false;
    for (int i = 0; i < reports.size(); ++i) {
        if (reports[i]->version != versions_[i])
            return false;
    }
    // Rebuilds only when the stored flag no longer matches what was last shown.
    if (shownExpanded_ != isExpanded())
        showCards();
    return true;
}

void ReportFoldGroup::setTitle(const QString& title) {
    title_ = title;
    for (ReportCard* card : cards())
        card->setTitle(title);
}

void ReportFoldGroup::showCards() {
    shownExpanded_ = isExpanded();
    // For a run of one the single card is also the newest, so showing all or only the newest gives
    // the same result.
    const bool all = isExpanded() || reports_.size() == 1;
    const QString n = QString::number(reports_.size());
    if (header_) {
        header_->setText(
            isExpanded() ? QStringLiteral("▾ 收起 ") + n + QStringLiteral(" 条主动汇报")
                         : QStringLiteral("▸ 本期 ") + n + QStringLiteral(" 条主动汇报 · 已折叠"));
    }
    // Folded, only the newest report shows; its card is kept when the run unfolds.
    QWidget* newest = shown_.isEmpty() ? nullptr : shown_.last();
    // Every shown card except the newest is deleted; the newest stays in the layout so unfolding
    // and folding do not rebuild it.
    for (QWidget* card : shown_) {
        if (card != newest)
            delete card;
    }
    shown_.clear();
    if (all) {
        for (int i = 0; i + 1 < reports_.size(); ++i) {
            QWidget* card = buildCard(reports_[i]);
            // With the newest kept, each older card goes just above it, keeping oldest first.
            // Example: unfolding a run of 3 from the folded state, the layout holds header and
            // newest (count 2); r0 goes in at 1, count becomes 3, r1 goes in at 2, giving header,
            // r0, r1, newest.
            layout_->insertWidget(layout_->count() - (newest ? 1 : 0), card);
            shown_.append(card);
        }
    }
    // On the first build there is no kept card, so the newest is built and appended last, after
    // any older cards.
    if (!newest) {
        newest = buildCard(reports_.last());
        layout_->addWidget(newest);
    }
    shown_.append(newest);
}

QWidget* ReportFoldGroup::buildCard(const ChatEntryPtr& report) {
    // Also from a click on the header: a card that cannot be built shows the error view.
    return RenderErrorView::guarded("report card",
                                    [&] { return new ReportCard(context_, report, title_); });
}

// qobject_cast drops the error views that guarded returns in place of cards that could not be
// built.
QList<ReportCard*> ReportFoldGroup::cards() const {
    QList<ReportCard*> out;
    for (QWidget* card : shown_) {
        if (auto* built = qobject_cast<ReportCard*>(card))
            out.append(built);
    }
    return out;
}

} // namespace torvane
