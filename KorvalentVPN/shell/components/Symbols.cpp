/*
 * Maps the symbol names that screens use to Material Icons ligatures, through one table built on
 * first use. `lookup()` and the two invokable accessors read that table. `fontFamily()` settles
 * the icon font's family once per process, taking an installed family or registering the font
 * file. QML reaches all of this through one shared instance.
 */
#include "Symbols.h"

#include "platform/QmlShared.h"

#include <QFontDatabase>
#include <QHash>

namespace {

// A function-local static, so the table is built once, at its first call, and C++ guarantees that
// build runs only once even under concurrent first calls.
const QHash<QString, Symbols::Glyph>& table()
{
    // The second member of each entry is the inner mark for the two-colour form; `{}` leaves it
    // empty, so that symbol only draws in one colour.
    static const QHash<QString, Symbols::Glyph> glyphs = {
        // Tab bar icons (image assets named by the tab's raw value).
        {QStringLiteral("tab.home"), {QStringLiteral("home"), {}}},
        {QStringLiteral("tab.assistant"), {QStringLiteral("forum"), {}}},
        {QStringLiteral("tab.profile"), {QStringLiteral("person"), {}}},
        // System symbols.
        {QStringLiteral("power"), {QStringLiteral("power_settings_new"), {}}},
        {QStringLiteral("shield.fill"), {QStringLiteral("shield"), {}}},
        {QStringLiteral("shield.slash.fill"), {QStringLiteral("remove_moderator"), {}}},
        {QStringLiteral("xmark.circle.fill"), {QStringLiteral("cancel"), QStringLiteral("close")}},
        {QStringLiteral("checkmark"), {QStringLiteral("check"), {}}},
        {QStringLiteral("checkmark.circle.fill"), {QStringLiteral("check_circle"), QStringLiteral("check")}},
        {QStringLiteral("lock.circle.fill"), {QStringLiteral("lock"), QStringLiteral("lock")}},
        {QStringLiteral("paperplane.circle.fill"), {QStringLiteral("send"), QStringLiteral("send")}},
        {QStringLiteral("paperplane.fill"), {QStringLiteral("send"), {}}},
        {QStringLiteral("chevron.left"), {QStringLiteral("chevron_left"), {}}},
        {QStringLiteral("chevron.right"), {QStringLiteral("chevron_right"), {}}},
        {QStringLiteral("chevron.down"), {QStringLiteral("expand_more"), {}}},
        {QStringLiteral("arrow.triangle.2.circlepath"), {QStringLiteral("sync"), {}}},
        {QStringLiteral("exclamationmark.octagon"), {QStringLiteral("report_gmailerrorred"), {}}},
        {QStringLiteral("hand.thumbsup.fill"), {QStringLiteral("thumb_up"), {}}},
        {QStringLiteral("hand.raised"), {QStringLiteral("back_hand"), {}}},
        {QStringLiteral("doc.on.doc.fill"), {QStringLiteral("content_copy"), {}}},
        {QStringLiteral("questionmark.circle"), {QStringLiteral("help_outline"), {}}},
        {QStringLiteral("network.badge.shield.half.filled"), {QStringLiteral("vpn_lock"), {}}},
        {QStringLiteral("square.and.arrow.up"), {QStringLiteral("ios_share"), {}}},
        // The report sheet's troubles.
        {QStringLiteral("personalhotspot"), {QStringLiteral("wifi_tethering"), {}}},
        {QStringLiteral("network"), {QStringLiteral("language"), {}}},
        {QStringLiteral("app.badge"), {QStringLiteral("apps"), {}}},
        {QStringLiteral("wifi.exclamationmark"), {QStringLiteral("signal_wifi_bad"), {}}},
        {QStringLiteral("info"), {QStringLiteral("info_outline"), {}}},
    };
    return glyphs;
}

}

std::optional<Symbols::Glyph> Symbols::lookup(const QString& name)
{
    // `constFind` looks the name up once and never inserts, which keeps the table read-only.
    const auto it = table().constFind(name);
    if (it == table().constEnd())
        return std::nullopt;
    return *it;
}

QStringList Symbols::names()
{
    // `QHash` keys come out in no set order, so callers that need a stable order must sort them.
    return table().keys();
}

QString Symbols::fontFamily()
{
    // The lambda runs once, and its answer is cached for the process, including the fallback name
    // when registration fails.
    static const QString family = [] {
        const QString wanted = QStringLiteral("Material Icons");
        if (QFontDatabase::families().contains(wanted))
            return wanted;
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(
            "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
        const QStringList loaded = QFontDatabase::applicationFontFamilies(id);
        // The family registered from the file may differ from the wanted name, so the name the
        // database reports is used.
        return loaded.isEmpty() ? wanted : loaded.first();
    }();
    return family;
}

Symbols* Symbols::create(QQmlEngine*, QJSEngine*)
{
    // The one instance is made on the first call, and every later call, from any engine, gets the
    // same object.
    static Symbols* symbols = new Symbols; // stateless; lives until the process ends
    return qmlShared(*symbols);
}

QString Symbols::ligature(const QString& name) const
{
    const auto glyph = lookup(name);
    // An unknown name and a symbol without an inner mark both give the empty text, so callers
    // cannot tell the two cases apart.
    return glyph ? glyph->ligature : QString();
}

QString Symbols::innerLigature(const QString& name) const
{
    const auto glyph = lookup(name);
    return glyph ? glyph->innerLigature : QString();
}
