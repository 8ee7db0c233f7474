/*
 * Checks how VPN configurations are saved and loaded through the preference files: round trips
 * across a reset manager, file and folder permissions, completions that run later, oldest-first
 * loading of tunnel providers, refused saves, unwritable or unreadable paths, corrupt files, and
 * that saving or removing one configuration leaves the other's file alone. Each configuration is a
 * file named after its identifier with a .json suffix in VpnPreferences::directory(). init points
 * that directory at a fresh folder per case and installs a new simulated backend. The save, load,
 * remove and loadAll helpers come from NetextTestHelpers.
 */
#include "platform/netext/SimulatedTunnelBackend.h"
#include "platform/netext/VpnConnection.h"
#include "platform/netext/VpnManager.h"
#include "platform/netext/VpnPreferences.h"

#include "support/NetextTestHelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>


using namespace NetextTest;

// The saved VPN configurations: what survives a restart, what a bad file does, and that one
// configuration never touches another.
class tst_NetextPreferences : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_case = 0;

    QString dir() const { return VpnPreferences::directory(); }
    // Every test that inspects a file assumes this path rule.
    QString fileOf(const VpnManager& m) const { return dir() + "/" + m.identifier() + ".json"; }

    static IKEv2Protocol ikev2()
    {
        IKEv2Protocol p;
        p.serverAddress = "vpn.example.test";
        p.username = "user@example.test";
        p.passwordReference = QByteArray("/org/freedesktop/secrets/collection/login/7\0x", 46);
        p.deadPeerDetectionRate = IKEv2Protocol::DeadPeerDetectionRate::medium;
        p.useExtendedAuthentication = true;
        p.remoteIdentifier = "vpn.example.test";
        p.localIdentifier = "vpn.example.test";
        return p;
    }
    static TunnelProviderProtocol tunnel()
    {
        TunnelProviderProtocol p;
        p.serverAddress = "Korvalent";
        p.providerBundleIdentifier = "com.quilmex.Korvalent.StillpassTunnel";
        return p;
    }
    static QByteArray bytesOf(const QString& path)
    {
        QFile f(path);
        // A file that cannot be opened yields an empty array, so a missing file compares equal to
        // empty content.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void init()
    {
        VpnPreferences::setDirectory(m_dir.filePath(QString("prefs-%1").arg(++m_case)));
        // A new backend per case, because removingARunningConfigurationStopsItsTunnel replaces it
        // with one it scripts.
        TunnelBackend::setShared(std::make_unique<SimulatedTunnelBackend>());
        VpnManager::resetSharedForTests();
    }

    void configurationSurvivesRestart()
    {
        VpnManager& m = VpnManager::sharedManager();
        m.setProtocolConfiguration(ikev2());
        m.setOnDemandRules({OnDemandRule{OnDemandRule::Action::connect, OnDemandRule::InterfaceType::any}});
        m.setOnDemandEnabled(true);
        m.setEnabled(true);
        m.setLocalizedDescription("described");
        QVERIFY_NO_VPN_ERROR(save(m));

        VpnManager::resetSharedForTests();
        VpnManager& again = VpnManager::sharedManager();
        QVERIFY(!again.protocolConfiguration());
        QVERIFY_NO_VPN_ERROR(load(again));
        // Comparing the whole protocol checks every field set in ikev2(), the password reference
        // included.
        QCOMPARE(again.protocolConfiguration(), std::optional<VpnProtocol>(ikev2()));
        QCOMPARE(again.onDemandRules().size(), 1);
        QVERIFY(again.isOnDemandEnabled());
        QVERIFY(again.isEnabled());
        QCOMPARE(again.localizedDescription(), QString("described"));

        // Only the user may read the configurations.
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(fileOf(again)).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        QCOMPARE(::stat(QFile::encodeName(dir()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
        // The file holds a reference to the secret, never a password field.
        QVERIFY(!bytesOf(fileOf(again)).contains("\"password\""));
    }

    void completionsComeLater()
    {
        VpnManager& m = VpnManager::sharedManager();
        bool called = false;
        // The completion must not run inside the call. QTRY_VERIFY then spins the event loop until
        // it does.
        m.loadFromPreferences([&](const std::optional<VpnError>&) { called = true; });
        QVERIFY(!called);
        QTRY_VERIFY(called);
    }

    void tunnelProvidersLoadOldestFirst()
    {
        QVERIFY(loadAll().isEmpty());
        TunnelProviderManager first, second;
        QVERIFY(first.identifier() != second.identifier());
        first.setProtocolConfiguration(tunnel());
        first.setLocalizedDescription("first");
        QVERIFY_NO_VPN_ERROR(save(first));
        // Creation times that are only a few milliseconds apart must still sort the two saves in
        // order.
        QTest::qWait(5); // distinct creation times
        second.setProtocolConfiguration(tunnel());
        second.setLocalizedDescription("second");
        QVERIFY_NO_VPN_ERROR(save(second));
        // A later save of the first keeps it first.
        QVERIFY_NO_VPN_ERROR(save(first));

        auto managers = loadAll();
        QCOMPARE(managers.size(), 2);
        QCOMPARE(managers[0]->identifier(), first.identifier());
        QCOMPARE(managers[0]->localizedDescription(), QString("first"));
        QCOMPARE(managers[0]->protocolConfiguration(), std::optional<VpnProtocol>(tunnel()));
        QCOMPARE(managers[1]->identifier(), second.identifier());

        // After removal, only the second file is loaded.
        QVERIFY_NO_VPN_ERROR(remove(first));
        managers = loadAll();
        QCOMPARE(managers.size(), 1);
        QCOMPARE(managers[0]->identifier(), second.identifier());
        // Removing what is not saved is no error.
        QVERIFY_NO_VPN_ERROR(remove(first));
    }

    void saveRefusesWhatTheManagerCannotCarry_data()
    {
        QTest::addColumn<bool>("personal");
        QTest::addColumn<QString>("protocol");
        // The shared personal manager needs a protocol, and a packet tunnel is refused.
        QTest::newRow("personal without protocol") << true << "none";
        QTest::newRow("personal with a packet tunnel") << true << "tunnel";
        // A tunnel-provider manager needs a TunnelProviderProtocol with a provider bundle
        // identifier.
        QTest::newRow("tunnel without protocol") << false << "none";
        QTest::newRow("tunnel with IKEv2") << false << "ikev2";
        QTest::newRow("tunnel without provider") << false << "tunnel without provider";
    }
    void saveRefusesWhatTheManagerCannotCarry()
    {
        QFETCH(bool, personal);
        QFETCH(QString, protocol);
        TunnelProviderProtocol noBundle = tunnel();
        noBundle.providerBundleIdentifier.clear();
        const QHash<QString, std::optional<VpnProtocol>> protocols{
            {"none", std::nullopt}, {"tunnel", tunnel()}, {"ikev2", ikev2()}, {"tunnel without provider", noBundle}};
        TunnelProviderManager tunnelManager;
        VpnManager& m = personal ? VpnManager::sharedManager() : tunnelManager;
        // The "none" key maps to nullopt and clears the protocol.
        m.setProtocolConfiguration(protocols.value(protocol));
        m.setEnabled(true);
        const auto error = save(m);
        QVERIFY(error);
        QCOMPARE(error->code, VpnError::Code::configurationInvalid);
        QVERIFY(!error->localizedDescription.isEmpty());
        // A refused save writes no file.
        QVERIFY(!QFile::exists(fileOf(m)));
    }

    void unwritableFolderFailsTheSave()
    {
        QFile blocker(m_dir.filePath("a-file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // A regular file sits where the parent folder should be, so the folder cannot be created
        // and the write fails.
        VpnPreferences::setDirectory(blocker.fileName() + "/vpn");
        VpnManager& m = VpnManager::sharedManager();
        m.setProtocolConfiguration(ikev2());
        const auto error = save(m);
        QVERIFY(error);
        QCOMPARE(error->code, VpnError::Code::configurationReadWriteFailed);
    }

    void corruptFileCountsAsNothingSaved_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{ this is not json");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("array") << QByteArray("[1,2]");
        // Only version 1 is accepted. The later rows have a valid header, so each is rejected for
        // the one field shown.
        QTest::newRow("other version") << QByteArray(R"({"version":2,"created":"1"})");
        QTest::newRow("flag of another type") << QByteArray(R"({"version":1,"created":"1","enabled":"yes"})");
        QTest::newRow("unknown protocol") << QByteArray(R"({"version":1,"created":"1","protocol":{"type":"pptp"}})");
        QTest::newRow("bad reference") << QByteArray(
            R"({"version":1,"created":"1","protocol":{"type":"ikev2","deadPeerDetectionRate":"medium","passwordReference":"%%%"}})");
        QTest::newRow("unknown rule") << QByteArray(
            R"({"version":1,"created":"1","onDemandRules":[{"action":"jump","interfaceTypeMatch":"any"}]})");
    }
    void corruptFileCountsAsNothingSaved()
    {
        QFETCH(QByteArray, content);
        QDir().mkpath(dir());
        VpnManager& m = VpnManager::sharedManager();
        const QString personalFile = fileOf(m);
        // Named like a tunnel-provider file so that loadAll reads it as well.
        const QString tunnelFile = dir() + "/tunnel-broken.json";
        for (const QString& path : {personalFile, tunnelFile}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }

        m.setLocalizedDescription("in memory");
        // A corrupt file loads like an absent one: no error, and the in-memory description is
        // untouched.
        QVERIFY_NO_VPN_ERROR(load(m));
        QCOMPARE(m.localizedDescription(), QString("in memory"));
        std::optional<VpnError> error;
        // loadAll skips the corrupt tunnel file and still reports no error.
        QVERIFY(loadAll(&error).isEmpty());
        QVERIFY_NO_VPN_ERROR(error);
        // A start has nothing saved to run.
        const auto start = m.connection().startVPNTunnel();
        QVERIFY(start);
        QCOMPARE(start->code, VpnError::Code::configurationInvalid);
        // The files are left for whoever wants to look at them.
        QCOMPARE(bytesOf(personalFile), content);
        QCOMPARE(bytesOf(tunnelFile), content);
    }

    void fileThatCannotBeReadFailsTheLoad()
    {
        VpnManager& m = VpnManager::sharedManager();
        // A folder at the file's path cannot be read as a file, so load reports a read/write error
        // rather than treating it as nothing saved.
        QVERIFY(QDir().mkpath(fileOf(m))); // a folder where the file should be
        const auto error = load(m);
        QVERIFY(error);
        QCOMPARE(error->code, VpnError::Code::configurationReadWriteFailed);
        QVERIFY(!error->localizedDescription.isEmpty());
        QVERIFY(QDir().mkpath(dir() + "/tunnel-folder.json"));
        std::optional<VpnError> loadAllError;
        // loadAll does not fail on such a folder. It simply returns nothing.
        QVERIFY(loadAll(&loadAllError).isEmpty());
        QVERIFY_NO_VPN_ERROR(loadAllError);
    }

    void savingOneKindLeavesTheOtherAlone()
    {
        TunnelProviderManager tunnelManager;
        tunnelManager.setProtocolConfiguration(tunnel());
        QVERIFY_NO_VPN_ERROR(save(tunnelManager));
        const QByteArray before = bytesOf(fileOf(tunnelManager));
        QVERIFY(!before.isEmpty());

        VpnManager& personal = VpnManager::sharedManager();
        personal.setProtocolConfiguration(ikev2());
        QVERIFY_NO_VPN_ERROR(save(personal));
        QVERIFY_NO_VPN_ERROR(remove(personal));
        // The tunnel file stays byte-for-byte the same after the personal configuration is saved
        // and removed.
        QCOMPARE(bytesOf(fileOf(tunnelManager)), before);
    }

    void removingARunningConfigurationStopsItsTunnel()
    {
        auto* backend = new SimulatedTunnelBackend;
        // A zero delay gets the tunnel up within the first pass of polling.
        backend->connectDelayMs = 0;
        TunnelBackend::setShared(std::unique_ptr<TunnelBackend>(backend));
        VpnManager& m = VpnManager::sharedManager();
        m.setProtocolConfiguration(ikev2());
        m.setEnabled(true);
        QVERIFY_NO_VPN_ERROR(save(m));
        QVERIFY_NO_VPN_ERROR(m.connection().startVPNTunnel());
        QTRY_COMPARE(m.connection().status(), VpnStatus::connected);
        QVERIFY_NO_VPN_ERROR(remove(m));
        // Remove asks the backend to stop this configuration exactly once, and does so
        // synchronously.
        QCOMPARE(backend->stopRequests(), QStringList{m.identifier()});
        // The disconnected status arrives later, through the event loop.
        QTRY_COMPARE(m.connection().status(), VpnStatus::disconnected);
        QVERIFY(!QFile::exists(fileOf(m)));
    }
};

QTEST_GUILESS_MAIN(tst_NetextPreferences)
#include "tst_NetextPreferences.moc"
