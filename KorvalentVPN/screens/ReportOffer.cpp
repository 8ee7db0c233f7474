/*
 * Builds the report sheet's entries once per process and serves them to QML as a read-only flat
 * list model. Each row's roles are read straight from the shared list on every call.
 */
#include "screens/ReportOffer.h"

#include "state/Localization.h"

const QList<ReportOffer>& ReportOffer::all()
{
    // The immediately invoked lambda fills a function-local static, so the list and its texts are
    // made on the first call only.
    static const QList<ReportOffer> offers = [] {
        const auto offer = [](const char* icon, const char* number) {
            const QString n = QString::fromLatin1(number);
            // A fresh random UUID for each entry, so identities hold for the run but differ
            // between runs.
            return ReportOffer{QUuid::createUuid(), QString::fromLatin1(icon),
                               localized(QStringLiteral("reportBanner%1Title").arg(n)),
                               localized(QStringLiteral("reportBanner%1Description").arg(n))};
        };
        // The fourth entry carries the texts numbered 4, the fifth those numbered 3.
        return QList<ReportOffer>{offer("personalhotspot", "0"), offer("network", "1"), offer("app.badge", "2"),
                                  offer("wifi.exclamationmark", "4"), offer("info", "3")};
    }();
    return offers;
}

int ReportOfferModel::rowCount(const QModelIndex& parent) const
{
    // Flat list: a valid parent has no children.
    return parent.isValid() ? 0 : int(ReportOffer::all().size());
}

QVariant ReportOfferModel::data(const QModelIndex& index, int role) const
{
    // Rejects child indexes and rows past the end, which keeps the all()[row] lookup below in
    // range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ReportOffer& offer = ReportOffer::all()[index.row()];
    switch (role) {
    case IdRole:
        return offer.id.toString(QUuid::WithoutBraces);
    case IconRole:
        return offer.icon;
    case TitleRole:
        return offer.title;
    case SubtitleRole:
        return offer.subtitle;
    default:
        return {};
    }
}

QHash<int, QByteArray> ReportOfferModel::roleNames() const
{
    return {{IdRole, "offerId"}, {IconRole, "icon"}, {TitleRole, "title"}, {SubtitleRole, "subtitle"}};
}
