#include "screens/DataUsageVM.h"

#include "platform/QmlShared.h"
#include "api/ApiService.h"
#include "ping/LatencyProbes.h"
#include "platform/ConsoleLog.h"
#include "platform/UserDefaults.h"
#include "state/Localization.h"
#include "state/StringFormat.h"
#include "state/StoreVM.h"
#include "state/Units.h"
#include "vpn/DataUsageService.h"

#include <QLocale>
#include <utility>

namespace {
constexpr int refreshMs = 1000;

QString zeroLabel(const char* unitKey)
{
    return QStringLiteral("0 ") + localized(QLatin1String(unitKey));
}

// The latency before anything was measured and after a probe that got no answer: a dash and
// no unit, since 0 would read as a perfect latency.
QString noLatencyLabel()
{
    return QString(QChar(0x2014));
}

// A baseline that is absent or not a whole number of bytes reads as 0.
quint64 baseline(const QString& key)
{
    const std::optional<qint64> stored = UserDefaults::standard().integer(key);
    return stored && *stored > 0 ? quint64(*stored) : 0;
}

// Each total is read afresh: the counters move between two readings.
quint64 receivedTotal()
{
    return DataUsageService::readInterfaceCounters().received();
}

quint64 sentTotal()
{
    return DataUsageService::readInterfaceCounters().sent();
}

QStringList parts(const QString& label)
{
    return label.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}
}

DataUsageVM& DataUsageVM::shared()
{
    static DataUsageVM* vm = new DataUsageVM; // lives until the process ends
    return *vm;
}

DataUsageVM* DataUsageVM::create(QQmlEngine*, QJSEngine*)
{
    return qmlShared(shared());
}

DataUsageVM::DataUsageVM()
    : m_downloadLabel(zeroLabel("KB"))
    , m_pingLabel(noLatencyLabel())
{
}

QStringList DataUsageVM::downloadParts() const
{
    return parts(m_downloadLabel);
}

QStringList DataUsageVM::pingParts() const
{
    return parts(m_pingLabel);
}

void DataUsageVM::setDownloadLabel(const QString& text)
{
    m_downloadLabel = text;
    Q_EMIT downloadLabelChanged();
}

void DataUsageVM::setPingLabel(const QString& text)
{
    m_pingLabel = text;
    Q_EMIT pingLabelChanged();
}

void DataUsageVM::resetLabels()
{
    setPingLabel(noLatencyLabel());
    setDownloadLabel(zeroLabel("KB"));
}

void DataUsageVM::start()
{
    if (!m_session) {
        m_session = Session{receivedTotal(), sentTotal()};
        // Counters are sums of 32-bit link counters: far below 2^63, so they fit the stored
        // signed integers.
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setInteger(downloadKey, qint64(m_session->received));
        defaults.setInteger(uploadKey, qint64(m_session->sent));
        defaults.synchronize();
    }
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    m_timer->setInterval(refreshMs);
    QObject::connect(m_timer, &QTimer::timeout, this, &DataUsageVM::update);
    m_timer->start();
}

void DataUsageVM::update()
{
    StoreVM& store = StoreVM::shared();
    if (store.status() != StoreVM::Connected) {
        resetLabels();
        return;
    }
    const quint64 download = baseline(downloadKey);
    const quint64 upload = baseline(uploadKey);
    if (upload >= sentTotal())
        return;
    if (download >= receivedTotal())
        return;
    // The latency of what the tunnel goes through: the optimal server, or the chosen country.
    if (store.isOptimal()) {
        if (const ServerPtr server = store.optimalServer())
            pingOptimalServer(server);
    } else if (const GroupServerPtr group = store.selectedServer()) {
        pingAddressOnce(group, *this);
    }
    setDownloadLabel(Units{receivedTotal() - download}.humanReadable());
}

void DataUsageVM::stop(const QString& serverId, bool tunnelDown)
{
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    setPingLabel(noLatencyLabel());
    setDownloadLabel(zeroLabel("KB"));
    if (tunnelDown)
        reportUsage(serverId);
}

void DataUsageVM::reportUsage(const QString& serverId)
{
    const std::optional<Session> session = std::exchange(m_session, std::nullopt);
    if (!session || serverId.isEmpty())
        return;
    const quint64 sent = sentTotal();
    const quint64 received = receivedTotal();
    if (session->sent >= sent || session->received >= received)
        return;
    ApiService::shared().sendDataUsage(serverId, received - session->received, sent - session->sent);
}

void DataUsageVM::showServerPing(const GroupServerDTO* group)
{
    showPing(group ? group->ping() : std::nullopt);
}

void DataUsageVM::showPing(std::optional<double> ping)
{
    if (ping)
        showPing(*ping);
    else
        setPingLabel(noLatencyLabel());
}

void DataUsageVM::showPing(double ping)
{
    // The decimal text of a double: a whole number keeps one fractional digit (234.0).
    setPingLabel(Strings::decimalText(ping) + QLatin1Char(' ') + localized(QStringLiteral("MS")));
}

void DataUsageVM::pingOptimalServer(const ServerPtr& server)
{
    const QPointer<DataUsageVM> self(this);
    const std::weak_ptr<ServerDTO> probed = server;
    // A probe that cannot start or gets no answer leaves no ping: the label shows the dash.
    pingServer(server, [self, probed] {
        const ServerPtr s = probed.lock();
        if (self)
            self->showPing(s ? s->ping() : std::nullopt);
    });
}
