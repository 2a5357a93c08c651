#pragma once

#include <QList>
#include <QUrl>

namespace torvane {

// Opens web pages in the browser. The desktop launcher refuses anything but an http or https
// address with a host (it answers false), so that no caller can open a local file or another
// program's scheme with an address from outside.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    virtual bool openUrl(const QUrl& url) = 0;
};

class DesktopUrlLauncher final : public UrlLauncher {
public:
    bool openUrl(const QUrl& url) override;
};

// Remembers what it was asked to open (tests).
class RecordingUrlLauncher final : public UrlLauncher {
public:
    bool openUrl(const QUrl& url) override {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

} // namespace torvane
