#pragma once

#include <QEvent>

namespace torvane {

// Sent (not posted) to the outermost widget of a block whose content grew and whose owners'
// layouts were invalidated but not yet run (MessageBody after a streamed render). A container
// that places such blocks itself (ChatListView) then places them at once: it can move what is
// already drawn before anything inside the block moves, which Qt's scrolling needs in order to
// reuse the drawn pixels.
inline QEvent::Type contentGrewEventType() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

} // namespace torvane
