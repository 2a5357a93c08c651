#include "workbench/conversation_list_view.h"

#include "ui/de_style.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "util/time_helpers.h"
#include "workbench/workbench_state.h"

#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace torvane {

namespace {

// One line of a preview: the first line of the text, elided by the label's width.
QString previewLine(const QString& text) {
    return text.section(QLatin1Char('\n'), 0, 0).simplified();
}

} // namespace

ConversationListView::ConversationListView(WorkbenchScreenState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , stack_(new QStackedLayout(this))
    , list_(new QListWidget) {
    setObjectName(QStringLiteral("conversationList"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(theme::styleSheet(
        QStringLiteral("#conversationList { background: white; border-right: 1px solid %1; }"
                       "QListWidget { border: none; background: white; outline: none; }"
                       "QListWidget::item { border-radius: 10px; margin: 1px 8px; }"
                       "QListWidget::item:selected { background: %2; }"
                       "QListWidget::item:hover:!selected { background: %3; }"),
        {theme::divider, theme::selectedFill, theme::scaffoldBackground}));
    setFixedWidth(300);

    auto* loading = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch();
    loadingLayout->addWidget(new Spinner(22), 0, Qt::AlignHCenter);
    loadingLayout->addStretch();
    stack_->addWidget(loading);

    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    stack_->addWidget(list_);

    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { activateRow(list_->row(item)); });
    connect(list_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { activateRow(list_->row(item)); });
    refresh({WorkbenchAspect::Lists | WorkbenchAspect::Loading, {}});
}

void ConversationListView::refresh(const WorkbenchChanges& changes) {
    if (changes.aspects & WorkbenchAspect::Loading)
        stack_->setCurrentIndex(state_.lists().listsLoading ? 0 : 1);
    if (changes.aspects & (WorkbenchAspect::Lists | WorkbenchAspect::Reply))
        rebuild();
    else if (changes.aspects & WorkbenchAspect::Conversation)
        markSelection();
}

QList<ConversationListView::Line> ConversationListView::lines() const {
    QList<Line> out;
    const auto header = [&](const QString& text) {
        Line line;
        line.header = true;
        line.title = text;
        out.append(line);
    };
    const auto row = [&](ConvKind kind, qint64 id, const QString& avatar, const QString& name,
                         const QString& preview, const std::optional<QString>& time, qint64 unread,
                         bool busy) {
        out.append(Line{false, name, kind, id, avatar, previewLine(preview), fmtListTime(time),
                        unread, busy});
    };
    const WorkbenchLists& lists = state_.lists();
    const RepliesState& replies = state_.replies();
    if (!lists.des.isEmpty())
        header(state_.isEduEdition() ? QStringLiteral("老师") : QStringLiteral("数字员工"));
    for (const DigitalEmployee& de : lists.des) {
        const bool busy = replies.isDeStreaming(de.id) || replies.deServerActive.count(de.id);
        row(ConvKind::de, de.id, deAvatarFor(de).icon, de.name,
            de.lastContent.value_or(de.description), de.lastAt, 0, busy);
    }
    if (!lists.peers.isEmpty())
        header(QStringLiteral("同事"));
    for (const Peer& peer : lists.peers) {
        row(ConvKind::dm, peer.conversationId, QStringLiteral("👤"), peer.name,
            peer.lastContent.value_or(peer.department.value_or(QString())), peer.lastAt,
            peer.unread, false);
    }
    if (!lists.groups.isEmpty())
        header(QStringLiteral("群聊"));
    for (const Group& group : lists.groups) {
        row(ConvKind::group, group.id, QStringLiteral("👥"), group.name,
            group.lastContent.value_or(QString()), group.lastAt, 0, false);
    }
    return out;
}

void ConversationListView::rebuild() {
    // The lists are reloaded quietly after every reply and on each refresh, mostly unchanged:
    // the rows are built again only when they are other rows or in another order; otherwise
    // those whose conversation changed show it in place.
    QList<Line> wanted = lines();
    const bool sameRows = wanted.size() == shown_.size() &&
                          std::equal(wanted.begin(), wanted.end(), shown_.begin(),
                                     [](const Line& a, const Line& b) { return a.sameRow(b); });
    if (sameRows) {
        for (qsizetype i = 0; i < wanted.size(); ++i) {
            if (wanted[i] == shown_[i])
                continue;
            if (auto* row = qobject_cast<ConversationRow*>(list_->itemWidget(list_->item(int(i)))))
                row->setLine(wanted[i]);
        }
        shown_ = std::move(wanted);
        markSelection();
        return;
    }
    const QSignalBlocker blocker(list_);
    const int scrolled = list_->verticalScrollBar() ? list_->verticalScrollBar()->value() : 0;
    list_->clear();
    shown_ = std::move(wanted);
    for (const Line& line : std::as_const(shown_)) {
        if (line.header)
            addHeader(line.title);
        else
            addRow(line);
    }
    markSelection();
    list_->verticalScrollBar()->setValue(scrolled);
}

void ConversationListView::addHeader(const QString& text) {
    auto* item = new QListWidgetItem(list_);
    item->setFlags(Qt::NoItemFlags);
    auto* label = conversationListLabel(text, 12, QFont::DemiBold, theme::textHint);
    label->setContentsMargins(12, 10, 12, 4);
    item->setSizeHint(QSize(0, 30));
    list_->setItemWidget(item, label);
}

void ConversationListView::addRow(const Line& shown) {
    auto* item = new QListWidgetItem(list_);
    item->setData(KindRole, static_cast<int>(shown.kind));
    item->setData(IdRole, shown.id);
    item->setSizeHint(QSize(0, 60));
    list_->setItemWidget(item, new ConversationRow(shown));
}

void ConversationListView::markSelection() {
    const QSignalBlocker blocker(list_);
    const OpenConversation& conv = state_.conversation();
    int row = -1;
    if (conv.kind == ConvKind::de && conv.de)
        row = rowOf(ConvKind::de, conv.de->id);
    else if (conv.kind == ConvKind::dm && conv.peer)
        row = rowOf(ConvKind::dm, conv.peer->conversationId);
    else if (conv.kind == ConvKind::group && conv.group)
        row = rowOf(ConvKind::group, conv.group->id);
    if (row >= 0)
        list_->setCurrentRow(row);
    else
        list_->clearSelection();
}

int ConversationListView::rowOf(ConvKind kind, qint64 id) const {
    for (int i = 0; i < list_->count(); ++i) {
        const QListWidgetItem* item = list_->item(i);
        if (item->flags() != Qt::NoItemFlags && item->data(KindRole).toInt() == int(kind) &&
            item->data(IdRole).toLongLong() == id)
            return i;
    }
    return -1;
}

void ConversationListView::activateRow(int row) {
    const QListWidgetItem* item = list_->item(row);
    if (!item || item->flags() == Qt::NoItemFlags)
        return;
    const auto kind = static_cast<ConvKind>(item->data(KindRole).toInt());
    const qint64 id = item->data(IdRole).toLongLong();
    const WorkbenchLists& lists = state_.lists();
    switch (kind) {
    case ConvKind::de:
        for (const DigitalEmployee& de : lists.des) {
            if (de.id == id) {
                startDetached(lcWorkbench, "opening a conversation", state_.selectDE(de));
                return;
            }
        }
        return;
    case ConvKind::dm:
        for (const Peer& peer : lists.peers) {
            if (peer.conversationId == id) {
                startDetached(lcWorkbench, "opening a conversation", state_.selectPeer(peer));
                return;
            }
        }
        return;
    case ConvKind::group:
        for (const Group& group : lists.groups) {
            if (group.id == id) {
                startDetached(lcWorkbench, "opening a conversation", state_.selectGroup(group));
                return;
            }
        }
        return;
    }
}

} // namespace torvane
