#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace nolt::test {

// A self-signed certificate made at test time, so no key material lives in the repository.
class TestCertificate final
{
public:
    // subjectAltName is in the TLS library's notation ("IP:127.0.0.1", "DNS:example.invalid"); the validity
    // runs from validFromDays to validToDays (negative: in the past) around now.
    static TestCertificate make(const QString& subjectAltName = QStringLiteral("IP:127.0.0.1"),
                                int validFromDays = -1, int validToDays = 30);

    X509* certificate() const { return m_certificate.get(); }
    EVP_PKEY* key() const { return m_key.get(); }
    QByteArray pem() const;
    // "AB:CD:..." over the DER form, as the console shows it.
    QString fingerprint() const;
    // Writes the PEM file; for SSL_CERT_DIR also under the subject hash name ("1a2b3c4d.0") in dir.
    bool writeTo(const QString& path) const;
    bool writeHashedInto(const QString& dir) const;

private:
    std::shared_ptr<X509> m_certificate;
    std::shared_ptr<EVP_PKEY> m_key;
};

} // namespace nolt::test
