#pragma once

#include "state/AccountRecords.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// What the referral screen shows, derived from StoreVM's user on every read (an absent user
// counts as every field absent), and its share action. Main thread only.
class ReferralVM : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString myCode READ myCode NOTIFY userChanged)
    Q_PROPERTY(QString points READ points NOTIFY userChanged)
    Q_PROPERTY(qint64 reward READ reward NOTIFY userChanged)
    Q_PROPERTY(QString rewardText READ rewardText NOTIFY userChanged)
    Q_PROPERTY(QString discountDescription READ discountDescription NOTIFY userChanged)
    Q_PROPERTY(bool primaryReferrer READ primaryReferrer NOTIFY userChanged)
public:
    explicit ReferralVM(QObject* parent = nullptr);

    // The derivations for a given user record.
    static QString myCode(const std::optional<UserDTO>& user);
    // The whole-number part of the balance (toward zero); 0 when absent or not a number,
    // and the nearest 64-bit integer beyond that range.
    static qint64 wholePoints(const std::optional<UserDTO>& user);
    static qint64 reward(const std::optional<UserDTO>& user);
    static bool primaryReferrer(const std::optional<UserDTO>& user);

    QString myCode() const;
    QString points() const;
    qint64 reward() const;
    QString rewardText() const;
    QString discountDescription() const;
    bool primaryReferrer() const;

    // There is no system share sheet here: the code goes to the clipboard and the user is
    // told so.
    Q_INVOKABLE void shareCode();

Q_SIGNALS:
    void userChanged();
};
