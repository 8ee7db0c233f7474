/*
 * Stores each configuration as one indented JSON file, named after its identifier, in a folder of
 * its own, and turns records into JSON and back. encode writes every field together with a format
 * version. decode accepts only that version and returns nothing when any member has the wrong type
 * or an unknown name, which read reports as corrupt. Enum values travel as names through small
 * tables, byte references as base64, and the creation time as a decimal string. write replaces a
 * file atomically through QSaveFile with owner-only permissions. identifiers lists the files with
 * a prefix, ordered by creation time.
 */
#include "platform/netext/VpnPreferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

namespace {
// decode refuses any other version, so such a file reads as corrupt.
const int formatVersion = 1;

QString& directorySlot()
{
    // Empty means not set: directory() then fills in the default at its next call, so setDirectory
    // with an empty path brings the default back.
    static QString dir;
    return dir;
}

QString filePath(const QString& identifier)
{
    // For example "personal-vpn" becomes <dir>/personal-vpn.json. identifiers relies on this
    // suffix when it chops five characters.
    return VpnPreferences::directory() + QLatin1Char('/') + identifier + QStringLiteral(".json");
}

// Identifiers come from this code (a fixed name or a UUID), never from outside; anything
// that could step out of the folder is refused all the same.
bool isSafeIdentifier(const QString& identifier)
{
    if (identifier.isEmpty())
        return false;
    for (QChar c : identifier) {
        // Slashes and dots fail this test, so "../x" is refused. isLetterOrNumber accepts any
        // Unicode letter or digit, not only ASCII.
        if (!(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')))
            return false;
    }
    return true;
}

// Pairs an enum value with the name stored in the file. Files hold names, not enum numbers.
template <typename E>
struct Names {
    E value;
    const char* name;
};

const Names<OnDemandRule::Action> actionNames[] = {
    {OnDemandRule::Action::connect, "connect"},
    {OnDemandRule::Action::disconnect, "disconnect"},
    {OnDemandRule::Action::evaluateConnection, "evaluateConnection"},
    {OnDemandRule::Action::ignore, "ignore"},
};
const Names<OnDemandRule::InterfaceType> interfaceNames[] = {
    {OnDemandRule::InterfaceType::any, "any"},
    {OnDemandRule::InterfaceType::ethernet, "ethernet"},
    {OnDemandRule::InterfaceType::wifi, "wifi"},
    {OnDemandRule::InterfaceType::cellular, "cellular"},
};
const Names<IKEv2Protocol::DeadPeerDetectionRate> rateNames[] = {
    {IKEv2Protocol::DeadPeerDetectionRate::none, "none"},
    {IKEv2Protocol::DeadPeerDetectionRate::low, "low"},
    {IKEv2Protocol::DeadPeerDetectionRate::medium, "medium"},
    {IKEv2Protocol::DeadPeerDetectionRate::high, "high"},
};

template <typename E, size_t N>
QString nameOf(const Names<E> (&names)[N], E value)
{
    // A linear search. A value missing from the table gives an empty string, which valueOf rejects
    // on reading back.
    for (const auto& n : names) {
        if (n.value == value)
            return QLatin1String(n.name);
    }
    return {};
}

template <typename E, size_t N>
std::optional<E> valueOf(const Names<E> (&names)[N], const QJsonValue& json)
{
    // A missing member or a number is no match, and callers treat that as a corrupt record.
    if (!json.isString())
        return std::nullopt;
    for (const auto& n : names) {
        if (json.toString() == QLatin1String(n.name))
            return n.value;
    }
    return std::nullopt;
}

// Reads typed members; any member of the wrong type marks the whole object as bad.
class Reader
{
public:
    explicit Reader(const QJsonObject& o) : m_o(o) {}
    bool ok = true;

    QString text(const char* key)
    {
        const QJsonValue v = m_o.value(QLatin1String(key));
        // A missing member is allowed and reads as empty. A present member of another type clears
        // ok, and toString then gives an empty string.
        if (v.isUndefined())
            return {};
        if (!v.isString())
            ok = false;
        return v.toString();
    }
    bool flag(const char* key)
    {
        const QJsonValue v = m_o.value(QLatin1String(key));
        // Likewise, a missing flag reads as false.
        if (v.isUndefined())
            return false;
        if (!v.isBool())
            ok = false;
        return v.toBool();
    }
    QByteArray bytes(const char* key)
    {
        // Bytes are stored as base64 text; text that does not decode as base64 marks the object
        // bad.
        const QString t = text(key);
        auto decoded = QByteArray::fromBase64Encoding(t.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            ok = false;
        return *decoded;
    }
    // No type check and no change to ok: the caller checks the shape itself.
    QJsonValue raw(const char* key) const { return m_o.value(QLatin1String(key)); }

private:
    QJsonObject m_o;
};

QJsonObject encodeSettings(const VpnProtocolSettings& p)
{
    // The fields both protocols share. Reference bytes go as base64 so the JSON holds only text.
    QJsonObject o;
    o.insert(QLatin1String("serverAddress"), p.serverAddress);
    o.insert(QLatin1String("username"), p.username);
    o.insert(QLatin1String("passwordReference"), QString::fromLatin1(p.passwordReference.toBase64()));
    o.insert(QLatin1String("disconnectOnSleep"), p.disconnectOnSleep);
    return o;
}

void decodeSettings(Reader& r, VpnProtocolSettings& p)
{
    p.serverAddress = r.text("serverAddress");
    p.username = r.text("username");
    p.passwordReference = r.bytes("passwordReference");
    p.disconnectOnSleep = r.flag("disconnectOnSleep");
}

QJsonObject encodeProtocol(const VpnProtocol& protocol)
{
    if (const auto* ike = std::get_if<IKEv2Protocol>(&protocol)) {
        QJsonObject o = encodeSettings(*ike);
        o.insert(QLatin1String("type"), QLatin1String("ikev2"));
        o.insert(QLatin1String("deadPeerDetectionRate"), nameOf(rateNames, ike->deadPeerDetectionRate));
        o.insert(QLatin1String("sharedSecretReference"), QString::fromLatin1(ike->sharedSecretReference.toBase64()));
        o.insert(QLatin1String("disableMOBIKE"), ike->disableMOBIKE);
        o.insert(QLatin1String("disableRedirect"), ike->disableRedirect);
        o.insert(QLatin1String("enableRevocationCheck"), ike->enableRevocationCheck);
        o.insert(QLatin1String("enablePFS"), ike->enablePFS);
        o.insert(QLatin1String("useExtendedAuthentication"), ike->useExtendedAuthentication);
        o.insert(QLatin1String("useConfigurationAttributeInternalIPSubnet"),
                 ike->useConfigurationAttributeInternalIPSubnet);
        o.insert(QLatin1String("remoteIdentifier"), ike->remoteIdentifier);
        o.insert(QLatin1String("localIdentifier"), ike->localIdentifier);
        return o;
    }
    // The variant has two alternatives, so anything that is not IKEv2 is a tunnel provider.
    const auto& tunnel = std::get<TunnelProviderProtocol>(protocol);
    QJsonObject o = encodeSettings(tunnel);
    o.insert(QLatin1String("type"), QLatin1String("tunnel-provider"));
    o.insert(QLatin1String("providerBundleIdentifier"), tunnel.providerBundleIdentifier);
    o.insert(QLatin1String("providerConfiguration"), QJsonObject::fromVariantMap(tunnel.providerConfiguration));
    return o;
}

std::optional<VpnProtocol> decodeProtocol(const QJsonObject& o)
{
    Reader r(o);
    const QString type = r.text("type");
    // A missing or unknown type falls to the end and gives no protocol.
    if (type == QLatin1String("ikev2")) {
        IKEv2Protocol ike;
        decodeSettings(r, ike);
        const auto rate = valueOf(rateNames, r.raw("deadPeerDetectionRate"));
        // Unlike the flags, the rate is required: a missing member fails valueOf.
        if (!rate)
            return std::nullopt;
        ike.deadPeerDetectionRate = *rate;
        ike.sharedSecretReference = r.bytes("sharedSecretReference");
        ike.disableMOBIKE = r.flag("disableMOBIKE");
        ike.disableRedirect = r.flag("disableRedirect");
        ike.enableRevocationCheck = r.flag("enableRevocationCheck");
        ike.enablePFS = r.flag("enablePFS");
        ike.useExtendedAuthentication = r.flag("useExtendedAuthentication");
        ike.useConfigurationAttributeInternalIPSubnet = r.flag("useConfigurationAttributeInternalIPSubnet");
        ike.remoteIdentifier = r.text("remoteIdentifier");
        ike.localIdentifier = r.text("localIdentifier");
        // Checked after every read, so one bad member anywhere fails the whole protocol.
        if (!r.ok)
            return std::nullopt;
        return ike;
    }
    if (type == QLatin1String("tunnel-provider")) {
        TunnelProviderProtocol tunnel;
        decodeSettings(r, tunnel);
        tunnel.providerBundleIdentifier = r.text("providerBundleIdentifier");
        const QJsonValue config = r.raw("providerConfiguration");
        // A missing configuration is allowed and gives an empty map, since toObject of an
        // undefined value is empty. Any other non-object fails.
        if (!config.isUndefined() && !config.isObject())
            return std::nullopt;
        tunnel.providerConfiguration = config.toObject().toVariantMap();
        if (!r.ok)
            return std::nullopt;
        return tunnel;
    }
    return std::nullopt;
}
}

QString VpnPreferences::directory()
{
    QString& dir = directorySlot();
    // AppDataLocation follows the application's name. The result is kept for later calls.
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/vpn");
    return dir;
}

void VpnPreferences::setDirectory(const QString& path)
{
    directorySlot() = path;
}

QJsonObject VpnPreferences::encode(const VpnConfigurationRecord& record)
{
    QJsonObject o;
    o.insert(QLatin1String("version"), formatVersion);
    // Stored as a decimal string. decode parses it with toLongLong, so a missing or non-numeric
    // value fails the whole record.
    o.insert(QLatin1String("created"), QString::number(record.created));
    o.insert(QLatin1String("localizedDescription"), record.localizedDescription);
    o.insert(QLatin1String("enabled"), record.enabled);
    o.insert(QLatin1String("onDemandEnabled"), record.onDemandEnabled);
    QJsonArray rules;
    for (const OnDemandRule& rule : record.onDemandRules) {
        rules.append(QJsonObject{{QLatin1String("action"), nameOf(actionNames, rule.action)},
                                 {QLatin1String("interfaceTypeMatch"), nameOf(interfaceNames, rule.interfaceTypeMatch)}});
    }
    o.insert(QLatin1String("onDemandRules"), rules);
    // A record without a protocol writes no member, and decode accepts that absence.
    if (record.protocolConfiguration)
        o.insert(QLatin1String("protocol"), encodeProtocol(*record.protocolConfiguration));
    return o;
}

std::optional<VpnConfigurationRecord> VpnPreferences::decode(const QJsonObject& o)
{
    // Compared as a JSON value, so a string "1" is refused like any other version.
    if (o.value(QLatin1String("version")) != QJsonValue(formatVersion))
        return std::nullopt;
    Reader r(o);
    VpnConfigurationRecord record;
    bool createdOk = false;
    record.created = r.text("created").toLongLong(&createdOk);
    record.localizedDescription = r.text("localizedDescription");
    record.enabled = r.flag("enabled");
    record.onDemandEnabled = r.flag("onDemandEnabled");
    // A missing list gives no rules, since toArray of an undefined value is empty.
    const QJsonValue rules = r.raw("onDemandRules");
    if (!rules.isUndefined() && !rules.isArray())
        return std::nullopt;
    for (const QJsonValue& v : rules.toArray()) {
        // A non-object entry reads as an empty object, whose missing action fails valueOf and
        // rejects the record.
        const auto action = valueOf(actionNames, v.toObject().value(QLatin1String("action")));
        const auto match = valueOf(interfaceNames, v.toObject().value(QLatin1String("interfaceTypeMatch")));
        if (!action || !match)
            return std::nullopt;
        record.onDemandRules.append(OnDemandRule{*action, *match});
    }
    const QJsonValue protocol = r.raw("protocol");
    if (protocol.isObject()) {
        record.protocolConfiguration = decodeProtocol(protocol.toObject());
        if (!record.protocolConfiguration)
            return std::nullopt;
    } else if (!protocol.isUndefined()) {
        return std::nullopt;
    }
    // Checked last: the earlier returns cover only structure errors, while type errors gather in
    // ok.
    if (!r.ok || !createdOk)
        return std::nullopt;
    return record;
}

VpnPreferences::ReadResult VpnPreferences::read(const QString& identifier)
{
    // A bad identifier counts as nothing saved rather than an error, so no path outside the folder
    // is opened.
    if (!isSafeIdentifier(identifier))
        return {ReadStatus::absent, {}};
    QFile file(filePath(identifier));
    if (!file.exists())
        return {ReadStatus::absent, {}};
    // A file that exists but cannot be opened is unreadable, the one state loadFromPreferences
    // reports as an error.
    if (!file.open(QIODevice::ReadOnly))
        return {ReadStatus::unreadable, {}};
    // A configuration is a few hundred bytes; anything far larger is not one of ours.
    if (file.size() > 1024 * 1024)
        return {ReadStatus::corrupt, {}};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {ReadStatus::unreadable, {}};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    // Invalid JSON, or a top-level array, is corrupt.
    if (!doc.isObject())
        return {ReadStatus::corrupt, {}};
    const auto record = decode(doc.object());
    if (!record)
        return {ReadStatus::corrupt, {}};
    return {ReadStatus::found, *record};
}

bool VpnPreferences::write(const QString& identifier, const VpnConfigurationRecord& record, QString* error)
{
    // Writes the reason only when the caller passed somewhere to put it, and always returns false.
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!isSafeIdentifier(identifier))
        return fail(QStringLiteral("invalid configuration identifier"));
    const QString dir = directory();
    // mkpath also creates missing parents and succeeds when the folder already exists.
    if (!QDir().mkpath(dir))
        return fail(QStringLiteral("cannot create %1").arg(dir));
    // Applied on every write, also to a folder that already existed. The result is not checked.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves the
    // previous file as it was.
    QSaveFile file(filePath(identifier));
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    // The temporary file is the one that becomes the configuration: restrict it before a
    // single byte is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(encode(record)).toJson(QJsonDocument::Indented));
    // commit also fails when an earlier write failed, which is why the write's own result is not
    // checked.
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

bool VpnPreferences::remove(const QString& identifier)
{
    // A bad identifier has nothing to remove and counts as success, like a missing file.
    if (!isSafeIdentifier(identifier))
        return true;
    QFile file(filePath(identifier));
    return !file.exists() || file.remove();
}

std::optional<QStringList> VpnPreferences::identifiers(const QString& prefix)
{
    QDir dir(directory());
    // No folder yet means nothing saved: an empty list, not an error.
    if (!dir.exists())
        return QStringList();
    // An unreadable folder gives no list, which loadAllFromPreferences reports as a read/write
    // failure.
    if (!QFileInfo(dir.path()).isReadable())
        return std::nullopt;
    struct Entry {
        qint64 created;
        QString identifier;
    };
    QList<Entry> entries;
    // Only files matching the prefix, so "tunnel-" leaves out personal-vpn.json. Sorted by name.
    const QStringList files = dir.entryList({prefix + QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString& name : files) {
        // chopped(5) drops ".json".
        const QString identifier = name.chopped(5);
        const ReadResult result = read(identifier);
        // Unreadable and corrupt files are skipped without a word.
        if (result.status == ReadStatus::found)
            entries.append({result.record.created, identifier});
    }
    // Stable, so equal stamps keep name order. For example, tunnel-a 200, tunnel-b 200 and
    // tunnel-c 100 give tunnel-c, tunnel-a, tunnel-b.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.created < b.created;
    });
    QStringList ids;
    for (const Entry& e : entries)
        ids << e.identifier;
    return ids;
}
