#pragma once

#include <QWidget>

namespace torvane {

// Stands in for the file previewer: names the file and goes back.
class FilePreviewerPlaceholder : public QWidget {
    Q_OBJECT
public:
    FilePreviewerPlaceholder(const QString& title, const QString& path, QWidget* parent = nullptr);
    const QString& path() const { return path_; }
    const QString& title() const { return title_; }

private:
    QString title_;
    QString path_;
};

} // namespace torvane
