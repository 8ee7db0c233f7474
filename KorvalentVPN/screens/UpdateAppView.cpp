/*
 * Feeds the required-update screen. applicationInfo gathers the app's name, version and identifier
 * under Info.plist-style keys, and infoPlistValue reads a text value from such a map.
 * UpdateScreenVM turns StoreVM's update notice into headline parts, one escaped rich-text headline
 * and title/text rows. All three properties are re-announced on every appUpdateChanged.
 */
#include "screens/UpdateAppView.h"

#include "platform/Config.h"
#include "state/Localization.h"
#include "state/StoreVM.h"
#include "state/StringFormat.h"

#include <QGuiApplication>

QVariantMap applicationInfo()
{
    // Read anew on each call, with nothing cached.
    return {{QStringLiteral("CFBundleName"), QGuiApplication::applicationDisplayName()},
            {QStringLiteral("CFBundleShortVersionString"), Config::appVersion()},
            {QStringLiteral("CFBundleIdentifier"), Config::instance().bundleId}};
}

std::optional<QString> infoPlistValue(const QString& key, const QVariantMap& info)
{
    const QVariant value = info.value(key);
    // A missing key gives an invalid QVariant, which fails this check too. A number is refused
    // rather than converted.
    if (value.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

UpdateScreenVM::UpdateScreenVM(QObject* parent)
    : QObject(parent)
{
    // One signal serves all three properties, so QML re-reads them together.
    connect(&StoreVM::shared(), &StoreVM::appUpdateChanged, this, &UpdateScreenVM::changed);
}

QStringList UpdateScreenVM::headlineParts(const QString& appName, const QString& version)
{
    return {Strings::localizedFormat(QStringLiteral("kNewVersionAppMessage"), {appName, version, QString()}),
            localized(QStringLiteral("AppStore.")), localized(QStringLiteral("kNewVersionAppUpdateNow"))};
}

QStringList UpdateScreenVM::headlineParts() const
{
    const auto update = StoreVM::shared().appUpdate();
    // A missing name, no notice or no version yields empty text, and the headline is still built.
    return headlineParts(infoPlistValue(QStringLiteral("CFBundleName")).value_or(QString()),
                         update ? update->version.value_or(QString()) : QString());
}

QString UpdateScreenVM::headline() const
{
    const QStringList parts = headlineParts();
    const auto styled = [](const QString& text) {
        // Escaping comes before the newline replacement, so the inserted <br> survives. For
        // example, "A<B\nC" becomes "A&lt;B<br>C".
        return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    };
    // value() gives empty text for any missing part, so a short list cannot index out of range.
    return styled(parts.value(0)) + QStringLiteral("<font color=\"#dd5887\">") + styled(parts.value(1))
           + QStringLiteral("</font>") + styled(parts.value(2));
}

QVariantList UpdateScreenVM::offers() const
{
    QVariantList rows;
    const auto update = StoreVM::shared().appUpdate();
    // No notice or no offers list gives an empty list.
    if (!update || !update->offers)
        return rows;
    for (const auto& offer : *update->offers) {
        // A null entry still yields a row, with both placeholders, so the row count matches the
        // notice's entry count.
        const bool present = offer != nullptr;
        rows.append(QVariantMap{
            {QStringLiteral("title"), present && offer->title ? *offer->title : missingTitle},
            {QStringLiteral("text"), present && offer->text ? *offer->text : missingText},
        });
    }
    return rows;
}
