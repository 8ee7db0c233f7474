#include "state/StoreVM.h"

#include "ping/LatencyProbes.h"
#include "platform/UserDefaults.h"
#include "state/Tools.h"

#include <QMetaObject>
#include <algorithm>

// The server choice. One key, "kSelectedServer", holds the saved choice for both kinds: the
// pingAddress of a hand-picked country group or the address of the optimal server; which one
// follows from isOptimal. The choice is restored when the lists that hold it arrive.

namespace {
// A server whose country has this many connected clients or more is never chosen.
constexpr qint64 loadLimit = 2000;
}

void StoreVM::saveSelectedServer()
{
    if (m_selectedServer && m_selectedServer->pingAddress)
        UserDefaults::standard().setString(StoreKeys::selectedServer, *m_selectedServer->pingAddress);
}

void StoreVM::saveOptimalServer()
{
    if (m_optimalServer && m_optimalServer->address)
        UserDefaults::standard().setString(StoreKeys::selectedServer, *m_optimalServer->address);
}

void StoreVM::serversDidSet()
{
    const std::optional<QString> saved = UserDefaults::standard().string(StoreKeys::selectedServer);
    if (saved && !m_isOptimal) {
        const auto found = std::find_if(m_servers.cbegin(), m_servers.cend(), [&](const GroupServerPtr& g) {
            return g && g->pingAddress && *g->pingAddress == *saved;
        });
        setSelectedServer(found != m_servers.cend() ? *found : nullptr);
    }
    pingOptimalCandidates();
}

void StoreVM::restoreOptimalServer()
{
    if (!m_isOptimal)
        return;
    const std::optional<QString> saved = UserDefaults::standard().string(StoreKeys::selectedServer);
    if (!saved)
        return;
    const auto found = std::find_if(m_serversForOptimal.cbegin(), m_serversForOptimal.cend(),
                                    [&](const ServerPtr& s) { return s && s->address && *s->address == *saved; });
    setOptimalServer(found != m_serversForOptimal.cend() ? *found : nullptr);
}

// Probes every optimal candidate by address and every group by pingAddress, once each. The
// probes start from the event loop a slice at a time, in this order, so that hundreds of them
// never hold up the interface; a record released before its turn is skipped. The pingers keep
// themselves alive until their echo ends; nothing here holds them. A probe that cannot start
// marks its record "no answer" and prints why.
void StoreVM::pingOptimalCandidates()
{
    for (const ServerPtr& server : m_serversForOptimal) {
        LatencyProbes::startSoon([weak = std::weak_ptr<ServerDTO>(server)] { pingServer(weak.lock(), {}); });
    }
    for (const GroupServerPtr& group : m_servers) {
        LatencyProbes::startSoon([weak = std::weak_ptr<GroupServerDTO>(group)] { pingGroupServer(weak.lock(), {}); });
    }
}

// The candidates outside the device's own region, fastest first (those without a measured
// ping, never measured or unanswered, after every measured one; equal pings keep their list
// order), and of those the first below the load limit.
void StoreVM::switchToOptimalServer()
{
    const QString region = Tools::countryCode().toLower();
    QList<ServerPtr> candidates;
    for (const ServerPtr& server : m_serversForOptimal) {
        if (server && !(server->countryCode && server->countryCode->toLower() == region))
            candidates.append(server);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const ServerPtr& a, const ServerPtr& b) {
        return fasterPing(a->ping(), b->ping());
    });
    ServerPtr choice;
    for (const ServerPtr& server : candidates) {
        if (!server->connectedClientsNow || *server->connectedClientsNow < loadLimit) {
            choice = server;
            break;
        }
    }
    QMetaObject::invokeMethod(this, [this, choice] { applyOptimalServer(choice); }, Qt::QueuedConnection);
}

void StoreVM::applyOptimalServer(ServerPtr choice)
{
    setIsOptimal(true);
    setSelectedServer(nullptr);
    setOptimalServer(std::move(choice));
}
