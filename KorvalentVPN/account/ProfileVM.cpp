/*
 * Serves the profile screen's properties by reading StoreVM, Config and Bundle on every call, and
 * re-raises StoreVM's signals as its own change notifications. It also drives the QR sign-in.
 * startQrSignIn asks ApiService for a QR id and then its picture, and queues the picture and the
 * id to the QRCodeSignin object. When QRCodeSignin reports channelLost, restartLostQrSignIn waits
 * qrRestartDelayMs and then starts again, but only if the QR block is still on screen and nobody
 * is signed in. selectTunnel disconnects a connected tunnel first and stores the choice a moment
 * later.
 */
#include "account/ProfileVM.h"

#include "account/QRCodeSignin.h"
#include "api/ApiService.h"
#include "platform/Config.h"
#include "screens/ExternalLinks.h"
#include "state/Bundle.h"
#include "state/StoreVM.h"
#include "state/StringFormat.h"
#include "state/Tools.h"
#include "vpn/VpnService.h"

#include <QPointer>
#include <QTimer>

namespace {
// The pause in selectTunnel between the disconnect request and storing the new tunnel choice.
constexpr int kApplyTunnelDelayMs = 300;
}

ProfileVM::ProfileVM(QObject* parent)
    : QObject(parent)
{
    StoreVM& store = StoreVM::shared();
    connect(&store, &StoreVM::userChanged, this, &ProfileVM::userChanged);
    connect(&store, &StoreVM::tunnelChanged, this, &ProfileVM::tunnelChanged);
    // The service settings come with the start-up load, which also brings the server lists
    // and, for a signed-in user, the account.
    connect(&store, &StoreVM::serversChanged, this, &ProfileVM::configChanged);
    // configChanged follows three different StoreVM signals, so actionRows and protocolWarning are
    // read again after any of them; an extra notification only costs one more read.
    connect(&store, &StoreVM::userChanged, this, &ProfileVM::configChanged);
    connect(&store, &StoreVM::accessTokenChanged, this, &ProfileVM::configChanged);
}

// Each of the three enumerators is handled; any other value, such as an int cast out of range,
// falls through to an empty string.
QString ProfileVM::protocolDisplayName(TunnelType tunnel)
{
    switch (tunnel) {
    case TunnelType::stillpass:
        return QStringLiteral("Gamma");
    case TunnelType::openvpn:
        return QStringLiteral("Delta");
    case TunnelType::ikev2:
        return QStringLiteral("Alpha");
    }
    return {};
}

bool ProfileVM::showsMessengerButton(const QString& countryCode)
{
    // Lower-casing first makes "RU" and "Ru" match as well; an empty code gives false.
    return countryCode.toLower() == QLatin1String("ru");
}

QString ProfileVM::userEmail() const
{
    const auto& user = StoreVM::shared().user();
    // Empty when there is no user or the user has no email.
    return user && user->email ? *user->email : QString();
}

QString ProfileVM::protocolDisplayName() const
{
    return protocolDisplayName(StoreVM::shared().tunnel());
}

bool ProfileVM::showMessengerButton() const
{
    return showsMessengerButton(Tools::countryCode());
}

QString ProfileVM::appVersionText() const
{
    // A missing app version is passed to the format as an empty string.
    return Strings::localizedFormat(QStringLiteral("appVersion"), {Bundle::appVersion().value_or(QString())});
}

QString ProfileVM::messengerChannelUrl() const
{
    return Config::instance().messengerUrl;
}

QString ProfileVM::supportPageUrl() const
{
    return Config::instance().supportUrl;
}

QVariantList ProfileVM::actionRows() const
{
    auto row = [](const char* action, const char* icon, const char* color, const char* titleKey) {
        return QVariantMap{{QStringLiteral("action"), QLatin1String(action)},
                           {QStringLiteral("icon"), QLatin1String(icon)},
                           {QStringLiteral("color"), QLatin1String(color)},
                           {QStringLiteral("titleKey"), QLatin1String(titleKey)}};
    };
    QVariantList rows;
    const auto& config = StoreVM::shared().config;
    // Without a loaded config the referral tile is shown; only an explicit true from the service
    // hides it, leaving three tiles instead of four.
    if (!(config && config->appleModeration.value_or(false)))
        rows << row("referral", "refIcon", "f5b433", "referal");
    rows << row("unlink", "eraserIcon", "ca66ff", "unlink") << row("logout", "exitIcon", "c55fcc", "logout")
         << row("deleteAccount", "trashBinIcon", "f43030", "deleteAccount");
    return rows;
}

QString ProfileVM::protocolWarning() const
{
    const auto& config = StoreVM::shared().config;
    return config ? config->selectProtocolWarn.value_or(QString()) : QString();
}

bool ProfileVM::openMessenger() const
{
    return ExternalLinks::open(messengerChannelUrl());
}

bool ProfileVM::openSupport() const
{
    return ExternalLinks::open(supportPageUrl());
}

void ProfileVM::startQrSignIn()
{
    // The replies arrive later, possibly after this object is gone, so every callback checks this
    // guard before touching it.
    QPointer<ProfileVM> self(this);
    ApiService::shared().startQrAuth([self](ApiService::Result<AuthQrStartResponse> result) {
        const auto* reply = std::get_if<AuthQrStartResponse>(&result);
        // A failed request or a reply without an id ends here silently: no picture and no channel.
        if (!reply || !reply->id)
            return;
        const QString id = *reply->id;
        ApiService::shared().getQrImage(id, [self, id](ApiService::Result<QByteArray> picture) {
            const auto* data = std::get_if<QByteArray>(&picture);
            if (!data)
                return;
            const QByteArray bytes = *data;
            // Queued to QRCodeSignin's thread, so the work below runs later from the event loop
            // and not inside the network callback.
            QMetaObject::invokeMethod(&QRCodeSignin::shared(), [self, bytes, id] {
                // Data that is no picture gives no picture; the channel opens all the same.
                if (self) {
                    self->setQrAuthImage(QImage::fromData(bytes));
                    // UniqueConnection keeps repeated sign-ins from connecting the slot twice,
                    // which would schedule two restarts for one loss.
                    QObject::connect(&QRCodeSignin::shared(), &QRCodeSignin::channelLost, self.data(),
                                     &ProfileVM::restartLostQrSignIn, Qt::UniqueConnection);
                }
                // Runs even when the ProfileVM has gone, so the channel still opens for the id.
                QRCodeSignin::shared().start(id);
            }, Qt::QueuedConnection);
        });
    });
}

void ProfileVM::setQrOnScreen(bool onScreen)
{
    // Setting the value it already has emits nothing.
    if (m_qrOnScreen == onScreen)
        return;
    m_qrOnScreen = onScreen;
    Q_EMIT qrOnScreenChanged();
}

// The code on screen can no longer sign anybody in: after a pause (a broker that refuses at
// once must not make this a tight loop) a new code replaces it, if it is still wanted then.
void ProfileVM::restartLostQrSignIn()
{
    // The timer is tied to this object and is cancelled if the object is destroyed. The condition
    // is checked when the timer fires, so leaving the screen or signing in during the pause
    // cancels the restart.
    QTimer::singleShot(qrRestartDelayMs, this, [this] {
        if (m_qrOnScreen && !StoreVM::shared().isSignedIn())
            startQrSignIn();
    });
}

void ProfileVM::setQrAuthImage(const QImage& image)
{
    // Emits on every call, even when the picture is the same.
    m_qrAuthImage = image;
    Q_EMIT qrAuthImageChanged();
}

void ProfileVM::confirmUnlink()
{
    ApiService::shared().cleanDevices();
}

void ProfileVM::confirmLogout()
{
    StoreVM::shared().logout();
}

void ProfileVM::confirmDeleteAccount()
{
    ApiService::shared().deleteAccount();
}

void ProfileVM::selectTunnel(int tunnel) const
{
    // Only values from stillpass to ikev2 inclusive are accepted; anything else is ignored without
    // stopping the tunnel.
    if (tunnel < int(TunnelType::stillpass) || tunnel > int(TunnelType::ikev2))
        return;
    if (StoreVM::shared().status() == StoreVM::Connected)
        VpnService::shared().disconnect();
    const auto chosen = TunnelType(tunnel);
    // The timer is tied to StoreVM rather than to this object, so the stored choice still lands if
    // the screen has gone.
    QTimer::singleShot(kApplyTunnelDelayMs, &StoreVM::shared(), [chosen] { StoreVM::shared().setTunnel(chosen); });
}

void ProfileVM::removeConfiguration() const
{
    VpnService::shared().removeConfiguration();
}
