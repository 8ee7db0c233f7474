#pragma once

#include "state/ServerRecords.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// What the profile screen shows beyond StoreVM itself, and its actions. One per profile
// screen; it holds the screen's presentation state (the QR picture) and reads everything
// else from StoreVM on demand. Main thread only.
class ProfileVM : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY userChanged)
    Q_PROPERTY(QString protocolDisplayName READ protocolDisplayName NOTIFY tunnelChanged)
    Q_PROPERTY(bool showMessengerButton READ showMessengerButton CONSTANT)
    Q_PROPERTY(QString appVersionText READ appVersionText CONSTANT)
    Q_PROPERTY(QString messengerChannelUrl READ messengerChannelUrl CONSTANT)
    Q_PROPERTY(QString supportPageUrl READ supportPageUrl CONSTANT)
    Q_PROPERTY(QVariantList actionRows READ actionRows NOTIFY configChanged)
    Q_PROPERTY(QString protocolWarning READ protocolWarning NOTIFY configChanged)
    Q_PROPERTY(QImage qrAuthImage READ qrAuthImage NOTIFY qrAuthImageChanged)
    Q_PROPERTY(bool hasQrAuthImage READ hasQrAuthImage NOTIFY qrAuthImageChanged)
    // Whether the QR block is on screen (the screen keeps it up to date). While it is and
    // nobody is signed in, a QR channel that is lost starts a new QR sign-in (a new code)
    // qrRestartDelayMs later.
    Q_PROPERTY(bool qrOnScreen READ qrOnScreen WRITE setQrOnScreen NOTIFY qrOnScreenChanged)
public:
    static constexpr int qrRestartDelayMs = 3000;

    explicit ProfileVM(QObject* parent = nullptr);

    // The name shown for a tunnel kind: "Gamma", "Delta", "Alpha" (never translated).
    static QString protocolDisplayName(TunnelType tunnel);
    // Whether the header offers the messenger channel: for a locale of the region "RU".
    static bool showsMessengerButton(const QString& countryCode);

    QString userEmail() const;
    QString protocolDisplayName() const;
    bool showMessengerButton() const;
    QString appVersionText() const;
    QString messengerChannelUrl() const;
    QString supportPageUrl() const;
    // The account-action tiles in grid order: each {"action", "icon", "color", "titleKey"};
    // the referral tile only while the service is not under review.
    QVariantList actionRows() const;
    // The service's warning for the protocol chooser; empty when there is none.
    QString protocolWarning() const;
    QImage qrAuthImage() const { return m_qrAuthImage; }
    bool hasQrAuthImage() const { return !m_qrAuthImage.isNull(); }
    bool qrOnScreen() const { return m_qrOnScreen; }
    void setQrOnScreen(bool onScreen);

    // Header links, in the default browser (web addresses only).
    Q_INVOKABLE bool openMessenger() const;
    Q_INVOKABLE bool openSupport() const;
    // Each appearance of the QR block: a new QR id from the service, its picture, and the
    // channel that waits for the other device's confirmation.
    Q_INVOKABLE void startQrSignIn();
    // The confirmed account actions.
    Q_INVOKABLE void confirmUnlink();
    Q_INVOKABLE void confirmLogout();
    Q_INVOKABLE void confirmDeleteAccount();
    // The protocol chooser: stops a connected tunnel at once, stores the choice 0.3 s later.
    Q_INVOKABLE void selectTunnel(int tunnel) const;
    Q_INVOKABLE void removeConfiguration() const;

    void setQrAuthImage(const QImage& image);

Q_SIGNALS:
    void userChanged();
    void tunnelChanged();
    void configChanged();
    void qrAuthImageChanged();
    void qrOnScreenChanged();

private:
    void restartLostQrSignIn();

    QImage m_qrAuthImage;
    bool m_qrOnScreen = false;
};
