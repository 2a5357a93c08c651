#include "workbench/forward_sheet.h"

#include "ui/bottom_sheet.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "util/detached_task.h"
#include "util/log_categories.h"
#include "util/text_helpers.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>

namespace torvane {

namespace {

constexpr int kRowHeight = 44;

// An emoji drawn as an icon of `size` px.
QIcon emojiIcon(const QString& emoji, int size) {
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(theme::emojiFont(size - 2));
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, emoji);
    return QIcon(pixmap);
}

// The targets, asking for the height of all their rows: the sheet is as high as they need,
// up to what its window allows, and scrolls beyond.
class TargetList final : public QListWidget {
public:
    QSize sizeHint() const override {
        int height = 2 * frameWidth();
        for (int row = 0; row < count(); ++row)
            height += sizeHintForRow(row);
        return {QListWidget::sizeHint().width(), height};
    }
};

} // namespace

ForwardSheet::ForwardSheet(WorkbenchScreenState& state, QString text, QWidget* parent)
    : QDialog(parent)
    , state_(&state)
    , text_(std::move(text))
    , targets_(state.forwardTargets())
    , list_(new TargetList) {
    setObjectName(QStringLiteral("forwardSheet"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("转发到"));
    resize(380, 460);

    auto* title = new QLabel(QStringLiteral("转发到"));
    title->setObjectName(QStringLiteral("forwardTitle"));
    title->setFont(theme::font(16, QFont::Bold));

    list_->setObjectName(QStringLiteral("forwardTargets"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setIconSize(QSize(22, 22));
    list_->setFont(theme::font(14));
    list_->setStyleSheet(theme::styleSheet(
        QStringLiteral("QListWidget::item { padding-left: 6px; border-radius: 8px; }"
                       "QListWidget::item:hover { background: %1; }"
                       "QListWidget::item:selected { background: %2; color: %3; }"),
        {theme::mutedFill, theme::selectedFill, theme::textPrimary}));
    // A long name ends in "…" at the sheet's edge: the list never scrolls sideways.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setTextElideMode(Qt::ElideRight);
    const QIcon person = icons::get(QStringLiteral("user"));
    const QIcon team = icons::get(QStringLiteral("team"));
    for (const WorkbenchScreenState::ForwardTarget& target : targets_) {
        auto* item = new QListWidgetItem(isolatedName(target.name), list_);
        // Its width is the list's, whatever the name's: a long one is elided, not scrolled to.
        item->setSizeHint(QSize(1, kRowHeight));
        if (target.kind == QLatin1String("de"))
            item->setIcon(emojiIcon(target.emoji, 22));
        else
            item->setIcon(target.kind == QLatin1String("dm") ? person : team);
    }
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { choose(list_->row(item)); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(10);
    layout->addWidget(title);
    layout->addWidget(list_, 1);
}

void ForwardSheet::open() {
    if (parentWidget())
        openBottomSheet(this);
    else
        QDialog::open();
}

void ForwardSheet::choose(int row) {
    if (row < 0 || row >= targets_.size())
        return;
    const WorkbenchScreenState::ForwardTarget target = targets_.at(row);
    const QPointer<WorkbenchScreenState> state = state_;
    const QString text = text_;
    close(); // deletes the sheet later; nothing of it is used below
    if (!state)
        return;
    startDetached(lcWorkbench, "forwarding a message", state->forwardTo(target, text));
}

} // namespace torvane
