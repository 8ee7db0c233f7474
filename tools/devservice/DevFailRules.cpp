/*
 * Parses, prints and matches the fault rules. A rule's text is MODE[=S][:PATH], and text() writes
 * the same form back. The list is searched from the newest rule, so the most recently added
 * covering rule is the one applied.
 */
#include "DevFailRules.h"

namespace {
const QString kPushChannel = QStringLiteral("/ws");
// The stand-in's own control paths stay reachable whatever fails, so that a test can still
// read what arrived.
const QString kControlPrefix = QStringLiteral("/devservice/");

struct ModeName {
    DevFailRule::Mode mode;
    const char* name;
};
constexpr ModeName kModes[] = {
    {DevFailRule::Mode::down, "down"},
    {DevFailRule::Mode::status500, "500"},
    {DevFailRule::Mode::malformed, "malformed"},
    {DevFailRule::Mode::slow, "slow"},
    {DevFailRule::Mode::drop, "drop"},
};
constexpr double kMaxSlowSeconds = 600.0;
}

bool DevFailRule::covers(const QString& requestPath) const
{
    // The control prefix is excluded first, so even a rule naming a control path explicitly never
    // covers it.
    if (requestPath.startsWith(kControlPrefix))
        return false;
    // A rule without a path covers everything except the push channel; faulting "/ws" needs a rule
    // written with that path.
    if (path.isEmpty())
        return requestPath != kPushChannel;
    if (path.endsWith(QLatin1Char('*')))
        return requestPath.startsWith(path.chopped(1));
    return requestPath == path;
}

QString DevFailRule::text() const
{
    QString name;
    for (const ModeName& m : kModes) {
        if (m.mode == mode)
            name = QLatin1String(m.name);
    }
    // Example: a slow rule of 2.5 seconds on "/x" prints as "slow=2.5:/x".
    if (mode == Mode::slow)
        name += QLatin1Char('=') + QString::number(seconds);
    return path.isEmpty() ? name : name + QLatin1Char(':') + path;
}

std::optional<DevFailRule> DevFailRule::parse(const QString& text, QString* error)
{
    auto fail = [error](const QString& why) -> std::optional<DevFailRule> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Only the first colon splits mode from path, so a path may contain further colons.
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    QString modeText = colon < 0 ? text : text.left(colon);
    DevFailRule rule;
    if (colon >= 0) {
        rule.path = text.mid(colon + 1);
        if (!rule.path.startsWith(QLatin1Char('/')))
            return fail(QStringLiteral("the path of a rule begins with \"/\": %1").arg(text));
    }
    const qsizetype equals = modeText.indexOf(QLatin1Char('='));
    if (equals >= 0) {
        bool ok = false;
        // "slow=2.5" is accepted; "500=3", "slow=" or a value outside 0 to 600 is rejected, and
        // plain "slow" keeps the 5-second default.
        rule.seconds = modeText.mid(equals + 1).toDouble(&ok);
        modeText = modeText.left(equals);
        if (modeText != QLatin1String("slow") || !ok || rule.seconds < 0 || rule.seconds > kMaxSlowSeconds)
            return fail(QStringLiteral("only slow takes seconds, 0 to %1: %2").arg(kMaxSlowSeconds).arg(text));
    }
    for (const ModeName& m : kModes) {
        if (modeText == QLatin1String(m.name)) {
            rule.mode = m.mode;
            return rule;
        }
    }
    return fail(QStringLiteral("unknown mode \"%1\" (down, 500, malformed, slow[=S], drop)").arg(modeText));
}

void DevFailRules::clear(const QString& path)
{
    if (path.isEmpty()) {
        m_rules.clear();
        return;
    }
    m_rules.removeIf([&path](const DevFailRule& rule) { return rule.path == path; });
}

std::optional<DevFailRule> DevFailRules::match(const QString& requestPath) const
{
    // Newest first, so where several rules cover a path the one added last is returned.
    for (auto it = m_rules.crbegin(); it != m_rules.crend(); ++it) {
        if (it->covers(requestPath))
            return *it;
    }
    return std::nullopt;
}
