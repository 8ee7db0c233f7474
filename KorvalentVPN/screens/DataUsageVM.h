#pragma once

#include "state/ServerRecords.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The home screen's data-usage view-model: the data received while connected and the
// latency of the selected country. Main thread only.
class DataUsageVM : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString pingLabel READ pingLabel NOTIFY pingLabelChanged)
public:
    static DataUsageVM& shared();
    static DataUsageVM* create(QQmlEngine*, QJSEngine*);

    QString pingLabel() const { return m_pingLabel; }

    // Records the usage baseline and starts the 1 s refresh while connected.
    void start();
    // Stops the refresh, resets what is shown and reports the usage for serverId.
    void stop(const QString& serverId);
    // Shows the group's latency ("234.0 ms"; 0 when none).
    void showServerPing(const GroupServerDTO* group);

Q_SIGNALS:
    void pingLabelChanged();

private:
    // Private, so that QML takes the shared instance through create() rather than making
    // one of its own.
    DataUsageVM() = default;
    QString m_pingLabel;
};
