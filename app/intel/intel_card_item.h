#pragma once

#include "api/panel_records.h"

#include <QFrame>

class QLabel;
class QPushButton;

namespace torvane {

class ElidedText;

// A small rounded label with the pill's colours; its text is plain.
QLabel* makeIntelPill(const struct IntelPill& pill, QWidget* parent);

// Whether two cards show the same (a poll that changed nothing rebuilds no item).
bool sameIntelCard(const IntelCard& a, const IntelCard& b);

// One card of the intelligence list. A click anywhere but on the star and the source link
// emits `opened`; the star emits `bookmarkToggled`, the link `sourceOpened`.
class IntelCardItem : public QFrame {
    Q_OBJECT
public:
    explicit IntelCardItem(const IntelCard& card, QWidget* parent = nullptr);

    const IntelCard& card() const { return card_; }

signals:
    void opened(const torvane::IntelCard& card);
    void bookmarkToggled(const torvane::IntelCard& card);
    void sourceOpened(const torvane::IntelCard& card);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    IntelCard card_;
    bool pressed_ = false;
};

} // namespace torvane
