/*
 * Builds one conversation row from labels and fills it from a ConversationLine. The constructor
 * puts the avatar disc beside two text lines (title, gear and time over preview and badge), then
 * calls setLine. Later calls to setLine update the same labels in place.
 */
#include "workbench/conversation_row.h"

#include "ui/theme.h"
#include "workbench/chat_list/chat_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace torvane {

// The colour goes through a style sheet, with a transparent background, so it survives the list's
// palette reset and the row's own background shows through.
QLabel* conversationListLabel(const QString& text, int pixelSize, QFont::Weight weight,
                              const QColor& color) {
    QLabel* label = plainLabel(text, pixelSize, weight);
    label->setStyleSheet(
        theme::styleSheet(QStringLiteral("color: %1; background: transparent;"), {color}));
    return label;
}

ConversationRow::ConversationRow(const ConversationLine& line, QWidget* parent)
    : QWidget(parent)
    , face_(plainLabel({}, 20))
    , title_(conversationListLabel({}, 14, QFont::DemiBold, theme::textPrimary))
    , gear_(conversationListLabel({}, 13, QFont::Normal, theme::primary))
    , time_(conversationListLabel({}, 11, QFont::Normal, theme::textMuted))
    , preview_(conversationListLabel({}, 12, QFont::Normal, theme::textHint))
    , badge_(plainLabel({}, 11, QFont::DemiBold)) {
    // Mouse events pass through the row and its labels to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    face_->setFixedSize(38, 38);
    face_->setAlignment(Qt::AlignCenter);
    face_->setStyleSheet(theme::styleSheet( // an emoji on a disc
        QStringLiteral("background: %1; border-radius: 19px;"), {theme::neutralFill}));
    gear_->setObjectName(QStringLiteral("replyingGear"));
    gear_->setText(QStringLiteral("⚙"));
    gear_->setToolTip(QStringLiteral("回复中"));
    // With an Ignored horizontal policy and a one-pixel minimum, a long preview gives way to the
    // badge instead of widening the row.
    preview_->setMinimumWidth(1);
    preview_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    badge_->setStyleSheet(theme::styleSheet(
        QStringLiteral("color: white; background: %1; border-radius: 8px; padding: 0 5px;"),
        {theme::unreadBadge}));

    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(title_, 1);
    top->addWidget(gear_);
    top->addWidget(time_);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(preview_, 1);
    bottom->addWidget(badge_);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addLayout(top);
    text->addLayout(bottom);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(10);
    layout->addWidget(face_);
    layout->addLayout(text, 1);
    setLine(line);
}

void ConversationRow::setLine(const ConversationLine& line) {
    // Hidden parts are left out of the layout (a hidden label takes no space).
    face_->setText(line.avatar);
    title_->setText(line.title);
    gear_->setVisible(line.busy);
    time_->setText(line.time);
    preview_->setText(line.preview);
    // An unread count of zero or less hides the badge, and its old text is left unchanged.
    badge_->setVisible(line.unread > 0);
    if (line.unread > 0)
        badge_->setText(QString::number(line.unread));
}

} // namespace torvane
