#pragma once

#include <QScrollArea>
#include <QString>

class QLabel;

namespace torvane {

// The figure of an exercise: server SVG markup checked by the same rules as pictures in
// message bodies (self-contained, no entities or style sheet instructions, only "data:"
// pictures inside, bounded in bytes), drawn at its own size but at most kMaxSide on a side, in
// a white bordered box at most 280 px high whose content scrolls. Markup that fails the check
// shows nothing (hasPicture() is false).
class ExerciseFigure : public QScrollArea {
    Q_OBJECT
public:
    explicit ExerciseFigure(const QString& markup, QWidget* parent = nullptr);
    bool hasPicture() const { return hasPicture_; }
    QSize pictureSize() const;

    static constexpr int kMaxHeight = 280;
    static constexpr int kMaxSide = 1024;

private:
    QLabel* picture_;
    bool hasPicture_ = false;
};

} // namespace torvane
