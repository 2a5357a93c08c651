#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace torvane {

// What a later start sends the running client: the files it was asked to open, in order.
// Wire form: "TVO2", a big-endian 32-bit count, then per path a big-endian 32-bit length and
// the path's bytes as the file system names it. The running client answers "K" once it has the
// message, and opens the files only when the later start answers that with "C" (it still waits).
// The running client reads it from a peer it does not trust, so everything is bounded before it is
// buffered.
namespace hand_over {

inline constexpr int kMaxPaths = 1024;
inline constexpr int kMaxPathBytes = 4096; // the system's longest path that can be opened
inline constexpr int kMaxMessageBytes = 1024 * 1024;

// The messages that carry `paths`: as few as the bounds allow, in order, so that the receiver
// sees every path as given. A path longer than kMaxPathBytes cannot be opened, and is left out.
QList<QByteArray> encode(const QStringList& paths);

// Reads one message as its bytes arrive. Past a bound, or on a malformed header, it fails and
// keeps nothing more.
class Reader {
public:
    enum class State { NeedMore, Complete, Invalid };

    // Takes the bytes that arrived; bytes after a complete message make it invalid.
    State feed(const QByteArray& bytes);
    State state() const { return state_; }
    // The paths of a complete message; none before.
    QStringList paths() const { return state_ == State::Complete ? paths_ : QStringList(); }

private:
    bool step();
    State fail();

    State state_ = State::NeedMore;
    QByteArray buffer_;
    qint64 received_ = 0;
    qint64 expectedPaths_ = -1;
    QStringList paths_;
};

} // namespace hand_over
} // namespace torvane
