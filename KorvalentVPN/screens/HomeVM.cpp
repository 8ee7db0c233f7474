/*
 * Serves the home screen's view of the shared StoreVM. Every property is read from the store when
 * asked, and the store's change signals are re-emitted as statusChanged or serverRowChanged so
 * that QML reads them again. The VPN-status and server-list notifications become signals for as
 * long as this object exists. The power button and the appear hook call into VpnService and the
 * store. A status maps to a title key, a symbol and a pair of hex colours, and both busy states
 * share one colour pair.
 */
#include "screens/HomeVM.h"

#include "platform/NotificationCenter.h"
#include "shell/components/Color.h"
#include "state/Localization.h"
#include "state/StoreVM.h"
#include "vpn/VpnService.h"

HomeVM::HomeVM(QObject* parent)
    : QObject(parent)
{
    StoreVM& store = StoreVM::shared();
    connect(&store, &StoreVM::statusChanged, this, &HomeVM::statusChanged);
    // Three store signals feed serverRowChanged, because the row depends on the selection, on the
    // optimal server and on which of the two is in use.
    connect(&store, &StoreVM::selectedServerChanged, this, &HomeVM::serverRowChanged);
    connect(&store, &StoreVM::optimalServerChanged, this, &HomeVM::serverRowChanged);
    connect(&store, &StoreVM::isOptimalChanged, this, &HomeVM::serverRowChanged);

    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.observe(Notifications::handleUpdateVPNStatus, this,
                   [this](const Notification& n) { onVPNStatusNotification(n); });
    center.observe(Notifications::showServerList, this,
                   [this](const Notification&) { Q_EMIT showServerListRequested(); });
}

HomeVM::StatusTitle HomeVM::statusTitle(int status)
{
    switch (status) {
    case StoreVM::Connecting:
        return {QStringLiteral("CONNECTING"), QStringLiteral("shield.slash.fill")};
    case StoreVM::Connected:
        return {QStringLiteral("CONNECTED"), QStringLiteral("shield.fill")};
    case StoreVM::Disconnecting:
        return {QStringLiteral("DISCONNECTING"), QStringLiteral("shield.slash.fill")};
    // Any other value, including one outside the four named statuses, reads as disconnected.
    default:
        return {QStringLiteral("DISCONNECTED"), QStringLiteral("shield.slash.fill")};
    }
}

HomeVM::StatusColors HomeVM::statusColors(int status)
{
    // Checked first, so connecting and disconnecting share this pair.
    if (isBusy(status))
        return {QStringLiteral("d08602"), QStringLiteral("ff9b00")};
    if (status == StoreVM::Connected)
        return {QStringLiteral("1da812"), QStringLiteral("21ce10")};
    // Disconnected, or any status that is neither busy nor connected.
    return {QStringLiteral("1c4cfe"), QStringLiteral("0e78cc")};
}

bool HomeVM::isBusy(int status)
{
    return status == StoreVM::Connecting || status == StoreVM::Disconnecting;
}

int HomeVM::status() const
{
    return StoreVM::shared().status();
}

QColor HomeVM::firstColor() const
{
    return colorFromHex(statusColors(status()).first);
}

QColor HomeVM::secondColor() const
{
    return colorFromHex(statusColors(status()).second);
}

HomeVM::ServerRow HomeVM::serverRow() const
{
    const StoreVM& store = StoreVM::shared();
    // When not optimal, only the selected group counts, even if an optimal server exists. A
    // missing record gives none.
    if (!store.isOptimal())
        return store.selectedServer() ? ServerRow::group : ServerRow::none;
    return store.optimalServer() ? ServerRow::optimal : ServerRow::none;
}

QString HomeVM::serverTitle() const
{
    const StoreVM& store = StoreVM::shared();
    std::optional<QString> country;
    // serverRow() has just checked the pointer of this case, so the dereference below does not see
    // null.
    if (serverRow() == ServerRow::group)
        country = store.selectedServer()->country;
    else if (serverRow() == ServerRow::optimal)
        country = store.optimalServer()->country;
    // With nothing chosen, the row asks the user to choose.
    return country ? *country : localized(QStringLiteral("choose.server"));
}

bool HomeVM::hasPicture() const
{
    const StoreVM& store = StoreVM::shared();
    switch (serverRow()) {
    case ServerRow::group:
        // A flag needs a country code; without one the row shows a plain disc.
        return store.selectedServer()->countryCode.has_value();
    case ServerRow::optimal:
        return store.optimalServer()->countryCode.has_value();
    case ServerRow::none:
        break;
    }
    return false;
}

QString HomeVM::pictureCode() const
{
    const StoreVM& store = StoreVM::shared();
    switch (serverRow()) {
    case ServerRow::group:
        return store.selectedServer()->countryCodeText();
    case ServerRow::optimal:
        return store.optimalServer()->countryCodeText();
    case ServerRow::none:
        break;
    }
    // With no choice there is no code, so the returned text is empty.
    return {};
}

void HomeVM::toggleConnection()
{
    VpnService::shared().connect();
}

void HomeVM::syncStatusOnAppear()
{
    StoreVM& store = StoreVM::shared();
    // The key and its Bool value are exactly what onVPNStatusNotification accepts.
    NotificationCenter::defaultCenter().post(Notifications::handleUpdateVPNStatus,
                                             {{QStringLiteral("isConnecting"), isBusy(store.status())}});
    const VpnService& vpn = VpnService::shared();
    // This only raises the status to Connected; when no tunnel is up, the store's status is left
    // as it was.
    if (vpn.hasConnectedTunnel())
        store.setStatus(StoreVM::Connected); // its change effect runs with the write
}

void HomeVM::onVPNStatusNotification(const Notification& notification)
{
    const QVariant value = notification.userInfo.value(QStringLiteral("isConnecting"));
    // A missing key gives an invalid QVariant, so it is ignored here like any value that is not a
    // Bool.
    if (value.metaType().id() != QMetaType::Bool)
        return;
    // repeatForever is the busy state when the notification arrives; one that arrives after the
    // status has settled turns the arcs once.
    Q_EMIT rotationRequested(value.toBool(), isBusy(status()));
}
