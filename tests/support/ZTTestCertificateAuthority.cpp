/*
 * Makes a self-signed authority and, on request, server certificates signed by its key. Both kinds
 * start in newCertificate(), then get an issuer, extensions and last the signature, which covers
 * all that was set before it. Issued identities are kept by host name under a mutex, so a host
 * keeps one key and certificate for the life of the authority.
 */
#include "ZTTestCertificateAuthority.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace {

void check(bool condition, const char *what)
{
    if (!condition)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

// The context lets values such as "hash" and "keyid" be computed from the subject's and issuer's
// certificates, so the subject's public key must be set before this is called.
void addExtension(X509 *certificate, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension, value);
    // The certificate takes a copy of the extension, so the original is freed here.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// An unsigned certificate valid from a day ago for thirty days.
X509 *newCertificate(EVP_PKEY *key, const QString &commonName)
{
    X509 *certificate = X509_new();
    check(certificate, "X509_new");
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(certificate, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clears the top bit, so a first byte of 0xff becomes 0x7f. The encoded serial is a signed
    // integer and would otherwise need an extra leading zero byte.
    serial[0] &= 0x7f;
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
    BN_free(number);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 30 * 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME *name = X509_get_subject_name(certificate);
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
        reinterpret_cast<const unsigned char *>(cn.constData()), -1, -1, 0);
    return certificate;
}

bool isIPAddress(const QString &name)
{
    if (name.contains(u':'))
        return true;
    for (const QChar c : name) {
        if (!c.isDigit() && c != u'.')
            return false;
    }
    return !name.isEmpty();
}

} // namespace

ZTTestCertificateAuthority &ZTTestCertificateAuthority::shared()
{
    // Never destroyed: fake servers on other threads may still present its certificates at exit.
    static auto *const authority = new ZTTestCertificateAuthority;
    return *authority;
}

ZTTestCertificateAuthority::ZTTestCertificateAuthority()
{
    // Elliptic-curve keys: made in a millisecond, where RSA keys would slow every test.
    m_key = EVP_EC_gen("P-256");
    check(m_key, "EVP_EC_gen");
    m_certificate = newCertificate(m_key, QStringLiteral("Vek Test Authority"));
    X509_set_issuer_name(m_certificate, X509_get_subject_name(m_certificate));
    addExtension(m_certificate, m_certificate, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(m_certificate, m_certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Server certificates need this one: their authority key identifier is taken from it.
    addExtension(m_certificate, m_certificate, NID_subject_key_identifier, "hash");
    check(X509_sign(m_certificate, m_key, EVP_sha256()) > 0, "sign authority");

    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, m_certificate);
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // The bytes belong to the BIO, so they are copied before it is freed.
    m_certificatePEM = QByteArray(data, length);
    BIO_free(bio);
}

ZTTestCertificateAuthority::Identity ZTTestCertificateAuthority::identity(const QString &hostName)
{
    // Held through the whole issue, so two threads asking for the same new host get the same
    // identity.
    std::lock_guard guard(m_mutex);
    const auto found = m_issued.find(hostName);
    if (found != m_issued.end())
        return found->second;

    Identity identity;
    identity.key = EVP_EC_gen("P-256");
    check(identity.key, "EVP_EC_gen");
    identity.certificate = newCertificate(identity.key, hostName);
    X509_set_issuer_name(identity.certificate, X509_get_subject_name(m_certificate));
    const QByteArray alternativeName =
        ((isIPAddress(hostName) ? QStringLiteral("IP:") : QStringLiteral("DNS:")) + hostName)
            .toUtf8();
    addExtension(
        identity.certificate, m_certificate, NID_subject_alt_name, alternativeName.constData());
    addExtension(identity.certificate, m_certificate, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(identity.certificate, m_certificate, NID_key_usage, "critical,digitalSignature");
    addExtension(identity.certificate, m_certificate, NID_ext_key_usage, "serverAuth");
    addExtension(identity.certificate, m_certificate, NID_subject_key_identifier, "hash");
    addExtension(identity.certificate, m_certificate, NID_authority_key_identifier, "keyid");
    check(X509_sign(identity.certificate, m_key, EVP_sha256()) > 0, "sign server certificate");
    // Stored only once signed; a check that throws leaves no entry, and the next call starts anew.
    m_issued.emplace(hostName, identity);
    return identity;
}

QString ZTTestCertificateAuthority::hashedFileName() const
{
    // The name under which OpenSSL looks up an authority in a certificate directory: eight
    // hexadecimal digits, padded with zeros, and a running number. A hash of 0x1a2b3c gives
    // "001a2b3c.0".
    return QStringLiteral("%1.0").arg(X509_subject_name_hash(m_certificate), 8, 16, QChar(u'0'));
}
