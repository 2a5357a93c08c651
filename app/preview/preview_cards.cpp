#include "preview/preview_cards.h"

#include "ui/icons.h"
#include "ui/spinner.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

namespace {

QLabel* centredLabel(const QString& text, int pixels, const QColor& color) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(theme::font(pixels));
    label->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1;"), {color}));
    return label;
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
    auto* text = centredLabel(message, 15, theme::textPrimary);
    text->setObjectName(QStringLiteral("previewMessage"));
    text->setMaximumWidth(480);
    column_->setSpacing(10);
    column_->addWidget(picture, 0, Qt::AlignHCenter);
    column_->addWidget(text, 0, Qt::AlignHCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addLayout(column_);
    layout->addStretch();
}

void PreviewCard::addNote(const QString& note) {
    auto* label = centredLabel(note, 12, theme::textSecondary);
    label->setObjectName(QStringLiteral("previewCardNote"));
    label->setMaximumWidth(480);
    column_->addWidget(label, 0, Qt::AlignHCenter);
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
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    if (!icon.isEmpty())
        button->setIcon(icons::get(icon));
    buttons_->insertWidget(buttons_->count() - 1, button);
    return button;
}

} // namespace torvane
