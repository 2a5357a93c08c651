#pragma once

#include "api/panel_records.h"
#include "reception/reception_labels.h"

#include <QAbstractListModel>
#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

namespace torvane {

// The rows of the queue pane for a QListView: the sessions of one scope and which one is
// selected. `show` changes only the rows that differ, so a poll that brings the same rows
// repaints none; a new order or scope resets the list.
class ReceptionQueueListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    // Qt::DisplayRole: the row's first line.
    QVariant data(const QModelIndex& index, int role) const override;

    void show(const QList<ReceptionSession>& items, const QString& scope,
              const std::optional<QString>& selectedSessionId);

    const ReceptionSession& session(int row) const { return rows_[row].session; }
    // The row's texts, worked out at its first paint.
    const ReceptionRowTexts& texts(int row) const;
    bool isSelected(int row) const;
    const QString& scope() const { return scope_; }
    // Rows built or changed by `show` so far (benchmarks and tests: a poll that changes
    // nothing changes none).
    qint64 rowsRefreshed() const { return rowsRefreshed_; }

private:
    struct Row {
        ReceptionSession session;
        mutable std::optional<ReceptionRowTexts> texts;
    };

    std::vector<Row> rows_;
    QString scope_;
    std::optional<QString> selected_;
    qint64 rowsRefreshed_ = 0;
};

// Paints one queue row: the round avatar, the bold first line (dark blue when selected) with
// the lead badge and the time, then one or two lines, each cut with an ellipsis. Visitor text
// is drawn as plain text.
class ReceptionRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ReceptionRowDelegate(const ReceptionQueueListModel& rows, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int kRowHeight = 80;
    // Rows painted so far (benchmarks).
    qint64 rowsPainted() const { return rowsPainted_; }

private:
    // The round avatar with its text, drawn once per text and device pixel ratio: an emoji
    // glyph is a large bitmap scaled at every draw.
    const QPixmap& avatarPixmap(const QString& text, qreal pixelRatio) const;

    const ReceptionQueueListModel& rows_;
    mutable QHash<QString, QPixmap> avatars_;
    QFont title_;
    QFont line_;
    QFont small_;
    QFont avatar_;
    mutable qint64 rowsPainted_ = 0;
};

} // namespace torvane
