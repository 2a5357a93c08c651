#include "workbench/chat_view.h"

#include "ui/spinner.h"
#include "ui/theme.h"
#include "workbench/chat_row_view.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace torvane {

namespace {
enum Page { LoadingPage, HintPage, RowsPage };
} // namespace

ChatView::ChatView(WorkbenchScreenState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , stack_(new QStackedLayout)
    , hint_(new QLabel)
    , area_(new QScrollArea)
    , content_(new QWidget)
    , rowsLayout_(new QVBoxLayout(content_))
    , loadEarlier_(new QPushButton(QStringLiteral("加载更早的消息")))
    , jump_(new QToolButton) {
    setObjectName(QStringLiteral("chatView"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#chatView, #chatRows { background: #F5F7FA; }"));

    auto* loading = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch();
    loadingLayout->addWidget(new Spinner(22), 0, Qt::AlignHCenter);
    loadingLayout->addStretch();
    stack_->addWidget(loading);

    hint_->setObjectName(QStringLiteral("chatHint"));
    hint_->setTextFormat(Qt::PlainText); // holds a name
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setFont(theme::font(14));
    hint_->setStyleSheet(QStringLiteral("color: #7A8AA0;"));
    stack_->addWidget(hint_);

    content_->setObjectName(QStringLiteral("chatRows"));
    rowsLayout_->setContentsMargins(16, 16, 16, 16);
    rowsLayout_->setSpacing(0);
    loadEarlier_->setObjectName(QStringLiteral("loadEarlier"));
    loadEarlier_->setFlat(true);
    loadEarlier_->setCursor(Qt::PointingHandCursor);
    loadEarlier_->setStyleSheet(QStringLiteral("color: #2F6DF6; border: none; padding: 6px;"));
    rowsLayout_->addWidget(loadEarlier_, 0, Qt::AlignHCenter);
    rowsLayout_->addStretch();
    area_->setWidget(content_);
    area_->setWidgetResizable(true);
    area_->setFrameShape(QFrame::NoFrame);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stack_->addWidget(area_);

    jump_->setObjectName(QStringLiteral("jumpToBottom"));
    jump_->setParent(area_);
    jump_->setText(QStringLiteral("↓"));
    jump_->setFixedSize(40, 40);
    jump_->setStyleSheet(QStringLiteral(
        "QToolButton { background: white; color: #2F6DF6; border-radius: 20px; border: 1px solid "
        "#DDE6F0; font-size: 18px; }"));
    jump_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(stack_);

    connect(loadEarlier_, &QPushButton::clicked, this, [this] {
        auto loading = state_.loadHistory();
        Q_UNUSED(loading);
    });
    connect(jump_, &QToolButton::clicked, this, [this] {
        QScrollBar* bar = area_->verticalScrollBar();
        auto* animation = new QPropertyAnimation(bar, "value", this);
        animation->setDuration(260);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setEndValue(bar->maximum());
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
    QScrollBar* bar = area_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { state_.onScrollChanged(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar] {
        // While the list follows its end, the new end shows in the same frame as the content
        // that made it grow (instead of one paint for the content and one for the jump).
        if (state_.followingEnd() && hasPosition())
            bar->setValue(bar->maximum());
        state_.onScrollChanged();
    });

    state_.attachScroll(this);
    refresh({WorkbenchAspect::Entries | WorkbenchAspect::Loading | WorkbenchAspect::Scroll, {}});
}

ChatView::~ChatView() {
    state_.attachScroll(nullptr);
}

void ChatView::refresh(const WorkbenchChanges& changes) {
    const WorkbenchAspects a = changes.aspects;
    if (a & (WorkbenchAspect::Entries | WorkbenchAspect::Conversation))
        syncRows();
    if (a & (WorkbenchAspect::Entries | WorkbenchAspect::Conversation | WorkbenchAspect::Reply))
        refreshRows({}, true);
    else if (a & WorkbenchAspect::Rows)
        refreshRows(changes.rows, false);
    if (a & (WorkbenchAspect::Entries | WorkbenchAspect::Conversation | WorkbenchAspect::Loading |
             WorkbenchAspect::Lists))
        syncStates();
    if (a & WorkbenchAspect::Scroll) {
        jump_->setVisible(state_.scroll().showJumpToBottom);
        placeJumpButton();
    }
}

void ChatView::syncRows() {
    const QList<ChatEntryPtr>& entries = state_.conversation().entries;
    QSet<quint64> wanted;
    for (const ChatEntryPtr& entry : entries)
        wanted.insert(entry->key);
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (!wanted.contains(it->first)) {
            rowsLayout_->removeWidget(it->second);
            delete it->second;
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    // Rows sit after the button for older history, in entry order.
    for (int i = 0; i < entries.size(); ++i) {
        const ChatEntryPtr& entry = entries[i];
        ChatRowView*& row = rows_[entry->key];
        const int position = i + 1;
        if (!row) {
            row = new ChatRowView(state_, entry, content_);
            rowsLayout_->insertWidget(position, row);
            continue;
        }
        if (rowsLayout_->itemAt(position) && rowsLayout_->itemAt(position)->widget() == row)
            continue;
        rowsLayout_->removeWidget(row);
        rowsLayout_->insertWidget(position, row);
    }
}

void ChatView::refreshRows(const QSet<quint64>& keys, bool all) {
    const ChatEntryPtr streaming = state_.streamingEntry();
    for (const auto& [key, row] : rows_) {
        if (all || keys.contains(key))
            row->refresh(row->entry() == streaming);
    }
}

void ChatView::syncStates() {
    const OpenConversation& conv = state_.conversation();
    loadEarlier_->setVisible(conv.hasMore);
    if (!conv.entries.isEmpty()) {
        stack_->setCurrentIndex(RowsPage);
        return;
    }
    if (conv.loadingHistory) {
        stack_->setCurrentIndex(LoadingPage);
        return;
    }
    hint_->setText(hintText());
    stack_->setCurrentIndex(HintPage);
}

QString ChatView::hintText() const {
    const OpenConversation& conv = state_.conversation();
    if (conv.kind == ConvKind::de && conv.de)
        return QStringLiteral("和「") + conv.de->name + QStringLiteral("」开始对话吧 👋");
    if (conv.kind == ConvKind::dm && !conv.convId) {
        const QString name = conv.peer ? conv.peer->name : QStringLiteral("同事");
        return QStringLiteral("输入消息开始与 ") + name + QStringLiteral(" 的对话");
    }
    return QStringLiteral("请选择左侧会话，或发条消息开始 👋");
}

bool ChatView::showsSpinner() const {
    return stack_->currentIndex() == LoadingPage;
}

ChatRowView* ChatView::rowView(quint64 key) const {
    const auto it = rows_.find(key);
    return it == rows_.end() ? nullptr : it->second;
}

bool ChatView::hasPosition() const {
    return stack_->currentIndex() == RowsPage;
}

double ChatView::offset() const {
    return area_->verticalScrollBar()->value();
}

double ChatView::maxExtent() const {
    return area_->verticalScrollBar()->maximum();
}

void ChatView::jumpTo(double offset) {
    QScrollBar* bar = area_->verticalScrollBar();
    bar->setValue(qBound(0, qRound(offset), bar->maximum()));
}

void ChatView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeJumpButton();
}

void ChatView::placeJumpButton() {
    jump_->move(area_->width() - jump_->width() - 18, area_->height() - jump_->height() - 18);
    jump_->raise();
}

} // namespace torvane
