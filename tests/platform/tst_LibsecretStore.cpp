#include "platform/secrets/LibsecretStore.h"
#include "support/KeyringPrompter.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace {
// What an earlier run left in the keyring that with-keyring.sh --locked loads locked.
const QString filledKey = QStringLiteral("filled-earlier");
const QByteArray filledValue = "kept in the keyring file";
}

// The Secret Service store against a real GNOME Keyring that the test wrapper starts in a
// private D-Bus session (with-keyring.sh), and without any bus at all.
class tst_LibsecretStore : public QObject
{
    Q_OBJECT

    LibsecretStore m_store;

    // Every item that carries the attribute key=<key>, under any schema.
    static int itemsWithKey(const QString& key)
    {
        g_autoptr(GError) error = nullptr;
        g_autoptr(SecretService) service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (!service)
            return -1;
        g_autoptr(GHashTable) attributes = g_hash_table_new(g_str_hash, g_str_equal);
        const QByteArray k = key.toUtf8();
        g_hash_table_insert(attributes, const_cast<char*>("key"), const_cast<char*>(k.constData()));
        GList* items = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
        const int count = error ? -1 : int(g_list_length(items));
        g_list_free_full(items, g_object_unref);
        return count;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_store.isAvailable(), "the test's own keyring does not answer: run it through with-keyring.sh");
    }

    void saveReadReplaceRemove_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::newRow("text") << QByteArray("first-password") << QByteArray("second-password");
        QTest::newRow("utf-8") << QString::fromUtf8("пароль ✓").toUtf8() << QByteArray("x");
        QTest::newRow("NUL and high bytes") << QByteArray("a\0b\xff", 4) << QByteArray("\0", 1);
        QTest::newRow("long") << QByteArray(64 * 1024, 'k') << QByteArray(3, 'z');
    }
    void saveReadReplaceRemove()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        const QString key = QStringLiteral("credential");

        QCOMPARE(m_store.read(key).status, SecretStore::Status::NotFound);
        QCOMPARE(m_store.persistentReference(key).status, SecretStore::Status::NotFound);

        QVERIFY(m_store.save(key, first, QStringLiteral("Korvalent test")));
        auto read = m_store.read(key);
        QCOMPARE(read.status, SecretStore::Status::Found);
        QCOMPARE(read.value, first);
        const auto reference = m_store.persistentReference(key);
        QCOMPARE(reference.status, SecretStore::Status::Found);
        QVERIFY2(reference.value.startsWith("/org/freedesktop/secrets/"), reference.value.constData());

        // Saving again replaces the item in place: one item, same reference, new value.
        QVERIFY(m_store.save(key, second, QStringLiteral("Korvalent test")));
        read = m_store.read(key);
        QCOMPARE(read.status, SecretStore::Status::Found);
        QCOMPARE(read.value, second);
        QCOMPARE(m_store.persistentReference(key).value, reference.value);
        QCOMPARE(itemsWithKey(key), 1);

        QVERIFY(m_store.remove(key));
        QCOMPARE(m_store.read(key).status, SecretStore::Status::NotFound);
        QCOMPARE(m_store.persistentReference(key).status, SecretStore::Status::NotFound);
        QCOMPARE(itemsWithKey(key), 0);
        QVERIFY2(m_store.remove(key), "removing what is not there leaves it gone");
    }

    void keysAreIndependent()
    {
        QVERIFY(m_store.save(QStringLiteral("access_token"), "token", QStringLiteral("a")));
        QVERIFY(m_store.save(QStringLiteral("KEYCHAIN_PASSWORD_KEY"), "password", QStringLiteral("b")));
        QCOMPARE(m_store.read(QStringLiteral("access_token")).value, QByteArray("token"));
        QCOMPARE(m_store.read(QStringLiteral("KEYCHAIN_PASSWORD_KEY")).value, QByteArray("password"));
        QVERIFY(m_store.persistentReference(QStringLiteral("access_token")).value
                != m_store.persistentReference(QStringLiteral("KEYCHAIN_PASSWORD_KEY")).value);

        QVERIFY(m_store.remove(QStringLiteral("access_token")));
        QCOMPARE(m_store.read(QStringLiteral("access_token")).status, SecretStore::Status::NotFound);
        QCOMPARE(m_store.read(QStringLiteral("KEYCHAIN_PASSWORD_KEY")).value, QByteArray("password"));
        QVERIFY(m_store.remove(QStringLiteral("KEYCHAIN_PASSWORD_KEY")));
    }

    // Another program's item with the same attribute is neither read nor removed.
    void otherSchemasAreLeftAlone()
    {
        static const SecretSchema other = [] {
            SecretSchema s{};
            s.name = "org.example.Other";
            s.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
            return s;
        }();
        g_autoptr(GError) error = nullptr;
        QVERIFY(secret_password_store_sync(&other, SECRET_COLLECTION_DEFAULT, "other program", "theirs",
                                           nullptr, &error, "key", "shared-name", nullptr));
        QCOMPARE(m_store.read(QStringLiteral("shared-name")).status, SecretStore::Status::NotFound);
        QVERIFY(m_store.remove(QStringLiteral("shared-name")));
        g_autofree gchar* theirs = secret_password_lookup_sync(&other, nullptr, &error, "key", "shared-name", nullptr);
        QCOMPARE(QByteArray(theirs), QByteArray("theirs"));
        secret_password_clear_sync(&other, nullptr, nullptr, "key", "shared-name", nullptr);
    }

    // With no bus, or a bus address that leads nowhere, every call answers Unavailable at
    // once. Runs in a child process: the bus connection of this one is already made.
    void withoutSessionBus_data()
    {
        QTest::addColumn<QString>("busAddress");
        QTest::newRow("socket missing") << QStringLiteral("unix:path=%1/no-such-bus");
        QTest::newRow("no bus named") << QString();
    }
    void withoutSessionBus()
    {
        QFETCH(QString, busAddress);
        QTemporaryDir dir;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        if (!busAddress.isEmpty())
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress.arg(dir.path()));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path()); // holds no "bus" socket
        QProcess child;
        child.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--probe")});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput().trimmed(),
                 QByteArray("available=0 read=unavailable save=0 remove=0 reference=unavailable"));
        // A blocking D-Bus call would wait 25 s before giving up.
        QVERIFY2(clock.elapsed() < 15000, "the store must not wait for a bus that is not there");
    }

    // The login keyring loaded locked from its file, as after an automatic login (run through
    // with-keyring.sh --locked): GNOME Keyring does not match the schema of its items then, so
    // the item is found by unlocking its keyring through the desktop's prompt. Until then it
    // is neither read, named nor removed, and a key that nothing holds asks for no unlock.
    void keyringLoadedLocked()
    {
        QString why;
        const QString password = KeyringPrompter::lockedKeyringPassword(&why);
        if (password.isEmpty())
            QSKIP(qPrintable(why));
        KeyringPrompter prompter;
        QVERIFY2(prompter.start(&why), qPrintable(why));

        // Answered in advance, so that a prompt where none belongs fails these at once.
        prompter.cancel();
        QCOMPARE(m_store.read(QStringLiteral("never-stored")).status, SecretStore::Status::NotFound);
        QCOMPARE(m_store.persistentReference(filledKey).status, SecretStore::Status::Unavailable);
        QVERIFY2(!m_store.remove(filledKey), "a locked item is not gone");
        QCOMPARE(prompter.prompts(), QStringList());

        // The user cancels the unlock: unread, not missing, and kept.
        QCOMPARE(m_store.read(filledKey).status, SecretStore::Status::Unavailable);
        QTRY_COMPARE(prompter.prompts().size(), 1);
        QVERIFY2(prompter.prompts().constFirst().startsWith(QLatin1String("password ")), qPrintable(prompter.prompts().constFirst()));

        // A wrong password is asked again; the right one unlocks and the item is read.
        prompter.enterPassword(QStringLiteral("not the password"));
        prompter.enterPassword(password);
        const auto read = m_store.read(filledKey);
        QCOMPARE(read.status, SecretStore::Status::Found);
        QCOMPARE(read.value, filledValue);
        QTRY_COMPARE(prompter.prompts().size(), 3);

        // Unlocked, the item is what it always was, with no further prompt.
        QCOMPARE(m_store.persistentReference(filledKey).status, SecretStore::Status::Found);
        QVERIFY(m_store.remove(filledKey));
        QCOMPARE(m_store.read(filledKey).status, SecretStore::Status::NotFound);
        QCOMPARE(prompter.prompts().size(), 3);
    }

    // A keyring that is locked, and stays locked because nobody can answer the unlock prompt,
    // reads as unavailable. Runs last: the test's keyring cannot be unlocked again.
    void lockedKeyringIsUnavailable()
    {
        const QString key = QStringLiteral("locked-item");
        QVERIFY(m_store.save(key, "kept", QStringLiteral("Korvalent test")));

        g_autoptr(GError) error = nullptr;
        g_autoptr(SecretService) service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
        QVERIFY(service);
        GList* collections = secret_service_get_collections(service);
        QVERIFY(collections);
        QVERIFY(secret_service_lock_sync(service, collections, nullptr, nullptr, &error) > 0);
        g_list_free_full(collections, g_object_unref);

        QCOMPARE(m_store.read(key).status, SecretStore::Status::Unavailable);
        QVERIFY(!m_store.save(key, "replacement", QStringLiteral("Korvalent test")));
        // The path of a locked item still names it.
        QCOMPARE(m_store.persistentReference(key).status, SecretStore::Status::Found);
    }
};

// The child side of withoutSessionBus: one line with the answers of every call.
static int probe()
{
    LibsecretStore store;
    const auto status = [](SecretStore::Status s) {
        switch (s) {
        case SecretStore::Status::Found: return "found";
        case SecretStore::Status::NotFound: return "notfound";
        case SecretStore::Status::Unavailable: return "unavailable";
        }
        return "?";
    };
    std::printf("available=%d read=%s save=%d remove=%d reference=%s\n", int(store.isAvailable()),
                status(store.read(QStringLiteral("k")).status), int(store.save(QStringLiteral("k"), "v", QStringLiteral("l"))),
                int(store.remove(QStringLiteral("k"))), status(store.persistentReference(QStringLiteral("k")).status));
    return 0;
}

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--probe") == 0)
        return probe();
    // The earlier run of with-keyring.sh --locked.
    if (argc > 1 && qstrcmp(argv[1], "--fill-keyring") == 0)
        return LibsecretStore().save(filledKey, filledValue, QStringLiteral("Korvalent test")) ? 0 : 1;
    QCoreApplication app(argc, argv);
    tst_LibsecretStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_LibsecretStore.moc"
