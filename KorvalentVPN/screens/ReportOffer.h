#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

// One entry of the report-a-problem sheet: a common trouble with its symbol, title and
// explanation. The rows only inform; they have no action.
struct ReportOffer {
    QUuid id;
    QString icon;     // system symbol name
    QString title;    // localized
    QString subtitle; // localized

    // The five entries, made once, at the first use, with the texts of that moment; the same
    // entries (and identities) for the rest of the run.
    static const QList<ReportOffer>& all();
};

// ReportOffer::all() as rows for the sheet.
class ReportOfferModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
public:
    enum Role { IdRole = Qt::UserRole + 1, IconRole, TitleRole, SubtitleRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};
