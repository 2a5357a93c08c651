#pragma once

#include "workbench/sidebar/sidebar_rows.h"

#include <QColor>
#include <QWidget>

class QLabel;

namespace torvane {

class SidebarRowText;
class SpinningGear;

// One row of the sidebar: avatar, title with the owner, time, the replying gear, preview and
// the count badge or marker dot. A row is given its new content in place when the lists
// reload; the list it stands in handles clicks and keys.
class SidebarRowView : public QWidget {
    Q_OBJECT
public:
    explicit SidebarRowView(QWidget* parent = nullptr);
    void setRow(const SidebarRow& row, bool highlighted);
    const SidebarRow& row() const { return row_; }
    bool highlighted() const { return highlighted_; }

    static constexpr int kHeight = 62;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setTitleColour(bool highlighted);
    // The colour inside the row's box, where its content (and the replying gear) sits: the
    // highlight, an entry's fill, or the list's own background behind a plain row.
    const QColor& fill() const;

    SidebarRow row_;
    bool highlighted_ = false;
    bool built_ = false;
    QLabel* face_;
    SidebarRowText* title_;
    SidebarRowText* owner_;
    QLabel* time_;
    SpinningGear* gear_;
    SidebarRowText* preview_;
    QLabel* badge_;
    QLabel* marker_;
};

} // namespace torvane
