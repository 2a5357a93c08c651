#pragma once

#include "workbench/workbench_types.h"

#include <QColor>
#include <QFont>
#include <QWidget>

class QLabel;

namespace torvane {

// What one line of the conversation list shows: a section header, or a conversation.
struct ConversationLine {
    bool header = false;
    QString title; // the header's text, or the conversation's name
    ConvKind kind = ConvKind::de;
    qint64 id = 0;
    QString avatar;
    QString preview;
    QString time;
    qint64 unread = 0;
    bool busy = false;
    bool operator==(const ConversationLine&) const = default;
    // The same header, or the same conversation (whatever it shows).
    bool sameRow(const ConversationLine& other) const {
        return header == other.header &&
               (header ? title == other.title : kind == other.kind && id == other.id);
    }
};

// A label of the list in its colour. The list's style sheet resets the palettes of the widgets
// in it when it polishes them, so the colour is given as a style sheet.
QLabel* conversationListLabel(const QString& text, int pixelSize, QFont::Weight weight,
                              const QColor& color);

// One conversation in the list: avatar, name, the replying gear, time, preview and unread
// badge. The list reloads quietly after every reply and on each refresh; a row shows the new
// state of its conversation in place rather than being built again.
class ConversationRow : public QWidget {
    Q_OBJECT
public:
    explicit ConversationRow(const ConversationLine& line, QWidget* parent = nullptr);
    void setLine(const ConversationLine& line);

private:
    QLabel* face_;
    QLabel* title_;
    QLabel* gear_;
    QLabel* time_;
    QLabel* preview_;
    QLabel* badge_;
};

} // namespace torvane
