/*
 * Writes log lines to stdout with a time stamp and, when one is set, to a sink; it also masks
 * secrets in JSON and shortens request bodies for those lines. The sink and the quiet switch live
 * in function-local statics shared by every caller.
 */
#include "DevLog.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cstdio>

namespace {
DevLog::Sink& sink()
{
    static DevLog::Sink s;
    return s;
}
bool& quiet()
{
    static bool q = false;
    return q;
}

const QSet<QString>& secretKeys()
{
    static const QSet<QString> keys{QStringLiteral("token"), QStringLiteral("refreshToken"),
                                    QStringLiteral("credentials"), QStringLiteral("authorizationCode"),
                                    QStringLiteral("password")};
    return keys;
}
constexpr int kMaxBodyText = 300;
}

namespace DevLog {

void line(const QString& text)
{
    // The sink receives the text without the time stamp, and quiet silences only stdout, never the
    // sink.
    const QString stamped = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz ")) + text;
    if (sink())
        sink()(text);
    if (quiet())
        return;
    const QByteArray bytes = stamped.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Flushing after each line keeps output visible at once even when stdout is a pipe.
    std::fflush(stdout);
}

void setSink(Sink s, bool q)
{
    sink() = std::move(s);
    quiet() = q;
}

QString secretPrefix(const QString& secret)
{
    if (secret.isEmpty())
        return QStringLiteral("(empty)");
    // Keeps the first six characters, so ya29.dev-abc becomes ya29.d...
    return secret.left(6) + QStringLiteral("...");
}

QJsonValue maskSecrets(const QJsonValue& value)
{
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& element : value.toArray())
            out.append(maskSecrets(element));
        return out;
    }
    if (!value.isObject())
        return value;
    QJsonObject out = value.toObject();
    for (auto it = out.begin(); it != out.end(); ++it) {
        // Only string values under these keys are masked; an object or array under such a key is
        // walked like any other.
        if (secretKeys().contains(it.key()) && it.value().isString())
            it.value() = secretPrefix(it.value().toString());
        else
            it.value() = maskSecrets(it.value());
    }
    return out;
}

QString bodySummary(const QByteArray& body)
{
    if (body.isEmpty())
        return QString();
    // Wrapped in an array so that a bare string, number or boolean parses as well.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson("[" + body + "]", &error);
    // The size test rejects bodies that parse only as several values, for example 1,2, which
    // becomes [1,2].
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        return QStringLiteral("(%1 bytes, not JSON)").arg(body.size());
    const QByteArray compact = QJsonDocument(QJsonArray{maskSecrets(document.array().at(0))}).toJson(QJsonDocument::Compact);
    // mid strips the brackets added for parsing; longer results are cut to 300 characters plus an
    // ellipsis.
    QString text = QString::fromUtf8(compact.mid(1, compact.size() - 2));
    if (text.size() > kMaxBodyText)
        text = text.left(kMaxBodyText) + QStringLiteral("...");
    return text;
}

}
