/*
 * Builds a throwaway certificate authority and a server certificate for one host by running the
 * openssl command line in a temporary folder, then loads the files into Qt types. The folder is
 * held by a shared pointer, so copies of the result keep the files. A failing step returns early
 * with its reason in m_error.
 */
#include "support/test_certificate.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace torvane::testing {
namespace {

bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    // A short write counts as a failure, as does a failed open.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs openssl in `folder`; the error text when it fails.
QString runOpenssl(const QString& folder, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    // Merged channels, so the failure text carries openssl's error output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // Ten seconds to start and thirty to finish; a missing openssl binary fails at the start.
    if (!process.waitForStarted(10000))
        return QStringLiteral("cannot start openssl: ") + process.errorString();
    if (!process.waitForFinished(30000))
        return QStringLiteral("openssl did not finish");
    // A crash and a nonzero exit both fail; the first argument names the subcommand, as in
    // "openssl req failed: …".
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return QStringLiteral("openssl %1 failed: %2")
            .arg(arguments.first(), QString::fromLocal8Bit(process.readAll()));
    }
    return {};
}

// Own configuration files, so the system's openssl.cnf adds nothing unexpected.
QByteArray caConfig() {
    // prompt = no takes the subject from the dn section instead of asking, and v3_ca marks the
    // certificate as a CA that may sign certificates.
    return "[req]\n"
           "distinguished_name = dn\n"
           "x509_extensions = v3_ca\n"
           "prompt = no\n"
           "[dn]\n"
           "CN = Torvane Test CA\n"
           "[v3_ca]\n"
           "basicConstraints = critical, CA:TRUE\n"
           "keyUsage = critical, keyCertSign, cRLSign\n"
           "subjectKeyIdentifier = hash\n";
}

QByteArray serverRequestConfig(const QString& hostName) {
    return "[req]\n"
           "distinguished_name = dn\n"
           "prompt = no\n"
           "[dn]\n"
           "CN = " +
           hostName.toUtf8() + "\n";
}

QByteArray serverExtensions(const QString& hostName) {
    return "[v3_server]\n"
           "basicConstraints = critical, CA:FALSE\n"
           "keyUsage = critical, digitalSignature\n"
           "extendedKeyUsage = serverAuth\n"
           "subjectKeyIdentifier = hash\n"
           "authorityKeyIdentifier = keyid\n"
           "subjectAltName = DNS:" +
           hostName.toUtf8() + ", IP:127.0.0.1\n";
}

} // namespace

TestCertificate TestCertificate::create(const QString& hostName) {
    TestCertificate result;
    result.m_hostName = hostName;
    result.m_dir = std::make_shared<QTemporaryDir>();
    if (!result.m_dir->isValid()) {
        result.m_error = QStringLiteral("no temporary folder");
        return result;
    }
    const QString folder = result.m_dir->path();
    const auto path = [&](const char* name) { return folder + '/' + QLatin1String(name); };

    if (!writeFile(path("ca.cnf"), caConfig()) ||
        !writeFile(path("server.cnf"), serverRequestConfig(hostName)) ||
        !writeFile(path("server.ext"), serverExtensions(hostName))) {
        result.m_error = QStringLiteral("cannot write openssl configuration");
        return result;
    }

    // -nodes leaves the private keys unencrypted, so neither openssl nor QSslKey needs a pass
    // phrase.
    const QStringList ecKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                               "-nodes"};
    // Shifting out the top bit keeps the random serial positive, since certificate serial numbers
    // are signed integers.
    const QString serial =
        QStringLiteral("0x%1").arg(QRandomGenerator::global()->generate64() >> 1, 0, 16);
    // The order matters: the CA exists before it signs, and the request exists before it is
    // signed; each step reads the files the previous one wrote.
    const QList<QStringList> steps = {
        QStringList{"req", "-x509", "-config", "ca.cnf", "-days", "30", "-keyout", "ca.key", "-out",
                    "ca.pem"} +
            ecKey,
        QStringList{"req", "-new", "-config", "server.cnf", "-keyout", "server.key", "-out",
                    "server.csr"} +
            ecKey,
        QStringList{"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                    "-set_serial", serial, "-days", "30", "-extfile", "server.ext", "-extensions",
                    "v3_server", "-out", "server.pem"},
    };
    for (const QStringList& step : steps) {
        result.m_error = runOpenssl(folder, step);
        if (!result.m_error.isEmpty())
            return result;
    }

    result.m_caFile = path("ca.pem");
    result.m_certificateFile = path("server.pem");
    result.m_keyFile = path("server.key");
    result.m_caCertificate = QSslCertificate(readFile(result.m_caFile), QSsl::Pem);
    result.m_certificate = QSslCertificate(readFile(result.m_certificateFile), QSsl::Pem);
    result.m_key = QSslKey(readFile(result.m_keyFile), QSsl::Ec, QSsl::Pem);
    // Even when every openssl step succeeded, files Qt cannot parse still make the result carry an
    // error.
    if (!result.isValid())
        result.m_error = QStringLiteral("openssl wrote files Qt cannot read");
    return result;
}

} // namespace torvane::testing
