#include "update/update_banner.h"

#include "ui/controls.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/window_fit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace torvane {

namespace {

// Versions and notes come from the published record: one line each, cut to a sane length.
constexpr qsizetype kMaxVersionLength = 40;
constexpr qsizetype kMaxNotesLength = 300;

QLabel* bannerLabel(const char* name, QFont::Weight weight) {
    auto* label = new QLabel;
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::font(13, weight));
    label->setMinimumWidth(1);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setStyleSheet(theme::styleSheet(QStringLiteral("color: %1; background: transparent;"),
                                           {theme::update::bannerText}));
    return label;
}

QString oneLine(const QString& text, qsizetype max) {
    return text.section(QLatin1Char('\n'), 0, 0).simplified().left(max);
}

} // namespace

UpdateBanner::UpdateBanner(Mode mode, QWidget* parent)
    : QWidget(parent)
    , mode_(mode)
    , headline_(bannerLabel("updateHeadline", QFont::DemiBold))
    , notes_(bannerLabel("updateNotes", QFont::Normal))
    , actions_(new QHBoxLayout) {
    setObjectName(QStringLiteral("updateBanner"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(theme::styleSheet(
        mode == Mode::login
            ? QStringLiteral("#updateBanner { background: %1; border: 1px solid %2;"
                             " border-radius: 10px; }")
            : QStringLiteral("#updateBanner { background: %1; border-bottom: 1px solid %2; }"),
        {theme::update::bannerFill, theme::update::bannerBorder}));
    auto* icon = bannerLabel("updateIcon", QFont::Normal);
    icon->setText(QStringLiteral("🆕"));
    icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(headline_);
    // The notes wrap: a long one would be cut at the banner's edge.
    notes_->setWordWrap(true);
    text->addWidget(notes_);
    notes_->hide();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 6, 10, 6);
    layout->setSpacing(8);
    layout->addWidget(icon);
    layout->addLayout(text, 1);
    layout->addLayout(actions_);
    if (mode == Mode::workbench) {
        close_ = new QToolButton;
        close_->setObjectName(QStringLiteral("dismissUpdate"));
        close_->setIcon(icons::get(QStringLiteral("close")));
        close_->setToolTip(QStringLiteral("暂不提醒"));
        controls::setLook(close_, controls::ButtonLook::icon);
        layout->addWidget(close_);
        connect(close_, &QToolButton::clicked, this, &UpdateBanner::dismissed);
    }
}

void UpdateBanner::setInfo(const AppVersionInfo& info) {
    const QString version = oneLine(info.version, kMaxVersionLength);
    if (mode_ == Mode::workbench) {
        headline_->setText(QStringLiteral("发现新版本 v") + version +
                           QStringLiteral("（macOS），建议更新以获得最新能力"));
        return;
    }
    headline_->setText(QStringLiteral("发现新版本 v") + version + QStringLiteral("（macOS）"));
    const QString notes = oneLine(info.notes.value_or(QString()), kMaxNotesLength);
    notes_->setText(notes);
    notes_->setVisible(!notes.isEmpty());
}

void UpdateBanner::setActionButton(QWidget* button) {
    delete button_;
    button_ = button;
    actions_->addWidget(button);
}

QString UpdateBanner::text() const {
    return headline_->text();
}

} // namespace torvane
