/*
 * Holds the queue rows for a QListView and paints them. ReceptionQueueListModel::show compares
 * incoming sessions with the held rows by sessionId: a different scope, count or order resets the
 * model, and otherwise only rows whose session changed or whose selected state flipped get
 * dataChanged. Each row's texts are built by receptionRowTexts on first access and dropped when
 * its session changes. ReceptionRowDelegate reads the texts and the selection directly from the
 * model passed to its constructor and keeps only a reference to it, so that model must outlive the
 * delegate; it also caches avatar pixmaps per text and pixel ratio.
 */
#include "reception/reception_queue_list.h"

#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace torvane {

namespace {

constexpr int kPadding = 12;
constexpr int kAvatar = 36;
constexpr int kGap = 10;
constexpr qsizetype kMaxLineChars = 300; // longer lines are cut before they are measured
// This caps the avatar cache; reaching the cap empties the whole cache rather than evicting single
// entries.
constexpr qsizetype kMaxAvatars = 256;

// The text is cut to kMaxLineChars before newlines become spaces, so the painted text is one line
// and eliding never measures more than 300 characters.
QString bounded(const QString& text) {
    QString line = text.left(kMaxLineChars);
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

} // namespace

int ReceptionQueueListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ReceptionQueueListModel::data(const QModelIndex& index, int role) const {
    // Only the display role is answered, with the row's title; a row past the end gives an empty
    // QVariant.
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole)
        return {};
    return texts(index.row()).title;
}

const ReceptionRowTexts& ReceptionQueueListModel::texts(int row) const {
    // Texts are built on the first call and cached in the mutable field, so the const paint can
    // fill the cache; they depend on both the session and scope_.
    const Row& entry = rows_[row];
    if (!entry.texts)
        entry.texts = receptionRowTexts(entry.session, scope_);
    return *entry.texts;
}

bool ReceptionQueueListModel::isSelected(int row) const {
    // The comparison is by sessionId, so a refreshed copy of the same session stays selected; with
    // no selection every row is unselected.
    return selected_ && rows_[row].session.sessionId == *selected_;
}

void ReceptionQueueListModel::show(const QList<ReceptionSession>& items, const QString& scope,
                                   const std::optional<QString>& selectedSessionId) {
    // Same rows means the same scope and the same sessionIds in the same order, though their
    // contents may differ; going from [a,b,c] to [a,c,b] is not the same and resets the list.
    const bool sameRows = scope == scope_ && items.size() == static_cast<qsizetype>(rows_.size()) &&
                          std::equal(items.begin(), items.end(), rows_.begin(),
                                     [](const ReceptionSession& item, const Row& row) {
                                         return item.sessionId == row.session.sessionId;
                                     });
    if (!sameRows) {
        // A reset rebuilds every row with no cached texts and counts each one as refreshed; the
        // new selection needs no per-row signals because every row is repainted.
        beginResetModel();
        scope_ = scope;
        selected_ = selectedSessionId;
        rows_.clear();
        rows_.reserve(items.size());
        for (const ReceptionSession& item : items)
            rows_.push_back(Row{item, std::nullopt});
        rowsRefreshed_ += items.size();
        endResetModel();
        return;
    }
    // The previous selection is kept to find the rows that gain or lose the highlight.
    const std::optional<QString> wasSelected = selected_;
    selected_ = selectedSessionId;
    for (int row = 0; row < rowCount(); ++row) {
        Row& entry = rows_[row];
        // This is true for a row whose selected state flipped: moving the selection from b to c
        // marks b and c and leaves a alone.
        const bool selectionMoved = (wasSelected && entry.session.sessionId == *wasSelected) !=
                                    (selected_ && entry.session.sessionId == *selected_);
        // A row equal in content and in selection emits nothing, so a poll that brings identical
        // data refreshes zero rows.
        if (entry.session == items[row] && !selectionMoved)
            continue;
        // Only a changed session drops the cached texts; a row that only gained or lost the
        // selection keeps them.
        if (!(entry.session == items[row])) {
            entry.session = items[row];
            entry.texts.reset();
        }
        ++rowsRefreshed_;
        const QModelIndex changedRow = index(row);
        emit dataChanged(changedRow, changedRow);
    }
}

ReceptionRowDelegate::ReceptionRowDelegate(const ReceptionQueueListModel& rows, QObject* parent)
    : QStyledItemDelegate(parent)
    , rows_(rows)
    , title_(theme::font(14, QFont::DemiBold))
    , line_(theme::font(12))
    , small_(theme::font(11))
    , avatar_(theme::font(16)) {}

QSize ReceptionRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    // Every row is kRowHeight tall and as wide as the view, whatever its content.
    Q_UNUSED(index)
    return {option.rect.width(), kRowHeight};
}

const QPixmap& ReceptionRowDelegate::avatarPixmap(const QString& text, qreal pixelRatio) const {
    // The key joins the text and the ratio, so the same initial on a 1x and a 2x screen gets
    // separate pixmaps.
    const QString key = text + QLatin1Char('@') + QString::number(pixelRatio);
    auto found = avatars_.find(key);
    if (found != avatars_.end())
        return *found;
    if (avatars_.size() >= kMaxAvatars) // lead names give many initials
        avatars_.clear();
    // The pixmap is sized in device pixels, for example 72x72 at ratio 2, and tagged with the
    // ratio so it draws at 36x36 logical pixels.
    QPixmap pixmap(QSize(kAvatar, kAvatar) * pixelRatio);
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::reception::avatarFill);
    const QRect circle(0, 0, kAvatar, kAvatar);
    painter.drawEllipse(circle);
    painter.setFont(avatar_);
    painter.setPen(theme::primary);
    painter.drawText(circle, Qt::AlignCenter, text);
    painter.end();
    // The returned reference points into avatars_ and holds until the hash next changes; paint
    // uses it at once.
    return *avatars_.insert(key, pixmap);
}

void ReceptionRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    ++rowsPainted_;
    const int row = index.row();
    const ReceptionRowTexts& texts = rows_.texts(row);
    // The row is painted entirely here, without the base delegate; the highlight comes from the
    // model's selection, not from option.state.
    const bool selected = rows_.isSelected(row);
    const QRect box = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(box, selected ? theme::reception::selectedRow : theme::reception::pane);
    painter->setPen(theme::reception::paneEdge);
    // The separator runs along the bottom edge, inset by kPadding on both sides.
    painter->drawLine(box.left() + kPadding, box.bottom(), box.right() - kPadding, box.bottom());

    const QRect avatar(box.left() + kPadding, box.top() + kPadding, kAvatar, kAvatar);
    painter->drawPixmap(avatar.topLeft(),
                        avatarPixmap(texts.avatar, painter->device()->devicePixelRatioF()));

    const int left = avatar.right() + kGap;
    const int right = box.right() - kPadding;
    int top = box.top() + 10;

    // First line: the time at the right, the badge after the name.
    painter->setFont(small_);
    const QFontMetrics smallMetrics(small_);
    // An empty time takes no width and, below, adds no gap before the title.
    const int timeWidth = texts.time.isEmpty() ? 0 : smallMetrics.horizontalAdvance(texts.time);
    painter->setPen(theme::textMuted);
    painter->drawText(QRect(right - timeWidth, top, timeWidth, 20),
                      Qt::AlignRight | Qt::AlignVCenter, texts.time);
    // With right at 280 and a 40-pixel time, titleRight is 232 (280 - 40 - 8).
    int titleRight = right - timeWidth - (timeWidth ? 8 : 0);
    int badgeWidth = 0;
    if (texts.badge)
        badgeWidth = std::max(smallMetrics.horizontalAdvance(texts.badge->label) + 12, 24);
    const QFontMetrics titleMetrics(title_);
    // The title's room leaves space for the badge and a 6-pixel gap, and is floored at 0 so a
    // narrow row never passes a negative width.
    const int titleRoom = std::max(0, titleRight - left - (badgeWidth ? badgeWidth + 6 : 0));
    const QString title = titleMetrics.elidedText(bounded(texts.title), Qt::ElideRight, titleRoom);
    painter->setFont(title_);
    painter->setPen(selected ? theme::reception::selectedTitle : theme::textPrimary);
    painter->drawText(QRect(left, top, titleRoom, 20), Qt::AlignLeft | Qt::AlignVCenter, title);
    if (texts.badge) {
        // The badge follows the elided title's measured width, so a short name pulls the badge
        // left instead of pinning it at titleRoom.
        const int x = left + titleMetrics.horizontalAdvance(title) + 6;
        // The half-pixel offsets put the 1-pixel antialiased outline on pixel centres.
        const QRectF badge(x + 0.5, top + 2.5, badgeWidth, 15);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(texts.badge->color, 1));
        painter->drawRoundedRect(badge, 4, 4);
        painter->setFont(small_);
        painter->drawText(badge, Qt::AlignCenter, texts.badge->label);
    }

    const QFontMetrics lineMetrics(line_);
    painter->setFont(line_);
    const auto drawLine = [&](const QString& text, const QColor& colour) {
        // Each call moves down 21 pixels first, so after the first line the following lines start
        // at top+21 and top+42.
        top += 21;
        painter->setPen(colour);
        painter->drawText(QRect(left, top, right - left, 18), Qt::AlignLeft | Qt::AlignVCenter,
                          lineMetrics.elidedText(bounded(text), Qt::ElideRight, right - left));
    };
    // In the leads scope an empty second line is skipped and the third moves up into its place;
    // every other scope always draws it, which keeps the third line at a fixed height.
    if (!texts.second.isEmpty() || rows_.scope() != QLatin1String("leads"))
        drawLine(texts.second, theme::textSecondary);
    drawLine(texts.third, theme::textHint);
    painter->restore();
}

} // namespace torvane
