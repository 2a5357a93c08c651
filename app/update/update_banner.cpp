/*
 * Builds the update strip: an icon, a text column with the headline and an optional one-line notes
 * field, a row for the action button and, on the workbench, a dismiss button. The constructor
 * picks the frame by mode. The login box is a vertical layout with an error row under the main
 * row, while the workbench strip is a single row with a bottom border. setInfo fills the texts
 * from an AppVersionInfo. setActionButton swaps the button and, in the login box, moves an
 * UpdateActionButton's error label into the error row. text() returns the headline without its
 * word joiner.
 */
#include "update/update_banner.h"

#include "ui/controls.h"
#include "ui/elided_text.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/window_fit.h"
#include "update/update_action_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace torvane {

namespace {

// Versions and notes come from the published record: one line each, cut to a sane length.
constexpr qsizetype kMaxVersionLength = 40;
constexpr qsizetype kMaxNotesLength = 300;

// Plain text keeps published text from being read as markup. The ignored horizontal policy with a
// minimum width of 1 lets the layout narrow the label below its text instead of widening the
// banner.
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

// Keeps only what comes before the first newline, collapses whitespace runs, trims the ends, then
// cuts to `max` characters; for example "  1.2.0 \nfixes" gives "1.2.0", and an empty text gives
// an empty one.
QString oneLine(const QString& text, qsizetype max) {
    return text.section(QLatin1Char('\n'), 0, 0).simplified().left(max);
}

// Keeps the version and "（macOS）" on one line when the headline wraps: a line may break
// before a full-width parenthesis.
constexpr QChar kWordJoiner(0x2060);

} // namespace

UpdateBanner::UpdateBanner(Mode mode, QWidget* parent)
    : QWidget(parent)
    , mode_(mode)
    , headline_(bannerLabel("updateHeadline", QFont::DemiBold))
    , notes_(new ElidedText(1))
    , actions_(new QHBoxLayout) {
    // The object name is what the #updateBanner selector below matches, so the border and fill
    // apply to the banner and not to its child widgets.
    setObjectName(QStringLiteral("updateBanner"));
    // A plain QWidget subclass paints a style-sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(theme::styleSheet(
        mode == Mode::login
            ? QStringLiteral("#updateBanner { background: %1; border: 1px solid %2;"
                             " border-radius: 10px; }")
            : QStringLiteral("#updateBanner { background: %1; border-bottom: 1px solid %2; }"),
        {theme::update::bannerFill, theme::update::bannerBorder}));
    auto* icon = bannerLabel("updateIcon", QFont::Normal);
    icon->setText(QStringLiteral("🆕"));
    icon->setFont(theme::emojiFont(13));
    // A fixed width keeps the icon its size, while the text column takes the stretch.
    icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(headline_);
    // The notes in one line, cut with "…".
    notes_->setObjectName(QStringLiteral("updateNotes"));
    notes_->setFont(theme::font(13));
    notes_->setColor(theme::update::bannerText);
    text->addWidget(notes_);
    // Stays hidden until setInfo gives it non-empty notes; on the workbench setInfo never shows
    // it.
    notes_->hide();
    auto* layout = new QHBoxLayout;
    layout->setSpacing(8);
    layout->addWidget(icon);
    // Stretch 1 gives all spare width to the texts, so the action button and close button keep
    // their preferred size.
    layout->addLayout(text, 1);
    layout->addLayout(actions_);
    if (mode == Mode::login) {
        // The narrow box wraps its headline rather than cut it, and an update's error goes
        // under the whole box: beside the texts it would leave them no room.
        QSizePolicy wrapping(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Height-for-width lets the layout give the wrapped headline as many lines of height as
        // its width needs.
        wrapping.setHeightForWidth(true);
        headline_->setSizePolicy(wrapping);
        headline_->setWordWrap(true);
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(14, 6, 10, 6);
        box->setSpacing(4);
        box->addLayout(layout);
        // Only the login box has this row; on the workbench errorRow_ stays null, which
        // setActionButton checks.
        errorRow_ = new QHBoxLayout;
        errorRow_->setContentsMargins(0, 0, 0, 0);
        box->addLayout(errorRow_);
    } else {
        // Without an outer box, the workbench row carries the margins itself.
        layout->setContentsMargins(14, 6, 10, 6);
        setLayout(layout);
    }
    if (mode == Mode::workbench) {
        // Added after the actions layout, so the close button ends the row.
        close_ = new QToolButton;
        close_->setObjectName(QStringLiteral("dismissUpdate"));
        close_->setIcon(icons::get(QStringLiteral("close")));
        close_->setToolTip(QStringLiteral("暂不提醒"));
        controls::setLook(close_, controls::ButtonLook::icon);
        layout->addWidget(close_);
        // The banner only forwards the click; hiding it is up to whoever listens to dismissed().
        connect(close_, &QToolButton::clicked, this, &UpdateBanner::dismissed);
    }
}

void UpdateBanner::setInfo(const AppVersionInfo& info) {
    const QString version = oneLine(info.version, kMaxVersionLength);
    // The workbench returns early and leaves the notes field untouched.
    if (mode_ == Mode::workbench) {
        headline_->setText(QStringLiteral("发现新版本 v") + version +
                           QStringLiteral("（macOS），建议更新以获得最新能力"));
        return;
    }
    headline_->setText(QStringLiteral("发现新版本 v") + version + kWordJoiner +
                       QStringLiteral("（macOS）"));
    // Absent notes count as empty, which hides the field.
    const QString notes = oneLine(info.notes.value_or(QString()), kMaxNotesLength);
    notes_->setText(notes);
    notes_->setVisible(!notes.isEmpty());
}

void UpdateBanner::setActionButton(QWidget* button) {
    // button_ is a QPointer, so an old button that was already destroyed reads as null and nothing
    // is deleted twice.
    delete button_;
    button_ = button;
    actions_->addWidget(button);
    // Only an UpdateActionButton's label is moved, and only in the login box; any other widget, or
    // the workbench, leaves the error where the button lays it out.
    if (auto* action = qobject_cast<UpdateActionButton*>(button); action && errorRow_)
        errorRow_->addWidget(action->errorLabel(), 0, Qt::AlignRight);
}

QString UpdateBanner::text() const {
    // Works on a copy, so the label keeps its joiner; callers get, for example, "发现新版本
    // v1.2.0（macOS）" with no invisible character.
    return QString(headline_->text()).remove(kWordJoiner);
}

} // namespace torvane
