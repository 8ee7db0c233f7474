#include "state/Localization.h"

#include <QCoreApplication>

QString localized(const QString& key)
{
    const QByteArray id = key.toUtf8();
    return qtTrId(id.constData());
}
