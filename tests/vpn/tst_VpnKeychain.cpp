/*
 * Checks that VpnKeychain keeps one password item under a key, replaces its value at each save,
 * and hands back the store's persistent reference for it. It also checks that a lookup that finds
 * nothing prints exactly two console lines, and that neither line contains the password.
 * initTestCase routes every ConsoleLog line into m_printed once for the run. init installs a fresh
 * InMemorySecretStore as the shared store before each test and empties m_printed. The last test
 * drops that store and uses the program's own, so it needs the keyring script.
 */
#include "platform/ConsoleLog.h"
#include "platform/secrets/SecretStore.h"
#include "vpn/VpnKeychain.h"

#include <QTest>

// The IKEv2 password item: replaced at each save, found by its reference, and the two
// printed lines when it cannot be found.
class tst_VpnKeychain : public QObject
{
    Q_OBJECT

    InMemorySecretStore* m_store = nullptr;
    // Every line ConsoleLog printed since the last init, in order.
    QStringList m_printed;

private Q_SLOTS:
    void initTestCase()
    {
        ConsoleLog::setSink([this](const QString& line) { m_printed << line; });
    }

    void init()
    {
        // The unique_ptr hands ownership to SecretStore; m_store is kept only to inspect and
        // configure the same store.
        m_store = new InMemorySecretStore;
        SecretStore::setShared(std::unique_ptr<SecretStore>(m_store));
        m_printed.clear();
    }

    void saveReplacesAndTheReferenceNamesTheItem()
    {
        VpnKeychain keychain;
        // save takes the value first and the key second; passwordKey and the literal
        // "KEYCHAIN_PASSWORD_KEY" name the same item in these checks.
        keychain.save("first@example.test", VpnKeychain::passwordKey);
        const auto first = keychain.getPasswordReference(VpnKeychain::passwordKey);
        QVERIFY(first);
        QCOMPARE(*first, m_store->persistentReference("KEYCHAIN_PASSWORD_KEY").value);

        // A separate, temporary VpnKeychain replaces the item, so the item lives in the shared
        // store and not in the object.
        VpnKeychain().save("second@example.test", "KEYCHAIN_PASSWORD_KEY");
        QCOMPARE(m_store->read("KEYCHAIN_PASSWORD_KEY").value, QByteArray("second@example.test"));
        QVERIFY(VpnKeychain().getPasswordReference("KEYCHAIN_PASSWORD_KEY"));
        // A successful save and lookup print nothing.
        QVERIFY(m_printed.isEmpty());

        keychain.deleteItem("KEYCHAIN_PASSWORD_KEY");
        QCOMPARE(m_store->read("KEYCHAIN_PASSWORD_KEY").status, SecretStore::Status::NotFound);
    }

    void failedLookupPrintsTwoLines_data()
    {
        QTest::addColumn<bool>("storeAvailable");
        QTest::addColumn<QString>("errorLine");
        QTest::newRow("no item") << true << "Error Domain=NSOSStatusErrorDomain Code=-25300 ";
        QTest::newRow("no store") << false << "Error Domain=NSOSStatusErrorDomain Code=-25291 ";
    }
    void failedLookupPrintsTwoLines()
    {
        QFETCH(bool, storeAvailable);
        QFETCH(QString, errorLine);
        // With available false, the store refuses the save below.
        m_store->available = storeAvailable;
        VpnKeychain keychain;
        // A save that the store refuses reports nothing.
        keychain.save("user@example.test", "KEYCHAIN_PASSWORD_KEY");
        // When the store accepts the save, the item is deleted so the lookup takes the not-found
        // path.
        if (storeAvailable)
            keychain.deleteItem("KEYCHAIN_PASSWORD_KEY");
        QCOMPARE(keychain.getPasswordReference("KEYCHAIN_PASSWORD_KEY"), std::nullopt);
        QCOMPARE(m_printed.size(), 2);
        QCOMPARE(m_printed[0], QString("getPasswordReference result != errSecSuccess"));
        // Only the start of the error line is fixed; the failure message shows the whole printed
        // line.
        QVERIFY2(m_printed[1].startsWith(errorLine), qPrintable(m_printed[1]));
        // The password never reaches the output.
        QVERIFY(!m_printed.join('\n').contains("user@example.test"));
    }

    void secretServiceItemIsReplacedAtEachSave()
    {
        // The test's own keyring (with-keyring.sh): references are the items' object paths.
        // The program's own store: the Secret Service, through its module.
        SecretStore::setShared(nullptr);
        SecretStore* store = &SecretStore::shared();
        QVERIFY2(store->isAvailable(), "the test's own keyring does not answer: run it through with-keyring.sh");
        VpnKeychain keychain;
        // Removes any item left by an earlier run, then discards whatever that delete printed.
        keychain.deleteItem(VpnKeychain::passwordKey);
        m_printed.clear();

        keychain.save("first@example.test", VpnKeychain::passwordKey);
        const auto first = keychain.getPasswordReference(VpnKeychain::passwordKey);
        QVERIFY(first);
        QVERIFY2(first->startsWith("/org/freedesktop/secrets/collection/"), first->constData());

        keychain.save("second@example.test", VpnKeychain::passwordKey);
        const auto second = keychain.getPasswordReference(VpnKeychain::passwordKey);
        QVERIFY(second);
        // The reference changes between saves, so a save creates a new item rather than updating
        // the old one in place.
        QVERIFY(*second != *first);
        QCOMPARE(store->read(VpnKeychain::passwordKey).value, QByteArray("second@example.test"));
        QVERIFY(m_printed.isEmpty());

        // One item: once it is deleted nothing is left under the key.
        keychain.deleteItem(VpnKeychain::passwordKey);
        QCOMPARE(store->read(VpnKeychain::passwordKey).status, SecretStore::Status::NotFound);
        QCOMPARE(keychain.getPasswordReference(VpnKeychain::passwordKey), std::nullopt);
        // The lookup after the delete prints the same two lines as a failed lookup on the
        // in-memory store.
        QCOMPARE(m_printed.size(), 2);
    }
};

QTEST_GUILESS_MAIN(tst_VpnKeychain)
#include "tst_VpnKeychain.moc"
