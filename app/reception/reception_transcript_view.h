#pragma once

#include "api/panel_records.h"

#include <QList>
#include <QScrollArea>

class QVBoxLayout;

namespace torvane {

// The transcript of the selected session: one bubble per message, the visitor on the left,
// colleagues and the AI on the right, each with its label line and selectable plain text.
// A click anywhere in it gives it the keyboard; ↓ and ↑ then scroll by 90 px, animated.
class ReceptionTranscriptView : public QScrollArea {
    Q_OBJECT
public:
    explicit ReceptionTranscriptView(QWidget* parent = nullptr);

    // Builds the bubbles again only when the messages differ from those shown; a new
    // transcript starts at its end.
    void show(const QList<ReceptionMessage>& messages);
    const QList<ReceptionMessage>& shown() const { return shown_; }

    static constexpr int kBubbleMaxWidth = 480;
    static constexpr int kKeyStep = 90;
    static constexpr int kKeyScrollMs = 120;
    static constexpr qsizetype kMaxContentChars = 20000;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* bubble(const ReceptionMessage& message);
    bool copySelection() const;

    QList<ReceptionMessage> shown_;
    QVBoxLayout* column_ = nullptr;
    bool followEnd_ = false;
};

} // namespace torvane
