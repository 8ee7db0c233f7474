#include "screens/DataUsageVM.h"

#include "state/Localization.h"

#include <QJSEngine>
#include <QLocale>

DataUsageVM& DataUsageVM::shared()
{
    static DataUsageVM* vm = new DataUsageVM; // lives until the process ends
    return *vm;
}

DataUsageVM* DataUsageVM::create(QQmlEngine*, QJSEngine*)
{
    DataUsageVM* vm = &shared();
    QJSEngine::setObjectOwnership(vm, QJSEngine::CppOwnership);
    return vm;
}

void DataUsageVM::start()
{
    // The interface counters arrive with the VPN controller.
}

void DataUsageVM::stop(const QString&)
{
    // The interface counters arrive with the VPN controller.
}

void DataUsageVM::showServerPing(const GroupServerDTO* group)
{
    const double ping = group ? group->pingOrZero() : 0.0;
    // A whole number keeps one fractional digit: 234 is written 234.0.
    QString text = QString::number(ping, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    m_pingLabel = text + QLatin1Char(' ') + localized(QStringLiteral("MS"));
    Q_EMIT pingLabelChanged();
}
