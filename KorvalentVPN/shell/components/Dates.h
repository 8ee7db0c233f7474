#pragma once

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The date text of the support chat: two-digit day, the locale's abbreviated month, a comma
// and the four-digit year ("05 Mar, 2024" in English).
QString displayString(const QDateTime& date, const QLocale& locale = QLocale::system());

// QML face: `Dates.displayString(new Date())`.
class Dates : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static Dates* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE QString displayString(const QDateTime& date) const { return ::displayString(date); }
};
