/*
 * Builds the left column and keeps it in step with WorkbenchScreenState. Each model change reaches
 * refresh(), which rebuilds the shown page and the row list from the state's sidebar pane. Typing
 * in the search field starts a detached search in the state. Clicks and keys on the row list go
 * back to the state, which picks what to open; the result comes back as a later refresh. The
 * stack's pages keep a fixed order (spinner first, then rows, then empty text), and rebuild()
 * relies on the spinner being at index 0.
 */
#include "workbench/conversation_list_view.h"

#include "ui/icons.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "workbench/model/workbench_screen_state.h"
#include "workbench/sidebar/sidebar_row_list.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace torvane {

namespace {

// A direct message maps to a peer row. The return after the switch covers a value outside the
// enumerators and falls back to a digital-employee target.
SidebarTarget targetOf(ConvKind kind) {
    switch (kind) {
    case ConvKind::de:
        return SidebarTarget::de;
    case ConvKind::dm:
        return SidebarTarget::peer;
    case ConvKind::group:
        return SidebarTarget::group;
    }
    return SidebarTarget::de;
}

// Long pastes are cut: the field's text goes to the server with each change.
constexpr int kMaxSearchLength = 100;

} // namespace

// The closing refresh, with Lists and Loading, fills the column from the state at once instead of
// waiting for the first change.
ConversationListView::ConversationListView(WorkbenchScreenState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , search_(new QLineEdit)
    , clear_(new QAction(this))
    , stack_(new QStackedLayout)
    , list_(new SidebarRowList)
    , empty_(new QLabel) {
    setObjectName(QStringLiteral("conversationList"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(theme::styleSheet(
        QStringLiteral("#conversationList { background: %3; border-right: 1px solid %1; }"
                       "#sidebarSearch { border: 1px solid %1; border-radius: 10px;"
                       " padding: 6px 8px; background: %2; }"
                       "#sidebarRows { background: %3; border: none; }"),
        {theme::sidebar::line, theme::sidebar::background, theme::sidebar::rowsBackground}));
    setFixedWidth(kWidth);

    search_->setObjectName(QStringLiteral("sidebarSearch"));
    search_->setFont(theme::font(13));
    search_->setMaxLength(kMaxSearchLength);
    search_->addAction(icons::get(QStringLiteral("search")), QLineEdit::LeadingPosition);
    clear_->setIcon(icons::get(QStringLiteral("close")));
    clear_->setToolTip(QStringLiteral("清空"));
    clear_->setObjectName(QStringLiteral("sidebarSearchClear"));
    search_->addAction(clear_, QLineEdit::TrailingPosition);
    clear_->setVisible(false); // (after addAction, which shows its button)

    auto* loading = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch();
    loadingLayout->addWidget(new Spinner(22), 0, Qt::AlignHCenter);
    loadingLayout->addStretch();
    empty_->setObjectName(QStringLiteral("sidebarEmpty"));
    empty_->setTextFormat(Qt::PlainText);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setFont(theme::font(13));
    empty_->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1;"), {theme::textHint}));
    // The spinner must be added first, because rebuild() selects it by index 0, not by widget.
    stack_->addWidget(loading);
    stack_->addWidget(list_);
    stack_->addWidget(empty_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->setSpacing(8);
    auto* searchRow = new QVBoxLayout;
    searchRow->setContentsMargins(12, 0, 12, 0);
    searchRow->addWidget(search_);
    layout->addLayout(searchRow);
    layout->addLayout(stack_, 1);

    // Each edit, including the clear action emptying the field, shows or hides the clear icon and
    // starts a new search with the whole text, at most kMaxSearchLength characters long.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        clear_->setVisible(!text.isEmpty());
        startDetached(lcWorkbench, "searching the directory", state_.onSearch(text));
    });
    connect(clear_, &QAction::triggered, search_, &QLineEdit::clear);
    connect(list_, &SidebarRowList::rowClicked, this, &ConversationListView::activateRow);
    connect(list_, &SidebarRowList::keyPressed, this, &ConversationListView::onKey);
    refresh({WorkbenchAspect::Lists | WorkbenchAspect::Loading, {}});
}

void ConversationListView::refresh(const WorkbenchChanges& changes) {
    // Only aspects that can change the pane's rows, its loading flag or its hint lead to a
    // rebuild; other changes leave the column as it is.
    if (changes.aspects &
        (WorkbenchAspect::Lists | WorkbenchAspect::Reply | WorkbenchAspect::Conversation |
         WorkbenchAspect::Loading | WorkbenchAspect::Edu | WorkbenchAspect::Panels))
        rebuild();
}

void ConversationListView::rebuild() {
    search_->setPlaceholderText(sidebarSearchHint(state_.lists().pane, state_.isEduEdition()));
    SidebarPane pane = state_.sidebarPane();
    // A running load takes precedence over rows and empty text, so even a pane that has rows shows
    // the spinner until listsLoading clears.
    if (state_.lists().listsLoading) {
        stack_->setCurrentIndex(0);
    } else if (pane.rows.isEmpty()) {
        empty_->setText(pane.emptyText);
        stack_->setCurrentWidget(empty_);
    } else {
        stack_->setCurrentWidget(list_);
    }
    // A pane without rows leaves no rows for the arrow keys to walk.
    list_->setRows(std::move(pane.rows), pane.navIndex);
}

// Both target and id are compared, since the same id can appear under different targets. The first
// match is returned.
int ConversationListView::rowOf(SidebarTarget target, qint64 id) const {
    const QList<SidebarRow>& rows = list_->rows();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).target == target && rows.at(i).id == id)
            return i;
    }
    return -1;
}

int ConversationListView::rowOf(ConvKind kind, qint64 id) const {
    return rowOf(targetOf(kind), id);
}

SidebarRowView* ConversationListView::rowWidget(int index) const {
    return list_->rowWidget(index);
}

void ConversationListView::activateRow(int index) {
    state_.tapSidebarRow(list_->rows(), index);
    list_->setFocus();
}

// Enter is handled here, and every other key goes to the state's list navigation. Only a key the
// state handled scrolls the new highlighted row into view.
void ConversationListView::onKey(int key, bool* handled) {
    const QList<SidebarRow> rows = list_->rows();
    if (key == Qt::Key_Return) {
        // The highlighted index comes from the stored navigation key and the open conversation. A
        // negative result means nothing is highlighted, and Enter is left unhandled.
        const int current = currentSidebarIndex(
            rows, sidebarNavIndex(rows, state_.sidebar().navRowKey, state_.conversation()));
        // Entry rows are only highlighted from the keyboard, never opened.
        if (current >= 0 && !rows.at(current).entry) {
            state_.runSidebarRow(rows.at(current));
            *handled = true;
        }
        return;
    }
    *handled = state_.onListKey(rows, key);
    if (*handled)
        list_->scrollRowIntoView(state_.sidebar().navRowKey);
}

} // namespace torvane
