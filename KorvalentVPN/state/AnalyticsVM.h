#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The analytics facade. Every event but "registrationstart" carries "deviceid" and "hashid"
// (the signed-in user's id, "unregistered" without one). Main thread only.
class AnalyticsVM : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static AnalyticsVM& shared();
    static AnalyticsVM* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE void logEvent(const QString& name, const QVariantMap& parameters = {});
    // "registrationstart": sent without any parameters.
    Q_INVOKABLE void logRegistrationStart();

    static inline const QString registrationStart = QStringLiteral("registrationstart");

private:
    // Private, so that QML takes the shared instance through create() rather than making
    // one of its own.
    AnalyticsVM() = default;
};
