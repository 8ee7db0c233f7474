#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The application's information dictionary: its name ("CFBundleName", the name the desktop
// shows), version ("CFBundleShortVersionString") and identifier ("CFBundleIdentifier").
QVariantMap applicationInfo();

// The text under key in info (the application's own by default); none when the key is
// missing or its value is not text.
std::optional<QString> infoPlistValue(const QString& key, const QVariantMap& info = applicationInfo());

// What the required-update screen shows of StoreVM::appUpdate: a headline built from the
// application's name and the required version, and the lines of the notice. Follows every
// change of the notice. Main thread only.
class UpdateScreenVM : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList headlineParts READ headlineParts NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QVariantList offers READ offers NOTIFY changed)
public:
    explicit UpdateScreenVM(QObject* parent = nullptr);

    // The three parts of the headline, in order: the localized "kNewVersionAppMessage" with
    // the name, the version and an empty text; the localized "AppStore."; the localized
    // "kNewVersionAppUpdateNow".
    static QStringList headlineParts(const QString& appName, const QString& version);
    QStringList headlineParts() const;
    // The parts as styled text for one Text item, the second part in its own colour. Every
    // part is escaped: the version and the texts come from outside and are shown as text.
    QString headline() const;
    // One map per line of the notice, in order: "title" and "text", shown verbatim;
    // "TITLE_NOT_FOUND" and "DESCRIPTION_NOT_FOUND" stand in for a missing one.
    QVariantList offers() const;

    static inline const QString missingTitle = QStringLiteral("TITLE_NOT_FOUND");
    static inline const QString missingText = QStringLiteral("DESCRIPTION_NOT_FOUND");

Q_SIGNALS:
    void changed();
};
