#pragma once

#include "platform/native_services.h"
#include "preview/file_previewer_screen.h"
#include "support/client_environment.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <memory>

namespace torvane::testing {

inline QString writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// A previewer shown the way the navigator shows it, with recorders for what it opens outside.
struct Previewer {
    explicit Previewer(FilePreviewParams params, QSize size = {900, 700}) {
        auto opener = std::make_unique<RecordingFileOpener>();
        files = opener.get();
        NativeServices::setFileOpener(std::move(opener));
        auto launcher = std::make_unique<RecordingUrlLauncher>();
        urls = launcher.get();
        NativeServices::setUrlLauncher(std::move(launcher));
        screen = std::make_unique<FilePreviewerScreen>(std::move(params));
        screen->resize(size);
        screen->show();
    }
    ~Previewer() {
        screen.reset();
        // The PDF view's scroller and render thread go with deleteLater.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        NativeServices::setFileOpener(nullptr);
        NativeServices::setUrlLauncher(nullptr);
    }

    // The widget of that name in the body now shown (old bodies go later).
    template <typename T = QWidget> T* shown(const char* name) const {
        for (T* widget : screen->findChildren<T*>(QString::fromLatin1(name)))
            if (widget->isVisible())
                return widget;
        return nullptr;
    }
    QString message() const {
        auto* label = shown<QLabel>("previewMessage");
        return label ? label->text() : QString();
    }
    bool loaded() const { return !screen->state().isLoading(); }

    std::unique_ptr<FilePreviewerScreen> screen;
    RecordingFileOpener* files = nullptr;
    RecordingUrlLauncher* urls = nullptr;
};

inline FilePreviewParams local(const QString& path) {
    FilePreviewParams params;
    params.title = QFileInfo(path).fileName();
    params.localPath = path;
    return params;
}

} // namespace torvane::testing
