/*
 * Builds the reception screen: a top bar, a fixed-width queue pane, and a chat pane. The queue
 * pane holds a scope toggle, counts and a stacked list. The chat pane holds a header, a stacked
 * transcript and a reply row. ReceptionPanelModel holds the state. The widgets forward user
 * actions to it, most as detached tasks, and refresh() redraws every part from the model whenever
 * it emits changed. The reply draft is mirrored both ways: typing sets the model's draft, and
 * refresh() writes it back only when they differ. Up and Down reach the model through an event
 * filter on the queue pane, which steps the selection and then scrolls the chosen row into view on
 * a later turn of the event loop.
 */
#include "reception/reception_panel.h"

#include "reception/reception_labels.h"
#include "reception/reception_panel_model.h"
#include "reception/reception_queue_list.h"
#include "reception/reception_reply_field.h"
#include "reception/reception_scrolling.h"
#include "reception/reception_transcript_view.h"
#include "ui/controls.h"
#include "ui/icons.h"
#include "ui/plain_tool_tip.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "util/text_helpers.h"
#include "workbench/message_bar_view.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace torvane {

namespace {

constexpr int kTopBarHeight = 52;

// Plain text format keeps names and server texts from being read as rich text.
QLabel* plainLabel(const QString& text, int pixels, QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::font(pixels, weight));
    return label;
}

// A spinner centred between two stretches, used as the loading page of both stacks.
QWidget* spinnerPage(const QString& name) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->addStretch();
    auto* spinner = new Spinner(24);
    spinner->setObjectName(name);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addStretch();
    return page;
}

// The current scope gets the primary fill and pill text; the others get the muted scope fill.
QString scopeStyle(bool current) {
    if (current)
        return theme::styleSheet(QStringLiteral("QPushButton { color: %1; background: %2; "
                                                "border: none; border-radius: 6px; padding: "
                                                "5px 0; }"),
                                 {theme::reception::pillText, theme::primary});
    return theme::styleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: "
                                            "none; border-radius: 6px; padding: 5px 0; }"),
                             {theme::textSecondary, theme::reception::scopeFill});
}

} // namespace

ReceptionPanel::ReceptionPanel(std::shared_ptr<ApiClient> api, std::function<void()> onBack,
                               const QString& userName, QWidget* parent)
    : QWidget(parent)
    , model_(new ReceptionPanelModel(std::move(api), this))
    , onBack_(std::move(onBack)) {
    setObjectName(QStringLiteral("receptionPanel"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(theme::styleSheet(QStringLiteral("#receptionPanel { background: %1; }"),
                                    {theme::reception::background}));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(topBar(userName));
    auto* panes = new QHBoxLayout;
    panes->setContentsMargins(0, 0, 0, 0);
    panes->setSpacing(0);
    panes->addWidget(buildQueuePane());
    panes->addWidget(buildChatPane(), 1);
    layout->addLayout(panes, 1);
    messageBar_ = new MessageBarView(this);

    // Every model change redraws the whole panel, and model messages go straight to the message
    // bar.
    connect(model_, &ReceptionPanelModel::changed, this, &ReceptionPanel::refresh);
    connect(model_, &ReceptionPanelModel::messageShown, messageBar_, &MessageBarView::showMessage);
    // Runs once before start(), so the stacks and labels match the model's initial state before
    // any load begins.
    refresh();
    model_->start();
    // The queue takes the keyboard once the panel is on screen.
    const QPointer<ReceptionPanel> self(this);
    // The pointer is checked before use because the lambda runs after the constructor has
    // returned.
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible())
            self->queuePane_->setFocus(Qt::OtherFocusReason);
    });
}

ReceptionPanel::~ReceptionPanel() = default;

QWidget* ReceptionPanel::topBar(const QString& userName) {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("receptionTopBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(kTopBarHeight);
    bar->setStyleSheet(theme::styleSheet(
        QStringLiteral("#receptionTopBar { background: %1; border-bottom: 1px solid %2; }"),
        {theme::reception::pane, theme::reception::paneEdge}));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 16, 0);
    row->setSpacing(8);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("receptionBack"));
    back->setIcon(icons::get(QStringLiteral("arrow_back")));
    controls::setLook(back, controls::ButtonLook::icon);
    setPlainToolTip(back, QStringLiteral("返回工作台"));
    // onBack_ may be empty; the button then does nothing.
    connect(back, &QToolButton::clicked, this, [this] {
        if (onBack_)
            onBack_();
    });
    row->addWidget(back);
    row->addWidget(plainLabel(QStringLiteral("💬 官网接待"), 16, QFont::DemiBold));
    row->addStretch(1);
    if (!userName.isEmpty()) {
        auto* user = plainLabel(isolatedName(userName), 13);
        user->setObjectName(QStringLiteral("receptionUser"));
        user->setStyleSheet(
            theme::styleSheet(QStringLiteral("color: %1;"), {theme::textSecondary}));
        row->addWidget(user);
    }
    auto* reload =
        new QPushButton(icons::get(QStringLiteral("refresh")), QStringLiteral("刷新"), bar);
    reload->setObjectName(QStringLiteral("receptionRefresh"));
    controls::setLook(reload, controls::ButtonLook::icon);
    connect(reload, &QPushButton::clicked, this, [this] {
        // The click only starts the model's load and does not wait for it. The panel redraws when
        // the model emits changed.
        startDetached(lcWorkbench, "reloading the reception queue", model_->load());
    });
    row->addWidget(reload);
    return bar;
}

QWidget* ReceptionPanel::buildQueuePane() {
    auto* pane = new QWidget;
    // Kept for the event filter and for handing focus back after clicks.
    queuePane_ = pane;
    pane->setObjectName(QStringLiteral("receptionQueuePane"));
    // The pane is the queue's focus area: its arrows move the selection.
    pane->setFocusPolicy(Qt::StrongFocus);
    // The panel sees the pane's key presses in eventFilter, which passes Up and Down to
    // onQueueKey.
    pane->installEventFilter(this);
    pane->setAttribute(Qt::WA_StyledBackground);
    pane->setFixedWidth(kQueueWidth);
    pane->setStyleSheet(theme::styleSheet(
        QStringLiteral("#receptionQueuePane { background: %1; border-right: 1px solid %2; }"),
        {theme::reception::pane, theme::reception::paneEdge}));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 10, 0, 0);
    column->setSpacing(6);

    auto* toggle = new QHBoxLayout;
    toggle->setContentsMargins(12, 0, 12, 0);
    toggle->setSpacing(4);
    // One button per scope, in receptionScopes() order. refresh() relies on scopeButtons_ keeping
    // that order when it styles the current scope.
    for (const ReceptionScope& scope : receptionScopes()) {
        auto* button = new QPushButton(scope.label, pane);
        button->setObjectName(QStringLiteral("receptionScope_") + scope.key);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus); // the arrows stay with the queue
        // Copied so that each lambda owns its own key.
        const QString key = scope.key;
        connect(button, &QPushButton::clicked, this, [this, key] {
            startDetached(lcWorkbench, "switching the reception scope", model_->switchScope(key));
        });
        scopeButtons_.append(button);
        toggle->addWidget(button, 1);
    }
    column->addLayout(toggle);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 4, 14, 2);
    header->setSpacing(6);
    subHeader_ = plainLabel(QString(), 13, QFont::DemiBold);
    subHeader_->setObjectName(QStringLiteral("receptionSubHeader"));
    header->addWidget(subHeader_);
    waiting_ = plainLabel(QString(), 11, QFont::DemiBold);
    waiting_->setObjectName(QStringLiteral("receptionWaitingCount"));
    waiting_->setAlignment(Qt::AlignCenter);
    waiting_->setMinimumWidth(18);
    waiting_->setStyleSheet(theme::styleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 0 5px; }"),
        {theme::reception::pillText, theme::reception::countPill}));
    header->addWidget(waiting_);
    header->addStretch(1);
    total_ = plainLabel(QString(), 12);
    total_->setObjectName(QStringLiteral("receptionTotal"));
    total_->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1;"), {theme::textHint}));
    header->addWidget(total_);
    column->addLayout(header);

    queueStack_ = new QStackedWidget(pane);
    queueSpinner_ = spinnerPage(QStringLiteral("receptionSpinner"));
    queueEmpty_ = plainLabel(QString(), 13);
    queueEmpty_->setObjectName(QStringLiteral("receptionEmpty"));
    queueEmpty_->setAlignment(Qt::AlignCenter);
    queueEmpty_->setWordWrap(true);
    queueEmpty_->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1;"), {theme::textHint}));
    queue_ = new QListView(pane);
    queue_->setObjectName(QStringLiteral("receptionQueue"));
    queue_->setFrameShape(QFrame::NoFrame);
    queue_->setUniformItemSizes(true);
    // The view keeps no selection of its own. The selected session is the model's, and refresh()
    // passes it to rows_->show.
    queue_->setSelectionMode(QAbstractItemView::NoSelection);
    queue_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    queue_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    queue_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    queue_->setMouseTracking(false);
    rows_ = new ReceptionQueueListModel(queue_);
    delegate_ = new ReceptionRowDelegate(*rows_, queue_);
    queue_->setModel(rows_);
    queue_->setItemDelegate(delegate_);
    // The list never takes focus, so arrow keys always reach the pane's filter instead of
    // QListView's own key handling.
    queue_->setFocusPolicy(Qt::NoFocus);
    connect(queue_, &QListView::clicked, this, [this](const QModelIndex& index) {
        // Focus returns to the pane first, so later arrows step from here. A click on empty space
        // gives an invalid index and opens nothing.
        queuePane_->setFocus(Qt::MouseFocusReason);
        if (!index.isValid())
            return;
        startDetached(lcWorkbench, "opening a visitor session",
                      model_->openSession(rows_->session(index.row())));
    });
    // Three pages, chosen in refresh(): the spinner while loading, the empty text when there are
    // no items, and the list otherwise.
    queueStack_->addWidget(queueSpinner_);
    queueStack_->addWidget(queueEmpty_);
    queueStack_->addWidget(queue_);
    column->addWidget(queueStack_, 1);
    return pane;
}

QWidget* ReceptionPanel::buildChatPane() {
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* headerBox = new QWidget(pane);
    headerBox->setObjectName(QStringLiteral("receptionChatHeaderBox"));
    headerBox->setAttribute(Qt::WA_StyledBackground);
    headerBox->setStyleSheet(theme::styleSheet(
        QStringLiteral("#receptionChatHeaderBox { background: %1; border-bottom: 1px solid %2; }"),
        {theme::reception::pane, theme::reception::paneEdge}));
    auto* headerRow = new QHBoxLayout(headerBox);
    headerRow->setContentsMargins(16, 12, 16, 12);
    chatHeader_ = plainLabel(QString(), 14, QFont::DemiBold);
    chatHeader_->setObjectName(QStringLiteral("receptionChatHeader"));
    headerRow->addWidget(chatHeader_, 1);
    column->addWidget(headerBox);

    chatStack_ = new QStackedWidget(pane);
    placeholder_ = plainLabel(QStringLiteral("访客的对话将显示在这里"), 13);
    placeholder_->setObjectName(QStringLiteral("receptionTranscriptPlaceholder"));
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1;"), {theme::textHint}));
    transcriptSpinner_ = spinnerPage(QStringLiteral("receptionTranscriptSpinner"));
    transcript_ = new ReceptionTranscriptView(pane);
    // Three pages: the placeholder with nothing selected, the spinner while the first messages
    // load, and the transcript otherwise.
    chatStack_->addWidget(placeholder_);
    chatStack_->addWidget(transcriptSpinner_);
    chatStack_->addWidget(transcript_);
    column->addWidget(chatStack_, 1);

    auto* replyBox = new QWidget(pane);
    replyBox->setObjectName(QStringLiteral("receptionReplyBox"));
    replyBox->setAttribute(Qt::WA_StyledBackground);
    replyBox->setStyleSheet(theme::styleSheet(
        QStringLiteral("#receptionReplyBox { background: %1; border-top: 1px solid %2; }"),
        {theme::reception::pane, theme::reception::paneEdge}));
    auto* replyRow = new QHBoxLayout(replyBox);
    replyRow->setContentsMargins(16, 10, 16, 10);
    replyRow->setSpacing(8);
    reply_ = new ReceptionReplyField(replyBox);
    replyRow->addWidget(reply_, 1, Qt::AlignBottom);
    auto* send = new QPushButton(QStringLiteral("回复"), replyBox);
    send->setObjectName(QStringLiteral("receptionSend"));
    send->setCursor(Qt::PointingHandCursor);
    send->setFont(theme::font(14, QFont::Medium));
    send->setStyleSheet(theme::styleSheet(QStringLiteral("QPushButton { color: %1; background: "
                                                         "%2; border: none; border-radius: 8px; "
                                                         "padding: 7px 18px; }"),
                                          {theme::reception::pillText, theme::primary}));
    replyRow->addWidget(send, 0, Qt::AlignBottom);
    resolve_ =
        new QPushButton(icons::get(QStringLiteral("check")), QStringLiteral("已解决"), replyBox);
    resolve_->setObjectName(QStringLiteral("receptionResolve"));
    resolve_->setCursor(Qt::PointingHandCursor);
    resolve_->setFont(theme::font(14));
    resolve_->setStyleSheet(theme::styleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; "
                       "border-radius: 8px; padding: 6px 14px; }"
                       "QPushButton:disabled { color: %4; border-color: %5; }"),
        {theme::reception::leadResolved, theme::reception::pane, theme::reception::leadResolved,
         theme::textMuted, theme::reception::paneEdge}));
    replyRow->addWidget(resolve_, 0, Qt::AlignBottom);
    column->addWidget(replyBox);

    // Every edit copies the whole text into the model's draft. refresh() writes the draft back
    // only when it differs, so this does not loop.
    connect(reply_, &QPlainTextEdit::textChanged, this,
            [this] { model_->setDraft(reply_->toPlainText()); });
    // The call takes no argument, so the field's text reaches the model only through setDraft
    // above. Enter in the field (sendRequested) and the button share this one action.
    const auto sendReply = [this] {
        startDetached(lcWorkbench, "replying to a visitor", model_->sendReply());
    };
    connect(reply_, &ReceptionReplyField::sendRequested, this, sendReply);
    connect(send, &QPushButton::clicked, this, sendReply);
    connect(resolve_, &QPushButton::clicked, this, [this] {
        startDetached(lcWorkbench, "resolving a visitor session", model_->resolve());
    });
    return pane;
}

void ReceptionPanel::refresh() {
    // An unknown model scope falls back to "pending", so scope is always an entry of the table.
    const ReceptionScope& scope = receptionScope(model_->scope());
    if (scope.key != shownScope_) { // a new style sheet polishes (and repaints) again
        shownScope_ = scope.key;
        // Index i names the same scope in scopeButtons_ and receptionScopes(), because the buttons
        // were built in that order.
        for (qsizetype i = 0; i < scopeButtons_.size(); ++i) {
            const bool current = receptionScopes()[i].key == scope.key;
            scopeButtons_[i]->setStyleSheet(scopeStyle(current));
            // The current scope is shown in a heavier weight as well as a different colour.
            scopeButtons_[i]->setFont(theme::font(13, current ? QFont::DemiBold : QFont::Normal));
        }
    }
    const QList<ReceptionSession>& items = model_->items();
    subHeader_->setText(scope.subHeader);
    // The counts of a failed load are unknown, not zero: they go while its failure shows.
    const bool counted = !model_->loadFailure();
    // The leads scope has no waiting count, so its pill is hidden there.
    waiting_->setVisible(counted && scope.key != QLatin1String("leads"));
    waiting_->setText(QString::number(model_->waitingCount()));
    total_->setVisible(counted);
    // The total is the number of items the model currently holds.
    total_->setText(QStringLiteral("共 ") + QString::number(items.size()));

    const std::optional<ReceptionSession>& selected = model_->selected();
    // The row model gets the selection by sessionId; nullopt when nothing is selected.
    rows_->show(items, scope.key,
                selected ? std::optional<QString>(selected->sessionId) : std::nullopt);
    // Loading takes precedence: the spinner shows during a load even while the previous items are
    // still held.
    if (model_->loading()) {
        queueStack_->setCurrentWidget(queueSpinner_);
    } else if (items.isEmpty()) {
        // A failed load says so: an empty queue would read as "nobody is waiting".
        queueEmpty_->setText(model_->loadFailure()
                                 ? QStringLiteral("加载失败：") + *model_->loadFailure()
                                 : scope.emptyText);
        queueStack_->setCurrentWidget(queueEmpty_);
    } else {
        queueStack_->setCurrentWidget(queue_);
    }

    chatHeader_->setText(receptionChatHeader(selected));
    if (!selected)
        chatStack_->setCurrentWidget(placeholder_);
    else if (model_->loadingMessages() && model_->messages().isEmpty())
        chatStack_->setCurrentWidget(transcriptSpinner_);
    else
        chatStack_->setCurrentWidget(transcript_);
    // The transcript is fed only while a session is selected; otherwise the placeholder covers it.
    if (selected)
        transcript_->show(model_->messages());
    // With no session selected, neither replying nor resolving is possible.
    reply_->setEnabled(selected.has_value());
    resolve_->setEnabled(selected.has_value());
    // Compared first because setPlainText emits textChanged, which would call setDraft again, and
    // moves the caret to the start. Writing only when they differ leaves the caret alone while the
    // user types.
    if (reply_->toPlainText() != model_->draft()) {
        reply_->setPlainText(model_->draft());
        reply_->moveCursor(QTextCursor::End);
    }
}

bool ReceptionPanel::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses on the queue pane are handled here; every other event goes to the base
    // class.
    if (watched == queuePane_ && event->type() == QEvent::KeyPress)
        return onQueueKey(static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

bool ReceptionPanel::onQueueKey(QKeyEvent* event) {
    const bool arrow = event->key() == Qt::Key_Down || event->key() == Qt::Key_Up;
    // Other keys, and arrows on an empty queue, return false so the event carries on as usual.
    if (!arrow || model_->items().isEmpty())
        return false;
    // Holding a key moves once; the list's own arrows (which repeat, and know no "nothing
    // selected") never run.
    if (!event->isAutoRepeat()) {
        const auto step = event->key() == Qt::Key_Down ? ReceptionPanelModel::Step::down
                                                       : ReceptionPanelModel::Step::up;
        // step() returns whether the selection moved; the list scrolls only then.
        if (model_->step(step))
            scrollSelectedRowIntoView();
    }
    // Auto-repeated arrows are still consumed, so no other widget acts on them.
    return true;
}

void ReceptionPanel::scrollSelectedRowIntoView() {
    // After the next frame, when the selected row's place is known.
    const QPointer<ReceptionPanel> self(this);
    // The pointer is checked because the panel may be gone by the time the timer fires.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        const qsizetype row = self->model_->selectedRow();
        // Skips a selected row of -1 and a row that rows_ no longer has.
        if (row < 0 || row >= self->rows_->rowCount())
            return;
        const QRect rect = self->queue_->visualRect(self->rows_->index(static_cast<int>(row)));
        QScrollBar* bar = self->queue_->verticalScrollBar();
        // Target value that puts the row's centre at the viewport's centre. For example, with the
        // bar at 200, the row centre at y 340 in the viewport and a viewport height of 400, the
        // target is 200 + 340 − 200 = 340.
        const int centre =
            bar->value() + rect.center().y() - self->queue_->viewport()->height() / 2;
        // The bar is moved to that value by an animation lasting kRowScrollMs instead of jumping.
        animateScroll(bar, centre, kRowScrollMs);
    });
}

} // namespace torvane
