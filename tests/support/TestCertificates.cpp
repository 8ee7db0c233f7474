/*
 * Builds the test certificates by running the openssl command-line tool inside dir, then loads the
 * PEM files it wrote into the struct's fields. run starts one openssl command with dir as the
 * working directory, so every relative file name lands there. It turns a timeout, crash or
 * non-zero exit into false, with the command line and merged output in *error. generate chains
 * four commands and stops at the first failure. trustCa is separate and changes the process-wide
 * default TLS configuration.
 */
#include "support/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>

namespace {
bool run(const QString& dir, const QStringList& args, QString* error)
{
    QProcess openssl;
    openssl.setWorkingDirectory(dir);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), args);
    // A crash counts as failure even if the exit code reads 0, and the wait is bounded at 60 s.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("openssl %1: %2").arg(args.join(' '), QString::fromLocal8Bit(openssl.readAll()));
        return false;
    }
    return true;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // An unreadable file gives an empty array, which leaves the certificate or key null, so the
    // check after loading catches it.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
}

bool TestCertificates::generate(const QString& dir, QString* error)
{
    // Each command makes a new P-256 EC key and writes it unencrypted (-nodes), so the keys load
    // without a passphrase and must be read as QSsl::Ec.
    const QStringList ecKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    {
        // The inner scope closes the QFile, so the extension text is on disk before the signing
        // step reads it with -extfile.
        QFile ext(QDir(dir).filePath("server.ext"));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
    }
    // The order matters: ca.crt and ca.key must exist before server.csr is signed with them, and
    // -CAcreateserial writes a serial file beside them. The self-signed pair depends on none of
    // the others.
    const bool ok =
        run(dir, QStringList{"req", "-x509"} + ecKey + QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-days", "3",
                 "-subj", "/CN=Korvalent Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign"}, error)
        && run(dir, QStringList{"req"} + ecKey + QStringList{"-keyout", "server.key", "-out", "server.csr",
                    "-subj", "/CN=127.0.0.1"}, error)
        && run(dir, {"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                     "-out", "server.crt", "-days", "3", "-extfile", "server.ext"}, error)
        && run(dir, QStringList{"req", "-x509"} + ecKey + QStringList{"-keyout", "self.key", "-out", "self.crt",
                    "-days", "3", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}, error);
    if (!ok)
        return false;
    const QDir d(dir);
    ca = QSslCertificate(readFile(d.filePath("ca.crt")));
    server = QSslCertificate(readFile(d.filePath("server.crt")));
    serverKey = QSslKey(readFile(d.filePath("server.key")), QSsl::Ec);
    selfSigned = QSslCertificate(readFile(d.filePath("self.crt")));
    selfSignedKey = QSslKey(readFile(d.filePath("self.key")), QSsl::Ec);
    // openssl can succeed yet write something Qt cannot parse, so success needs all five values
    // non-null. Fields loaded before a failure keep what they got.
    if (ca.isNull() || server.isNull() || serverKey.isNull() || selfSigned.isNull() || selfSignedKey.isNull()) {
        if (error)
            *error = QStringLiteral("the generated certificates do not load");
        return false;
    }
    return true;
}

void TestCertificates::trustCa(const QSslCertificate& ca)
{
    // Reads, extends and writes back the process-wide default, so CAs added by earlier calls stay
    // in it.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(ca);
    QSslConfiguration::setDefaultConfiguration(config);
}
