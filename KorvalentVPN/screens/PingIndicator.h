#pragma once

#include "state/ServerRecords.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <memory>

// How a latency reads as a row of dots: how many, and in which colour. Bands are inclusive
// whole numbers of milliseconds: 0-1 (never measured, or a probe that could not start) keeps
// the room of five invisible dots; 2-60 five green, 61-200 four green, 201-400 three orange,
// 401-600 two red; anything else (slower, negative, NaN, or a fraction between two bands)
// one invisible dot. A probe that got no answer reads as the slowest class, whatever the value.
struct PingDots {
    int count = 1;
    QColor color;
};
PingDots pingDots(double pingValue, bool noAnswer = false);

// The state behind one latency indicator (PingView for a country group, PingForServerView
// for a single server). It shows the ping its record held when the indicator was made, and
// measures again only when the server list posts "server.update.ping": then it probes its
// record once and shows what the probe stored. Other writes to the record (the start-up
// probes, the home screen's once-a-second probe while connected) do not move it.
//
// With `followsRecord` (the home screen's row) it shows every later write of the record's
// ping as well, so that the start-up probes that report after the row was made reach it.
//
// Given another record, it shows that record's stored ping at once, so that a row never
// shows one server's name with another server's dots. A probe's result is shown only while
// the indicator still shows the record that was probed; the record keeps the result anyway.
// Main thread only.
class PingIndicator : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(GroupServerDTO* group READ group WRITE setGroup NOTIFY recordChanged)
    Q_PROPERTY(ServerDTO* server READ server WRITE setServer NOTIFY recordChanged)
    Q_PROPERTY(bool followsRecord READ followsRecord WRITE setFollowsRecord NOTIFY followsRecordChanged)
    Q_PROPERTY(double pingValue READ pingValue NOTIFY pingValueChanged)
    Q_PROPERTY(bool noAnswer READ noAnswer NOTIFY pingValueChanged)
    Q_PROPERTY(int dotCount READ dotCount NOTIFY pingValueChanged)
    Q_PROPERTY(QColor dotColor READ dotColor NOTIFY pingValueChanged)
public:
    explicit PingIndicator(QObject* parent = nullptr);

    GroupServerDTO* group() const { return m_group.lock().get(); }
    // A group held by a shared pointer (every record of the state is); any other is ignored.
    void setGroup(GroupServerDTO* group);
    ServerDTO* server() const { return m_server.lock().get(); }
    void setServer(ServerDTO* server);

    bool followsRecord() const { return m_followsRecord; }
    void setFollowsRecord(bool follows);

    // Milliseconds; 0 stands for no value.
    double pingValue() const { return m_pingValue; }
    // The record's probe got no answer: shown as the slowest class.
    bool noAnswer() const { return m_noAnswer; }
    int dotCount() const { return pingDots(m_pingValue, m_noAnswer).count; }
    QColor dotColor() const { return pingDots(m_pingValue, m_noAnswer).color; }

    // Probes the record once. A group without a ping address is left alone. A server whose
    // address cannot be resolved (or that has none) prints why, and both the record and the
    // indicator show "no answer".
    Q_INVOKABLE void refreshPing();

Q_SIGNALS:
    void recordChanged();
    void followsRecordChanged();
    void pingValueChanged();

private:
    template <typename Record>
    void show(const Record* record);
    void setShown(double value, bool noAnswer);
    // (Re)connects to the shown record's ping writes while following it.
    void watchRecord();

    std::weak_ptr<GroupServerDTO> m_group;
    std::weak_ptr<ServerDTO> m_server;
    double m_pingValue = 0.0;
    bool m_followsRecord = false;
    QMetaObject::Connection m_watch;
    bool m_noAnswer = false;
};
