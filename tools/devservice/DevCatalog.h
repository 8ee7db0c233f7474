#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The stand-in's believable, made-up data: country groups (paid and free) whose ping addresses
// are distinct loopback addresses, so that latency probes measure something real; servers with
// every field a server record carries; service settings; an update notice; OpenVPN profiles.
// Keys and passwords are random for each run; everything else is the same every run.
class DevCatalog
{
public:
    DevCatalog();

    static constexpr int kServerCount = 100;

    QJsonArray paidGroups() const { return m_paidGroups; }
    QJsonArray freeGroups() const { return m_freeGroups; }
    QJsonArray servers() const { return m_servers; }

    QJsonObject systemData() const;
    QJsonArray infoScreens() const;
    QJsonArray companies() const;
    QJsonObject requiredUpdate(const QString& version) const;

    // The least loaded enabled server of the country among the paid or the free groups.
    std::optional<QJsonObject> serverForConnect(const QString& country, bool free) const;

    // The profile text of a server's `openVpnProfile` name; none for an unknown name.
    std::optional<QByteArray> openVpnProfile(const QString& name) const;

    // Timestamps the way the service writes them: UTC, milliseconds, no zone designator.
    static QString timestamp(const QDateTime& moment);

private:
    void build();

    QDateTime m_started;
    QJsonArray m_paidGroups;
    QJsonArray m_freeGroups;
    QJsonArray m_servers;
    QList<bool> m_serverIsFree;
};
