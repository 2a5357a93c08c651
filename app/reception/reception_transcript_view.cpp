/*
 * Shows a session's messages as styled bubbles in a scroll area and rebuilds them all whenever the
 * list changes. show refills the column and sets followEnd_, which keeps the view at the bottom as
 * the range grows while the bubbles lay out, until a wheel, a slider press or an arrow key turns
 * it off. The view keeps the keyboard focus itself: bubble labels take no focus, a mouse press on
 * the content or on a label moves the focus to the view, and its keyPressEvent handles copying and
 * animated arrow scrolling.
 */
#include "reception/reception_transcript_view.h"

#include "reception/reception_labels.h"
#include "reception/reception_scrolling.h"
#include "ui/layout_clearing.h"
#include "ui/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

namespace torvane {

namespace {

QString bubbleName(const ReceptionMessage& message) {
    // A message whose role is user is the visitor's; any other message with a sender user id is a
    // colleague's, and the rest are the AI's. The returned names match the selectors in the style
    // sheet set in the constructor.
    if (message.role == QLatin1String("user"))
        return QStringLiteral("visitorBubble");
    return message.senderUserId ? QStringLiteral("colleagueBubble") : QStringLiteral("aiBubble");
}

} // namespace

ReceptionTranscriptView::ReceptionTranscriptView(QWidget* parent)
    : QScrollArea(parent) {
    setObjectName(QStringLiteral("receptionTranscript"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("receptionTranscriptContent"));
    content->setAttribute(Qt::WA_StyledBackground);
    // Label colours go in the sheet: a sheet on an ancestor resets palettes set before.
    content->setStyleSheet(theme::styleSheet(
        QStringLiteral("#receptionTranscriptContent { background: %1; }"
                       "#visitorBubble { background: %2; border-radius: 10px; }"
                       "#visitorBubble QLabel { color: %3; }"
                       "#colleagueBubble { background: %4; border-radius: 10px; }"
                       "#colleagueBubble QLabel { color: %5; }"
                       "#aiBubble { background: %6; border-radius: 10px; }"
                       "#aiBubble QLabel { color: %7; }"),
        {theme::reception::background, theme::reception::visitorFill, theme::reception::visitorText,
         theme::reception::colleagueFill, theme::reception::colleagueText, theme::reception::aiFill,
         theme::reception::aiText}));
    // The trailing stretch keeps the bubbles packed at the top when they do not fill the height;
    // show adds it back after each clear.
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(16, 12, 16, 12);
    column_->setSpacing(10);
    column_->addStretch(1);
    setWidget(content);
    // The filter on the content catches presses on empty space between bubbles.
    content->installEventFilter(this);
    // While followEnd_ is set, each growth of the range, as wrapped labels settle their heights,
    // jumps to the new bottom.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (followEnd_)
            verticalScrollBar()->setValue(maximum);
    });
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { followEnd_ = false; });
}

void ReceptionTranscriptView::show(const QList<ReceptionMessage>& messages) {
    // An identical list returns early, so a poll that brings the same transcript keeps the scroll
    // position and any text selection.
    if (messages == shown_)
        return;
    shown_ = messages;
    // clearLayout also removes the stretch, so it is added back first and each bubble is inserted
    // ahead of it at count() - 1.
    clearLayout(column_);
    column_->addStretch(1);
    for (const ReceptionMessage& message : messages)
        column_->insertWidget(column_->count() - 1, bubble(message));
    // The newest message is at the end: follow the range until the bubbles are laid out, or
    // until the user scrolls.
    followEnd_ = true;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QWidget* ReceptionTranscriptView::bubble(const ReceptionMessage& message) {
    // receptionBubbleLook decides the side and the caption label; bubbleName decides only the
    // colours, through the style sheet.
    const ReceptionBubbleLook look = receptionBubbleLook(message);
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(row);
    frame->setObjectName(bubbleName(message));
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setMaximumWidth(kBubbleMaxWidth);
    auto* inside = new QVBoxLayout(frame);
    inside->setContentsMargins(12, 8, 12, 10);
    inside->setSpacing(4);

    QString caption = look.label;
    const QString time = fmtReceptionTime(message.createdAt);
    // A time that formats to empty leaves the caption as the label alone.
    if (!time.isEmpty())
        caption += QStringLiteral(" · ") + time;
    auto* label = new QLabel(caption, frame);
    label->setObjectName(QStringLiteral("receptionBubbleLabel"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::font(11));
    inside->addWidget(label);

    QString text = message.content;
    // Content longer than kMaxContentChars is cut and ends with an ellipsis character.
    if (text.size() > kMaxContentChars)
        text = text.left(kMaxContentChars) + QStringLiteral("…");
    auto* content = new QLabel(frame);
    content->setObjectName(QStringLiteral("receptionBubbleText"));
    content->setTextFormat(Qt::PlainText); // visitors write what they like
    content->setText(text);
    content->setFont(theme::font(14));
    content->setWordWrap(true);
    // A wrapping label asks for little width; short messages keep their line, long ones fill
    // the bubble.
    const int room =
        kBubbleMaxWidth - inside->contentsMargins().left() - inside->contentsMargins().right();
    // The minimum width is the width of the text wrapped at the full room, plus 1, capped at room:
    // a word 80 pixels wide gets 81, so the bubble shrinks around it, while a paragraph that
    // reaches the room gets the room.
    content->setMinimumWidth(
        qMin(room, QFontMetrics(content->font())
                           .boundingRect(QRect(0, 0, room, 1 << 20), Qt::TextWordWrap, text)
                           .width() +
                       1));
    content->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The transcript keeps the keyboard; a click on the text hands it to the transcript.
    content->setFocusPolicy(Qt::NoFocus);
    // The same filter on the label moves the focus to the view on a press, since the label takes
    // no focus itself.
    content->installEventFilter(this);
    inside->addWidget(content);

    if (look.side == ReceptionBubbleLook::Side::left) {
        line->addWidget(frame);
        line->addStretch(1);
    } else {
        line->addStretch(1);
        line->addWidget(frame);
    }
    return row;
}

void ReceptionTranscriptView::wheelEvent(QWheelEvent* event) {
    // Any wheel scroll stops following the end, so later layout growth does not pull the view back
    // down.
    followEnd_ = false;
    QScrollArea::wheelEvent(event);
}

bool ReceptionTranscriptView::eventFilter(QObject* watched, QEvent* event) {
    // Only presses are acted on, and each event is still passed on, so selecting text with the
    // mouse keeps working.
    if (event->type() == QEvent::MouseButtonPress)
        setFocus(Qt::MouseFocusReason);
    return QScrollArea::eventFilter(watched, event);
}

bool ReceptionTranscriptView::copySelection() const {
    // Every label is searched, caption labels included, and the first selection found is copied;
    // with none, the function returns false so the key goes on to other handling.
    for (const QLabel* label : widget()->findChildren<QLabel*>()) {
        if (label->hasSelectedText()) {
            QApplication::clipboard()->setText(label->selectedText());
            return true;
        }
    }
    return false;
}

void ReceptionTranscriptView::keyPressEvent(QKeyEvent* event) {
    // Copy is consumed only when something was actually copied; otherwise the base class gets it.
    if (event->matches(QKeySequence::Copy) && copySelection()) {
        event->accept();
        return;
    }
    const bool arrow = event->key() == Qt::Key_Down || event->key() == Qt::Key_Up;
    // Other keys, and arrows on an empty transcript, go to QScrollArea's own handling.
    if (!arrow || shown_.isEmpty()) {
        QScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    // Auto-repeat is accepted but ignored, so holding an arrow moves one step instead of
    // restarting the animation on each repeat.
    if (event->isAutoRepeat())
        return;
    followEnd_ = false;
    QScrollBar* bar = verticalScrollBar();
    const int step = event->key() == Qt::Key_Down ? kKeyStep : -kKeyStep;
    // The step is taken from the bar's current value, so a press during a running animation starts
    // from wherever it has reached; animateScroll stops the old animation and clamps the target.
    animateScroll(bar, bar->value() + step, kKeyScrollMs);
}

} // namespace torvane
