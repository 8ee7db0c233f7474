#pragma once

// What the Qt Quick Tests of the screens need from C++: the app state in a known shape, the
// notifications they post, and a record of what the screens sent out (analytics events,
// links handed to the browser). Registered for the tests only, as the singleton `Hooks` of
// the module `ScreensTest`.

#include "account/GoogleAuthService.h"
#include "platform/NotificationCenter.h"
#include "platform/analytics/GoogleAnalytics.h"
#include "platform/google/GoogleSignIn.h"
#include "platform/netext/SimulatedTunnelBackend.h"
#include "state/ServerRecords.h"
#include "state/ChatChannelStatus.h"
#include "state/ChatOutbox.h"
#include "state/Localization.h"
#include "state/ServiceRecords.h"
#include "state/StoreVM.h"
#include "vpn/VpnService.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonValue>
#include <QObject>
#include <QTest>
#include <QUrl>
#include <QVariantList>

class ScreensTestHooks : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList events READ events NOTIFY eventsChanged)
    Q_PROPERTY(QStringList openedUrls READ openedUrls NOTIFY openedUrlsChanged)
public:
    ScreensTestHooks()
    {
        connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this,
                [this](const Notification& n) { m_posted << n.name; });
        connect(&GoogleAnalytics::shared(), &GoogleAnalytics::eventLogged, this,
                [this](const QString& name, const QVariant& parameters) {
                    QVariantMap event = parameters.toMap();
                    event.insert(QStringLiteral("name"), name);
                    m_events.append(event);
                    Q_EMIT eventsChanged();
                });
        // The browser is never started from a test: links land here.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
    }
    ~ScreensTestHooks() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }

    QVariantList events() const { return m_events; }
    QStringList openedUrls() const { return m_openedUrls; }

    // Back to a signed-out, disconnected state without servers, choice or update notice, on
    // a fresh profile's tunnel kind; a tunnel left up by a test is stopped first.
    Q_INVOKABLE void reset()
    {
        StoreVM& store = StoreVM::shared();
        if (store.status() != StoreVM::Disconnected && store.status() != StoreVM::Invalid) {
            VpnService::shared().disconnect();
            QTest::qWaitFor([&] { return !VpnService::shared().hasConnectedTunnel(); }, 5000);
        }
        store.setUser(std::nullopt);
        store.setAccessToken(QString());
        store.setSelectedTab(Tab::home);
        store.setTunnel(StoreVM::defaultTunnel);
        store.setIsOptimal(false);
        store.setOptimalServer(nullptr);
        store.setSelectedServer(nullptr);
        store.setServers({});
        store.setServersForOptimal({});
        store.setAppUpdate(nullptr);
        store.setStatus(StoreVM::Disconnected);
        store.setMessages({});
        store.setTyping(false);
        ChatChannelStatus::shared().setOnline(false);
        // The end of a sign-in reaches the screens on a later turn of the event loop.
        GoogleSignIn::shared().cancel();
        if (!QTest::qWaitFor([] { return GoogleAuthService::shared().signInAddress().isEmpty(); }, 5000))
            qWarning("The Google sign-in's address outlived its sign-in");
        setGoogleBrowser(true);
        if (TunnelBackend::isShared()) {
            setRunsStillPass(false);
            setTunnelOutcome(QStringLiteral("connect"));
        }
        setLanguage(QStringLiteral("en"));
        m_groups.clear();
        m_posted.clear();
        m_events.clear();
        m_openedUrls.clear();
        Q_EMIT eventsChanged();
        Q_EMIT openedUrlsChanged();
    }

    // Country groups from JSON objects; "ping" (a number) and "free" (true) set the parts the
    // client fills in itself. No group gets a ping address unless one is given, so that
    // nothing is probed.
    Q_INVOKABLE void setServers(const QVariantList& groups)
    {
        QList<GroupServerPtr> list;
        for (const QVariant& item : groups) {
            const QVariantMap map = item.toMap();
            GroupServerPtr group = GroupServerDTO::fromJson(QJsonValue::fromVariant(map));
            if (map.value(QStringLiteral("free")).toBool())
                group->setType(GroupServerDTO::ServerType::free);
            list.append(group);
        }
        m_groups = list;
        StoreVM::shared().setServers(list);
        // The start-up probes that setting the list queues run later: a group whose ping
        // address cannot be probed ("") turns "no answer" then.
        for (int i = 0; i < groups.size(); ++i) {
            const QVariantMap map = groups[i].toMap();
            if (map.contains(QStringLiteral("ping")))
                list[i]->setPing(map.value(QStringLiteral("ping")).toDouble());
        }
    }
    Q_INVOKABLE QObject* group(int index) const { return m_groups.value(index).get(); }

    // An optimal candidate that becomes the only one and StoreVM's optimal server.
    Q_INVOKABLE void setOptimalServer(const QVariantMap& json, bool isOptimal)
    {
        ServerPtr server = ServerDTO::fromJson(QJsonValue::fromVariant(json));
        StoreVM& store = StoreVM::shared();
        store.setServersForOptimal({server});
        store.setIsOptimal(isOptimal);
        store.setOptimalServer(server);
    }
    Q_INVOKABLE void setOptimalCandidates(const QVariantList& servers)
    {
        QList<ServerPtr> list;
        for (const QVariant& item : servers)
            list.append(ServerDTO::fromJson(QJsonValue::fromVariant(item)));
        StoreVM::shared().setServersForOptimal(list);
    }

    Q_INVOKABLE void setStatus(int status) { StoreVM::shared().setStatus(status); }
    // A kill-switch block on the simulated backend, as an earlier session would have left it.
    Q_INVOKABLE void setKillSwitchBlock(bool on)
    {
        if (auto* simulated = dynamic_cast<SimulatedTunnelBackend*>(&TunnelBackend::shared()))
            simulated->setBlock(on);
    }

    // Whether the simulated backend lets StillPass starts through (it refuses them as Linux
    // does otherwise).
    Q_INVOKABLE void setRunsStillPass(bool on)
    {
        if (auto* simulated = dynamic_cast<SimulatedTunnelBackend*>(&TunnelBackend::shared()))
            simulated->setRunsStillPass(on);
    }

    // What the simulated backend's next starts do: "connect", "fail" (connecting, then
    // disconnected) or "hang" (connecting until stopped).
    Q_INVOKABLE void setTunnelOutcome(const QString& outcome)
    {
        using Outcome = SimulatedTunnelBackend::Outcome;
        if (auto* simulated = dynamic_cast<SimulatedTunnelBackend*>(&TunnelBackend::shared()))
            simulated->setOutcome(outcome == QLatin1String("fail")   ? Outcome::fail
                                  : outcome == QLatin1String("hang") ? Outcome::hang
                                                                     : Outcome::connect);
    }

    // Writes a group's or a server's ping as a probe that reports does.
    Q_INVOKABLE void storePing(QObject* record, double ping)
    {
        if (auto* group = qobject_cast<GroupServerDTO*>(record))
            group->setPing(ping);
        else if (auto* server = qobject_cast<ServerDTO*>(record))
            server->setPing(ping);
    }

    // Signed in with an e-mail address (the service is never reached: its mirrors point at
    // a closed port on 127.0.0.1).
    Q_INVOKABLE void signIn()
    {
        StoreVM& store = StoreVM::shared();
        store.setAccessToken(QStringLiteral("token-1"));
        UserDTO user;
        user.id = QStringLiteral("u1");
        user.email = QStringLiteral("user@example.test");
        store.setUser(user);
    }
    // Only the access token, so that nothing is posted (no user, no "run" for the chat).
    Q_INVOKABLE void setAccessToken(const QString& token) { StoreVM::shared().setAccessToken(token); }
    // What the chat channel's owner would report.
    Q_INVOKABLE void setChatOnline(bool online) { ChatChannelStatus::shared().setOnline(online); }
    // Signed in with the user record the service sent as this JSON object.
    Q_INVOKABLE void signInAs(const QVariantMap& userJson)
    {
        StoreVM& store = StoreVM::shared();
        store.setAccessToken(QStringLiteral("token-1"));
        store.setUser(UserDTO::fromJson(QJsonValue::fromVariant(userJson)));
    }
    Q_INVOKABLE void select(int groupIndex, bool isOptimal)
    {
        StoreVM& store = StoreVM::shared();
        store.setIsOptimal(isOptimal);
        store.setSelectedServer(m_groups.value(groupIndex));
    }

    Q_INVOKABLE void setAppUpdate(const QVariantMap& json)
    {
        StoreVM::shared().setAppUpdate(json.isEmpty() ? nullptr : AppUpdateDTO::fromJson(QJsonValue::fromVariant(json)));
    }

    // The chat's messages from JSON objects, as the service would send them.
    Q_INVOKABLE void setMessages(const QVariantList& messages)
    {
        QList<MessageDTO> list;
        for (const QVariant& item : messages)
            list.append(*MessageDTO::fromJson(QJsonValue::fromVariant(item)));
        StoreVM::shared().setMessages(list);
    }
    Q_INVOKABLE void appendMessage(const QVariantMap& json)
    {
        const MessageDTO message = *MessageDTO::fromJson(QJsonValue::fromVariant(json));
        StoreVM::shared().mutateMessages([&message](QList<MessageDTO>& list) { list.append(message); });
    }
    // Marks the chat's message at index as one whose send failed, as a refused send does.
    Q_INVOKABLE void markNotSent(int index)
    {
        ChatOutbox::shared().setNotSent(StoreVM::shared().messages().value(index).identifier, true);
    }
    // The texts of "ru" or "en" for what is made from now on (bindings made earlier keep theirs).
    Q_INVOKABLE bool setLanguage(const QString& language) { return Localization::install(QLocale(language)); }
    // The Google sign-in against a made-up provider that is never reached, with a browser
    // that takes the address into openedUrls or one that cannot be started.
    Q_INVOKABLE void setGoogleBrowser(bool opens)
    {
        GoogleSignIn::Endpoints endpoints;
        endpoints.authorizeUrl = QUrl(QStringLiteral("https://accounts.example/o/oauth2/auth"));
        endpoints.tokenUrl = QUrl(QStringLiteral("https://accounts.example/token"));
        GoogleSignIn::shared().setEndpoints(endpoints);
        GoogleSignIn::shared().setBrowserOpener([this, opens](const QUrl& url) {
            if (opens)
                openUrl(url);
            return opens;
        });
    }
    Q_INVOKABLE int googleListeningPort() const { return GoogleSignIn::shared().listeningPort(); }
    Q_INVOKABLE QString clipboardText() const { return QGuiApplication::clipboard()->text(); }

    Q_INVOKABLE void post(const QString& name, const QVariantMap& userInfo = {})
    {
        NotificationCenter::defaultCenter().post(name, userInfo);
    }
    // The same with an "isConnecting" of any kind (QML maps hold no typed values otherwise).
    Q_INVOKABLE void postConnecting(const QVariant& isConnecting)
    {
        NotificationCenter::defaultCenter().post(Notifications::handleUpdateVPNStatus,
                                                 {{QStringLiteral("isConnecting"), isConnecting}});
    }
    Q_INVOKABLE void postConnectingText(const QString& isConnecting)
    {
        postConnecting(QVariant(isConnecting));
    }

    // How often a notification of that name was posted since the last reset.
    Q_INVOKABLE int postedCount(const QString& name) const { return int(m_posted.count(name)); }

    Q_INVOKABLE QStringList eventNames() const
    {
        QStringList names;
        for (const QVariant& e : m_events)
            names << e.toMap().value(QStringLiteral("name")).toString();
        return names;
    }

public Q_SLOTS:
    void openUrl(const QUrl& url)
    {
        m_openedUrls << url.toString();
        Q_EMIT openedUrlsChanged();
    }

Q_SIGNALS:
    void eventsChanged();
    void openedUrlsChanged();

private:
    QList<GroupServerPtr> m_groups;
    QStringList m_posted;
    QVariantList m_events;
    QStringList m_openedUrls;
};
