/*
 * Builds the full-screen feedback chat and keeps it in step with the FeedbackChatModel it owns.
 * The model's `changed` drives refresh(), which sets the body page, the bubbles, the banner, the
 * pending chips and the button states from the model. `scrolledToEnd` pins the list to its end,
 * and `messageShown` goes to a message bar for four seconds. Bubbles are cached by message id: a
 * refresh that keeps the same messages only updates them in place, and a replaced list reuses the
 * bubbles whose ids survive.
 */
#include "feedback/feedback_chat_screen.h"

#include "feedback/feedback_bubble.h"
#include "feedback/feedback_chat_model.h"
#include "feedback/feedback_input.h"
#include "navigation/navigator.h"
#include "preview/file_previewer_screen.h"
#include "ui/controls.h"
#include "ui/flow_layout.h"
#include "ui/layout_clearing.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "util/text_helpers.h"
#include "workbench/message_bar_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace torvane {

namespace {

constexpr int kHeaderHeight = 52;
// How long, in milliseconds, a transient message from the model stays on the message bar.
constexpr int kMessageBarMs = 4000;

// Plain-text labels keep server text and file names from being read as rich text.
QLabel* textLabel(const QString& text, int pixels, const QColor& colour,
                  QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::font(pixels, weight));
    label->setStyleSheet(
        theme::styleSheet(QStringLiteral("color: %1; background: transparent;"), {colour}));
    return label;
}

} // namespace

// The model is parented to the screen, so it goes with it, and with the model goes its event
// stream.
FeedbackChatScreen::FeedbackChatScreen(std::shared_ptr<ApiClient> api, FeedbackSession session,
                                       std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , model_(new FeedbackChatModel(std::move(api), std::move(session), this))
    , onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("feedbackChat"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(theme::styleSheet(QStringLiteral("#feedbackChat { background: %1; }"),
                                    {theme::feedback::background}));

    list_ = new QScrollArea;
    list_->setObjectName(QStringLiteral("feedbackList"));
    list_->setWidgetResizable(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("feedbackListContent"));
    content->setStyleSheet(theme::styleSheet(QStringLiteral("#feedbackListContent { background: "
                                                            "%1; }"),
                                             {theme::feedback::background}));
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(0, 12, 0, 12);
    column_->setSpacing(4);
    // The stretch stays last: bubbles are inserted at indexes before it, so a short chat sits at
    // the top of the list.
    column_->addStretch(1);
    list_->setWidget(content);
    QScrollBar* bar = list_->verticalScrollBar();
    // While followEnd_ is set, every growth of the content moves the bar to its new maximum, which
    // keeps a growing answer in view.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        if (followEnd_)
            bar->setValue(max);
    });
    // Scrolling up lets the list stay where the reader is.
    connect(bar, &QScrollBar::actionTriggered, this, [this] { followEnd_ = false; });

    auto* spinnerPage = new QWidget;
    spinnerPage->setObjectName(QStringLiteral("feedbackSpinner"));
    auto* spinnerColumn = new QVBoxLayout(spinnerPage);
    spinnerColumn->addStretch();
    spinnerColumn->addWidget(new Spinner(28), 0, Qt::AlignHCenter);
    spinnerColumn->addStretch();
    // Page 0 is the spinner and page 1 the list; refresh() picks one from loadingHistory().
    body_ = new QStackedWidget;
    body_->addWidget(spinnerPage);
    body_->addWidget(list_);

    banner_ = new QLabel;
    banner_->setObjectName(QStringLiteral("feedbackBanner"));
    banner_->setTextFormat(Qt::PlainText); // the server's words, shown as they are
    banner_->setWordWrap(true);
    banner_->setFont(theme::font(13));
    banner_->setStyleSheet(theme::styleSheet(
        QStringLiteral("#feedbackBanner { color: %1; background: %2; padding: 8px 16px; }"),
        {theme::feedback::bannerText, theme::feedback::bannerFill}));
    banner_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(body_, 1);
    layout->addWidget(banner_);
    layout->addWidget(buildComposer());

    // Parented to the screen but kept out of its layout.
    messageBar_ = new MessageBarView(this);
    connect(model_, &FeedbackChatModel::changed, this, &FeedbackChatScreen::refresh);
    connect(model_, &FeedbackChatModel::scrolledToEnd, this, &FeedbackChatScreen::scrollToEnd);
    connect(model_, &FeedbackChatModel::messageShown, this,
            [this](const QString& text) { messageBar_->showMessage(text, kMessageBarMs); });
    // Refreshing before start() shows the spinner page at once, since the model begins with
    // loadingHistory true.
    refresh();
    model_->start();
}

FeedbackChatScreen::~FeedbackChatScreen() = default;

void FeedbackChatScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The chat opens to be typed into.
    input_->setFocus(Qt::OtherFocusReason);
}

QWidget* FeedbackChatScreen::buildHeader() {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("feedbackHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setFixedHeight(kHeaderHeight);
    header->setStyleSheet(theme::styleSheet(
        QStringLiteral("#feedbackHeader { background: %1; border-bottom: 1px solid %2; }"),
        {theme::feedback::header, theme::divider}));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 0, 12, 0);
    row->setSpacing(10);
    row->addWidget(
        textLabel(QStringLiteral("📣 帮助和反馈"), 16, theme::textPrimary, QFont::DemiBold));
    row->addWidget(
        textLabel(theme::productName + QStringLiteral("支持助手 · 可转人工"), 12, theme::textHint));
    row->addStretch(1);
    QPushButton* close = controls::button(QStringLiteral("关闭"), controls::ButtonLook::text);
    close->setObjectName(QStringLiteral("feedbackClose"));
    // onClose_ may be empty; the button then does nothing.
    connect(close, &QPushButton::clicked, this, [this] {
        if (onClose_)
            onClose_();
    });
    row->addWidget(close);
    return header;
}

QWidget* FeedbackChatScreen::buildComposer() {
    auto* composer = new QWidget;
    composer->setObjectName(QStringLiteral("feedbackComposer"));
    composer->setAttribute(Qt::WA_StyledBackground);
    composer->setStyleSheet(theme::styleSheet(
        QStringLiteral("#feedbackComposer { background: %1; border-top: 1px solid %2; }"),
        {theme::feedback::header, theme::divider}));
    auto* column = new QVBoxLayout(composer);
    column->setContentsMargins(12, 8, 12, 10);
    column->setSpacing(6);

    pendingBox_ = new QWidget;
    pendingBox_->setObjectName(QStringLiteral("feedbackPending"));
    pendingLayout_ = new FlowLayout(pendingBox_, 6, 6);
    pendingBox_->hide();
    column->addWidget(pendingBox_);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    attach_ = new QToolButton;
    attach_->setObjectName(QStringLiteral("feedbackAttach"));
    attach_->setText(QStringLiteral("📎"));
    controls::setLook(attach_, controls::ButtonLook::text);
    attach_->setFont(theme::font(18));
    // The paper clip goes straight to the model, which opens the picker and uploads the choice.
    connect(attach_, &QToolButton::clicked, model_, &FeedbackChatModel::pickAndUpload);
    input_ = new FeedbackInput;
    connect(input_, &FeedbackInput::sendRequested, this, &FeedbackChatScreen::send);
    handoff_ = controls::button(QStringLiteral("转人工"), controls::ButtonLook::secondary);
    handoff_->setObjectName(QStringLiteral("feedbackHandoff"));
    connect(handoff_, &QPushButton::clicked, this, [this] {
        // Runs detached; a failure reaches the user through messageShown, not here.
        startDetached(lcWorkbench, "asking for a human colleague", model_->handoff());
    });
    send_ = controls::button(QStringLiteral("发送"), controls::ButtonLook::primary);
    send_->setObjectName(QStringLiteral("feedbackSend"));
    connect(send_, &QPushButton::clicked, this, &FeedbackChatScreen::send);
    // Bottom alignment keeps the buttons at the row's bottom as the input grows.
    row->addWidget(attach_, 0, Qt::AlignBottom);
    row->addWidget(input_, 1);
    row->addWidget(handoff_, 0, Qt::AlignBottom);
    row->addWidget(send_, 0, Qt::AlignBottom);
    column->addLayout(row);
    return composer;
}

QList<FeedbackBubble*> FeedbackChatScreen::bubbles() const {
    QList<FeedbackBubble*> out;
    // Follows shownOrder_, which after each refresh lists every id in bubbles_ in display order.
    for (quint64 id : shownOrder_)
        out.append(bubbles_.value(id));
    return out;
}

void FeedbackChatScreen::send() {
    // The input is cleared only when the model took the message; otherwise the text stays, for
    // example while a send is still running.
    if (model_->send(input_->toPlainText()))
        input_->clear();
}

void FeedbackChatScreen::refresh() {
    body_->setCurrentIndex(model_->loadingHistory() ? 0 : 1);
    refreshMessages();
    banner_->setText(model_->banner());
    banner_->setVisible(!model_->banner().isEmpty());
    refreshPending();
    // Once the model reports a hand-over the button stays disabled, and send stays disabled while
    // a send is running.
    handoff_->setEnabled(!model_->handedOver());
    send_->setEnabled(!model_->sending());
}

void FeedbackChatScreen::refreshMessages() {
    const QList<FeedbackMessage>& messages = model_->messages();
    QList<quint64> order;
    order.reserve(messages.size());
    for (const FeedbackMessage& message : messages)
        order.append(message.id);
    // The column is rebuilt only when the ids or their order change: a token that grows an answer
    // keeps the ids and reaches only the setMessage loop below. When history turns [5, 6] into [7,
    // 8, 9, 6], with 6 the growing answer, bubble 6 is reused and bubble 5 deleted.
    if (order != shownOrder_) {
        // Bubbles are kept by message id: a replaced list reuses those that stay.
        QHash<quint64, FeedbackBubble*> kept;
        for (const FeedbackMessage& message : messages) {
            if (FeedbackBubble* bubble = bubbles_.take(message.id))
                kept.insert(message.id, bubble);
        }
        // What is left in bubbles_ belongs to messages no longer in the list.
        qDeleteAll(bubbles_);
        bubbles_ = std::move(kept);
        // Kept bubbles leave the column first so each can be inserted again at its new index; ids
        // of deleted bubbles find nothing here.
        for (quint64 id : std::as_const(shownOrder_)) {
            if (FeedbackBubble* bubble = bubbles_.value(id))
                column_->removeWidget(bubble);
        }
        int at = 0;
        for (const FeedbackMessage& message : messages) {
            // operator[] adds a null entry for a new id, which the next lines fill; openAttachment
            // is static, so the bubble's callback captures nothing from the screen.
            FeedbackBubble*& bubble = bubbles_[message.id];
            if (!bubble)
                bubble = new FeedbackBubble(
                    message, [](const Attachment& attachment) { openAttachment(attachment); });
            column_->insertWidget(at++, bubble);
        }
        shownOrder_ = std::move(order);
    }
    // Every bubble gets its message on every refresh; the bubble itself updates only what changed.
    for (const FeedbackMessage& message : messages)
        bubbles_.value(message.id)->setMessage(message);
}

void FeedbackChatScreen::refreshPending() {
    const QList<Attachment>& pending = model_->pending();
    // Chips are rebuilt only when the pending list differs from what was last shown.
    if (pending == shownPending_)
        return;
    shownPending_ = pending;
    clearLayout(pendingLayout_);
    for (qsizetype i = 0; i < pending.size(); ++i) {
        auto* chip = new QWidget;
        chip->setObjectName(QStringLiteral("feedbackPendingChip"));
        chip->setAttribute(Qt::WA_StyledBackground);
        chip->setStyleSheet(theme::styleSheet(
            QStringLiteral("#feedbackPendingChip { background: %1; border: 1px solid %2;"
                           " border-radius: 12px; }"),
            {theme::mutedFill, theme::attachment::chipBorder}));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 2, 4, 2);
        row->setSpacing(4);
        const Attachment& attachment = pending.at(i);
        // A missing or empty name shows as "附件".
        const QString name = attachment.name && !attachment.name->isEmpty()
                                 ? isolatedFileName(*attachment.name)
                                 : QStringLiteral("附件");
        QLabel* label = textLabel(name, 12, theme::attachment::chipText);
        label->setMaximumWidth(220);
        row->addWidget(label);
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("feedbackPendingRemove"));
        remove->setText(QStringLiteral("×"));
        remove->setAutoRaise(true);
        // The index is captured when the chip is made; removing an entry changes the list, so the
        // chips are rebuilt and their indexes stay current.
        connect(remove, &QToolButton::clicked, this, [this, i] { model_->removePending(i); });
        row->addWidget(remove);
        pendingLayout_->addWidget(chip);
    }
    pendingBox_->setVisible(!pending.isEmpty());
}

void FeedbackChatScreen::scrollToEnd() {
    // Setting followEnd_ also lets rangeChanged keep the end in view while the content grows
    // afterwards.
    followEnd_ = true;
    // After the next layout: the new bubble's height is known only then.
    QTimer::singleShot(0, this, [this] {
        // Nothing scrolls while the list is not visible, as while the spinner page is shown.
        if (list_->isVisible())
            list_->verticalScrollBar()->setValue(list_->verticalScrollBar()->maximum());
    });
}

bool FeedbackChatScreen::openAttachment(const Attachment& attachment) {
    const std::optional<FilePreviewParams> params = feedbackPreviewParams(attachment);
    Navigator* navigator = Navigator::application();
    // Returns false when the attachment gives no preview parameters or there is no application
    // navigator.
    if (!params || !navigator)
        return false;
    navigator->push(new FilePreviewerScreen(*params));
    return true;
}

} // namespace torvane
