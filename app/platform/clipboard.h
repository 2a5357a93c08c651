#pragma once

#include <QByteArray>
#include <QString>

namespace torvane {

// The system clipboard, as far as the workbench uses it.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The image on the clipboard encoded as PNG; empty when it holds none or cannot be read.
    virtual QByteArray imagePng() = 0;
    virtual void setText(const QString& text) = 0;
};

class SystemClipboard final : public Clipboard {
public:
    QByteArray imagePng() override;
    void setText(const QString& text) override;
};

} // namespace torvane
