// The e-mail sign-in sheet's road against a local HTTP server: the address check and
// filter, the busy flag, the code step, and every kind of reply the two steps can get.
#include "account/AuthEmailVM.h"
#include "api/ApiService.h"
#include "state/AccessTokenStore.h"
#include "state/LoaderVM.h"
#include "state/StoreVM.h"
#include "state/Localization.h"
#include "support/ApiTestBed.h"

#include <QSignalSpy>
#include <QTest>

namespace {
const QByteArray kStart = "/api/v1/auth/email-confirmation/start";
const QByteArray kSubmit = "/api/v1/auth/email-confirmation/submit";
const QByteArray kAuth = "/api/v1/auth/email";
const QByteArray kVerification = R"({"email":"a@b.example","id":"v-1","state":"SENT"})";
}

class tst_EmailSignIn : public QObject
{
    Q_OBJECT

    ApiTestBed m_bed;

    // A sheet on its code step for the verification "v-1".
    bool atCodeStep(AuthEmailVM& vm)
    {
        m_bed.server.setReply("POST", kStart, {200, kVerification});
        vm.setEmail(QStringLiteral("a@b.example"));
        vm.sendEmail();
        return QTest::qWaitFor([&] { return vm.step() == AuthEmailVM::StepAuth::enterCode; }, 10000);
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_bed.reset());
        Localization::install(QLocale(QLocale::English, QLocale::UnitedStates));
        // A new token loads the account; a refused user would sign out again.
        m_bed.server.setReply("GET", "/api/v1/user/me", {200, R"({"id":"u1","email":"a@b.example"})"});
    }

    void addressCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "a@b.example" << true;
        QTest::newRow("capitals and signs") << "A.B+c_d%e-f@Mail-1.Example.ORG" << true;
        QTest::newRow("two letters at the end") << "a@b.cd" << true;
        QTest::newRow("one letter at the end") << "a@b.c" << false;
        QTest::newRow("dot at the end") << "a@b.example." << false;
        QTest::newRow("two at-signs") << "a@b@c.example" << false;
        QTest::newRow("no name") << "@b.example" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("digits at the end") << "a@b.c0m" << false;
    }
    void addressCheck()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(AuthEmailVM::isValidEmail(text), valid);
    }

    void addressFilter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("kept as typed") << "Ab.C+1@x-y.example" << "Ab.C+1@x-y.example";
        QTest::newRow("space and comma") << "a b,c@d.example" << "abc@d.example";
        QTest::newRow("pasted with line breaks and tabs") << " a@b.example\n\t" << "a@b.example";
        QTest::newRow("quotes and non-Latin letters") << "\"ü\"å@b.example" << "@b.example";
        QTest::newRow("letter with a combining mark") << QString("e\u0301a@b.example") << "a@b.example";
        QTest::newRow("every allowed sign") << "._-+$!~&=#[]@" << "._-+$!~&=#[]@";
    }
    void addressFilter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        AuthEmailVM vm;
        vm.setEmail(typed);
        QCOMPARE(vm.email(), shown);
    }

    // An address that is not valid is told to the user and sends nothing.
    void invalidAddressIsToldAndSendsNothing()
    {
        AuthEmailVM vm;
        vm.setEmail(QStringLiteral("a@b"));
        vm.sendEmail();
        QCOMPARE(m_bed.toasts, QStringList{"Please enter a valid email address"});
        QVERIFY(!vm.load());
        QTest::qWait(50);
        QVERIFY(m_bed.server.requests("POST", kStart).isEmpty());
        QCOMPARE(vm.step(), AuthEmailVM::StepAuth::enterEmail);
    }

    // Two quick taps send one request; the code step follows the verification id.
    void busyFlagBlocksASecondTap()
    {
        m_bed.server.setReply("POST", kStart, {200, kVerification, {{"Content-Type", "application/json"}}, 300});
        AuthEmailVM vm;
        vm.setEmail(QStringLiteral("a@b.example"));
        vm.sendEmail();
        QVERIFY(vm.load());
        vm.sendEmail();
        QTRY_COMPARE(vm.step(), AuthEmailVM::StepAuth::enterCode);
        QCOMPARE(m_bed.server.requests("POST", kStart).size(), 1);
        QCOMPARE(m_bed.server.requests("POST", kStart).first().body, QByteArray(R"({"email":"a@b.example"})"));
        QCOMPARE(vm.verificationId(), QStringLiteral("v-1"));
        QVERIFY(!vm.load());
    }

    // What the e-mail step does with each kind of answer.
    void startReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<bool>("movesOn");
        QTest::newRow("an id with 400 still moves on") << 400 << kVerification << false << true;
        QTest::newRow("no id: the button works again") << 200 << QByteArray(R"({"state":"SENT"})") << false << false;
        QTest::newRow("500 no JSON") << 500 << QByteArray("<html>oops</html>") << false << false;
        QTest::newRow("dropped connection") << 200 << QByteArray() << true << false;
    }
    void startReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        QFETCH(bool, movesOn);
        TestHttpServer::Reply reply{status, body};
        reply.drop = drop;
        m_bed.server.setReply("POST", kStart, reply);
        AuthEmailVM vm;
        vm.setEmail(QStringLiteral("a@b.example"));
        vm.sendEmail();
        // (The network layer may send a request again once when its connection drops.)
        QTRY_VERIFY(!m_bed.server.requests("POST", kStart).isEmpty());
        if (movesOn)
            QTRY_COMPARE(vm.step(), AuthEmailVM::StepAuth::enterCode);
        else
            QTRY_VERIFY(!vm.load());
        QCOMPARE(vm.step() == AuthEmailVM::StepAuth::enterCode, movesOn);
    }

    // The whole road: code confirmed, token stored, the sheet closes 0.3 s after the reply
    // with the loader hidden; the token is never printed. A pasted code brings blanks along.
    void codeSignsInAndClosesTheSheet_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("typed") << QStringLiteral("123456");
        QTest::newRow("pasted with blanks around it") << QStringLiteral(" \t123456 \n");
    }
    void codeSignsInAndClosesTheSheet()
    {
        QFETCH(QString, typed);
        AuthEmailVM vm;
        QVERIFY(atCodeStep(vm));
        m_bed.server.setReply("POST", kSubmit, {200, R"({"email":"a@b.example","id":"v-1","state":"CONFIRMED"})"});
        m_bed.server.setReply("POST", kAuth, {200, R"({"token":"tok-secret","refreshToken":"ref"})"});
        QSignalSpy dismissed(&vm, &AuthEmailVM::dismissRequested);

        vm.submitCode(); // empty code: nothing
        QVERIFY(!vm.load());
        vm.setCode(QStringLiteral("  "));
        vm.submitCode(); // only blanks: nothing
        QVERIFY(!vm.load());
        vm.setCode(typed);
        vm.submitCode();
        QVERIFY(vm.load());
        QTRY_COMPARE(dismissed.size(), 1);
        QCOMPARE(StoreVM::shared().accessToken(), QStringLiteral("tok-secret"));
        QCOMPARE(AccessTokenStore::read(), QStringLiteral("tok-secret"));
        QCOMPARE(m_bed.server.requests("POST", kSubmit).first().body, QByteArray(R"({"code":"123456","verificationId":"v-1"})"));
        QVERIFY(m_bed.server.requests("POST", kAuth).first().body.contains(R"("verificationId":"v-1")"));
        QVERIFY(!vm.load());
        QTRY_VERIFY(m_bed.loaderShownThenHidden());
        QVERIFY(m_bed.eventNames().contains(QStringLiteral("registrationfinish")));
        for (const QString& line : std::as_const(m_bed.lines))
            QVERIFY2(!line.contains(QStringLiteral("tok-secret")), qPrintable(line));
    }

    // A wrong code: the confirmation says 400 with a readable body, the sign-in is asked all
    // the same and refused; the user stays signed out, is told, and the sheet closes.
    void refusedCodeTellsTheUserAndCloses()
    {
        AuthEmailVM vm;
        QVERIFY(atCodeStep(vm));
        m_bed.server.setReply("POST", kSubmit, {400, R"({"id":"v-1","state":"WRONG_CODE"})"});
        m_bed.server.setReply("POST", kAuth, {400, R"({"status":400,"error":"Bad Request"})"});
        QSignalSpy dismissed(&vm, &AuthEmailVM::dismissRequested);
        vm.setCode(QStringLiteral("12ab"));
        vm.submitCode();
        QTRY_COMPARE(dismissed.size(), 1);
        QCOMPARE(m_bed.server.requests("POST", kAuth).size(), 1);
        QVERIFY(!StoreVM::shared().isSignedIn());
        QCOMPARE(m_bed.toasts, QStringList{"Couldn't sign in. Please check your details and try again."});
        QTRY_VERIFY(m_bed.loaderShownThenHidden());
    }

    // A failed request on the code step leaves the step usable and the loader hidden; a
    // corrected code can be submitted at once.
    void failedRequestsLeaveTheCodeStepUsable_data()
    {
        QTest::addColumn<QByteArray>("failing");
        QTest::newRow("confirmation no JSON") << kSubmit;
        QTest::newRow("sign-in no JSON") << kAuth;
    }
    void failedRequestsLeaveTheCodeStepUsable()
    {
        QFETCH(QByteArray, failing);
        AuthEmailVM vm;
        QVERIFY(atCodeStep(vm));
        m_bed.server.setReply("POST", kSubmit, {200, R"({"state":"CONFIRMED"})"});
        m_bed.server.setReply("POST", kAuth, {200, R"({"token":"t"})"});
        m_bed.server.setReply("POST", failing, {500, "Internal error"});
        QSignalSpy dismissed(&vm, &AuthEmailVM::dismissRequested);
        vm.setCode(QStringLiteral("123456"));
        vm.submitCode();
        QTRY_VERIFY(!vm.load());
        QTRY_VERIFY(m_bed.loaderShownThenHidden());
        QCOMPARE(dismissed.size(), 0);
        QCOMPARE(vm.step(), AuthEmailVM::StepAuth::enterCode);
        QVERIFY(!StoreVM::shared().isSignedIn());

        m_bed.server.setReply("POST", failing, {200, failing == kAuth ? R"({"token":"t"})" : R"({"state":"CONFIRMED"})"});
        vm.submitCode();
        QTRY_COMPARE(dismissed.size(), 1);
        QVERIFY(StoreVM::shared().isSignedIn());
    }
};

QTEST_MAIN(tst_EmailSignIn)
#include "tst_EmailSignIn.moc"
