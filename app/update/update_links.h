#pragma once

#include <QString>
#include <QUrl>

namespace torvane {

// Addresses of the hosted service's published files, whatever server the user signed in to.
class UpdateLinks {
public:
    // "https://" + the hosted service's host (a build setting); tests point it elsewhere.
    static QString publicBase();
    static void setPublicBase(const QString& base); // empty restores the built-in one

    static QUrl downloadPage();
    // Opens the download page in the browser.
    static void openDownloadPage();
};

} // namespace torvane
