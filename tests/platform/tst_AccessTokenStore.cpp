#include "api/ApiService.h"
#include "platform/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "state/AccessTokenStore.h"
#include "state/StoreVM.h"
#include "support/KeyringPrompter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

namespace {
// The sign-in that an earlier run left in the keyring that with-keyring.sh --locked loads locked.
const QString earlierToken = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.stored-by-an-earlier-run");
}

// Where the access token persists: the Secret Service when one answers (the test's own keyring,
// see with-keyring.sh), memory with one warning line when none does; never the settings file.
class tst_AccessTokenStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // A store that keeps its items but refuses the next `failures` saves and removals, and
    // refuses every read while `unreadable` (a locked keyring whose unlock was refused).
    class FailingSecretStore : public InMemorySecretStore
    {
    public:
        int failures = 0;
        bool unreadable = false;
        Result read(const QString& key) override
        {
            return unreadable ? Result{Status::Unavailable, {}} : InMemorySecretStore::read(key);
        }
        bool save(const QString& key, const QByteArray& secret, const QString& label) override
        {
            return refuse() ? false : InMemorySecretStore::save(key, secret, label);
        }
        bool remove(const QString& key) override { return refuse() ? false : InMemorySecretStore::remove(key); }

    private:
        bool refuse()
        {
            if (failures <= 0)
                return false;
            --failures;
            return true;
        }
    };

    // Everything written to standard error between its creation and finish().
    class StderrCapture
    {
    public:
        StderrCapture()
        {
            m_file.open();
            std::fflush(stderr);
            m_saved = ::dup(STDERR_FILENO);
            ::dup2(m_file.handle(), STDERR_FILENO);
        }
        ~StderrCapture() { finish(); }
        QByteArray finish()
        {
            if (m_saved >= 0) {
                std::fflush(stderr);
                ::dup2(m_saved, STDERR_FILENO);
                ::close(m_saved);
                m_saved = -1;
            }
            m_file.seek(0);
            return m_file.readAll();
        }

    private:
        QTemporaryFile m_file;
        int m_saved = -1;
    };

    // A new start; the Secret Service is read off the main thread, so its answer is awaited.
    StoreVM& restart()
    {
        StoreVM::resetSharedForTests();
        if (!QTest::qWaitFor([] { return !StoreVM::shared().isRestoringAccessToken(); }, 10000))
            qWarning("the stored token was not read within 10 s");
        return StoreVM::shared();
    }

    QByteArray settingsFile() const
    {
        QFile f(UserDefaults::standard().filePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A new token reloads the account: from nowhere but a closed port on this machine.
        ApiService::resetSharedForTests({QStringLiteral("http://127.0.0.1:9/config.json")});
    }

    void init()
    {
        QFile::remove(m_dir.filePath("defaults.json"));
        UserDefaults::standard().setFilePath(m_dir.filePath("defaults.json"));
        AccessTokenStore::resetForTests();
    }

    void withoutSecretStoreTheTokenLivesInMemory()
    {
        auto store = std::make_unique<InMemorySecretStore>();
        store->available = false;
        SecretStore::setShared(std::move(store));

        StderrCapture capture;
        restart().setAccessToken(QStringLiteral("memory-token-1"));
        QCOMPARE(restart().accessToken(), QStringLiteral("memory-token-1"));
        StoreVM::shared().setAccessToken(QStringLiteral("memory-token-2"));
        QCOMPARE(restart().accessToken(), QStringLiteral("memory-token-2"));
        StoreVM::shared().setAccessToken(QString()); // logout
        QCOMPARE(restart().accessToken(), QString());
        const QByteArray err = capture.finish();

        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.contains("restart"), err.constData());
        QVERIFY(!err.contains("memory-token"));
        QVERIFY(!settingsFile().contains("memory-token"));
    }

    // A logout, or a sign-in to another account, that the store did not take is not undone
    // at the next start by the token the store still holds.
    void changeTheStoreRefusedIsNotUndoneAtTheNextStart_data()
    {
        QTest::addColumn<QString>("change"); // the token written after "token-a"
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<QString>("atNextStart");
        QTest::newRow("logout, the store fails once") << "" << 1 << false << "";
        QTest::newRow("logout, the store keeps failing") << "" << 1000 << false << "";
        QTest::newRow("other account, the store fails once") << "token-b" << 1 << false << "token-b";
        QTest::newRow("other account, the store keeps failing") << "token-b" << 1000 << false << "";
        QTest::newRow("logout, the store cannot be read") << "" << 0 << true << "";
        QTest::newRow("logout, the store can neither be read nor changed") << "" << 1000 << true << "";
        QTest::newRow("other account, the store cannot be read") << "token-b" << 0 << true << "token-b";
    }
    void changeTheStoreRefusedIsNotUndoneAtTheNextStart()
    {
        QFETCH(QString, change);
        QFETCH(int, failures);
        QFETCH(bool, unreadable);
        QFETCH(QString, atNextStart);
        auto owned = std::make_unique<FailingSecretStore>();
        FailingSecretStore* store = owned.get();
        SecretStore::setShared(std::move(owned));
        restart().setAccessToken(QStringLiteral("token-a"));

        store->failures = failures;
        store->unreadable = unreadable;
        StderrCapture capture;
        StoreVM::shared().setAccessToken(change);
        QCOMPARE(StoreVM::shared().accessToken(), change);
        const QByteArray err = capture.finish();
        const bool stale = failures > 1;
        QCOMPARE(err.count('\n'), stale ? 1 : 0);
        QVERIFY(!err.contains("token-"));
        QVERIFY(!settingsFile().contains("token-"));

        // The next start, with the store answering again.
        AccessTokenStore::resetForTests();
        store->failures = 0;
        store->unreadable = false;
        QCOMPARE(restart().accessToken(), atNextStart);
        // The stale token is gone from the store, and so is its mark.
        if (stale)
            QCOMPARE(store->read(StoreKeys::accessToken).status, SecretStore::Status::NotFound);
        QVERIFY(!UserDefaults::standard().contains(AccessTokenStore::staleKey));
    }

    void withSecretServiceTheTokenStaysOutOfSettings()
    {
        // The program's own store: the Secret Service, through its module.
        SecretStore::setShared(nullptr);
        QVERIFY2(SecretStore::shared().isAvailable(), "run through with-keyring.sh");
        const QString token = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.bearer-credential");

        StderrCapture capture;
        restart().setAccessToken(token);
        QVERIFY(!settingsFile().contains("bearer-credential"));
        QVERIFY(!settingsFile().contains("access_token"));
        const auto stored = SecretStore::shared().read(QStringLiteral("access_token"));
        QCOMPARE(stored.status, SecretStore::Status::Found);
        QCOMPARE(stored.value, token.toUtf8());

        AccessTokenStore::resetForTests(); // nothing held in memory: the keyring alone restores it
        QCOMPARE(restart().accessToken(), token);

        StoreVM::shared().setAccessToken(QString());
        QCOMPARE(SecretStore::shared().read(QStringLiteral("access_token")).status, SecretStore::Status::NotFound);
        QCOMPARE(restart().accessToken(), QString());
        QCOMPARE(capture.finish(), QByteArray());
    }

    // The login keyring loaded locked from its file, as after an automatic login (run through
    // with-keyring.sh --locked): the start asks the desktop to unlock it and waits, with the
    // interface up. A user who cancels starts signed out, and the sign-in stays stored for the
    // next start, where unlocking resumes it.
    void keyringLoadedLocked()
    {
        QString why;
        const QString password = KeyringPrompter::lockedKeyringPassword(&why);
        if (password.isEmpty())
            QSKIP(qPrintable(why));
        KeyringPrompter prompter;
        QVERIFY2(prompter.start(&why), qPrintable(why));
        SecretStore::setShared(nullptr); // the program's own store: the Secret Service

        StoreVM::resetSharedForTests();
        QTRY_COMPARE_WITH_TIMEOUT(prompter.prompts().size(), 1, 20000);
        QVERIFY2(prompter.prompts().constFirst().startsWith(QLatin1String("password ")), qPrintable(prompter.prompts().constFirst()));
        QVERIFY2(StoreVM::shared().isRestoringAccessToken(), "the start waits for the unlock");
        prompter.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(!StoreVM::shared().isRestoringAccessToken(), 20000);
        QCOMPARE(StoreVM::shared().accessToken(), QString());

        AccessTokenStore::resetForTests();
        StoreVM::resetSharedForTests();
        QTRY_COMPARE_WITH_TIMEOUT(prompter.prompts().size(), 2, 20000);
        QVERIFY(StoreVM::shared().isRestoringAccessToken());
        prompter.enterPassword(password);
        QTRY_VERIFY_WITH_TIMEOUT(!StoreVM::shared().isRestoringAccessToken(), 20000);
        QCOMPARE(StoreVM::shared().accessToken(), earlierToken);
        QCOMPARE(prompter.prompts().size(), 2);
        QVERIFY(!settingsFile().contains("stored-by-an-earlier-run"));
    }
};

// The earlier run of with-keyring.sh --locked: a sign-in stored as the program stores it.
static int fillKeyring()
{
    QTemporaryDir dir;
    UserDefaults::standard().setFilePath(dir.filePath("defaults.json"));
    AccessTokenStore::write(earlierToken);
    return SecretStore::shared().read(StoreKeys::accessToken).value == earlierToken.toUtf8() ? 0 : 1;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--fill-keyring") == 0)
        return fillKeyring();
    tst_AccessTokenStore test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_AccessTokenStore.moc"
