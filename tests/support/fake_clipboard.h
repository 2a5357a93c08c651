#pragma once

#include "platform/clipboard.h"

#include <QStringList>

namespace torvane::testing {

// A clipboard a test fills: `png` is the image it holds (empty: none), `failRead` makes reading
// the image fail; every text set on it is kept in `texts`.
class FakeClipboard final : public Clipboard {
public:
    QByteArray imagePng() override;
    void setText(const QString& text) override { texts.append(text); }

    QByteArray png;
    bool failRead = false;
    QStringList texts;
    int imageReads = 0;
};

// Registers a FakeClipboard for the lifetime of this object.
class FakeClipboardInstallation {
public:
    FakeClipboardInstallation();
    ~FakeClipboardInstallation();
    FakeClipboard* operator->() const { return clipboard_; }
    FakeClipboard& operator*() const { return *clipboard_; }

private:
    FakeClipboard* clipboard_;
};

} // namespace torvane::testing
