#pragma once

#include <QObject>

// Whether the support chat's push channel is up: its STOMP session connected and subscribed
// to the user's topic. The channel's owner writes it; the chat screen's header shows it. One
// for the process, main thread only.
class ChatChannelStatus : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool online READ online NOTIFY onlineChanged)
public:
    static ChatChannelStatus& shared();

    bool online() const { return m_online; }
    void setOnline(bool online);

Q_SIGNALS:
    void onlineChanged();

private:
    using QObject::QObject;
    bool m_online = false;
};
