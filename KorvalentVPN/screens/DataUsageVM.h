#pragma once

#include "state/ServerRecords.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QQmlEngine;
class QJSEngine;

// The home screen's data-usage view-model: the data received since the tunnel came up and
// the latency of the selected country, and the usage report when a connection ends.
//
// A session runs from the first connected status to the tunnel going down (disconnected or
// invalid); a tunnel that reasserts or is shown again stays in its session. The session's
// baselines (the received and sent totals of the Wi-Fi and cellular links when it came up)
// are taken once, at its start, and kept in the user defaults as "p_download" and
// "p_upload". The end of a session sends one report, measured from its own baselines; no
// report goes out without a session or without a server id. Counters that went backwards
// make a tick change nothing and the report be skipped. Main thread only.
class DataUsageVM : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString downloadLabel READ downloadLabel NOTIFY downloadLabelChanged)
    Q_PROPERTY(QString pingLabel READ pingLabel NOTIFY pingLabelChanged)
    Q_PROPERTY(QStringList downloadParts READ downloadParts NOTIFY downloadLabelChanged)
    Q_PROPERTY(QStringList pingParts READ pingParts NOTIFY pingLabelChanged)
public:
    static DataUsageVM& shared();
    static DataUsageVM* create(QQmlEngine*, QJSEngine*);

    QString downloadLabel() const { return m_downloadLabel; }
    QString pingLabel() const { return m_pingLabel; }
    // Each label split at its blanks, empty pieces dropped: value and unit.
    QStringList downloadParts() const;
    QStringList pingParts() const;

    // Starts a session with new baselines unless one runs, and the 1 s refresh unless it runs.
    void start();
    // Stops the refresh and resets what is shown. When the tunnel is down, the session ends
    // and its usage is reported for serverId.
    void stop(const QString& serverId, bool tunnelDown = true);
    // The refresh: while connected, the data received since the baseline and a new
    // latency probe of what the tunnel goes through (the optimal server, or the selected
    // country); otherwise the labels are reset.
    void update();
    // Shows the group's latency ("234.0 ms"; a measured 0 reads "0.0 ms"). Without a group,
    // or when its probe got no answer, the latency reads as a dash ("—") with no unit,
    // as it does before anything was measured.
    void showServerPing(const GroupServerDTO* group);
    // Shows a latency in milliseconds the same way; the dash without one.
    void showPing(double ping);
    void showPing(std::optional<double> ping);
    // Ends the session and sends its traffic, when both directions have some.
    void reportUsage(const QString& serverId);

    bool isRunning() const { return m_timer != nullptr; }
    bool hasSession() const { return m_session.has_value(); }

    static inline const QString downloadKey = QStringLiteral("p_download");
    static inline const QString uploadKey = QStringLiteral("p_upload");

Q_SIGNALS:
    void downloadLabelChanged();
    void pingLabelChanged();

private:
    // Private, so that QML takes the shared instance through create() rather than making
    // one of its own.
    DataUsageVM();
    void resetLabels();
    void setDownloadLabel(const QString& text);
    void setPingLabel(const QString& text);
    // One echo to the optimal server; its stored result is shown. A server that cannot be
    // probed prints why and shows the dash.
    void pingOptimalServer(const ServerPtr& server);

    QString m_downloadLabel;
    QString m_pingLabel;
    QPointer<QTimer> m_timer;
    // The baselines of the session under way.
    struct Session {
        quint64 received = 0;
        quint64 sent = 0;
    };
    std::optional<Session> m_session;
};
