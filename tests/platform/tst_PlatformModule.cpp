#include "platform/PlatformModule.h"
#include "platform/UserDefaults.h"
#include "platform/netext/TunnelBackend.h"
#include "platform/secrets/SecretStore.h"
#include "state/AccessTokenStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

// The modules that hold the NetworkManager backend and the Secret Service store: loaded only
// by what needs them, found in the build tree, and, when they cannot be loaded, a backend that
// says why and a store that answers as an unavailable Secret Service does. This test links
// neither module, so what it finds mapped the loader mapped. It runs on a private session bus
// that starts no service, where the Secret Service is there only while the test owns its name.
class tst_PlatformModule : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    static bool mapped(const QString& module)
    {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/lib" + module.toUtf8() + ".so");
    }

    static TunnelStartRequest request()
    {
        TunnelStartRequest r;
        r.configurationIdentifier = QStringLiteral("personal-vpn");
        r.protocol = IKEv2Protocol{};
        return r;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run through dbus-run-session");
        // A system bus socket that is there but answers nothing: NetworkManager's module is
        // loaded to find out.
        QFile bus(m_dir.filePath("system-bus"));
        QVERIFY(bus.open(QIODevice::WriteOnly));
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + bus.fileName().toUtf8());
        UserDefaults::standard().setFilePath(m_dir.filePath("defaults.json"));
    }

    void cleanup()
    {
        PlatformModule::setSearchDirectoryForTests(QString());
        SecretStore::setShared(nullptr);
        AccessTokenStore::resetForTests();
    }

    // First: nothing else of this test has loaded a module yet. A session bus without a
    // Secret Service: the store answers "unavailable" without loading libsecret.
    void namedBackendsAndAStoreWithoutServiceLoadNothing()
    {
        if (QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")))
            QSKIP("a Secret Service runs on this session bus");
        QCOMPARE(TunnelBackend::create(QStringLiteral("simulated"))->name(), QStringLiteral("simulated"));
        QCOMPARE(TunnelBackend::create(QStringLiteral("none"))->name(), QStringLiteral("unavailable"));
        SecretStore& store = SecretStore::shared();
        QVERIFY(!store.isAvailable());
        QCOMPARE(store.read(QStringLiteral("k")).status, SecretStore::Status::Unavailable);
        QVERIFY(!store.save(QStringLiteral("k"), "v", QStringLiteral("label")));
        QVERIFY(!mapped(QStringLiteral("korvalent_networkmanager")));
        QVERIFY(!mapped(QStringLiteral("korvalent_libsecret")));
    }

    // Without a system bus NetworkManager cannot answer: said without loading its module.
    void withoutASystemBusTheModuleIsNotLoaded()
    {
        const QByteArray bus = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + m_dir.filePath("no-system-bus").toUtf8());
        const std::unique_ptr<TunnelBackend> backend = TunnelBackend::create(QString());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus);
        QCOMPARE(backend->name(), QStringLiteral("unavailable"));
        const std::optional<VpnError> error = backend->startTunnel(request());
        QVERIFY(error);
        QVERIFY2(error->localizedDescription.contains("NetworkManager is not running"),
                 qPrintable(error->localizedDescription));
        QVERIFY(!mapped(QStringLiteral("korvalent_networkmanager")));
    }

    void moduleThatCannotBeLoaded_data()
    {
        QTest::addColumn<QByteArray>("content"); // of the module's file; empty: no file
        QTest::addColumn<QString>("why");        // in the backend's message
        QTest::newRow("missing") << QByteArray() << "libkorvalent_networkmanager.so is in none of";
        QTest::newRow("not a library") << QByteArray("not a shared object\n") << "Cannot load library";
    }
    void moduleThatCannotBeLoaded()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, why);
        QTemporaryDir folder;
        for (const char* module : {"libkorvalent_networkmanager.so", "libkorvalent_libsecret.so"}) {
            if (!content.isEmpty()) {
                QFile file(folder.filePath(QString::fromLatin1(module)));
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(content);
            }
        }
        PlatformModule::setSearchDirectoryForTests(folder.path());
        // A Secret Service is on the bus (its name is enough), so the store loads its module.
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.secrets")));
        const auto release = qScopeGuard([&bus] { bus.unregisterService(QStringLiteral("org.freedesktop.secrets")); });

        // The backend: none available, and its start names the reason.
        const std::unique_ptr<TunnelBackend> backend = TunnelBackend::create(QString());
        QCOMPARE(backend->name(), QStringLiteral("unavailable"));
        QCOMPARE(backend->status(QStringLiteral("personal-vpn")), VpnStatus::disconnected);
        const std::optional<VpnError> error = backend->startTunnel(request());
        QVERIFY(error);
        QCOMPARE(error->code, VpnError::Code::connectionFailed);
        QVERIFY2(error->localizedDescription.contains(why), qPrintable(error->localizedDescription));
        QVERIFY2(error->localizedDescription.contains("NetworkManager"), qPrintable(error->localizedDescription));

        // The store: unavailable, as when no Secret Service answers, with one warning.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^The Secret Service support cannot be loaded: .+"));
        SecretStore& store = SecretStore::shared();
        QVERIFY(!store.isAvailable());
        QCOMPARE(store.read(QStringLiteral("k")).status, SecretStore::Status::Unavailable);
        QVERIFY(!store.save(QStringLiteral("k"), "v", QStringLiteral("label")));
        QVERIFY(!store.remove(QStringLiteral("k")));
        QCOMPARE(store.persistentReference(QStringLiteral("k")).status, SecretStore::Status::Unavailable);

        // So the sign-in falls back to memory, and what the store may still hold is stale.
        AccessTokenStore::write(QStringLiteral("memory-token"));
        QCOMPARE(AccessTokenStore::read(), QStringLiteral("memory-token"));
        QVERIFY(UserDefaults::standard().boolValue(AccessTokenStore::staleKey));
        AccessTokenStore::resetForTests(); // the next start
        QCOMPARE(AccessTokenStore::read(), QString());
        QVERIFY(UserDefaults::standard().boolValue(AccessTokenStore::staleKey));
        UserDefaults::standard().remove(AccessTokenStore::staleKey);

        QVERIFY(!mapped(QStringLiteral("korvalent_networkmanager")));
    }

    // Last: the build tree's module, found beside the core library, loads and runs; nothing
    // answers on the system bus, so its NetworkManager does not either.
    void moduleOfTheBuildIsFound()
    {
        QString why;
        QVERIFY(!PlatformModule::resolve(QStringLiteral("korvalent_networkmanager"), "no_such_factory", &why));
        QVERIFY2(why.contains("no_such_factory"), qPrintable(why));
        QVERIFY(mapped(QStringLiteral("korvalent_networkmanager")));

        const std::unique_ptr<TunnelBackend> backend = TunnelBackend::create(QString());
        QCOMPARE(backend->name(), QStringLiteral("unavailable"));
        const std::optional<VpnError> error = backend->startTunnel(request());
        QVERIFY(error);
        QVERIFY2(error->localizedDescription.contains("NetworkManager is not running"),
                 qPrintable(error->localizedDescription));
    }
};

QTEST_GUILESS_MAIN(tst_PlatformModule)
#include "tst_PlatformModule.moc"
