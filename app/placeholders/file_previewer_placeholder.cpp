/*
 * Placeholder screen that shows a file's title and path as centered plain text, with a back button
 * that pops the application navigator.
 */
#include "placeholders/file_previewer_placeholder.h"

#include "navigation/navigator.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvane {

FilePreviewerPlaceholder::FilePreviewerPlaceholder(const QString& title, const QString& path,
                                                   QWidget* parent)
    : QWidget(parent)
    , title_(title)
    , path_(path) {
    setObjectName(QStringLiteral("filePreviewerPlaceholder"));
    auto* name = new QLabel(title);
    name->setTextFormat(Qt::PlainText);
    auto* where = new QLabel(path);
    where->setTextFormat(Qt::PlainText);
    auto* back = new QPushButton(QStringLiteral("返回"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(back, 0, Qt::AlignLeft);
    layout->addStretch();
    layout->addWidget(name, 0, Qt::AlignHCenter);
    layout->addWidget(where, 0, Qt::AlignHCenter);
    layout->addStretch();
    // Without an application navigator the back button does nothing.
    connect(back, &QPushButton::clicked, this, [] {
        if (Navigator* navigator = Navigator::application())
            navigator->pop();
    });
}

} // namespace torvane
