#pragma once

// Shared by the STOMP client tests: a delegate that records every call, and a capture of the
// client's log lines.

#include "platform/ConsoleLog.h"
#include "stomp/StompClient.h"

#include <QElapsedTimer>
#include <QStringList>
#include <functional>

// Records each delegate call as one line of text, e.g. "connect toStomp" or
// "message text:{} id:m-1 dest:/t". Hooks let a test act from inside a call.
class RecordingDelegate : public StompClientDelegate
{
public:
    QStringList calls;
    // The client's status at each call (-1 for socket events, which name no client).
    QList<int> statuses;
    StompHeaders lastHeaders;
    StompBody lastBody;
    std::optional<QString> lastFullDescription;
    std::function<void(StompClient&, StompConnectType)> onConnectHook;
    std::function<void(StompClient&)> onErrorHook;

    static QString body(const StompBody& b)
    {
        if (const auto* t = std::get_if<QString>(&b))
            return QStringLiteral("text:") + *t;
        if (const auto* d = std::get_if<QByteArray>(&b))
            return QStringLiteral("bytes:") + QString::fromLatin1(d->toHex());
        return QStringLiteral("none");
    }

    void onConnect(StompClient& client, StompConnectType type) override
    {
        statuses << int(client.status());
        calls << (type == StompConnectType::toStomp ? QStringLiteral("connect toStomp")
                                                    : QStringLiteral("connect toSocketEndpoint"));
        if (onConnectHook)
            onConnectHook(client, type);
    }
    void onDisconnect(StompClient& client, StompDisconnectType type) override
    {
        statuses << int(client.status());
        calls << (type == StompDisconnectType::fromStomp ? QStringLiteral("disconnect fromStomp")
                                                         : QStringLiteral("disconnect fromSocket"));
    }
    void onMessageReceived(StompClient& client, const StompBody& b, const QString& messageId,
                           const QString& destination, const StompHeaders& headers) override
    {
        statuses << int(client.status());
        lastBody = b;
        lastHeaders = headers;
        calls << QStringLiteral("message %1 id:%2 dest:%3").arg(body(b), messageId, destination);
    }
    void onReceipt(StompClient& client, const QString& receiptId) override
    {
        statuses << int(client.status());
        calls << QStringLiteral("receipt ") + receiptId;
    }
    void onError(StompClient& client, const QString& brief, const std::optional<QString>& full,
                 const std::optional<QString>& receiptId, StompErrorType type) override
    {
        statuses << int(client.status());
        lastFullDescription = full;
        calls << QStringLiteral("error %1 full:%2 receipt:%3 %4")
                     .arg(brief, full ? QStringLiteral("yes") : QStringLiteral("none"),
                          receiptId.value_or(QStringLiteral("none")),
                          type == StompErrorType::fromStomp ? QStringLiteral("fromStomp")
                                                            : QStringLiteral("fromSocket"));
        if (onErrorHook)
            onErrorHook(client);
    }
    void onSocketEvent(const QString& eventName, const QString& description) override
    {
        statuses << -1;
        calls << QStringLiteral("socketEvent %1 / %2").arg(eventName, description);
    }
};

// Collects the client's log lines while it lives. `messages` holds the text after the
// "<date> <tag> [LEVEL]:\t " prefix, `levels` the level of each, `elapsedMs` when each came.
class LogCapture
{
public:
    QStringList lines;
    QStringList messages;
    QStringList levels;
    QList<qint64> elapsedMs;

    LogCapture()
    {
        m_clock.start();
        ConsoleLog::setSink([this](const QString& line) {
            lines << line;
            const qsizetype open = line.indexOf(QLatin1Char('['));
            const qsizetype close = line.indexOf(QStringLiteral("]:\t "));
            levels << (open >= 0 && close > open ? line.mid(open + 1, close - open - 1) : QString());
            messages << (close >= 0 ? line.mid(close + 4) : line);
            elapsedMs << m_clock.elapsed();
        });
    }
    ~LogCapture() { ConsoleLog::setSink({}); }

    int count(const QString& message) const { return int(messages.count(message)); }
    bool contains(const QString& message) const { return messages.contains(message); }
    // When `message` was logged for the n-th time (0-based), or -1.
    qint64 timeOf(const QString& message, int n = 0) const
    {
        for (int i = 0; i < messages.size(); ++i) {
            if (messages.at(i) == message && n-- == 0)
                return elapsedMs.at(i);
        }
        return -1;
    }
    qint64 now() const { return m_clock.elapsed(); }
    void clear()
    {
        lines.clear();
        messages.clear();
        levels.clear();
        elapsedMs.clear();
    }

private:
    QElapsedTimer m_clock;
};
