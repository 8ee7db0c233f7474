#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

struct Notification;

// What the home screen shows of the connection and the server choice, and its actions.
// One per home screen: it observes "handleUpdateVPNStatus" and "SHOW_SERVER_LIST" for as
// long as the screen exists and turns them into signals. Main thread only.
class HomeVM : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString statusTitleKey READ statusTitleKey NOTIFY statusChanged)
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY statusChanged)
    Q_PROPERTY(QColor firstColor READ firstColor NOTIFY statusChanged)
    Q_PROPERTY(QColor secondColor READ secondColor NOTIFY statusChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY statusChanged)
    Q_PROPERTY(ServerRow serverRow READ serverRow NOTIFY serverRowChanged)
    Q_PROPERTY(QString serverTitle READ serverTitle NOTIFY serverRowChanged)
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY serverRowChanged)
    Q_PROPERTY(QString pictureCode READ pictureCode NOTIFY serverRowChanged)
public:
    // What the server row stands for: nothing chosen yet, the hand-picked country group, or
    // the optimal server.
    enum class ServerRow { none, group, optimal };
    Q_ENUM(ServerRow)

    struct StatusTitle {
        QString key;    // localization key of the title
        QString symbol; // system symbol beside it
    };
    struct StatusColors {
        QString first;  // hex text: the power button's face
        QString second; // hex text: its ring, glow and arcs
    };

    explicit HomeVM(QObject* parent = nullptr);

    static StatusTitle statusTitle(int status);
    static StatusColors statusColors(int status);
    // Connecting or disconnecting.
    static bool isBusy(int status);

    int status() const;
    QString statusTitleKey() const { return statusTitle(status()).key; }
    QString statusSymbol() const { return statusTitle(status()).symbol; }
    QColor firstColor() const;
    QColor secondColor() const;
    bool busy() const { return isBusy(status()); }

    ServerRow serverRow() const;
    // The chosen country as the service sent it, else the localized "choose.server".
    QString serverTitle() const;
    // Whether the row shows a flag (the choice has a country code) rather than a plain disc.
    bool hasPicture() const;
    QString pictureCode() const;

    // The power button: the VPN controller's toggle. The screen follows through the status.
    Q_INVOKABLE void toggleConnection();
    // Each time the screen is shown: announces the current busy state, brings the VPN
    // controller into being and takes over a tunnel that is already up.
    Q_INVOKABLE void syncStatusOnAppear();

Q_SIGNALS:
    void statusChanged();
    void serverRowChanged();
    // "SHOW_SERVER_LIST": the screen pushes the server list.
    void showServerListRequested();
    // "handleUpdateVPNStatus" with a Bool "isConnecting": the arcs turn to it, over and
    // over while the status is busy at that moment, else once.
    void rotationRequested(bool isConnecting, bool repeatForever);

private:
    void onVPNStatusNotification(const Notification& notification);
};
