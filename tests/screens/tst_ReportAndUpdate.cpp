/*
 * Checks the report sheet's fixed list of entries, which links may reach the desktop browser, how
 * values are read from an Info-style dictionary, and how the update screen's view model turns the
 * service's update notice into a headline and a list of offers. In initTestCase, URL handlers for
 * several schemes are routed to the openUrl slot, so every link the code under test opens is
 * recorded in m_opened instead of starting a browser. Before each test, init starts the shared
 * fixture and empties that record, so counts of opened links hold per test row.
 */
#include "ScreensFixture.h"
#include "screens/ExternalLinks.h"
#include "screens/ReportOffer.h"
#include "screens/UpdateAppView.h"
#include "state/Localization.h"
#include "state/StringFormat.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

// The report sheet's entries, the links handed to the browser, and what the update screen
// makes of the service's notice.
class tst_ReportAndUpdate : public QObject
{
    Q_OBJECT

    ScreensFixture m_fixture;
    // Every URL handed to the desktop handler during the current test, as text, in the order it
    // was opened.
    QStringList m_opened;

    // Builds an update notice from literal JSON text; only the top-level object of the document is
    // passed to AppUpdateDTO::fromJson.
    static std::shared_ptr<AppUpdateDTO> notice(const char* json)
    {
        return AppUpdateDTO::fromJson(QJsonDocument::fromJson(json).object());
    }

public Q_SLOTS:
    // This must be a slot: QDesktopServices::setUrlHandler invokes it by its name, openUrl, for
    // each registered scheme.
    void openUrl(const QUrl& url) { m_opened << url.toString(); }

private Q_SLOTS:
    // Handlers are registered for the refused schemes too (file, mailto, javascript, ftp), so a
    // link that got through would land in m_opened and fail the count, rather than going unseen.
    void initTestCase()
    {
        // No browser is started from a test: links land in m_opened.
        for (const char* scheme : {"https", "http", "file", "mailto", "javascript", "ftp"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openUrl");
    }
    // Removes the handlers set in initTestCase; the scheme list has to match that one.
    void cleanupTestCase()
    {
        for (const char* scheme : {"https", "http", "file", "mailto", "javascript", "ftp"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    void init()
    {
        m_fixture.start();
        // Cleared per test so onlyWebAddressesOpen can count exactly the single link its row may
        // open.
        m_opened.clear();
    }
    void cleanup() { m_fixture.stop(); }

    void fiveEntriesInTheirOrder()
    {
        const QList<ReportOffer>& all = ReportOffer::all();
        QCOMPARE(all.size(), 5);
        const QStringList icons{"personalhotspot", "network", "app.badge", "wifi.exclamationmark", "info"};
        // The localization keys do not follow list order: the fourth entry uses key number 4 and
        // the fifth uses 3, so index and key number differ for those two.
        const QStringList numbers{"0", "1", "2", "4", "3"};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(all[i].icon, icons[i]);
            QCOMPARE(all[i].title, localized("reportBanner" + numbers[i] + "Title"));
            QCOMPARE(all[i].subtitle, localized("reportBanner" + numbers[i] + "Description"));
        }
        // Built once: the same identities every time.
        QCOMPARE(&ReportOffer::all(), &all);
        // Five distinct ids in the set means no two entries share an id.
        QSet<QUuid> ids;
        for (const ReportOffer& offer : all)
            ids.insert(offer.id);
        QCOMPARE(ids.size(), 5);
    }

    void onlyWebAddressesOpen_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        // Only https, and plain http to the loopback host, are accepted; every other scheme or
        // host is refused.
        QTest::newRow("https") << "https://korvalent.example/support/message" << true;
        QTest::newRow("http on 127.0.0.1") << "http://127.0.0.1:8080/support/message" << true;
        QTest::newRow("plain http elsewhere") << "http://korvalent.example/support" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("mailto") << "mailto:support@korvalent.example" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("ftp") << "ftp://korvalent.example/" << false;
        // Starts with https but has a space and broken percent escapes, so it must be refused as
        // an address.
        QTest::newRow("not an address") << "https://exa mple.com/%%" << false;
        QTest::newRow("empty") << "" << false;
    }
    void onlyWebAddressesOpen()
    {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        QCOMPARE(ExternalLinks::open(address), opened);
        // Return value and handler must agree: an accepted address reaches the handler exactly
        // once, a refused one never.
        QCOMPARE(m_opened.size(), opened ? 1 : 0);
    }

    // The pages are settings of the build (the defaults here: no override in the test's
    // environment).
    void pagesOfTheBuild()
    {
        QVERIFY(ExternalLinks::openSupportPage());
        QVERIFY(ExternalLinks::openUpdatePage());
        // Support page first, then the update page, in the order of the two calls above.
        QCOMPARE(m_opened, (QStringList{"https://korvalent.example/support/message", "https://korvalent.example/download"}));
    }

    void infoValue_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QVariant>("expected"); // invalid: none
        QTest::newRow("text") << QVariantMap{{"CFBundleName", "Korvalent"}} << QVariant("Korvalent");
        QTest::newRow("missing") << QVariantMap{{"CFBundleVersion", "1"}} << QVariant();
        // A key that is present with a value that is not text counts as missing.
        QTest::newRow("not text") << QVariantMap{{"CFBundleName", 42}} << QVariant();
        QTest::newRow("empty dictionary") << QVariantMap{} << QVariant();
    }
    void infoValue()
    {
        QFETCH(QVariantMap, info);
        QFETCH(QVariant, expected);
        const std::optional<QString> value = infoPlistValue("CFBundleName", info);
        QCOMPARE(value.has_value(), expected.isValid());
        // The text is compared only when a value came back; rows that expect none stop at the
        // has_value check.
        if (value)
            QCOMPARE(*value, expected.toString());
    }

    void applicationNameComesFromTheApplication()
    {
        // Called without a dictionary, the lookup of CFBundleName must give the application's
        // display name.
        QCOMPARE(infoPlistValue("CFBundleName"), std::optional(QGuiApplication::applicationDisplayName()));
    }

    // The first part always gets three arguments, the last one empty.
    void headline()
    {
        // The headline comes in three parts: the formatted message, the store name and the call to
        // update now.
        const QStringList parts = UpdateScreenVM::headlineParts("Korvalent", "2.1");
        QCOMPARE(parts.size(), 3);
        // The expected text is built with the same format call, so the check fixes the argument
        // list rather than the translated wording.
        QCOMPARE(parts[0], Strings::localizedFormat("kNewVersionAppMessage", {"Korvalent", "2.1", QString()}));
        QVERIFY(parts[0].contains("2.1"));
        QCOMPARE(parts[1], localized("AppStore."));
        QCOMPARE(parts[2], localized("kNewVersionAppUpdateNow"));
    }

    void headlineFollowsTheNoticeAndShowsItAsText()
    {
        StoreVM& store = StoreVM::shared();
        UpdateScreenVM vm;
        // Counts changed emissions; setting one notice in the shared store must cause exactly one.
        QSignalSpy changes(&vm, &UpdateScreenVM::changed);
        QVERIFY(!vm.headline().contains("<b>"));
        // A version holding markup and an ampersand tests that notice text is escaped before it
        // goes into the rich-text headline.
        store.setAppUpdate(notice(R"({"version": "<b>9</b> & co"})"));
        QCOMPARE(changes.size(), 1);
        // headlineParts keeps the raw version text; only headline() escapes it.
        QVERIFY(vm.headlineParts()[0].contains("<b>9</b> & co"));
        QVERIFY(vm.headline().contains("&lt;b&gt;9&lt;/b&gt; &amp; co"));
        QVERIFY(!vm.headline().contains("<b>"));
        // The store name is escaped as well and wrapped in a coloured font tag, whose colour is
        // compared verbatim.
        QVERIFY(vm.headline().contains("<font color=\"#dd5887\">" + localized("AppStore.").toHtmlEscaped() + "</font>"));
    }

    void offers_data()
    {
        QTest::addColumn<QByteArray>("json"); // empty: no notice
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("texts");
        // A missing title or text in an offer shows as the placeholder TITLE_NOT_FOUND or
        // DESCRIPTION_NOT_FOUND, and the list keeps its order.
        QTest::newRow("three in order") << QByteArray(R"({"offers": [{"title": "A", "text": "a"}, {"text": "b"}, {"title": "C"}]})")
                                        << QStringList{"A", "TITLE_NOT_FOUND", "C"}
                                        << QStringList{"a", "b", "DESCRIPTION_NOT_FOUND"};
        QTest::newRow("empty list") << QByteArray(R"({"offers": []})") << QStringList{} << QStringList{};
        QTest::newRow("no list") << QByteArray(R"({"version": "2"})") << QStringList{} << QStringList{};
        QTest::newRow("no notice") << QByteArray() << QStringList{} << QStringList{};
    }
    void offers()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, texts);
        // An empty json leaves the store alone, so the no-notice row depends on no notice being
        // set when the test starts.
        if (!json.isEmpty())
            StoreVM::shared().setAppUpdate(notice(json.constData()));
        UpdateScreenVM vm;
        QStringList shownTitles, shownTexts;
        // Each offer row is a QVariant map read through its title and text keys.
        for (const QVariant& row : vm.offers()) {
            shownTitles << row.toMap().value("title").toString();
            shownTexts << row.toMap().value("text").toString();
        }
        QCOMPARE(shownTitles, titles);
        QCOMPARE(shownTexts, texts);
    }
};

QTEST_MAIN(tst_ReportAndUpdate)
#include "tst_ReportAndUpdate.moc"
