#pragma once

#include <QString>
#include <QStringList>

namespace torvane::testing {

// A stand-in for LibreOffice's soffice: a shell script that logs each run's arguments and the
// SAL_USE_VCLPLUGIN it was given, waits, writes a copy of a template PDF into the --outdir
// folder under the document's name (or another one) and exits with a chosen code.
class FakeSoffice {
public:
    struct Behaviour {
        int exitCode = 0;
        double sleepSeconds = 0;
        // Empty: "<document name without its last extension>.pdf"; "-": no output at all.
        QString outputName;
        QString standardError;
        QString alsoRun; // a shell line run before the output is written
    };

    // Writes the script at `path` (made executable); `templatePdf` is copied as the output.
    FakeSoffice(QString path, QString templatePdf, const Behaviour& behaviour);
    FakeSoffice(QString path, QString templatePdf)
        : FakeSoffice(std::move(path), std::move(templatePdf), Behaviour{}) {}

    // Rewrites the script with another behaviour (the log stays).
    void setBehaviour(const Behaviour& behaviour);
    const QString& path() const { return path_; }
    // The arguments of every run so far, in order.
    QList<QStringList> runs() const;
    // SAL_USE_VCLPLUGIN of every run so far.
    QStringList vclPlugins() const;
    // "begin" and "end" of every run, in the order they happened (runs overlapping show).
    QStringList events() const;
    // The process ids of every run so far: the script's, then its sleeping child's.
    QList<qint64> processIds() const;

private:
    QString path_;
    QString templatePdf_;
};

// Writes a PDF of `pages` pages with "<text> <n>" on page n (n from 1). False when it cannot.
bool writeTestPdf(const QString& path, int pages, const QString& text);

} // namespace torvane::testing
