/*
 * Builds the TLS configuration STARTTLS uses from a PEM private key and a certificate chain. Each
 * step is checked in order, and the first one to fail returns nullopt with its reason in why.
 */
#include "net/servertls.h"

#include "platform/privatefile.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace ups::net {

std::optional<QSslConfiguration> LoadServerTls(const QString& certificatePath, const QString& keyPath, QString* why)
{
    if (!QSslSocket::supportsSsl()) {
        *why = QStringLiteral("this system's Qt has no TLS library");
        return std::nullopt;
    }
    QString refused;
    // ReadPrivateFile may refuse the file with a reason; an empty reason is reported as missing.
    const std::optional<QByteArray> keyPem = ReadPrivateFile(keyPath, &refused);
    if (!keyPem) {
        *why = keyPath + QStringLiteral(": ") + (refused.isEmpty() ? QStringLiteral("missing") : refused);
        return std::nullopt;
    }
    QSslKey key;
    // The PEM text is handed to QSslKey with an algorithm, so RSA, EC and DSA are tried in turn
    // until one parses.
    for (const QSsl::KeyAlgorithm a : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        key = QSslKey(*keyPem, a, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    if (key.isNull()) {
        *why = keyPath + QStringLiteral(": no private key in PEM form without a passphrase");
        return std::nullopt;
    }
    QFile certFile(certificatePath);
    if (!certFile.open(QIODevice::ReadOnly)) {
        *why = certificatePath + QStringLiteral(": ") + certFile.errorString();
        return std::nullopt;
    }
    // At most 1 MiB of the certificate file is read, and every certificate in it joins the chain;
    // setLocalCertificateChain takes the first as the server's own.
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.read(1 << 20), QSsl::Pem);
    if (chain.isEmpty()) {
        *why = certificatePath + QStringLiteral(": no certificate in PEM form");
        return std::nullopt;
    }
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setLocalCertificateChain(chain);
    c.setPrivateKey(key);
    c.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients prove themselves by password
    // Only TLS 1.2 or later is accepted; older protocols fail in the handshake.
    c.setProtocol(QSsl::TlsV1_2OrLater);
    return c;
}

}  // namespace ups::net
