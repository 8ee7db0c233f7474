#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// Certificates for TLS tests, made at test time with the openssl tool into a folder the
// test owns:
// - a test CA, and a server certificate for IP 127.0.0.1 signed by it;
// - a self-signed certificate for IP 127.0.0.1 that nothing trusts.
// The CA is trusted only where a test says so (trustCa adds it to Qt's default TLS
// configuration, the trust store of every request made afterwards).
struct TestCertificates {
    QSslCertificate ca;
    QSslCertificate server;
    QSslKey serverKey;
    QSslCertificate selfSigned;
    QSslKey selfSignedKey;

    // Generates all of them into dir; false (with the tool's output in *error) on failure.
    bool generate(const QString& dir, QString* error = nullptr);

    // The chain a server presents: its certificate, then the CA.
    QList<QSslCertificate> serverChain() const { return {server, ca}; }

    static void trustCa(const QSslCertificate& ca);
};
