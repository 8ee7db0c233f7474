#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>

class QSocketNotifier;

// Reads command lines from standard input without blocking the event loop and hands each
// whole line on. At the end of input it stops reading; the stand-in keeps running.
class DevConsole : public QObject
{
    Q_OBJECT
public:
    explicit DevConsole(std::function<void(const QString&)> onLine, QObject* parent = nullptr);

private:
    void readAvailable();

    std::function<void(const QString&)> m_onLine;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_pending;
};
