#include "workbench/question_sheet.h"

#include "ui/controls.h"
#include "ui/theme.h"
#include "workbench/question_payload.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace torvane {

namespace {

QLabel* plainLabel(const QString& text, const QFont& font) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText); // the server's text
    label->setWordWrap(true);
    label->setFont(font);
    return label;
}

// A button's text takes "&" as a mnemonic mark; the server's "&" is shown as it is.
QString buttonText(const QString& text) {
    return QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

constexpr int kBadgeSize = 22;

// The option's round badge with its 1-based position: pale while the option is not chosen,
// filled once it is.
QPixmap badge(int position, bool chosen, qreal ratio) {
    QPixmap pixmap(QSize(kBadgeSize, kBadgeSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(chosen ? theme::primary : theme::selectedFill);
    painter.drawEllipse(QRectF(0, 0, kBadgeSize, kBadgeSize));
    painter.setPen(chosen ? QColor(Qt::white) : theme::primary);
    painter.setFont(theme::font(12, QFont::DemiBold));
    painter.drawText(QRectF(0, 0, kBadgeSize, kBadgeSize), Qt::AlignCenter,
                     QString::number(position));
    return pixmap;
}

QIcon badgeIcon(int position, qreal ratio) {
    QIcon icon;
    icon.addPixmap(badge(position, false, ratio), QIcon::Normal, QIcon::Off);
    icon.addPixmap(badge(position, true, ratio), QIcon::Normal, QIcon::On);
    return icon;
}

} // namespace

QuestionSheet::QuestionSheet(const Json& payload, QWidget* parent)
    : QDialog(parent)
    , model_(payload)
    , ownText_(new QLineEdit)
    , send_(controls::button(QStringLiteral("发送"), controls::ButtonLook::text))
    , skip_(controls::button(QStringLiteral("跳过"), controls::ButtonLook::text))
    , closeButton_(controls::button(QStringLiteral("✕"), controls::ButtonLook::text)) {
    setObjectName(QStringLiteral("questionSheet"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("请选择"));
    setMinimumWidth(420);

    auto* title = new QLabel(QStringLiteral("请选择"));
    title->setFont(theme::font(16, QFont::DemiBold));
    closeButton_->setObjectName(QStringLiteral("questionClose"));
    connect(closeButton_, &QPushButton::clicked, this, [this] {
        finish({QuestionSheetOutcome::Kind::skipped, Json::object(), {}});
    });
    auto* header = new QHBoxLayout;
    header->addWidget(title, 1);
    header->addWidget(closeButton_);

    auto* blocks = new QWidget;
    auto* blockLayout = new QVBoxLayout(blocks);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(12);
    const QString optionStyle = theme::styleSheet(
        QStringLiteral("QPushButton { text-align: left; padding: 7px 10px; border-radius: 8px;"
                       " border: 1px solid %1; background: white; color: %2; }"
                       "QPushButton:checked { background: %3; border-color: %4; }"),
        {theme::divider, theme::textPrimary, theme::selectedFill, theme::primary});
    for (int q = 0; q < model_.questions().size(); ++q) {
        const Json& question = model_.questions()[q];
        auto* block = new QVBoxLayout;
        block->setSpacing(6);
        auto* text = plainLabel(textAt(question, "question"), theme::font(14, QFont::DemiBold));
        text->setObjectName(QStringLiteral("questionText"));
        block->addWidget(text);
        QList<QPushButton*> rows;
        const QList<Json> options = model_.options(q);
        for (int o = 0; o < options.size(); ++o) {
            auto* row = new QPushButton(buttonText(optionLabel(options[o])));
            row->setObjectName(QStringLiteral("questionOption"));
            row->setIcon(badgeIcon(o + 1, devicePixelRatioF()));
            row->setIconSize(QSize(kBadgeSize, kBadgeSize));
            row->setCheckable(true);
            row->setAutoDefault(false);
            row->setFont(theme::font(13));
            row->setStyleSheet(optionStyle);
            connect(row, &QPushButton::clicked, this, [this, q, o] { onTap(q, o); });
            block->addWidget(row);
            rows << row;
        }
        options_ << rows;
        blockLayout->addLayout(block);
    }
    blockLayout->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(blocks);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addLayout(header);
    layout->addWidget(scroll, 1);
    if (model_.needConfirm()) {
        confirm_ = controls::button(QStringLiteral("确认"), controls::ButtonLook::primary);
        confirm_->setObjectName(QStringLiteral("questionConfirm"));
        connect(confirm_, &QPushButton::clicked, this, [this] {
            finish({QuestionSheetOutcome::Kind::answered, model_.answers(), {}});
        });
        layout->addWidget(confirm_);
    }
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1;"), {theme::divider}));
    layout->addWidget(divider);

    ownText_->setObjectName(QStringLiteral("questionOwnText"));
    ownText_->setPlaceholderText(QStringLiteral("自定义想法…"));
    controls::styleField(ownText_);
    send_->setObjectName(QStringLiteral("questionSend"));
    send_->hide();
    connect(ownText_, &QLineEdit::textChanged, this,
            [this](const QString& text) { send_->setVisible(!text.trimmed().isEmpty()); });
    connect(ownText_, &QLineEdit::returnPressed, this, &QuestionSheet::sendOwnText);
    connect(send_, &QPushButton::clicked, this, &QuestionSheet::sendOwnText);
    auto* ownRow = new QHBoxLayout;
    ownRow->addWidget(new QLabel(QStringLiteral("✎")));
    ownRow->addWidget(ownText_, 1);
    ownRow->addWidget(send_);
    layout->addLayout(ownRow);

    skip_->setObjectName(QStringLiteral("questionSkip"));
    connect(skip_, &QPushButton::clicked, this, [this] {
        finish({QuestionSheetOutcome::Kind::skipped, Json::object(), {}});
    });
    layout->addWidget(skip_, 0, Qt::AlignHCenter);
    // Enter in the own-text field sends that text; it never presses a button of the sheet.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);
}

QList<QPushButton*> QuestionSheet::optionButtons(int question) const {
    return options_.value(question);
}

void QuestionSheet::onTap(int question, int option) {
    const bool sendNow = model_.tap(question, option);
    refreshChoices();
    if (sendNow)
        finish({QuestionSheetOutcome::Kind::answered, model_.answers(), {}});
}

void QuestionSheet::refreshChoices() {
    for (int q = 0; q < options_.size(); ++q) {
        for (int o = 0; o < options_[q].size(); ++o)
            options_[q][o]->setChecked(model_.isChosen(q, o));
    }
}

void QuestionSheet::sendOwnText() {
    const QString text = ownText_->text().trimmed();
    if (!text.isEmpty())
        finish({QuestionSheetOutcome::Kind::ownText, Json::object(), text});
}

void QuestionSheet::finish(const QuestionSheetOutcome& outcome) {
    if (finished_)
        return;
    finished_ = true;
    // The sheet closes first; then its outcome goes out (its deletion waits for the event loop).
    QDialog::done(outcome.kind == QuestionSheetOutcome::Kind::dismissed ? Rejected : Accepted);
    emit finished(outcome);
}

void QuestionSheet::done(int result) {
    // Escape and the window's close button: closed without an answer.
    if (!finished_) {
        finish({});
        return;
    }
    QDialog::done(result);
}

void QuestionSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    placeAtBottom();
    if (shownOnce_)
        return;
    shownOnce_ = true;
    // Nothing to answer: skipped after its first frame.
    if (model_.questions().isEmpty())
        QTimer::singleShot(0, this, [this] {
            finish({QuestionSheetOutcome::Kind::skipped, Json::object(), {}});
        });
}

void QuestionSheet::placeAtBottom() {
    QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
    if (!host)
        return;
    const QRect area = host->geometry();
    const int height = qMin(sizeHint().height(), area.height() * 7 / 10);
    const int width = qMin(qMax(minimumWidth(), area.width() * 6 / 10), area.width());
    // Its last row on the window's last row (QRect::bottom() is that row, not the edge).
    setGeometry(area.x() + (area.width() - width) / 2, area.y() + area.height() - height, width,
                height);
}

} // namespace torvane
