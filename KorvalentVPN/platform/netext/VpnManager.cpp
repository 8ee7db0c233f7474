/*
 * Ties each configuration's in-memory record to its file in VpnPreferences and to one
 * VpnConnection. Each call does its file work at once and queues its completion through complete,
 * so callers hear back later, never inside the call. The personal manager is a process-wide
 * singleton with a fixed identifier that accepts only IKEv2. Tunnel-provider managers get a
 * prefixed UUID identifier and accept only packet tunnels that name a provider. Removal stops a
 * running tunnel, deletes the file, then tells the backend.
 */
#include "platform/netext/VpnManager.h"

#include "platform/netext/NetextText.h"
#include "platform/netext/TunnelBackend.h"
#include "platform/netext/VpnConnection.h"
#include "platform/netext/VpnPreferences.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QUuid>

namespace {
// Also the saved file's name without its extension.
const QString personalIdentifier = QStringLiteral("personal-vpn");

VpnManager*& sharedSlot()
{
    // Has no QObject parent. Made by sharedManager and deleted only by resetSharedForTests.
    static VpnManager* manager = nullptr;
    return manager;
}

VpnError readWriteError(const QString& detail)
{
    return {VpnError::Code::configurationReadWriteFailed,
            localizedOr(QStringLiteral("vpn.error.configuration.write"),
                        QStringLiteral("The VPN configuration could not be saved: %1")).arg(detail)};
}

VpnError readError()
{
    return {VpnError::Code::configurationReadWriteFailed,
            localizedOr(QStringLiteral("vpn.error.configuration.read"),
                        QStringLiteral("The VPN configuration could not be read."))};
}
}

// The personal-VPN manager is the plain VpnManager; its constructor is protected so that only
// sharedManager makes one.
class PersonalVpnManager : public VpnManager
{
public:
    PersonalVpnManager() : VpnManager(personalIdentifier) {}
};

VpnManager& VpnManager::sharedManager()
{
    VpnManager*& slot = sharedSlot();
    if (!slot)
        slot = new PersonalVpnManager; // lives until the process ends
    return *slot;
}

void VpnManager::resetSharedForTests()
{
    VpnManager*& slot = sharedSlot();
    // Deleting the manager also deletes its connection (a QObject child) and drops completions
    // still queued on it.
    delete slot;
    slot = nullptr;
}

VpnManager::VpnManager(QString identifier, QObject* parent)
    : QObject(parent)
    , m_identifier(std::move(identifier))
{
    // Made here, with the manager as parent, so connection() always has an object to return.
    m_connection = new VpnConnection(this, m_identifier);
}

VpnManager::~VpnManager() = default;

bool VpnManager::acceptsProtocol(const VpnProtocol& protocol) const
{
    // The personal manager takes only IKEv2; TunnelProviderManager overrides this.
    return std::holds_alternative<IKEv2Protocol>(protocol);
}

void VpnManager::complete(VpnCompletion completion, std::optional<VpnError> error)
{
    if (!completion)
        return;
    // Queued with this manager as context: if the manager is destroyed before the event loop runs
    // it, Qt drops the call.
    QMetaObject::invokeMethod(
        this, [completion = std::move(completion), error = std::move(error)] { completion(error); },
        Qt::QueuedConnection);
}

void VpnManager::loadFromPreferences(VpnCompletion completion)
{
    const VpnPreferences::ReadResult saved = VpnPreferences::read(m_identifier);
    // Only an unreadable file is an error. Absent and corrupt files complete without error and
    // leave the memory unchanged.
    if (saved.status == VpnPreferences::ReadStatus::unreadable) {
        complete(std::move(completion), readError());
        return;
    }
    if (saved.status == VpnPreferences::ReadStatus::found)
        m_record = saved.record;
    complete(std::move(completion), std::nullopt);
}

void VpnManager::saveToPreferences(VpnCompletion completion)
{
    if (!m_record.protocolConfiguration || !acceptsProtocol(*m_record.protocolConfiguration)) {
        complete(std::move(completion),
                 VpnError{VpnError::Code::configurationInvalid,
                          localizedOr(QStringLiteral("vpn.error.configuration.invalid"),
                                      QStringLiteral("The VPN configuration is missing or cannot be read."))});
        return;
    }
    VpnConfigurationRecord record = m_record;
    // A created of 0 means this manager never saved or was removed. The file's stamp is reused
    // when it holds one, so a fresh manager saving over an existing file keeps that file's place
    // in the order. Otherwise the current time is used.
    if (record.created == 0) {
        const VpnPreferences::ReadResult saved = VpnPreferences::read(m_identifier);
        record.created = saved.status == VpnPreferences::ReadStatus::found && saved.record.created != 0
            ? saved.record.created
            : QDateTime::currentMSecsSinceEpoch();
        // Stored back so the next save skips this read.
        m_record.created = record.created;
    }
    QString why;
    if (!VpnPreferences::write(m_identifier, record, &why)) {
        complete(std::move(completion), readWriteError(why));
        return;
    }
    complete(std::move(completion), std::nullopt);
}

void VpnManager::removeFromPreferences(VpnCompletion completion)
{
    const VpnStatus status = m_connection->status();
    // Only a tunnel that is neither disconnected nor invalid is stopped. The stop is asked before
    // the file goes.
    if (status != VpnStatus::disconnected && status != VpnStatus::invalid)
        m_connection->stopVPNTunnel();
    if (!VpnPreferences::remove(m_identifier)) {
        // On failure, created and the backend are left as they were.
        complete(std::move(completion), readWriteError(VpnPreferences::directory()));
        return;
    }
    // A later save of this same manager then stamps it as a new configuration.
    m_record.created = 0;
    // The backend is told only once the file is gone.
    TunnelBackend::shared().removeConfiguration(m_identifier);
    complete(std::move(completion), std::nullopt);
}

TunnelProviderManager::TunnelProviderManager()
    : TunnelProviderManager(identifierPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

TunnelProviderManager::TunnelProviderManager(QString identifier)
    : VpnManager(std::move(identifier))
{
}

bool TunnelProviderManager::acceptsProtocol(const VpnProtocol& protocol) const
{
    const auto* tunnel = std::get_if<TunnelProviderProtocol>(&protocol);
    // A packet tunnel with an empty bundle identifier is refused like any other protocol.
    return tunnel && !tunnel->providerBundleIdentifier.isEmpty();
}

void TunnelProviderManager::loadAllFromPreferences(LoadAllCompletion completion)
{
    // Read now, so that the answer is what was saved at the time of the call.
    const std::optional<QStringList> ids = VpnPreferences::identifiers(identifierPrefix);
    // Bound to the application object, since no manager exists yet to carry the call.
    QObject* context = QCoreApplication::instance();
    auto deliver = [ids, completion = std::move(completion)] {
        if (!completion)
            return;
        if (!ids) {
            completion({}, readWriteError(VpnPreferences::directory()));
            return;
        }
        QList<std::shared_ptr<TunnelProviderManager>> managers;
        for (const QString& id : *ids) {
            std::shared_ptr<TunnelProviderManager> manager(new TunnelProviderManager(id));
            // With an empty completion, complete returns at once and the read is synchronous, so
            // the record is filled before the list is handed over.
            manager->loadFromPreferences({});
            managers.append(manager);
        }
        completion(managers, std::nullopt);
    };
    QMetaObject::invokeMethod(context, std::move(deliver), Qt::QueuedConnection);
}
