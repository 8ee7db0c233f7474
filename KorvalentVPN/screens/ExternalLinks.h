#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Opens the service's web pages named by the settings of the build in the user's default
// browser. Only web addresses are opened: https, or plain http on 127.0.0.1 for local runs;
// anything else (another scheme, a malformed text) is refused without a word.
class ExternalLinks : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static ExternalLinks* create(QQmlEngine*, QJSEngine*);

    // The report sheet's button: the support-message page. The sheet stays open.
    Q_INVOKABLE static bool openSupportPage();
    // The update screen's button: where the new version is downloaded.
    Q_INVOKABLE static bool openUpdatePage();

    // Whether address may be handed to the browser.
    static bool isWebAddress(const QString& address);
    // Hands address to the browser when it is a web address; true when it was handed over.
    static bool open(const QString& address);
};
