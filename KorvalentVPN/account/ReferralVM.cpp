/*
 * Derives the referral screen's values from StoreVM's current user on every read. The static
 * overloads take a user record, and the instance getters pass them StoreVM's user. One relayed
 * userChanged signal notifies all six properties. shareCode logs an analytics event, copies the
 * code where a clipboard exists, and always shows a toast.
 */
#include "account/ReferralVM.h"

#include "state/AnalyticsVM.h"
#include "state/Localization.h"
#include "state/StoreVM.h"
#include "state/StringFormat.h"
#include "state/Toast.h"

#include <QClipboard>
#include <QGuiApplication>
#include <cmath>
#include <limits>

namespace {
// The reward used when the user, or the user's promocodeGiveBall, is absent.
constexpr qint64 kDefaultReward = 40;
}

ReferralVM::ReferralVM(QObject* parent)
    : QObject(parent)
{
    connect(&StoreVM::shared(), &StoreVM::userChanged, this, &ReferralVM::userChanged);
}

QString ReferralVM::myCode(const std::optional<UserDTO>& user)
{
    // The code is shown in upper case; without a user or a code the result is a single space.
    return user && user->promocode ? user->promocode->toUpper() : QStringLiteral(" ");
}

qint64 ReferralVM::wholePoints(const std::optional<UserDTO>& user)
{
    if (!user || !user->balance || std::isnan(*user->balance))
        return 0;
    // Truncates toward zero: 12.9 gives 12 and -3.7 gives -3. The infinities reach the two clamps
    // below.
    const double whole = std::trunc(*user->balance);
    // 2^63 is exactly representable; every double below it converts without overflow.
    if (whole >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    // -2^63 itself equals the qint64 minimum, so this branch returns the exact value for it and
    // clamps anything lower.
    if (whole <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(whole);
}

qint64 ReferralVM::reward(const std::optional<UserDTO>& user)
{
    // A reward of zero from the service stays zero; only an absent value falls back to 40.
    return user && user->promocodeGiveBall ? *user->promocodeGiveBall : kDefaultReward;
}

bool ReferralVM::primaryReferrer(const std::optional<UserDTO>& user)
{
    return user && user->primaryReferral.value_or(false);
}

QString ReferralVM::myCode() const
{
    return myCode(StoreVM::shared().user());
}

QString ReferralVM::points() const
{
    return Strings::localizedFormat(QStringLiteral("points"), {QVariant::fromValue(wholePoints(StoreVM::shared().user()))});
}

qint64 ReferralVM::reward() const
{
    return reward(StoreVM::shared().user());
}

QString ReferralVM::rewardText() const
{
    return Strings::localizedFormat(QStringLiteral("%lld"), {QVariant::fromValue(reward())});
}

QString ReferralVM::discountDescription() const
{
    const QVariant r = QVariant::fromValue(reward());
    // The same reward fills both placeholders of the description.
    return Strings::localizedFormat(QStringLiteral("discountDescription"), {r, r});
}

bool ReferralVM::primaryReferrer() const
{
    return primaryReferrer(StoreVM::shared().user());
}

void ReferralVM::shareCode()
{
    AnalyticsVM::shared().logEvent(QStringLiteral("share_refferal"));
    // A clipboard exists only in a GUI application.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(myCode());
    // The toast is shown even when there was no clipboard to copy to.
    Toast::shared().show(localized(QStringLiteral("codeCopied")));
}
