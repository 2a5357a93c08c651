#include "workbench/question_sheet.h"

#include "ui/bottom_sheet.h"
#include "ui/controls.h"
#include "ui/elided_text.h"
#include "ui/theme.h"
#include "workbench/question_payload.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace torvane {

namespace {

// Lines of a question's text; a longer one ends with "…".
constexpr int kQuestionLines = 40;

constexpr int kBadgeSize = 22;
// The sheet's share of its window's width.
constexpr int kWindowPercent = 60;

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

// Lines of one option's label; a longer one ends with "…".
constexpr int kOptionLines = 8;

// One option: its badge and its label, which wraps within the sheet (a button's own text
// does not wrap, so one long label would widen every row and the sheet with them).
class OptionRow final : public QPushButton {
public:
    OptionRow(int position, const QString& label)
        : badge_(new QLabel)
        , label_(new ElidedText(kOptionLines))
        , position_(position) {
        setObjectName(QStringLiteral("questionOption"));
        setCheckable(true);
        setAutoDefault(false);
        setAccessibleName(label);
        // As high as its wrapped label needs at the width it gets.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        label_->setObjectName(QStringLiteral("optionLabel"));
        label_->setText(label);
        label_->setFont(theme::font(13));
        label_->setColor(theme::textPrimary);
        badge_->setFixedSize(kBadgeSize, kBadgeSize);
        for (QWidget* part : {static_cast<QWidget*>(badge_), static_cast<QWidget*>(label_)})
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(11, 8, 11, 8);
        layout->setSpacing(8);
        layout->addWidget(badge_, 0, Qt::AlignTop);
        layout->addWidget(label_, 1, Qt::AlignVCenter);
        connect(this, &QPushButton::toggled, this, &OptionRow::showBadge);
        showBadge(false);
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

private:
    void showBadge(bool chosen) {
        badge_->setPixmap(badge(position_, chosen, devicePixelRatioF()));
    }

    QLabel* badge_;
    ElidedText* label_;
    int position_;
};

// The questions' list, as high as its wrapped rows need at the width it is given (up to what
// the sheet allows): a scroll area's own size hint is the one its content had when first asked.
class FittedScroll final : public QScrollArea {
public:
    bool hasHeightForWidth() const override { return widget() && widget()->hasHeightForWidth(); }
    int heightForWidth(int width) const override {
        const int frame = 2 * frameWidth();
        return widget()->heightForWidth(width - frame) + frame;
    }
};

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
        QStringLiteral(
            "QPushButton { border-radius: 8px; border: 1px solid %1; background: white; }"
            "QPushButton:checked { background: %2; border-color: %3; }"),
        {theme::divider, theme::selectedFill, theme::primary});
    for (int q = 0; q < model_.questions().size(); ++q) {
        const Json& question = model_.questions()[q];
        auto* block = new QVBoxLayout;
        block->setSpacing(6);
        // Painted as plain text, wrapped within the sheet (inside a word longer than a line too).
        auto* text = new ElidedText(kQuestionLines);
        text->setObjectName(QStringLiteral("questionText"));
        text->setText(textAt(question, "question"));
        text->setFont(theme::font(14, QFont::DemiBold));
        text->setColor(theme::textPrimary);
        block->addWidget(text);
        QList<QPushButton*> rows;
        const QList<Json> options = model_.options(q);
        for (int o = 0; o < options.size(); ++o) {
            auto* row = new OptionRow(o + 1, optionLabel(options[o]));
            row->setStyleSheet(optionStyle);
            connect(row, &QPushButton::clicked, this, [this, q, o] { onTap(q, o); });
            block->addWidget(row);
            rows << row;
        }
        options_ << rows;
        blockLayout->addLayout(block);
    }
    blockLayout->addStretch();
    auto* scroll = new FittedScroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(blocks);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // the rows wrap instead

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

void QuestionSheet::open() {
    if (parentWidget())
        openBottomSheet(this, SheetWidth{kWindowPercent});
    else
        QDialog::open();
}

void QuestionSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    // The focus starts on the first option, shown: Space chooses it, Tab moves on.
    if (!options_.isEmpty() && !options_.first().isEmpty()) {
        setAttribute(Qt::WA_KeyboardFocusChange);
        options_.first().first()->setFocus(Qt::TabFocusReason);
    }
    // Nothing to answer: skipped after its first frame.
    if (model_.questions().isEmpty())
        QTimer::singleShot(0, this, [this] {
            finish({QuestionSheetOutcome::Kind::skipped, Json::object(), {}});
        });
}

} // namespace torvane
