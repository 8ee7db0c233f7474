#include "platform/device/DeviceIdentity.h"
#include "state/Tools.h"

#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

// The device identifier over a fake root folder holding the firmware serial and the machine id.
class tst_HelpersDeviceIdentity : public QObject
{
    Q_OBJECT

    static constexpr char kSerialPath[] = "sys/class/dmi/id/product_serial";
    static constexpr char kMachineIdPath[] = "etc/machine-id";
    static constexpr char kMachineId[] = "0123456789abcdef0123456789abcdef";

    // A root holding the given contents; a null QByteArray leaves the file out.
    static void writeFile(const QTemporaryDir& root, const char* relative, const QByteArray& contents)
    {
        if (contents.isNull())
            return;
        const QString path = root.filePath(QString::fromLatin1(relative));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    static bool isHash(const QString& id)
    {
        return QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(id).hasMatch();
    }

private Q_SLOTS:
    void cleanup() { DeviceIdentity::setRootPathForTests(QString()); }

    void deviceId_data()
    {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<QByteArray>("machineId");
        // "HASH": the keyed hash of kMachineId; "SERIAL <s>": the keyed hash of the serial s.
        QTest::addColumn<QString>("expected");
        const QByteArray machineId = QByteArray(kMachineId) + "\n";
        QTest::newRow("serial wins") << QByteArray("PF2ABC34\n") << machineId << "SERIAL PF2ABC34";
        QTest::newRow("serial trimmed") << QByteArray("  C02XK1 \t\n") << machineId << "SERIAL C02XK1";
        QTest::newRow("serial without machine id") << QByteArray("C02XK1") << QByteArray() << "SERIAL C02XK1";
        QTest::newRow("no serial file") << QByteArray() << machineId << "HASH";
        QTest::newRow("empty serial") << QByteArray("") << machineId << "HASH";
        QTest::newRow("blank serial") << QByteArray(" \n") << machineId << "HASH";
        QTest::newRow("OEM placeholder") << QByteArray("To Be Filled By O.E.M.\n") << machineId << "HASH";
        QTest::newRow("default string") << QByteArray("Default string\n") << machineId << "HASH";
        QTest::newRow("all zeros") << QByteArray("0000000000\n") << machineId << "HASH";
        QTest::newRow("nothing at all") << QByteArray() << QByteArray() << "";
        QTest::newRow("empty machine id") << QByteArray() << QByteArray("\n") << "";
        QTest::newRow("machine id not yet set") << QByteArray() << QByteArray("uninitialized\n") << "";
    }
    void deviceId()
    {
        QFETCH(QByteArray, serial);
        QFETCH(QByteArray, machineId);
        QFETCH(QString, expected);
        QTemporaryDir root;
        writeFile(root, kSerialPath, serial);
        writeFile(root, kMachineIdPath, machineId);

        const QString id = DeviceIdentity::deviceId(root.path());
        if (expected == QLatin1String("HASH")) {
            QVERIFY2(isHash(id), qPrintable(id));
            QCOMPARE(id, DeviceIdentity::machineIdHash(root.path()));
        } else if (expected.startsWith(QLatin1String("SERIAL "))) {
            // The serial never leaves the machine as it is: only its keyed hash does.
            const QString serial = expected.mid(7);
            QVERIFY2(isHash(id), qPrintable(id));
            QVERIFY(!id.contains(serial));
            QCOMPARE(id, DeviceIdentity::keyedHash(serial.toUtf8()));
            QVERIFY(id != DeviceIdentity::machineIdHash(root.path()));
        } else {
            QCOMPARE(id, expected);
        }
        // Tools::deviceId reads the same root through the process-wide setting.
        DeviceIdentity::setRootPathForTests(root.path());
        QCOMPARE(Tools::deviceId(), id);
    }

    void hashNeverRevealsTheMachineId()
    {
        QTemporaryDir a;
        writeFile(a, kMachineIdPath, QByteArray(kMachineId) + "\n");
        const QString id = DeviceIdentity::deviceId(a.path());
        QVERIFY(isHash(id));
        QVERIFY(!id.contains(QLatin1String(kMachineId)));
        // Not the plain SHA-256 of the id either: anyone could compute that from the raw id.
        QVERIFY(id != QString::fromLatin1(QCryptographicHash::hash(kMachineId, QCryptographicHash::Sha256).toHex()));
        // Stable for the same machine, different for another one; the line end does not count.
        QCOMPARE(DeviceIdentity::deviceId(a.path()), id);
        QTemporaryDir b;
        writeFile(b, kMachineIdPath, QByteArray("fedcba9876543210fedcba9876543210"));
        QVERIFY(DeviceIdentity::deviceId(b.path()) != id);
        QTemporaryDir c;
        writeFile(c, kMachineIdPath, QByteArray(kMachineId));
        QCOMPARE(DeviceIdentity::deviceId(c.path()), id);
    }

    void serialThatCannotBeOpenedFallsBackToTheHash()
    {
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath(kSerialPath))); // a folder in the file's place
        writeFile(root, kMachineIdPath, QByteArray(kMachineId));
        QVERIFY(isHash(DeviceIdentity::deviceId(root.path())));
    }

    // The usual case on Linux: the serial is readable by root only.
    void serialReadableByRootOnlyFallsBackToTheHash()
    {
        if (::geteuid() == 0)
            QSKIP("root reads files whatever their permissions");
        QTemporaryDir root;
        writeFile(root, kSerialPath, "PF2ABC34\n");
        writeFile(root, kMachineIdPath, QByteArray(kMachineId));
        QVERIFY(QFile::setPermissions(root.filePath(kSerialPath), QFileDevice::Permissions()));
        QVERIFY(isHash(DeviceIdentity::deviceId(root.path())));
    }

    void rootDefaultsToTheSystem()
    {
        QCOMPARE(DeviceIdentity::rootPath(), QStringLiteral("/"));
        // Whatever this machine offers, the identifier is the same at every call.
        QCOMPARE(Tools::deviceId(), Tools::deviceId());
    }
};

QTEST_GUILESS_MAIN(tst_HelpersDeviceIdentity)
#include "tst_HelpersDeviceIdentity.moc"
