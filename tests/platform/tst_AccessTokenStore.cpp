#include "platform/UserDefaults.h"
#include "platform/secrets/LibsecretStore.h"
#include "state/AccessTokenStore.h"
#include "state/StoreVM.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

// Where the access token persists: the Secret Service when one answers (the test's own keyring,
// see with-keyring.sh), memory with one warning line when none does; never the settings file.
class tst_AccessTokenStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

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

    StoreVM& restart()
    {
        StoreVM::resetSharedForTests();
        return StoreVM::shared();
    }

    QByteArray settingsFile() const
    {
        QFile f(UserDefaults::standard().filePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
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

    void withSecretServiceTheTokenStaysOutOfSettings()
    {
        SecretStore::setShared(std::make_unique<LibsecretStore>());
        QVERIFY2(SecretStore::shared().isAvailable(), "run through with-keyring.sh");
        const QString token = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.bearer-credential");

        StderrCapture capture;
        restart().setAccessToken(token);
        QVERIFY(!settingsFile().contains("bearer-credential"));
        QVERIFY(!settingsFile().contains("access_token"));
        const auto stored = LibsecretStore().read(QStringLiteral("access_token"));
        QCOMPARE(stored.status, SecretStore::Status::Found);
        QCOMPARE(stored.value, token.toUtf8());

        AccessTokenStore::resetForTests(); // nothing held in memory: the keyring alone restores it
        QCOMPARE(restart().accessToken(), token);

        StoreVM::shared().setAccessToken(QString());
        QCOMPARE(LibsecretStore().read(QStringLiteral("access_token")).status, SecretStore::Status::NotFound);
        QCOMPARE(restart().accessToken(), QString());
        QCOMPARE(capture.finish(), QByteArray());
    }
};

QTEST_GUILESS_MAIN(tst_AccessTokenStore)
#include "tst_AccessTokenStore.moc"
