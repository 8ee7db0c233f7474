/*
 * Builds fake getifaddrs results for DataUsageService from entries that tests add. Each entry owns
 * its ifaddrs record together with the address storage and link counters that the record points
 * to. link() chains the records anew on every call, and install() hands DataUsageService a source
 * that returns this chain, or -1 while m_failing is set.
 */
#include "support/FakeInterfaceList.h"

#include "vpn/DataUsageService.h"

#include <ifaddrs.h>
#include <linux/if_link.h>
#include <sys/socket.h>

// Held by unique_ptr, so the pointers that link() stores stay valid when the vector grows.
struct FakeInterfaceList::Node {
    ifaddrs entry {};
    sockaddr_storage address {};
    rtnl_link_stats stats {};
    QByteArray name;
    bool withAddress = true;
    bool withData = true;
};

FakeInterfaceList::FakeInterfaceList() = default;

FakeInterfaceList::~FakeInterfaceList()
{
    uninstall();
}

void FakeInterfaceList::add(const Entry& e)
{
    Node& n = *m_nodes.emplace_back(std::make_unique<Node>());
    n.name = e.name;
    // Only the family is set; the rest of the address stays zeroed.
    n.address.ss_family = sa_family_t(e.family);
    n.stats.rx_bytes = e.received;
    n.stats.tx_bytes = e.sent;
    n.entry.ifa_flags = e.flags;
    n.withAddress = e.withAddress;
    n.withData = e.withData;
}

void FakeInterfaceList::clear()
{
    m_nodes.clear();
}

void FakeInterfaceList::setCounters(const QByteArray& name, quint32 received, quint32 sent)
{
    for (auto& n : m_nodes) {
        if (n->name == name) {
            n->stats.rx_bytes = received;
            n->stats.tx_bytes = sent;
        }
    }
}

// Walks backwards so that each record's ifa_next points at the one after it. An empty list yields
// nullptr, and a null name becomes a null ifa_name.
ifaddrs* FakeInterfaceList::link()
{
    ifaddrs* next = nullptr;
    for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it) {
        Node& n = **it;
        n.entry.ifa_next = next;
        n.entry.ifa_name = n.name.isNull() ? nullptr : n.name.data();
        n.entry.ifa_addr = n.withAddress ? reinterpret_cast<sockaddr*>(&n.address) : nullptr;
        n.entry.ifa_data = n.withData ? &n.stats : nullptr;
        next = &n.entry;
    }
    return next;
}

void FakeInterfaceList::install()
{
    // The free function does nothing because the records belong to this object; the list must
    // outlive every use of what it returned.
    DataUsageService::setInterfaceListSource(
        [this](ifaddrs** head) {
            if (m_failing)
                return -1;
            *head = link();
            return 0;
        },
        [](ifaddrs*) {});
}

void FakeInterfaceList::uninstall()
{
    // Empty functions detach the source; the destructor calls this, so DataUsageService is never
    // left holding a dead this.
    DataUsageService::setInterfaceListSource({}, {});
}
