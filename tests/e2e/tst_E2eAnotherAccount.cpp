// Another account signs in on the same computer, against the local stand-in of the service as
// scripts/run starts it. A stand-in that starts again has forgotten its sign-ins and opens a
// new account, so an app that remembered the account of the run before holds a token the
// stand-in refuses (a stale session) or only that account's record. Either way, once the new
// account signs in, the chat channel listens on that account's topic: a reply the stand-in
// pushes arrives and shows, the new account's history is loaded, and nothing of the old
// account's chat is shown.
#include "AppCore.h"
#include "DevServiceProcess.h"

#include "api/ApiService.h"
#include "platform/NotificationCenter.h"
#include "shell/AppDelegate.h"
#include "state/AccessTokenStore.h"
#include "state/CasheService.h"
#include "state/ChatChannelStatus.h"
#include "state/StoreVM.h"
#include "support/QuickItems.h"

#include <QJsonObject>
#include <QQuickItem>
#include <QSet>
#include <QTest>
#include <algorithm>

namespace {
constexpr int kTimeoutMs = 30000;
const QString kCode = QStringLiteral("864200");
const QString kTopicPrefix = QStringLiteral("/topic/assistant-chat/new-message/");
const QString kGreeting = QStringLiteral("Hello! I am the Korvalent assistant. Ask me anything about your connection.");

QStringList messageIds()
{
    QStringList ids;
    for (const MessageDTO& m : StoreVM::shared().messages())
        ids << m.id.value_or(QString());
    return ids;
}

int countOf(const QString& text)
{
    const QList<MessageDTO>& messages = StoreVM::shared().messages();
    return int(std::count_if(messages.cbegin(), messages.cend(), [&text](const MessageDTO& m) { return m.message == text; }));
}
}

class tst_E2eAnotherAccount : public QObject
{
    Q_OBJECT

    // The stand-in's first run, whose account the app remembers, and its next run.
    DevServiceProcess m_first;
    DevServiceProcess m_second;
    AppCore m_app;

    bool signInByEmail(const QString& email);
    QStringList subscribedTopics(qint64 afterSeq) const;
    void replyArrivesAndShows(const QString& text);

private Q_SLOTS:
    void initTestCase();
    void staleSessionThenAnotherAccount();
    void rememberedRecordWithoutATokenThenAnotherAccount();
    void cleanupTestCase();
};

void tst_E2eAnotherAccount::initTestCase()
{
    QVERIFY2(m_first.start({QStringLiteral("--email-code"), kCode}), qPrintable(m_first.error()));
}

void tst_E2eAnotherAccount::cleanupTestCase()
{
    m_app.quit();
    m_first.stop();
    m_second.stop();
}

bool tst_E2eAnotherAccount::signInByEmail(const QString& email)
{
    return AppCore::signInByEmail(email, kCode, kTimeoutMs);
}

QStringList tst_E2eAnotherAccount::subscribedTopics(qint64 afterSeq) const
{
    QStringList topics;
    for (const QJsonObject& e : m_second.entries(DevServiceProcess::stomp(QStringLiteral("SUBSCRIBE")), afterSeq))
        topics << e.value(QStringLiteral("headers")).toObject().value(QStringLiteral("destination")).toString();
    return topics;
}

// The stand-in's assistant writes to the account signed in now: one subscription gets it, and
// it joins the chat once and shows as the chat's last row.
void tst_E2eAnotherAccount::replyArrivesAndShows(const QString& text)
{
    const qsizetype from = m_second.output().size();
    QVERIFY(m_second.command(QStringLiteral("push-message ") + text, QStringLiteral("added to the history and pushed")));
    const QString said = m_second.output().mid(from);
    QVERIFY2(said.contains(QStringLiteral("to 1 subscription(s)")), qPrintable(said));
    QTRY_COMPARE_WITH_TIMEOUT(countOf(text), 1, kTimeoutMs);
    QVERIFY(ChatChannelStatus::shared().online());

    StoreVM& store = StoreVM::shared();
    store.setSelectedTab(Tab::assistant);
    QQuickItem* chat = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((chat = findItem(m_app.delegate()->popOver().rootItem(), QStringLiteral("assistantView"))) != nullptr,
                             kTimeoutMs);
    const QString rowName = QStringLiteral("messageRow%1").arg(store.messages().size() - 1);
    QQuickItem* row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = findItem(chat, rowName)) != nullptr, kTimeoutMs);
    QCOMPARE(row->property("message").toString(), text);
    store.setSelectedTab(Tab::home);
}

// Account A signs in on the first run; the app ends, the stand-in starts again and refuses A's
// token at the next launch, which signs the app out; account B signs in.
void tst_E2eAnotherAccount::staleSessionThenAnotherAccount()
{
    m_app.launch(m_first.mirrors(), m_first.wsUrl());
    QVERIFY(signInByEmail(QStringLiteral("first@korvalent.test")));
    StoreVM& store = StoreVM::shared();
    QTRY_VERIFY_WITH_TIMEOUT(store.user() && store.user()->id, kTimeoutMs);
    const QString firstId = *store.user()->id;
    QTRY_COMPARE_WITH_TIMEOUT(m_app.delegate()->stomp().status(), StompConnectionStatus::fullyConnected, kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(countOf(kGreeting) == 1, kTimeoutMs);
    const QString forFirst = QStringLiteral("Only for the first account");
    QVERIFY(m_first.command(QStringLiteral("push-message ") + forFirst, QStringLiteral("added to the history and pushed")));
    QTRY_COMPARE_WITH_TIMEOUT(countOf(forFirst), 1, kTimeoutMs);
    const QStringList firstIds = messageIds();

    m_app.quit();
    m_first.stop();
    QVERIFY2(m_second.start({QStringLiteral("--email-code"), kCode}), qPrintable(m_second.error()));
    m_app.launch(m_second.mirrors(), m_second.wsUrl());
    StoreVM& relaunched = StoreVM::shared();
    QVERIFY(relaunched.isSignedIn()); // the stored token, which the stand-in no longer knows
    QTRY_VERIFY_WITH_TIMEOUT(!relaunched.isSignedIn() && !relaunched.user(), kTimeoutMs);

    const qint64 before = m_second.lastSeq();
    QVERIFY(signInByEmail(QStringLiteral("second@korvalent.test")));
    QTRY_VERIFY_WITH_TIMEOUT(relaunched.user() && relaunched.user()->id, kTimeoutMs);
    const QString secondId = *relaunched.user()->id;
    QVERIFY(secondId != firstId);
    QTRY_VERIFY_WITH_TIMEOUT(subscribedTopics(before).contains(kTopicPrefix + secondId.toLower()), kTimeoutMs);
    QVERIFY(!subscribedTopics(before).contains(kTopicPrefix + firstId.toLower()));

    // The new account's history, and nothing of the old account's.
    QTRY_VERIFY_WITH_TIMEOUT(countOf(kGreeting) == 1, kTimeoutMs);
    QCOMPARE(countOf(forFirst), 0);
    for (const QString& id : messageIds())
        QVERIFY2(!firstIds.contains(id), qPrintable(id));

    replyArrivesAndShows(QStringLiteral("A reply for the second account"));
}

// The app remembers an account's record but holds no token (the record of account A, as the
// first run left it): signed out, the chat channel listens for nobody, and after account B
// signs in it listens on B's topic alone.
void tst_E2eAnotherAccount::rememberedRecordWithoutATokenThenAnotherAccount()
{
    m_app.quit();
    if (!m_second.isRunning())
        QVERIFY2(m_second.start({QStringLiteral("--email-code"), kCode}), qPrintable(m_second.error()));
    UserDTO remembered;
    remembered.id = QStringLiteral("C0FFEE00-0000-4000-8000-00000000A11C");
    remembered.email = QStringLiteral("first@korvalent.test");
    CasheService::shared().user.save(remembered);
    AccessTokenStore::write(QString());

    const qint64 before = m_second.lastSeq();
    m_app.launch(m_second.mirrors(), m_second.wsUrl());
    StoreVM& store = StoreVM::shared();
    QVERIFY(store.user());
    QCOMPARE(store.user()->id, remembered.id);
    QTRY_VERIFY_WITH_TIMEOUT(!store.isRestoringAccessToken(), kTimeoutMs);
    QVERIFY(!store.isSignedIn());
    // The launch's requests have been answered; the chat channel was not among them.
    QTRY_VERIFY_WITH_TIMEOUT(!m_second.entries(DevServiceProcess::http(QStringLiteral("GET"), QStringLiteral("/api/v2/server/free")),
                                               before).isEmpty(), kTimeoutMs);
    QCOMPARE(m_app.delegate()->stomp().status(), StompConnectionStatus::socketDisconnected);
    QVERIFY(m_second.entries(DevServiceProcess::stomp(QStringLiteral("CONNECT")), before).isEmpty());

    // B's account does not load at first. Meanwhile B sends a message, which asks for the chat
    // channel: the remembered record is not B's, so nothing is subscribed and no chat of A's
    // shows.
    QVERIFY(m_second.command(QStringLiteral("fail 500:/api/v1/user/me"), QStringLiteral("fail rule added")));
    QVERIFY(signInByEmail(QStringLiteral("second@korvalent.test")));
    const qint64 signedIn = m_second.lastSeq();
    NotificationCenter::defaultCenter().post(Notifications::stompRunner, {{QStringLiteral("action"), QStringLiteral("run")}});
    QTRY_VERIFY_WITH_TIMEOUT(!m_second.entries(DevServiceProcess::http(QStringLiteral("GET"), QStringLiteral("/api/v1/user/me")),
                                               signedIn).isEmpty(), kTimeoutMs);
    QTest::qWait(500); // what a "run" would have started by now
    QCOMPARE(subscribedTopics(before), QStringList());
    QVERIFY(m_second.command(QStringLiteral("fail off"), QStringLiteral("fail rules cleared")));

    QTRY_VERIFY_WITH_TIMEOUT(store.user() && store.user()->id && *store.user()->id != *remembered.id, kTimeoutMs);
    const QString secondId = *store.user()->id;
    QTRY_COMPARE_WITH_TIMEOUT(subscribedTopics(before), QStringList{kTopicPrefix + secondId.toLower()}, kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(countOf(kGreeting) == 1, kTimeoutMs);

    replyArrivesAndShows(QStringLiteral("Another reply for the second account"));
}

QTEST_MAIN(tst_E2eAnotherAccount)
#include "tst_E2eAnotherAccount.moc"
