#include "workbench/sidebar/sidebar_row_view.h"

#include "platform/clock_tick.h"
#include "ui/theme.h"
#include "util/text_helpers.h"
#include "util/time_helpers.h"
#include "workbench/chat_list/chat_widgets.h"
#include "workbench/sidebar/spinning_gear.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace torvane {

// A one-line text that asks for the width of its whole text and shows as much of it as its
// width holds, cut with "…" (a plain label cuts it mid-glyph).
class SidebarRowText : public QLabel {
public:
    SidebarRowText(int pixelSize, QFont::Weight weight) {
        setTextFormat(Qt::PlainText);
        setFont(theme::font(pixelSize, weight));
    }
    void setWhole(const QString& text) {
        if (text == whole_)
            return;
        whole_ = text;
        showElided();
        updateGeometry();
    }
    QSize sizeHint() const override {
        const QMargins margins = contentsMargins();
        const QFontMetricsF metrics(font());
        return {textWidth(whole_) + frameWidth(),
                int(std::ceil(metrics.height())) + margins.top() + margins.bottom() + 2 * margin()};
    }
    QSize minimumSizeHint() const override { return {1, sizeHint().height()}; }
    // The width that holds as much of the text as fits in `room` and nothing more: a cut text
    // ends at its "…", with no blank left where the next glyph did not fit.
    int widthWithin(int room) const {
        const int whole = sizeHint().width();
        if (whole <= room)
            return whole;
        const QString shown =
            fontMetrics().elidedText(whole_, Qt::ElideRight, std::max(0, room - frameWidth()));
        return std::clamp(textWidth(shown) + frameWidth(), 0, std::max(0, room));
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        showElided();
    }

private:
    // Rounded up, and a pixel more: the eliding measures the glyphs without rounding.
    int textWidth(const QString& text) const {
        return int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text))) + 1;
    }
    int frameWidth() const {
        const QMargins margins = contentsMargins();
        return margins.left() + margins.right() + 2 * margin();
    }
    void showElided() {
        const QString shown =
            fontMetrics().elidedText(whole_, Qt::ElideRight, contentsRect().width() - 2 * margin());
        if (shown != text())
            setText(shown);
    }

    QString whole_;
};

namespace {

// The list's style sheet resets the palettes of the widgets in it when it polishes them, so a
// label's colour is given as a style sheet.
SidebarRowText* rowText(int pixelSize, QFont::Weight weight, const QColor& color) {
    auto* label = new SidebarRowText(pixelSize, weight);
    label->setStyleSheet(
        theme::styleSheet(QStringLiteral("color: %1; background: transparent;"), {color}));
    return label;
}

QLabel* rowLabel(int pixelSize, QFont::Weight weight, const QColor& color) {
    QLabel* label = plainLabel({}, pixelSize, weight);
    label->setStyleSheet(
        theme::styleSheet(QStringLiteral("color: %1; background: transparent;"), {color}));
    return label;
}

// The owner's suffix is a short user name; a longer one is cut to leave the title its room.
constexpr int kOwnerMaxWidth = 80;

// The first line's title and owner suffix. The title's box is as wide as the part of it that
// shows, so the suffix stands right after the title's last glyph, its "…" when cut (in a box
// layout a cut title keeps the width it was given, part of a glyph of it blank). The suffix
// keeps its own width; the title gives up room first.
class TitleLine : public QLayout {
public:
    TitleLine(SidebarRowText* title, SidebarRowText* owner)
        : title_(title)
        , owner_(owner) {
        setContentsMargins(0, 0, 0, 0);
        addWidget(title);
        addWidget(owner);
    }
    ~TitleLine() override {
        while (QLayoutItem* item = TitleLine::takeAt(0))
            delete item;
    }
    TitleLine(const TitleLine&) = delete;
    TitleLine& operator=(const TitleLine&) = delete;

    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override {
        return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    QSize sizeHint() const override { return lineSize(title_->sizeHint().width()); }
    QSize minimumSize() const override { return lineSize(title_->minimumSizeHint().width()); }

    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        const int owner = ownerWidth();
        const int titleWidth =
            title_->widthWithin(rect.width() - (owner > 0 ? owner + kSpacing : 0));
        const auto place = [&](QWidget* widget, int x, int width) {
            widget->setGeometry(
                QStyle::visualRect(parentWidget()->layoutDirection(), rect,
                                   QRect(rect.left() + x, rect.top(), width, rect.height())));
        };
        place(title_, 0, titleWidth);
        if (owner > 0)
            place(owner_, titleWidth + kSpacing, owner);
    }

private:
    static constexpr int kSpacing = 4;

    int ownerWidth() const {
        return owner_->isHidden() ? 0
                                  : std::min(owner_->sizeHint().width(), owner_->maximumWidth());
    }
    QSize lineSize(int titleWidth) const {
        const int owner = ownerWidth();
        const int height =
            std::max(title_->sizeHint().height(), owner > 0 ? owner_->sizeHint().height() : 0);
        return {titleWidth + (owner > 0 ? kSpacing + owner : 0), height};
    }

    SidebarRowText* title_;
    SidebarRowText* owner_;
    QList<QLayoutItem*> items_;
};

// The avatar: an emoji or initial on a disc of a fixed size. Its size is that size: measuring
// the text for a layout that cannot use the answer decoded the colour emoji (which Qt keeps no
// metrics of) each time a row was shown.
class FaceLabel : public QLabel {
public:
    explicit FaceLabel(int diameter)
        : diameter_(diameter) {
        setTextFormat(Qt::PlainText);
        setFont(theme::font(19));
        setFixedSize(diameter, diameter);
    }
    QSize sizeHint() const override { return {diameter_, diameter_}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int diameter_;
};

// One line: the first line of the text; the label elides it by its width.
QString firstLine(const QString& text) {
    return text.section(QLatin1Char('\n'), 0, 0).simplified();
}

} // namespace

SidebarRowView::SidebarRowView(QWidget* parent)
    : QWidget(parent)
    , face_(new FaceLabel(38))
    , title_(rowText(14, QFont::DemiBold, theme::sidebar::title))
    , owner_(rowText(11, QFont::Normal, theme::sidebar::time))
    , time_(rowLabel(11, QFont::Normal, theme::sidebar::time))
    , gear_(new SpinningGear)
    , preview_(rowText(12, QFont::Normal, theme::sidebar::preview))
    , badge_(plainLabel({}, 11, QFont::DemiBold))
    , marker_(new QLabel) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    face_->setAlignment(Qt::AlignCenter);
    title_->setObjectName(QStringLiteral("rowTitle"));
    owner_->setObjectName(QStringLiteral("rowOwner"));
    time_->setObjectName(QStringLiteral("rowTime"));
    preview_->setObjectName(QStringLiteral("rowPreview"));
    badge_->setObjectName(QStringLiteral("rowBadge"));
    marker_->setObjectName(QStringLiteral("rowMarker"));
    preview_->setMinimumWidth(1);
    preview_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The title takes its text's width (less when the row is short of room) and the owner
    // follows right after it; what is left stays empty before the time.
    owner_->setMaximumWidth(kOwnerMaxWidth);
    badge_->setAlignment(Qt::AlignCenter);
    badge_->setMinimumWidth(18);
    badge_->setStyleSheet(theme::styleSheet(
        QStringLiteral("color: white; background: %1; border-radius: 8px; padding: 0 5px;"),
        {theme::sidebar::badge}));
    marker_->setFixedSize(8, 8);
    marker_->setStyleSheet(theme::styleSheet(QStringLiteral("background: %1; border-radius: 4px;"),
                                             {theme::sidebar::badge}));

    auto* top = new QHBoxLayout;
    top->setSpacing(4);
    top->addLayout(new TitleLine(title_, owner_));
    top->addStretch(1);
    top->addWidget(time_);
    top->addWidget(gear_);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    bottom->addWidget(preview_, 1);
    bottom->addWidget(marker_);
    bottom->addWidget(badge_);
    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    text->addLayout(top);
    text->addLayout(bottom);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(10);
    layout->addWidget(face_);
    layout->addLayout(text, 1);
}

void SidebarRowView::setRow(const SidebarRow& row, bool highlighted) {
    if (built_ && row == row_ && highlighted == highlighted_)
        return;
    const bool first = !built_;
    const bool timeChanged = first || row.time != row_.time;
    built_ = true;
    if (first || row.avatar != row_.avatar)
        face_->setText(row.avatar);
    if (first || row.avatarFill != row_.avatarFill)
        face_->setStyleSheet(theme::styleSheet( // an emoji or initial on a disc
            QStringLiteral("background: %1; border-radius: 19px;"),
            {row.avatarFill.value_or(theme::sidebar::avatarFill)}));
    title_->setWhole(isolatedName(row.title));
    // Hidden parts are left out of the layout (a hidden label takes no space).
    owner_->setVisible(!row.ownerSuffix.isEmpty());
    owner_->setWhole(QStringLiteral(" -") + isolatedName(row.ownerSuffix));
    time_->setVisible(!row.time.isEmpty());
    gear_->setVisible(row.busy);
    preview_->setWhole(firstLine(row.preview));
    if (first || row.previewIsPlaceholder != row_.previewIsPlaceholder)
        preview_->setStyleSheet(theme::styleSheet(
            QStringLiteral("color: %1; background: transparent;"),
            {row.previewIsPlaceholder ? theme::sidebar::placeholder : theme::sidebar::preview}));
    marker_->setVisible(row.marker);
    badge_->setVisible(!row.marker && row.count > 0);
    badge_->setText(sidebarBadgeText(row.count));
    if (first || highlighted != highlighted_)
        setTitleColour(highlighted);
    row_ = row;
    highlighted_ = highlighted;
    if (timeChanged) {
        // "刚刚" turns into the hour a minute after the time, today into "昨天" as the day turns.
        ClockTick::followAge(time_, [this] {
            const AgeText age = listTimeAge(row_.time);
            time_->setText(age.text);
            return age.changesAt;
        });
    }
    gear_->setBackground(fill());
    update();
}

const QColor& SidebarRowView::fill() const {
    if (highlighted_)
        return theme::sidebar::highlightFill;
    return row_.entry ? theme::sidebar::entryFill : theme::sidebar::rowsBackground;
}

void SidebarRowView::setTitleColour(bool highlighted) {
    title_->setStyleSheet(
        theme::styleSheet(QStringLiteral("color: %1; background: transparent;"),
                          {highlighted ? theme::sidebar::highlightTitle : theme::sidebar::title}));
}

void SidebarRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(8, 2, -8, -2);
    if (highlighted_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill());
        painter.drawRoundedRect(box, 10, 10);
    } else if (row_.entry) {
        painter.setPen(QPen(theme::sidebar::entryBorder, 1));
        painter.setBrush(fill());
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    } else {
        painter.setPen(QPen(theme::sidebar::line, 1));
        painter.drawLine(QPointF(16, height() - 0.5), QPointF(width() - 16, height() - 0.5));
    }
}

} // namespace torvane
