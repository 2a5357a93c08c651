#pragma once

#include "workbench/sidebar/sidebar_rows.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>

class QPropertyAnimation;

namespace torvane {

class SidebarRowView;

// The rows of a sidebar pane in a scrolled column. Only the rows near the viewport have a
// widget; a row keeps its widget (by its key) while it stays in view, so a reload that changes
// one row updates that row alone, wherever the others moved. Clicks and the list's keys are
// reported; what they do is the caller's.
class SidebarRowList : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit SidebarRowList(QWidget* parent = nullptr);

    // The rows and the keyboard row (-1: every selected row is highlighted).
    void setRows(QList<SidebarRow> rows, int navIndex);
    const QList<SidebarRow>& rows() const { return rows_; }
    int count() const { return int(rows_.size()); }
    bool isHighlighted(int index) const;
    // The row's widget while it is built, else null.
    SidebarRowView* rowWidget(int index) const;
    // Where the row lies in the viewport (it may be outside).
    QRect rowRect(int index) const;
    // After this frame, scrolls the row with this key (sidebarRowKeys) to the middle of the list
    // over 200 ms, wherever the rows as they are then hold it.
    void scrollRowIntoView(const QString& key);
    // Row widgets made since the list was created (a reload or a search whose rows fit in the
    // widgets already made makes none).
    int rowWidgetsMade() const { return made_; }

    static constexpr int kScrollMs = 200;

signals:
    void rowClicked(int index);
    // Qt::Key_Down, Qt::Key_Up, Qt::Key_Return; `handled` is set by the receiver.
    void keyPressed(int key, bool* handled);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateRange();
    void placeRows();

    QList<SidebarRow> rows_;
    QStringList keys_; // sidebarRowKeys(rows_)
    int navIndex_ = -1;
    QHash<QString, SidebarRowView*> widgets_;
    int made_ = 0;
    QPointer<QPropertyAnimation> scrolling_;
};

} // namespace torvane
