#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <memory>
#include <vector>

struct ifaddrs;

// An interface list in the shape getifaddrs gives, for the interface counters. `install`
// makes DataUsageService read it instead of the system's list until `uninstall`; the test
// may change the counters between readings.
class FakeInterfaceList
{
public:
    struct Entry {
        QByteArray name;
        int family = 17; // AF_PACKET; 2 AF_INET, 10 AF_INET6
        unsigned int flags = 0;
        quint32 received = 0;
        quint32 sent = 0;
        bool withAddress = true;
        bool withData = true;
    };

    FakeInterfaceList();
    ~FakeInterfaceList();

    void add(const Entry& entry);
    void clear();
    // The counters of every entry of that name.
    void setCounters(const QByteArray& name, quint32 received, quint32 sent);
    // The list cannot be read.
    void setFailing(bool failing) { m_failing = failing; }

    void install();
    static void uninstall();

private:
    struct Node;
    ifaddrs* link();

    std::vector<std::unique_ptr<Node>> m_nodes;
    bool m_failing = false;
};
