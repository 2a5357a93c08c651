#pragma once

#include "preview/engine_layout.h"
#include "support/client_environment.h"
#include "support/fake_published_files.h"
#include "support/fake_soffice.h"
#include "support/fake_tenant_server.h"
#include "support/temp_app_directories.h"
#include "support/test_zip.h"
#include "update/update_links.h"

#include <QDir>
#include <QTest>

namespace torvane::testing {

// The document engine's world for one test: the client's folders in a temporary folder, the
// macOS layout with a temporary "/Applications", and the published files on a fake server.
struct EngineFixture {
    explicit EngineFixture(double timeScale = 0.01)
        : environment(timeScale)
        , files(server) {
        QVERIFY(server.listen());
        UpdateLinks::setPublicBase(server.baseUrl());
        QVERIFY(QDir().mkpath(applications()));
        DocumentEngineLayout::setCurrent(
            DocumentEngineLayout::macos(dirs.root() + QStringLiteral("/Bundle/Contents/MacOS")));
        DocumentEngineLayout layout = DocumentEngineLayout::current();
        layout.systemCandidates.last() = systemSoffice();
        DocumentEngineLayout::setCurrent(layout);
        QVERIFY(writeTestPdf(templatePdf(), 3, QStringLiteral("Converted page")));
    }
    ~EngineFixture() {
        DocumentEngineLayout::setCurrent({});
        UpdateLinks::setPublicBase({});
    }

    QString applications() const { return dirs.root() + QStringLiteral("/Applications"); }
    // Where the system's LibreOffice would be ("/Applications/LibreOffice.app/...").
    QString systemSoffice() const {
        return applications() + QStringLiteral("/LibreOffice.app/Contents/MacOS/soffice");
    }
    QString engineRoot() const { return dirs.supportDir() + QStringLiteral("/libreoffice"); }
    QString templatePdf() const { return dirs.root() + QStringLiteral("/template.pdf"); }
    QString partFile() const {
        return dirs.cacheDir() + QStringLiteral("/libreoffice-payload.zip.part");
    }
    // An engine package whose soffice is a fake that converts.
    QByteArray enginePackage() const {
        const QString staging = dirs.root() + QStringLiteral("/package-soffice");
        FakeSoffice script(staging, templatePdf());
        QFile file(staging);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return buildZip(
            {ZipEntry::folder(QStringLiteral("Contents")),
             ZipEntry::file(QStringLiteral("Contents/MacOS/soffice"), file.readAll(), 0755),
             ZipEntry::file(QStringLiteral("Contents/Resources/empty"), {})});
    }
    // A system LibreOffice under the temporary "/Applications".
    FakeSoffice installSystemSoffice(const FakeSoffice::Behaviour& behaviour = {}) const {
        QDir().mkpath(QFileInfo(systemSoffice()).path());
        return FakeSoffice(systemSoffice(), templatePdf(), behaviour);
    }

    ClientEnvironment environment;
    TempAppDirectories dirs;
    FakeTenantServer server;
    FakePublishedFiles files;
};

} // namespace torvane::testing
