#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <mutex>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

// A certificate authority made afresh in each test process (nothing on disk, so
// nothing expires), and the server certificates it issues for the loopback
// fakes. Download centers trust it only once a test installs certificatePEM()
// through ZTDownloadCenterTesting (ZTFakeServer does for HTTPS).
class ZTTestCertificateAuthority {
public:
    static ZTTestCertificateAuthority &shared();

    QByteArray certificatePEM() const { return m_certificatePEM; }
    // The file name a folder of authorities gives it: the hash of its name, ".0".
    QString hashedFileName() const;

    // A server certificate for the name (a DNS name, or an IP address) with its key; made on
    // first request and owned by the authority. Thread-safe.
    struct Identity {
        X509 *certificate = nullptr;
        EVP_PKEY *key = nullptr;
    };
    Identity identity(const QString &hostName);

private:
    ZTTestCertificateAuthority();

    EVP_PKEY *m_key = nullptr;
    X509 *m_certificate = nullptr;
    QByteArray m_certificatePEM;
    std::mutex m_mutex;
    std::map<QString, Identity> m_issued;
};
