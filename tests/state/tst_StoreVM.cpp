/*
 * Tests StoreVM against the persisted settings. It covers how the tunnel type, isOptimal and
 * boolean flags are restored, and that construction neither writes nor posts anything. It also
 * checks that each non-empty write of an app update or info screens posts a notification, how
 * tunnel writes are stored, and that the access token goes to the secret store rather than the
 * settings file. init gives every test a fresh settings file and an in-memory secret store. The
 * notification listener is connected once for the whole run, and restart() clears its record
 * before building a new shared instance.
 */
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "state/AccessTokenStore.h"
#include "state/CasheService.h"
#include "state/StoreVM.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The app state: what it restores at start, what each write persists and posts.
class tst_StoreVM : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Names of the notifications posted since the last restart, in order.
    QStringList m_posted;

    UserDefaults& defaults() { return UserDefaults::standard(); }

    // A fresh state object over the current settings, with posted notification names recorded.
    StoreVM& restart()
    {
        StoreVM::resetSharedForTests();
        // Clearing before shared() means anything the new instance posts while being built lands
        // in the record, which creatingRunsNoEffect relies on.
        m_posted.clear();
        return StoreVM::shared();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The default center outlives each test, so this connection is made once, not per test.
        QObject::connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this,
                         [this](const Notification& n) { m_posted << n.name; });
    }

    void init()
    {
        QFile::remove(m_dir.filePath("defaults.json"));
        defaults().setFilePath(m_dir.filePath("defaults.json"));
        SecretStore::setShared(std::make_unique<InMemorySecretStore>());
        AccessTokenStore::resetForTests();
    }

    void tunnelRestore_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<TunnelType>("expected");
        // A fresh profile, and a stored value that names no tunnel kind, get one that Linux
        // carries; a stored StillPass is kept.
        QTest::newRow("absent") << QVariant() << TunnelType::openvpn;
        QTest::newRow("IKEv2") << QVariant(QStringLiteral("IKEv2")) << TunnelType::ikev2;
        QTest::newRow("OpenVPN") << QVariant(QStringLiteral("OpenVPN")) << TunnelType::openvpn;
        QTest::newRow("StillPass") << QVariant(QStringLiteral("StillPass")) << TunnelType::stillpass;
        // The match is case-sensitive: "ikev2" names no kind and falls back to OpenVPN.
        QTest::newRow("lower case") << QVariant(QStringLiteral("ikev2")) << TunnelType::openvpn;
        // A value that is not text also falls back to OpenVPN.
        QTest::newRow("not text") << QVariant(true) << TunnelType::openvpn;
    }
    void tunnelRestore()
    {
        QFETCH(QVariant, stored);
        QFETCH(TunnelType, expected);
        // The value is stored with its own kind (text or bool); the "absent" row stores nothing.
        if (stored.typeId() == QMetaType::QString)
            defaults().setString("tunnel_type", stored.toString());
        else if (stored.typeId() == QMetaType::Bool)
            defaults().setBool("tunnel_type", stored.toBool());
        QCOMPARE(restart().tunnel(), expected);
    }

    void isOptimalRestoresFromAnyValue()
    {
        defaults().setString("isOptimal", "0");
        // Any stored value restores as optimal, even "0"; only the key's presence counts.
        QVERIFY(restart().isOptimal());
        StoreVM::shared().setIsOptimal(false);
        // Turning it off removes the key instead of storing a false value.
        QVERIFY(!defaults().contains("isOptimal"));
        QVERIFY(!restart().isOptimal());
        StoreVM::shared().setIsOptimal(true);
        QCOMPARE(defaults().string("isOptimal"), std::optional<QString>("1"));
    }

    void boolSettingsPersistWithTheirKind()
    {
        StoreVM& store = restart();
        store.setKillSwitch(true);
        store.setObfs(false);
        // The flag is stored as a Bool, not as text.
        QCOMPARE(defaults().kind("killswitch"), std::optional(UserDefaults::Kind::Bool));
        QVERIFY(restart().killSwitch());
        QVERIFY(!StoreVM::shared().obfs());
        // A boolean stored as text reads as absent.
        defaults().setString("killswitch", "true");
        // A "true" stored as text is not read as a boolean, so the flag restores as false.
        QVERIFY(!restart().killSwitch());
    }

    void creatingRunsNoEffect()
    {
        UserDTO user;
        user.id = "u1";
        CasheService::shared().user.save(user);
        // Snapshots the settings file before the restart so the later comparison shows that
        // construction wrote nothing.
        const QByteArray before = [&] { QFile f(defaults().filePath()); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        StoreVM& store = restart();
        QCOMPARE(store.user()->id, std::optional<QString>("u1"));
        QVERIFY(m_posted.isEmpty());
        QFile f(defaults().filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    void appUpdateAndInfoScreensPostOnEveryWrite()
    {
        StoreVM& store = restart();
        // A null update posts nothing.
        store.setAppUpdate(nullptr);
        QVERIFY(m_posted.isEmpty());
        auto update = AppUpdateDTO::fromJson(QJsonObject{{"version", "2.0"}});
        store.setAppUpdate(update);
        // Writing the same update twice posts twice; writes are not de-duplicated.
        store.setAppUpdate(update);
        QCOMPARE(m_posted, QStringList({"UPDATE_APP", "UPDATE_APP"}));
        m_posted.clear();
        // An empty list posts nothing, while each non-empty write posts.
        store.setInfoScreens({});
        QVERIFY(m_posted.isEmpty());
        store.setInfoScreens({InfoScreenDTO{}});
        store.setInfoScreens({InfoScreenDTO{}});
        QCOMPARE(m_posted, QStringList({"SHOW_INFO_SCREENS", "SHOW_INFO_SCREENS"}));
    }

    void tunnelWriteStoresRawText()
    {
        StoreVM& store = restart();
        QSignalSpy spy(&store, &StoreVM::tunnelChanged);
        store.setTunnel(TunnelType::ikev2);
        store.setTunnel(TunnelType::ikev2);
        // Setting the same tunnel twice emits twice.
        QCOMPARE(spy.count(), 2);
        // Stored as the exact text that tunnelRestore accepts back.
        QCOMPARE(defaults().string("tunnel_type"), std::optional<QString>("IKEv2"));
    }

    void accessTokenNeverInPlainSettings()
    {
        StoreVM& store = restart();
        store.setAccessToken("secret-token-123");
        QFile f(defaults().filePath());
        // The file may not exist yet; it is checked only if present.
        if (f.open(QIODevice::ReadOnly))
            QVERIFY(!f.readAll().contains("secret-token-123"));
        // The token comes back through the secret store after a restart.
        QCOMPARE(restart().accessToken(), QStringLiteral("secret-token-123"));
        StoreVM::shared().setAccessToken(QString());
        // An empty token clears it, so nothing is restored.
        QCOMPARE(restart().accessToken(), QString());
    }
};

QTEST_GUILESS_MAIN(tst_StoreVM)
#include "tst_StoreVM.moc"
