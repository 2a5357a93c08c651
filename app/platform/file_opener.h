#pragma once

#include <QString>
#include <QStringList>

namespace torvane {

// Opens a local file with the system's default application for its type. Answers false when
// the system cannot (no such file, no application); nothing happens then.
class FileOpener {
public:
    virtual ~FileOpener() = default;
    virtual bool openFile(const QString& path) = 0;
};

class DesktopFileOpener final : public FileOpener {
public:
    bool openFile(const QString& path) override;
};

// Remembers what it was asked to open (tests).
class RecordingFileOpener final : public FileOpener {
public:
    bool openFile(const QString& path) override {
        opened.append(path);
        return true;
    }
    QStringList opened;
};

} // namespace torvane
