/*
 * Builds, once at construction, the country groups, servers and fixed service documents that are
 * served as JSON. build fills both group arrays and 100 server records from two country tables;
 * m_serverIsFree runs parallel to m_servers, so serverForConnect can filter by plan without a
 * field in the record. Ids are name-based UUIDs and repeat across runs, while passwords and keys
 * come from the system random generator and change each run. Every timestamp is an offset from
 * m_started, the construction time.
 */
#include "DevCatalog.h"

#include <QRandomGenerator>
#include <QTimeZone>
#include <QUuid>
#include <iterator>

namespace {
// One table row: display name, two-letter code, and the one city every server of that country is
// placed in.
struct Country {
    const char* name;
    const char* code;
    const char* city;
};

// 30 paid and 10 free countries.
constexpr Country kPaid[] = {
    {"Germany", "DE", "Frankfurt"}, {"Netherlands", "NL", "Amsterdam"}, {"France", "FR", "Paris"},
    {"United Kingdom", "GB", "London"}, {"Finland", "FI", "Helsinki"}, {"Sweden", "SE", "Stockholm"},
    {"Norway", "NO", "Oslo"}, {"Denmark", "DK", "Copenhagen"}, {"Poland", "PL", "Warsaw"},
    {"Czechia", "CZ", "Prague"}, {"Austria", "AT", "Vienna"}, {"Switzerland", "CH", "Zurich"},
    {"Italy", "IT", "Milan"}, {"Spain", "ES", "Madrid"}, {"Portugal", "PT", "Lisbon"},
    {"Ireland", "IE", "Dublin"}, {"Belgium", "BE", "Brussels"}, {"Estonia", "EE", "Tallinn"},
    {"Latvia", "LV", "Riga"}, {"Lithuania", "LT", "Vilnius"}, {"United States", "US", "New York"},
    {"Canada", "CA", "Toronto"}, {"Japan", "JP", "Tokyo"}, {"Singapore", "SG", "Singapore"},
    {"South Korea", "KR", "Seoul"}, {"Australia", "AU", "Sydney"}, {"Turkey", "TR", "Istanbul"},
    {"Israel", "IL", "Tel Aviv"}, {"United Arab Emirates", "AE", "Dubai"}, {"Brazil", "BR", "Sao Paulo"},
};
constexpr Country kFree[] = {
    {"Kazakhstan", "KZ", "Almaty"}, {"Georgia", "GE", "Tbilisi"}, {"Armenia", "AM", "Yerevan"},
    {"Serbia", "RS", "Belgrade"}, {"Romania", "RO", "Bucharest"}, {"Bulgaria", "BG", "Sofia"},
    {"Hungary", "HU", "Budapest"}, {"Moldova", "MD", "Chisinau"}, {"India", "IN", "Mumbai"},
    {"Hong Kong", "HK", "Hong Kong"},
};
// 30 and 10; together they make the 40-slot cycle the servers are spread over.
constexpr int kPaidCount = int(std::size(kPaid));
constexpr int kFreeCount = int(std::size(kFree));
// Every server reports this same ceiling.
constexpr int kMaxClients = 2500;

// Stable ids: the same server keeps its id from run to run.
const QUuid kIdNamespace = QUuid::fromString(QStringLiteral("{6f1c2d9e-3b4a-4c8e-9a7d-5e2f1b0c8d34}"));

// A version 5 UUID depends only on namespace and name, so e.g. "server-7" gets the same id in
// every run.
QString stableId(const QString& name)
{
    return QUuid::createUuidV5(kIdNamespace, name).toString(QUuid::WithoutBraces);
}

QString randomBase64(int bytes)
{
    // The buffer starts uninitialised and fillRange writes bytes / 4 words, which covers it fully
    // for the sizes 8, 16 and 32 used here.
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(data.data()), bytes / 4);
    return QString::fromLatin1(data.toBase64());
}

QString randomHex(int bytes)
{
    // Hex doubles the length: 8 bytes give 16 characters.
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(data.data()), bytes / 4);
    return QString::fromLatin1(data.toHex());
}

// Example: Germany with number 3 gives "de-fra-03.ovpn"; the number is padded to two digits.
QString profileName(const Country& country, int number)
{
    return QStringLiteral("%1-%2-%3.ovpn")
        .arg(QString::fromLatin1(country.code).toLower(),
             QString::fromLatin1(country.city).left(3).toLower(),
             QString::number(number).rightJustified(2, QLatin1Char('0')));
}
}

DevCatalog::DevCatalog()
    : m_started(QDateTime::currentDateTimeUtc())
{
    build();
}

QString DevCatalog::timestamp(const QDateTime& moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

void DevCatalog::build()
{
    // Each group's pingAddress is its own loopback address, so probes of different groups go to
    // different targets.
    auto group = [](const Country& country, const QString& pingAddress, qint64 clients) {
        return QJsonObject{{QStringLiteral("country"), QLatin1String(country.name)},
                           {QStringLiteral("countryCode"), QLatin1String(country.code)},
                           {QStringLiteral("pingAddress"), pingAddress},
                           {QStringLiteral("connectedClientsNow"), clients}};
    };
    for (int i = 0; i < kPaidCount; ++i)
        m_paidGroups.append(group(kPaid[i], QStringLiteral("127.0.1.%1").arg(i + 1), 40 + (i * 97) % 900));
    for (int i = 0; i < kFreeCount; ++i)
        m_freeGroups.append(group(kFree[i], QStringLiteral("127.0.2.%1").arg(i + 1), 300 + (i * 131) % 1500));

    for (int k = 0; k < kServerCount; ++k) {
        // Servers cycle over the 40 countries: a slot below 30 is paid, the rest free. Example: k
        // = 35 is slot 35, free, kFree[5], number 1; k = 75 is the same country with number 2.
        // With 100 servers, slots 0 to 19 get three servers (k, k+40, k+80) and slots 20 to 39 get
        // two.
        const bool free = k % (kPaidCount + kFreeCount) >= kPaidCount;
        const int index = k % (kPaidCount + kFreeCount);
        const Country& country = free ? kFree[index - kPaidCount] : kPaid[index];
        const int number = k / (kPaidCount + kFreeCount) + 1;
        // k runs 0 to 99, so the last octet stays within 1 to 100.
        const QString address = QStringLiteral("127.0.3.%1").arg(k + 1);
        const QString password = randomBase64(16);
        // Some servers are over the 2000 clients that make a server count as busy.
        const qint64 clients = (k * 613) % 2600;
        QJsonObject server{
            {QStringLiteral("address"), address},
            {QStringLiteral("ping"), double(10 + (k * 7) % 90)},
            {QStringLiteral("certificateFile"), QStringLiteral("certs/%1.crt").arg(profileName(country, number).chopped(5))},
            {QStringLiteral("city"), QLatin1String(country.city)},
            {QStringLiteral("country"), QLatin1String(country.name)},
            {QStringLiteral("countryCode"), QLatin1String(country.code)},
            {QStringLiteral("enabled"), k % 23 != 22},
            {QStringLiteral("id"), stableId(QStringLiteral("server-%1").arg(k))},
            {QStringLiteral("lastUpdate"), timestamp(m_started.addSecs(-60 * (k + 1)))},
            {QStringLiteral("maxClients"), kMaxClients},
            {QStringLiteral("nowClients"), clients},
            // A name would need resolving; the address keeps every connection on loopback.
            {QStringLiteral("domain"), address},
            {QStringLiteral("state"), QStringLiteral("ONLINE")},
            {QStringLiteral("shadowSocksPassword"), password},
            {QStringLiteral("shadowSocksPort"), 8388},
            {QStringLiteral("vmessPort"), 10086},
            {QStringLiteral("vmessId"), stableId(QStringLiteral("vmess-%1").arg(k))},
            {QStringLiteral("outlineLink"),
             QStringLiteral("ss://%1@%2:8388/?outline=1")
                 .arg(QString::fromLatin1(("chacha20-ietf-poly1305:" + password.toLatin1()).toBase64()), address)},
            {QStringLiteral("openVpnProfile"), profileName(country, number)},
            {QStringLiteral("stillPassObfsPub"), randomBase64(32)},
            {QStringLiteral("stillPassObfsUid"), randomHex(8)},
            {QStringLiteral("connectedClientsNow"), clients},
            {QStringLiteral("stillPassv6PublicKey"), randomBase64(32)},
            {QStringLiteral("stillPassv6Port"), k % 2 == 0 ? 443 : 8443},
            {QStringLiteral("stillPassv6ObfsUid"), randomHex(8)},
            {QStringLiteral("stillPassv6ObfsPubKey"), randomBase64(32)},
        };
        m_servers.append(server);
        // Appended at the same index as the server so the two lists stay parallel.
        m_serverIsFree.append(free);
    }
}

QJsonObject DevCatalog::systemData() const
{
    // Fixed values, the same on every call.
    return {{QStringLiteral("appleModeration"), false},
            {QStringLiteral("bannerRedirect"), QStringLiteral("https://korvalent.example/offer")},
            {QStringLiteral("mainAd"), QStringLiteral("Invite a friend and both of you get 40 points")},
            {QStringLiteral("selectProtocolWarn"),
             QStringLiteral("If one protocol does not connect on your network, try the other one.")}};
}

// One screen, dated three days before construction, shown only to base users.
QJsonArray DevCatalog::infoScreens() const
{
    return {QJsonObject{{QStringLiteral("content"), QStringLiteral("New servers in Tallinn and Riga")},
                        {QStringLiteral("createdAt"), timestamp(m_started.addDays(-3))},
                        {QStringLiteral("forAnonymousUsers"), false},
                        {QStringLiteral("forBaseUsers"), true},
                        {QStringLiteral("id"), stableId(QStringLiteral("info-1"))}}};
}

QJsonArray DevCatalog::companies() const
{
    return {QJsonObject{{QStringLiteral("id"), stableId(QStringLiteral("company-1"))},
                        {QStringLiteral("companyName"), QStringLiteral("Northwind Travel")},
                        {QStringLiteral("expiredAt"), timestamp(m_started.addDays(180))},
                        {QStringLiteral("used"), true}}};
}

QJsonObject DevCatalog::requiredUpdate(const QString& version) const
{
    const auto offer = [](int n, const QString& title, const QString& text) {
        return QJsonObject{{QStringLiteral("id"), stableId(QStringLiteral("offer-%1").arg(n))},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("text"), text}};
    };
    // The id depends on the version text, so the same version always yields the same notice id;
    // offer ids depend only on their number.
    return {{QStringLiteral("id"), stableId(QStringLiteral("update-") + version)},
            {QStringLiteral("version"), version},
            {QStringLiteral("title"), QStringLiteral("A new version is out")},
            {QStringLiteral("description"), QStringLiteral("This version of the app is no longer supported.")},
            {QStringLiteral("offers"),
             QJsonArray{offer(1, QStringLiteral("Faster connect"), QStringLiteral("The tunnel comes up in half the time.")),
                        offer(2, QStringLiteral("Stealth mode"), QStringLiteral("Works on networks that block VPNs."))}}};
}

std::optional<QJsonObject> DevCatalog::serverForConnect(const QString& country, bool free) const
{
    std::optional<QJsonObject> best;
    // Matches the country by its full name, case-sensitively, not by its code.
    for (int k = 0; k < m_servers.size(); ++k) {
        const QJsonObject server = m_servers.at(k).toObject();
        if (m_serverIsFree.at(k) != free || server.value(QStringLiteral("country")).toString() != country
            || !server.value(QStringLiteral("enabled")).toBool())
            continue;
        const auto load = [](const QJsonObject& s) { return s.value(QStringLiteral("connectedClientsNow")).toInteger(); };
        // Strict less-than keeps the earliest server on a tie; with no enabled server of that
        // country and plan the result is none.
        if (!best || load(server) < load(*best))
            best = server;
    }
    return best;
}

std::optional<QByteArray> DevCatalog::openVpnProfile(const QString& name) const
{
    // The name must match a profile exactly, e.g. "de-fra-01.ovpn"; the first matching server is
    // used.
    for (const QJsonValue& value : m_servers) {
        const QJsonObject server = value.toObject();
        if (server.value(QStringLiteral("openVpnProfile")).toString() != name)
            continue;
        const QString address = server.value(QStringLiteral("address")).toString();
        // Credentials are the account's e-mail (auth-user-pass); the profile holds no key.
        QString text = QStringLiteral(
                           "# Korvalent %1, %2\n"
                           "client\n"
                           "dev tun\n"
                           "proto udp\n"
                           "remote %3 1194\n"
                           "resolv-retry infinite\n"
                           "nobind\n"
                           "persist-key\n"
                           "persist-tun\n"
                           "remote-cert-tls server\n"
                           "auth-user-pass\n"
                           "cipher AES-256-GCM\n"
                           "auth SHA256\n"
                           "verb 3\n"
                           "<ca>\n-----BEGIN CERTIFICATE-----\n")
                           .arg(server.value(QStringLiteral("city")).toString(),
                                server.value(QStringLiteral("country")).toString(), address);
        // The 16-byte UUID of the name repeated 24 times is 384 bytes, whose base64 is 512
        // characters, written as eight lines of 64; the same name always yields the same body.
        const QString body = QString::fromLatin1(QUuid::createUuidV5(kIdNamespace, name).toRfc4122().repeated(24).toBase64());
        for (qsizetype i = 0; i < body.size(); i += 64)
            text += body.mid(i, 64) + QLatin1Char('\n');
        text += QStringLiteral("-----END CERTIFICATE-----\n</ca>\n");
        return text.toUtf8();
    }
    return std::nullopt;
}
