#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Sign-in with a Google account. For now only the start of the road: the sign-in itself is
// not wired in yet.
class GoogleAuthService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static GoogleAuthService& shared();
    static GoogleAuthService* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE void signIn();

private:
    GoogleAuthService() = default;
};
