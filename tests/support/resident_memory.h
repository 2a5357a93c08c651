#pragma once

#include <QByteArray>
#include <QFile>

namespace torvane::testing {

// Resident memory of this process (Linux /proc), for tests that bound what showing something
// costs. The peak is the kernel's high-water mark, so a decode that allocates and frees 100 MB
// between two samples still counts.
class ResidentMemory {
public:
    // Starts a measurement: the high-water mark is reset to what is resident now.
    ResidentMemory() {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        peakReset_ = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        start_ = currentBytes();
    }

    // How much more was resident at the peak since the start (a peak that could not be reset:
    // how much more is resident now).
    qint64 peakGrowth() const { return (peakReset_ ? field("VmHWM:") : currentBytes()) - start_; }
    qint64 growth() const { return currentBytes() - start_; }

    static qint64 currentBytes() { return field("VmRSS:"); }

private:
    static qint64 field(const char* name) {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(name))
                return line.mid(qsizetype(qstrlen(name)))
                           .trimmed()
                           .split(' ')
                           .first()
                           .toLongLong() *
                       1024;
        }
        return 0;
    }

    qint64 start_ = 0;
    bool peakReset_ = false;
};

inline constexpr qint64 kMiB = 1024 * 1024;

} // namespace torvane::testing
