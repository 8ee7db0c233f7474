// Renders the main screens of the real interface offscreen, in their main states, to PNG
// files for review:  korvalent_render_screens <output folder>
// Run through scripts/render, which builds it and writes to renders/. Nothing is probed:
// the sample groups carry no ping address and the sample pings are set by hand.

#include "account/ProfileVM.h"
#include "platform/NotificationCenter.h"
#include "platform/google/GoogleSignIn.h"
#include "shell/AppMetrics.h"
#include "shell/navigation/BottomSheetVM.h"
#include "shell/navigation/StackNavigationVM.h"
#include "state/ChatOutbox.h"
#include "state/Localization.h"
#include "state/ServerRecords.h"
#include "state/ServiceRecords.h"
#include "state/StoreVM.h"

#include "../support/RootViewRenderer.h"
#include "../support/QuickItems.h"
#include "DevQrImage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTextStream>

namespace {

struct Sample {
    const char* country;
    const char* code;
    double ping; // < 0: never measured
    bool free = false;
};

QList<GroupServerPtr> groups(const QList<Sample>& samples)
{
    QList<GroupServerPtr> list;
    for (const Sample& s : samples) {
        auto group = GroupServerDTO::fromJson(QJsonObject{{"country", s.country}, {"countryCode", s.code}});
        if (s.free)
            group->setType(GroupServerDTO::ServerType::free);
        list.append(group);
    }
    return list;
}

void setPings(const QList<GroupServerPtr>& list, const QList<Sample>& samples)
{
    for (int i = 0; i < list.size(); ++i) {
        if (samples[i].ping >= 0)
            list[i]->setPing(samples[i].ping);
    }
}

}

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("KORVALENT_GOOGLE_CLIENT_ID"))
        qputenv("KORVALENT_GOOGLE_CLIENT_ID", "render.apps.example");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Korvalent VPN"));
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("renders"));
    QDir().mkpath(out.absolutePath());

    Localization::install();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    RootViewRenderer renderer(engine, out);
    if (!renderer.ready())
        return 1;

    const QList<Sample> samples = {
        {"Germany", "DE", 45}, {"Netherlands", "NL", 38}, {"Finland", "FI", 120}, {"United States", "US", 210},
        {"Japan", "JP", 480}, {"Spain", "ES", 150}, {"Turkey", "TR", 700}, {"Poland", "PL", 75},
        {"Canada", "CA", 330}, {"Free Sweden", "SE", 20, true},
    };
    StoreVM& store = StoreVM::shared();
    const QList<GroupServerPtr> measured = groups(samples);
    store.setServers(measured);
    setPings(measured, samples);
    store.setSelectedServer(measured[0]);

    RootViewRenderer::wait(2600); // the splash
    QQuickItem* home = findItem(renderer.view().rootObject(), QStringLiteral("homeView"));
    if (!home)
        return 1;

    store.setStatus(StoreVM::Disconnected);
    RootViewRenderer::wait(1500);
    renderer.shot(QStringLiteral("home-disconnected"));
    store.setStatus(StoreVM::Connecting);
    RootViewRenderer::wait(900);
    renderer.shot(QStringLiteral("home-connecting"));
    store.setStatus(StoreVM::Connected);
    RootViewRenderer::wait(1500);
    renderer.shot(QStringLiteral("home-connected"));
    store.setStatus(StoreVM::Disconnected);
    RootViewRenderer::wait(1500);

    NotificationCenter::defaultCenter().post(Notifications::showServerList);
    RootViewRenderer::wait(1200);
    renderer.shot(QStringLiteral("server-list"));
    if (QQuickItem* refresh = findItem(renderer.view().rootObject(), QStringLiteral("refreshButton"))) {
        QMetaObject::invokeMethod(refresh, "clicked");
        RootViewRenderer::wait(500);
        renderer.shot(QStringLiteral("server-list-refreshing"));
        RootViewRenderer::wait(3200);
    }
    StackNavigationVM::shared().clear();

    // The same countries before any measurement.
    const QList<GroupServerPtr> unmeasured = groups(samples);
    store.setServers(unmeasured);
    store.setSelectedServer(unmeasured[1]);
    NotificationCenter::defaultCenter().post(Notifications::showServerList);
    RootViewRenderer::wait(1200);
    renderer.shot(QStringLiteral("server-list-no-pings"));
    StackNavigationVM::shared().clear();
    RootViewRenderer::wait(300);

    QMetaObject::invokeMethod(home, "showReportSheet");
    RootViewRenderer::wait(1200);
    renderer.shot(QStringLiteral("report-sheet"));
    BottomSheetVM::shared().clear();

    // The profile: signed out with a QR code (made here, as the service would), the e-mail
    // sheet, then signed in.
    store.setSelectedTab(Tab::profile);
    RootViewRenderer::wait(600);
    QQuickItem* profile = findItem(renderer.view().rootObject(), QStringLiteral("profileView"));
    if (!profile)
        return 1;
    if (auto* vm = qobject_cast<ProfileVM*>(profile->property("vm").value<QObject*>()))
        vm->setQrAuthImage(QImage::fromData(DevQrImage::png(QStringLiteral("https://korvalent.example/qr-auth/sample"))));
    RootViewRenderer::wait(300);
    renderer.shot(QStringLiteral("profile-signed-out"));
    // The Google sign-in where no browser can be started: the address to open by hand under
    // its button (a made-up provider that is never reached).
    GoogleSignIn::Endpoints google;
    google.authorizeUrl = QUrl(QStringLiteral("https://accounts.example/o/oauth2/v2/auth"));
    google.tokenUrl = QUrl(QStringLiteral("https://accounts.example/token"));
    GoogleSignIn::shared().setEndpoints(google);
    // A browser command that starts (and here opens nothing): the line that offers the address.
    GoogleSignIn::shared().setBrowserOpener([](const QUrl&) { return true; });
    QMetaObject::invokeMethod(profile, "startGoogleSignIn");
    RootViewRenderer::wait(800);
    renderer.shot(QStringLiteral("profile-google-browser-started"));
    GoogleSignIn::shared().setBrowserOpener([](const QUrl&) { return false; });
    QMetaObject::invokeMethod(profile, "startGoogleSignIn");
    RootViewRenderer::wait(800);
    renderer.shot(QStringLiteral("profile-google-no-browser"));
    GoogleSignIn::shared().cancel();
    RootViewRenderer::wait(300);
    QMetaObject::invokeMethod(profile, "showEmailSignIn");
    RootViewRenderer::wait(1200);
    renderer.shot(QStringLiteral("email-sheet"));
    BottomSheetVM::shared().clear();
    store.setAccessToken(QStringLiteral("sample"));
    store.setUser(UserDTO::fromJson(QJsonDocument::fromJson(
        R"({"id":"u1","email":"alex.morgan@example.com","balance":120.0,"promocode":"amorgan40","primaryReferral":true})").object()));
    RootViewRenderer::wait(600);
    renderer.shot(QStringLiteral("profile-signed-in"));
    QMetaObject::invokeMethod(profile, "showProtocolSheet");
    RootViewRenderer::wait(1200);
    renderer.shot(QStringLiteral("protocol-sheet"));
    BottomSheetVM::shared().clear();
    profile->setProperty("showRefferal", true);
    RootViewRenderer::wait(1200);
    renderer.shot(QStringLiteral("referral"));
    StackNavigationVM::shared().clear();
    // The same two screens in Russian, whose longer texts must fit as well; the referral
    // screen is opened again, so that the texts it makes when it opens are Russian too.
    Localization::install(QLocale(QStringLiteral("ru")));
    engine.retranslate();
    RootViewRenderer::wait(600);
    renderer.shot(QStringLiteral("profile-signed-in-ru"));
    profile->setProperty("showRefferal", false);
    profile->setProperty("showRefferal", true);
    RootViewRenderer::wait(1200);
    renderer.shot(QStringLiteral("referral-ru"));
    StackNavigationVM::shared().clear();
    Localization::install(QLocale(QStringLiteral("en")));
    engine.retranslate();

    // The support chat with a conversation, the assistant typing its next answer.
    QList<MessageDTO> chat;
    for (const char* json : {
             R"({"message":"Hi! Since this morning the connection drops every few minutes.","createdAt":"2024-03-05T09:12:04.120","fromAssistant":false})",
             R"({"message":"Sorry to hear that. Which location and protocol do you use?","createdAt":"2024-03-05T09:12:40.512","fromAssistant":true})",
             R"({"message":"Germany, with Alpha.","createdAt":"2024-03-05T09:13:15.003","fromAssistant":false})",
             R"({"message":"Please try Gamma in your profile: it keeps the tunnel up when the network changes. The optimal location may also be faster for you.","createdAt":"2024-03-05T09:13:52.781","fromAssistant":true})",
             R"({"message":"That helped, thank you!","createdAt":"2024-03-05T09:20:31.440","fromAssistant":false})",
         })
        chat.append(*MessageDTO::fromJson(QJsonDocument::fromJson(json).object()));
    store.setMessages(chat);
    store.setSelectedTab(Tab::assistant);
    RootViewRenderer::wait(1500);
    store.setTyping(true);
    RootViewRenderer::wait(1200);
    renderer.shot(QStringLiteral("chat"));
    store.setTyping(false);
    // A short message of the user whose send failed, marked under its bubble.
    store.mutateMessages([](QList<MessageDTO>& list) {
        list.append(*MessageDTO::fromJson(QJsonDocument::fromJson(
            R"({"message":"Ok","createdAt":"2024-03-05T09:21:02.200","fromAssistant":false})").object()));
    });
    ChatOutbox::shared().setNotSent(store.messages().constLast().identifier, true);
    RootViewRenderer::wait(1200);
    renderer.shot(QStringLiteral("chat-not-sent"));
    // Signed out: the input asks for a sign-in, the header has no channel line.
    store.setAccessToken(QString());
    store.setMessages({});
    RootViewRenderer::wait(600);
    renderer.shot(QStringLiteral("chat-signed-out"));
    store.setSelectedTab(Tab::home);
    RootViewRenderer::wait(300);

    store.setAppUpdate(AppUpdateDTO::fromJson(QJsonDocument::fromJson(R"({
        "version": "2.4.0",
        "offers": [
            {"title": "Faster connection", "text": "The tunnel comes up in half the time."},
            {"title": "New locations", "text": "Twelve more countries to choose from."},
            {"text": "An offer without a title"}
        ]})").object()));
    RootViewRenderer::wait(2500);
    renderer.shot(QStringLiteral("update-screen"));

    return renderer.written() == 20 ? 0 : 1;
}
