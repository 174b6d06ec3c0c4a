/*
 * Makes a self-signed P-256 certificate in memory with OpenSSL and hands it out as PEM text, a
 * SHA-256 fingerprint or a file. make stores the certificate and key in shared_ptrs with their
 * OpenSSL free functions, so copies of a TestCertificate share both objects. writeTo writes the
 * PEM form; writeHashedInto calls writeTo with a file name made from the subject name hash.
 */
#include "test_certificate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace nolt::test {

namespace {

// Builds the extension from its text form, with the certificate as both issuer and subject,
// appends it and frees the local object. When the text does not parse, nothing is added.
void addExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value)) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

} // namespace

TestCertificate TestCertificate::make(const QString& subjectAltName, int validFromDays, int validToDays)
{
    TestCertificate result;
    // The key pair is generated fresh on each call.
    result.m_key.reset(EVP_EC_gen("P-256"), EVP_PKEY_free);
    result.m_certificate.reset(X509_new(), X509_free);
    X509* cert = result.m_certificate.get();
    // Version value 2 stands for X.509 v3, which is required for the extensions added below.
    X509_set_version(cert, 2);
    // A process-wide counter, so each certificate made in one run gets a distinct serial: 1001,
    // then 1002, and so on.
    static long serial = 1000;
    ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial);
    constexpr long kDay = 24 * 60 * 60;
    // Offsets in seconds from now. The defaults -1 and 30 give a validity from -86400 to +2592000
    // seconds.
    X509_gmtime_adj(X509_getm_notBefore(cert), validFromDays * kDay);
    X509_gmtime_adj(X509_getm_notAfter(cert), validToDays * kDay);
    X509_set_pubkey(cert, result.m_key.get());
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Test Server"), -1, -1, 0);
    // The issuer is the subject, and the signature below uses the certificate's own key, which
    // makes it self-signed.
    X509_set_issuer_name(cert, name);
    // The subject alternative name text goes to OpenSSL as Latin-1 bytes.
    addExtension(cert, NID_subject_alt_name, subjectAltName.toLatin1().constData());
    addExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
    X509_sign(cert, result.m_key.get(), EVP_sha256());
    return result;
}

QByteArray TestCertificate::pem() const
{
    // data points into the BIO's own buffer, so the bytes are copied into the QByteArray before
    // BIO_free.
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, m_certificate.get());
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray result(data, static_cast<qsizetype>(size));
    BIO_free(bio);
    return result;
}

QString TestCertificate::fingerprint() const
{
    unsigned char* der = nullptr;
    // With a null output pointer, i2d_X509 allocates the DER buffer itself. That buffer is freed
    // with OPENSSL_free once its bytes are copied.
    const int size = i2d_X509(m_certificate.get(), &der);
    const QByteArray bytes(reinterpret_cast<const char*>(der), size);
    OPENSSL_free(der);
    // A 32-byte digest becomes 32 upper-case hex pairs joined by colons, 95 characters in all.
    return QString::fromLatin1(
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(':').toUpper());
}

bool TestCertificate::writeTo(const QString& path) const
{
    QFile file(path);
    // Succeeds only if the file opens and at least one byte of PEM is written; WriteOnly truncates
    // an existing file.
    return file.open(QIODevice::WriteOnly) && file.write(pem()) > 0;
}

bool TestCertificate::writeHashedInto(const QString& dir) const
{
    // The name is the hash as eight lower-case hex digits, zero-padded, with ".0" appended; hash
    // 0x1a2b3c4d gives "1a2b3c4d.0".
    const unsigned long hash = X509_subject_name_hash(m_certificate.get());
    return writeTo(QDir(dir).filePath(QStringLiteral("%1.0").arg(hash, 8, 16, QLatin1Char('0'))));
}

} // namespace nolt::test
