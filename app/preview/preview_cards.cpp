#include "preview/preview_cards.h"

#include "ui/controls.h"
#include "ui/icons.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "util/log_categories.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

namespace {

// How much of a message the card shows.
constexpr int kShownLines = 3;
constexpr qsizetype kShownChars = 240;

QLabel* centredLabel(const QString& text, int pixels, const QColor& color) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(theme::font(pixels));
    label->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1;"), {color}));
    return label;
}

// A failure's message as the card shows it: its first lines (a converter's error output can be a
// long trace), the whole of it in the log.
QString shownMessage(const QString& message) {
    const QStringList lines = message.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString shown = lines.mid(0, kShownLines).join(QLatin1Char('\n'));
    if (shown.size() > kShownChars)
        shown = shown.left(kShownChars);
    if (shown.size() == message.trimmed().size())
        return message;
    qCWarning(lcPreview).noquote() << "preview failure, as the card shortens it:" << message;
    return shown.trimmed() + QStringLiteral("…");
}

} // namespace

PreviewLoadingView::PreviewLoadingView(QWidget* parent)
    : QWidget(parent)
    , line_(centredLabel({}, 14, theme::textPrimary))
    , note_(centredLabel({}, 12, theme::textHint)) {
    setObjectName(QStringLiteral("previewLoading"));
    line_->setObjectName(QStringLiteral("previewProgress"));
    note_->setObjectName(QStringLiteral("previewNote"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(new Spinner(32, 3, theme::primary), 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    layout->addWidget(line_);
    layout->addSpacing(4);
    layout->addWidget(note_);
    layout->addStretch();
}

void PreviewLoadingView::show(const QString& progressLine, bool engineStage) {
    if (!progressLine.isEmpty()) {
        line_->setText(progressLine);
        note_->setText(QStringLiteral("首次使用需下载文档引擎（约 300MB，只下一次）"));
    } else {
        line_->setText(QStringLiteral("正在准备预览…"));
        note_->setText(engineStage ? QStringLiteral("（正在准备文档引擎）") : QString());
    }
    note_->setVisible(!note_->text().isEmpty());
}

PreviewCard::PreviewCard(const QString& icon, const QString& message, QWidget* parent)
    : QWidget(parent)
    , column_(new QVBoxLayout) {
    auto* picture = new QLabel;
    picture->setPixmap(icons::get(icon).pixmap(56, 56));
    picture->setAlignment(Qt::AlignCenter);
    auto* text = centredLabel(shownMessage(message), 15, theme::textPrimary);
    text->setObjectName(QStringLiteral("previewMessage"));
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(10);
    column_->addWidget(picture);
    column_->addWidget(text);
    // The texts take the column's width, up to 480 px, and wrap inside it: a label placed at
    // its own natural width would be given too few lines.
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("previewCardColumn"));
    column->setMaximumWidth(480);
    column->setLayout(column_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(column, 100);
    row->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addLayout(row);
    layout->addStretch();
}

void PreviewCard::addNote(const QString& note) {
    auto* label = centredLabel(note, 12, theme::textSecondary);
    label->setObjectName(QStringLiteral("previewCardNote"));
    column_->addWidget(label);
}

QPushButton* PreviewCard::addButton(const QString& objectName, const QString& text,
                                    const QString& icon) {
    if (!buttons_) {
        buttons_ = new QHBoxLayout;
        buttons_->setSpacing(12);
        column_->addSpacing(6);
        column_->addLayout(buttons_);
        buttons_->addStretch();
        buttons_->addStretch();
    }
    QPushButton* button = controls::button(text, controls::ButtonLook::secondary);
    button->setObjectName(objectName);
    if (!icon.isEmpty()) {
        button->setIcon(icons::get(icon));
        button->setProperty("iconName", icon);
    }
    buttons_->insertWidget(buttons_->count() - 1, button);
    return button;
}

void PreviewCard::showEvent(QShowEvent* event) {
    // The action the card leads to is marked "primary" by whoever added it.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        if (!button->property("primary").toBool())
            continue;
        controls::setLook(button, controls::ButtonLook::primary);
        // The grey icon would hardly show on the filled button: white, as its text.
        if (const QString icon = button->property("iconName").toString(); !icon.isEmpty())
            button->setIcon(icons::tinted(icon, button->iconSize().height(), Qt::white,
                                          button->devicePixelRatioF()));
    }
    QWidget::showEvent(event);
}

} // namespace torvane
