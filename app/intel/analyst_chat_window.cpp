/*
 * Renders an AnalystChatModel as a fixed-size frame: a header, a stack holding the conversation or
 * the history pane, and an input row under the conversation. refresh, connected to changed,
 * re-reads only the flagged parts. growAnswer, connected to answerGrew, updates a single bubble in
 * streaming mode. Bubbles are kept in bubbleByKey_ by message key, and streamedKey_ marks the one
 * rendered in streaming mode until the model's answer key moves on. followEnd_ keeps the scroll
 * pinned to the bottom as content grows, until the user moves the scrollbar.
 */
#include "intel/analyst_chat_window.h"

#include "intel/analyst_chat_bubble.h"
#include "intel/analyst_history_pane.h"
#include "ui/controls.h"
#include "ui/theme.h"
#include "util/detached_task.h"
#include "util/log_categories.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace torvane {

namespace {

constexpr int kHeaderHeight = 48;
// Enforced through setMaxLength, so longer input cannot be typed or pasted.
constexpr int kMaxQuestionLength = 4000;

const QString kGreeting =
    QStringLiteral("你好，我已读过本租户最近的行业情报。直接问我，例如：「哪些竞品最值得关注？」");

QToolButton* headerButton(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(theme::font(16));
    button->setStyleSheet(theme::styleSheet(
        QStringLiteral("QToolButton { color: %1; border: none; padding: 2px 6px; }"),
        {theme::analyst::onGradient}));
    return button;
}

} // namespace

// Ends with a refresh of every part, so the window starts out matching the model and stays hidden
// while the chat is closed.
AnalystChatWindow::AnalystChatWindow(AnalystChatModel& model, QWidget* parent)
    : QFrame(parent)
    , model_(model) {
    setObjectName(QStringLiteral("analystChat"));
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(theme::styleSheet(QStringLiteral("#analystChat { background: %1; border: 1px "
                                                   "solid %2; border-radius: 14px; }"),
                                    {theme::analyst::window, theme::analyst::windowEdge}));
    auto* column = new QVBoxLayout(this);
    // The 1 px margins keep the frame's border visible around its children.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    panes_ = new QStackedWidget(this);
    conversationPage_ = buildConversation();
    history_ = new AnalystHistoryPane(model_, panes_);
    // The conversation page is added first, so it is the page shown until refresh picks one.
    panes_->addWidget(conversationPage_);
    panes_->addWidget(history_);
    column->addWidget(panes_, 1);

    connect(&model_, &AnalystChatModel::changed, this, &AnalystChatWindow::refresh);
    connect(&model_, &AnalystChatModel::answerGrew, this, &AnalystChatWindow::growAnswer);
    refresh(AnalystChatModel::Parts(AnalystChatModel::Part::window) | AnalystChatModel::Part::pane |
            AnalystChatModel::Part::conversation | AnalystChatModel::Part::history |
            AnalystChatModel::Part::sending);
}

QWidget* AnalystChatWindow::buildHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("analystHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setFixedHeight(kHeaderHeight);
    // A top radius of 13 sits inside the window's 14 px radius less its 1 px border.
    header->setStyleSheet(theme::styleSheet(
        QStringLiteral("#analystHeader { border-top-left-radius: 13px; border-top-right-radius: "
                       "13px; background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, "
                       "stop:1 %2); }"),
        {theme::analyst::gradientStart, theme::analyst::gradientEnd}));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 0, 8, 0);
    auto* title = new QLabel(QStringLiteral("🤖 行业情报分析师"), header);
    title->setTextFormat(Qt::PlainText);
    title->setFont(theme::font(15, QFont::DemiBold));
    title->setStyleSheet(
        theme::styleSheet(QStringLiteral("color: %1;"), {theme::analyst::onGradient}));
    row->addWidget(title);
    row->addStretch(1);
    QToolButton* historyButton =
        headerButton(QStringLiteral("🕘"), QStringLiteral("analystHistoryButton"), header);
    connect(historyButton, &QToolButton::clicked, &model_, &AnalystChatModel::toggleHistory);
    row->addWidget(historyButton);
    QToolButton* close = headerButton(QStringLiteral("×"), QStringLiteral("analystClose"), header);
    connect(close, &QToolButton::clicked, &model_, &AnalystChatModel::closeChat);
    row->addWidget(close);
    return header;
}

QWidget* AnalystChatWindow::buildConversation() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    scroll_ = new QScrollArea(page);
    scroll_->setObjectName(QStringLiteral("analystConversation"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent; setWidget gives the scroll area ownership.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("analystConversationContent"));
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(
        theme::styleSheet(QStringLiteral("#analystConversationContent { background: %1; }"),
                          {theme::analyst::conversation}));
    // Bubbles are inserted at the front of this column, ahead of the greeting. The trailing
    // stretch holds them at the top while they are few.
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(12, 12, 12, 12);
    column_->setSpacing(10);
    greeting_ = new QLabel(kGreeting, content);
    greeting_->setObjectName(QStringLiteral("analystGreeting"));
    greeting_->setTextFormat(Qt::PlainText);
    greeting_->setWordWrap(true);
    greeting_->setFont(theme::font(13));
    greeting_->setStyleSheet(
        theme::styleSheet(QStringLiteral("color: %1;"), {theme::textSecondary}));
    column_->addWidget(greeting_);
    column_->addStretch(1);
    scroll_->setWidget(content);
    QScrollBar* bar = scroll_->verticalScrollBar();
    // While following, every growth of the range, such as markdown reflowing, jumps to the new
    // bottom.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (followEnd_)
            bar->setValue(maximum);
    });
    // Any user action on the scrollbar stops the following until scrollToEnd turns it on again.
    connect(bar, &QScrollBar::actionTriggered, this, [this] { followEnd_ = false; });
    column->addWidget(scroll_, 1);
    column->addWidget(buildFoot());
    return page;
}

QWidget* AnalystChatWindow::buildFoot() {
    auto* foot = new QWidget(this);
    auto* row = new QHBoxLayout(foot);
    row->setContentsMargins(10, 8, 10, 10);
    row->setSpacing(8);
    input_ = new QLineEdit(foot);
    input_->setObjectName(QStringLiteral("analystInput"));
    input_->setPlaceholderText(QStringLiteral("问分析师：最值得关注的竞品是哪些？"));
    input_->setMaxLength(kMaxQuestionLength);
    controls::styleField(input_);
    input_->setFont(theme::font(13));
    // Enter and the Send button both go through submit.
    connect(input_, &QLineEdit::returnPressed, this, &AnalystChatWindow::submit);
    row->addWidget(input_, 1);
    send_ = new QPushButton(QStringLiteral("发送"), foot);
    send_->setObjectName(QStringLiteral("analystSend"));
    send_->setCursor(Qt::PointingHandCursor);
    send_->setFont(theme::font(13, QFont::Medium));
    send_->setStyleSheet(theme::styleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: "
                       "8px; padding: 6px 14px; } QPushButton:disabled { background: %3; }"),
        {theme::analyst::onGradient, theme::analyst::userBubble, theme::composer::sendDisabled}));
    connect(send_, &QPushButton::clicked, this, &AnalystChatWindow::submit);
    row->addWidget(send_);
    return foot;
}

// Walks column_ in order and skips the greeting and the stretch, which are not bubbles.
QList<AnalystChatBubble*> AnalystChatWindow::bubbles() const {
    QList<AnalystChatBubble*> found;
    for (int i = 0; i < column_->count(); ++i) {
        if (auto* bubble = qobject_cast<AnalystChatBubble*>(column_->itemAt(i)->widget()))
            found.append(bubble);
    }
    return found;
}

void AnalystChatWindow::refresh(AnalystChatModel::Parts parts) {
    using Part = AnalystChatModel::Part;
    // The window is raised only when it opens, so it sits above the button.
    if (parts & Part::window) {
        setVisible(model_.chatOpen());
        if (model_.chatOpen())
            raise();
    }
    if (parts & Part::pane)
        panes_->setCurrentWidget(model_.historyOpen() ? static_cast<QWidget*>(history_)
                                                      : conversationPage_);
    if (parts & Part::history)
        history_->refresh();
    if (parts & Part::conversation) {
        refreshBubbles();
        scrollToEnd();
    }
    // A changed answer key means the streamed answer ended or another began, so the bubble tracked
    // so far gets its final, non-streaming render.
    if (parts & Part::sending) {
        send_->setEnabled(!model_.sending());
        if (model_.answerKey() != streamedKey_)
            finishStreamedBubble();
    }
}

void AnalystChatWindow::refreshBubbles() {
    // Bubbles are kept by message key: the answer on its way keeps its bubble (and what it has
    // rendered) when the list around it changes.
    QHash<quint64, AnalystChatBubble*> kept;
    // The bubbles are only taken out of the layout here; they are deleted below only if their
    // message is gone.
    for (AnalystChatBubble* bubble : bubbles())
        column_->removeWidget(bubble);
    int at = 0;
    for (const AnalystMessage& message : model_.messages()) {
        // take() removes the entry, so after the loop bubbleByKey_ holds only bubbles whose
        // messages are no longer shown.
        AnalystChatBubble* bubble = bubbleByKey_.take(message.key);
        if (!bubble)
            bubble = new AnalystChatBubble(message, column_->parentWidget());
        // at counts from 0, so the bubbles land before the greeting and stretch in message order.
        column_->insertWidget(at++, bubble);
        bubble->show();
        kept.insert(message.key, bubble);
    }
    for (AnalystChatBubble* left : std::as_const(bubbleByKey_))
        delete left;
    bubbleByKey_ = std::move(kept);
    greeting_->setVisible(model_.messages().isEmpty());
    // Drops the streamed key if its bubble was just deleted, so finishStreamedBubble does not look
    // it up again.
    if (streamedKey_ && !bubbleByKey_.contains(*streamedKey_))
        streamedKey_.reset();
}

// Ignored while the message or its bubble is missing. Any other bubble still marked as streamed is
// finished first, so only one renders in streaming mode.
void AnalystChatWindow::growAnswer(quint64 key) {
    const AnalystMessage* message = model_.message(key);
    AnalystChatBubble* bubble = bubbleByKey_.value(key);
    if (!message || !bubble)
        return;
    if (streamedKey_ && *streamedKey_ != key)
        finishStreamedBubble();
    streamedKey_ = key;
    bubble->setContent(message->content, true);
    scrollToEnd();
}

void AnalystChatWindow::finishStreamedBubble() {
    if (!streamedKey_)
        return;
    const quint64 key = *streamedKey_;
    // Reset before the render, so a refresh triggered meanwhile cannot finish the same bubble
    // twice.
    streamedKey_.reset();
    const AnalystMessage* message = model_.message(key);
    AnalystChatBubble* bubble = bubbleByKey_.value(key);
    if (message && bubble)
        bubble->setContent(message->content, false);
}

void AnalystChatWindow::submit() {
    const QString text = input_->text();
    // Cleared even when the question is not taken (an answer is still on its way).
    input_->clear();
    // Empty text and questions sent while an answer is running are ignored inside sendQuestion.
    startDetached(lcWorkbench, "asking the intelligence analyst", model_.sendQuestion(text));
}

void AnalystChatWindow::scrollToEnd() {
    followEnd_ = true;
    // The zero-delay timer runs after pending layout, when the new maximum is known. A hidden
    // conversation is not scrolled, but followEnd_ stays set.
    QTimer::singleShot(0, this, [this] {
        if (scroll_->isVisible())
            scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum());
    });
}

} // namespace torvane
