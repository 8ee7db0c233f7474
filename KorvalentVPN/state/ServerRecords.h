#pragma once

// Records in which the service describes where a user can connect, and the tunnel kinds.
// GroupServerDTO and ServerDTO are shared objects held by std::shared_ptr: the same object
// sits in several lists and screens, and a later write of its `ping` (or a group's `type`)
// is seen by every holder. They are QObjects without a parent so that screens see `ping`
// change. Both live on the main thread.

#include <QByteArray>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

// A host name and the IPv4 socket address (sockaddr_in bytes) it resolved to.
struct ResolvedHost {
    QString host;
    QByteArray ipv4Address;
};

// Whether latency a ranks before latency b: every measured latency before every missing one
// (not measured, or no answer), measured ones fastest first. For a stable sort.
bool fasterPing(const std::optional<double>& a, const std::optional<double>& b);

class GroupServerDTO : public QObject, public std::enable_shared_from_this<GroupServerDTO>
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString country READ countryText CONSTANT)
    Q_PROPERTY(QString countryCode READ countryCodeText CONSTANT)
    Q_PROPERTY(QString pingAddress READ pingAddressText CONSTANT)
    Q_PROPERTY(bool isFree READ isFree NOTIFY typeChanged)
    Q_PROPERTY(bool hasPing READ hasPing NOTIFY pingChanged)
    Q_PROPERTY(double ping READ pingOrZero NOTIFY pingChanged)
    Q_PROPERTY(bool noAnswer READ noAnswer NOTIFY pingChanged)
public:
    enum class ServerType { premium, free };

    std::optional<QString> country;
    std::optional<QString> countryCode;
    std::optional<QString> pingAddress;
    std::optional<qint64> connectedClientsNow;

    // A new group, or null when the value does not decode. "ping" and "type" keys are ignored.
    static std::shared_ptr<GroupServerDTO> fromJson(const QJsonValue& value);

    ServerType type() const { return m_type; }
    void setType(ServerType type);

    // The measured latency in ms; none while not measured, and after a probe got no answer.
    std::optional<double> ping() const { return m_ping; }
    // A measurement; clears the "no answer" state.
    void setPing(std::optional<double> ping);
    // The last probe got no answer (timed out, failed, or could not start): no ping, and the
    // slowest place wherever servers are ranked. Cleared by the next setPing.
    bool noAnswer() const { return m_noAnswer; }
    void setNoAnswer();

    // The address pingAddress resolved to, kept for the record's life.
    std::optional<ResolvedHost> resolvedHost;
    // The latest probe of the record (LatencyProbes): only its result is stored.
    quint64 probeSerial = 0;

    QString countryText() const { return country.value_or(QString()); }
    QString countryCodeText() const { return countryCode.value_or(QString()); }
    QString pingAddressText() const { return pingAddress.value_or(QString()); }
    bool isFree() const { return m_type == ServerType::free; }
    bool hasPing() const { return m_ping.has_value(); }
    double pingOrZero() const { return m_ping.value_or(0.0); }

Q_SIGNALS:
    void pingChanged();
    void typeChanged();

private:
    ServerType m_type = ServerType::premium;
    std::optional<double> m_ping;
    bool m_noAnswer = false;
};

class ServerDTO : public QObject, public std::enable_shared_from_this<ServerDTO>
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString address READ addressText CONSTANT)
    Q_PROPERTY(QString country READ countryText CONSTANT)
    Q_PROPERTY(QString countryCode READ countryCodeText CONSTANT)
    Q_PROPERTY(bool hasPing READ hasPing NOTIFY pingChanged)
    Q_PROPERTY(double ping READ pingOrZero NOTIFY pingChanged)
    Q_PROPERTY(bool noAnswer READ noAnswer NOTIFY pingChanged)
public:
    std::optional<QString> address;
    // `ping` is the 2nd coded field; it is held privately so that writes notify.
    std::optional<QString> certificateFile;
    std::optional<QString> city;
    std::optional<QString> country;
    std::optional<QString> countryCode;
    std::optional<bool> enabled;
    std::optional<QString> id;
    std::optional<QString> lastUpdate;
    std::optional<qint64> maxClients;
    std::optional<qint64> nowClients;
    std::optional<QString> domain;
    std::optional<QString> state;
    std::optional<QString> shadowSocksPassword;
    std::optional<qint64> shadowSocksPort;
    std::optional<qint64> vmessPort;
    std::optional<QString> vmessId;
    std::optional<QString> outlineLink;
    std::optional<QString> openVpnProfile;
    std::optional<QString> stillPassObfsPub;
    std::optional<QString> stillPassObfsUid;
    std::optional<qint64> connectedClientsNow;
    std::optional<QString> stillPassv6PublicKey;
    std::optional<qint64> stillPassv6Port;
    std::optional<QString> stillPassv6ObfsUid;
    std::optional<QString> stillPassv6ObfsPubKey;

    static std::shared_ptr<ServerDTO> fromJson(const QJsonValue& value);

    // As for GroupServerDTO.
    std::optional<double> ping() const { return m_ping; }
    void setPing(std::optional<double> ping);
    bool noAnswer() const { return m_noAnswer; }
    void setNoAnswer();

    // The address `address` resolved to, kept for the record's life.
    std::optional<ResolvedHost> resolvedHost;
    // As for GroupServerDTO.
    quint64 probeSerial = 0;

    QString addressText() const { return address.value_or(QString()); }
    QString countryText() const { return country.value_or(QString()); }
    QString countryCodeText() const { return countryCode.value_or(QString()); }
    bool hasPing() const { return m_ping.has_value(); }
    double pingOrZero() const { return m_ping.value_or(0.0); }

Q_SIGNALS:
    void pingChanged();

private:
    std::optional<double> m_ping;
    bool m_noAnswer = false;
};

using GroupServerPtr = std::shared_ptr<GroupServerDTO>;
using ServerPtr = std::shared_ptr<ServerDTO>;

// The tunnel kind; persisted and reported as its raw text.
namespace TunnelTypes {
Q_NAMESPACE
QML_NAMED_ELEMENT(TunnelType)
enum class TunnelType { stillpass, openvpn, ikev2 };
Q_ENUM_NS(TunnelType)
}
using TunnelType = TunnelTypes::TunnelType;

namespace TunnelTypes {
QString rawValue(TunnelType type);
// The kind whose raw text equals text exactly ("StillPass", "OpenVPN", "IKEv2"); none otherwise.
std::optional<TunnelType> fromRawValue(const QString& text);
}
