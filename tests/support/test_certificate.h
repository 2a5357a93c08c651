#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <memory>

class QTemporaryDir;

namespace torvane::testing {

// A throw-away certificate authority and a server certificate it signed, made at run time with
// the openssl command-line tool (EC prime256v1 keys, so it takes well under a second). The
// server certificate is valid for DNS:<hostName> and IP:127.0.0.1. The files live in a
// temporary folder for as long as any copy of this object does, so the client under test can be
// given caFile() to trust.
class TestCertificate {
public:
    // Check isValid(): the tool may be missing or fail.
    static TestCertificate create(const QString& hostName = QStringLiteral("torvane.test"));

    bool isValid() const {
        return !m_certificate.isNull() && !m_key.isNull() && !m_caCertificate.isNull();
    }
    QString errorString() const { return m_error; }
    QString hostName() const { return m_hostName; }

    QSslCertificate certificate() const { return m_certificate; }
    QSslKey key() const { return m_key; }
    QSslCertificate caCertificate() const { return m_caCertificate; }
    // PEM files: the CA to trust, the server certificate and its private key.
    QString caFile() const { return m_caFile; }
    QString certificateFile() const { return m_certificateFile; }
    QString keyFile() const { return m_keyFile; }

private:
    std::shared_ptr<QTemporaryDir> m_dir;
    QString m_hostName;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QSslCertificate m_caCertificate;
    QString m_caFile;
    QString m_certificateFile;
    QString m_keyFile;
    QString m_error;
};

} // namespace torvane::testing
