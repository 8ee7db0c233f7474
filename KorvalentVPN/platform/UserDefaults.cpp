/*
 * Keeps typed settings in memory in a hash from key to kind and value, filled from one JSON file
 * when the store is made or repointed, and rewrites that whole file after every change. On disk
 * each key maps to an object {"kind": name, "value": ...}, with integers stored as decimal text
 * and bytes as Base64 so that both come back unchanged. load() skips any entry whose kind name is
 * unknown or whose value has the wrong JSON type. save() makes the owner-only folder when needed
 * and writes through QSaveFile, so the old file stays in place until the new one is committed.
 */
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
// These names are what the file's "kind" fields hold and what kindFromName matches against;
// renaming one would make load() skip every stored entry of that kind. The return after the switch
// covers a value outside the enum.
const char* kindName(UserDefaults::Kind kind)
{
    switch (kind) {
    case UserDefaults::Kind::Text: return "text";
    case UserDefaults::Kind::Bool: return "bool";
    case UserDefaults::Kind::Integer: return "integer";
    case UserDefaults::Kind::Double: return "double";
    case UserDefaults::Kind::Data: return "data";
    }
    return "text";
}

// Tries each kind's name in turn; a missing "kind" field reads as the empty text, matches none,
// and the entry is skipped.
std::optional<UserDefaults::Kind> kindFromName(const QString& name)
{
    for (auto k : {UserDefaults::Kind::Text, UserDefaults::Kind::Bool, UserDefaults::Kind::Integer,
                   UserDefaults::Kind::Double, UserDefaults::Kind::Data}) {
        if (name == QLatin1String(kindName(k)))
            return k;
    }
    return std::nullopt;
}

// The folder of the settings is this user's alone, as the file is: it also holds the
// temporary file of each save. One made here is made with mode 0700 from the start; the
// folders above it, shared with other applications, keep the umask's mode.
void makeFolder(const QString& path)
{
    // An existing folder returns here, so its mode is never changed.
    if (QFileInfo::exists(path))
        return;
    const QFileInfo info(path);
    // The parents are made with the umask's mode; only the last folder gets 0700.
    QDir().mkpath(info.absolutePath());
    QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
}

UserDefaults& UserDefaults::standard()
{
    // Built on the first call and loaded once from <AppConfigLocation>/defaults.json; later calls
    // share the same store.
    static UserDefaults defaults(
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/defaults.json"));
    return defaults;
}

UserDefaults::UserDefaults(QString filePath)
    : m_filePath(std::move(filePath))
{
    load();
}

void UserDefaults::setFilePath(const QString& filePath)
{
    m_filePath = filePath;
    // Cleared first so that no key from the previous file survives; a missing new file leaves the
    // store empty.
    m_values.clear();
    load();
}

void UserDefaults::load()
{
    QFile file(m_filePath);
    // A missing or unreadable file is not an error: the store stays empty and the file is not
    // touched.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return;
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        // A value that is not an object becomes an empty object, so its kind is unknown and it is
        // skipped.
        const QJsonObject entry = it.value().toObject();
        const auto kind = kindFromName(entry.value(QLatin1String("kind")).toString());
        const QJsonValue v = entry.value(QLatin1String("value"));
        if (!kind)
            continue;
        switch (*kind) {
        case Kind::Text:
            if (v.isString())
                m_values.insert(it.key(), {*kind, v.toString()});
            break;
        case Kind::Bool:
            if (v.isBool())
                m_values.insert(it.key(), {*kind, v.toBool()});
            break;
        case Kind::Integer:
            // Kept as text: a JSON number cannot hold every 64-bit integer exactly.
            if (v.isString()) {
                bool ok = false;
                const qint64 n = v.toString().toLongLong(&ok);
                if (ok)
                    m_values.insert(it.key(), {*kind, n});
            }
            break;
        case Kind::Double:
            if (v.isDouble())
                m_values.insert(it.key(), {*kind, v.toDouble()});
            break;
        case Kind::Data:
            if (v.isString())
                m_values.insert(it.key(), {*kind, QByteArray::fromBase64(v.toString().toLatin1())});
            break;
        }
    }
}

bool UserDefaults::save() const
{
    QJsonObject root;
    // The file is rebuilt from the whole map, so any entry load() skipped disappears at the next
    // save.
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        QJsonObject entry;
        entry.insert(QLatin1String("kind"), QLatin1String(kindName(it->kind)));
        switch (it->kind) {
        case Kind::Text: entry.insert(QLatin1String("value"), it->value.toString()); break;
        case Kind::Bool: entry.insert(QLatin1String("value"), it->value.toBool()); break;
        case Kind::Integer: entry.insert(QLatin1String("value"), QString::number(it->value.toLongLong())); break;
        case Kind::Double: entry.insert(QLatin1String("value"), it->value.toDouble()); break;
        case Kind::Data:
            entry.insert(QLatin1String("value"), QString::fromLatin1(it->value.toByteArray().toBase64()));
            break;
        }
        root.insert(it.key(), entry);
    }
    // QSaveFile writes a temporary file beside the target, so the folder must exist before open().
    makeFolder(QFileInfo(m_filePath).absolutePath());
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    // commit() renames the finished file into place; on any failure it returns false and the
    // previous file stays as it was.
    return file.commit();
}

bool UserDefaults::contains(const QString& key) const
{
    return m_values.contains(key);
}

std::optional<UserDefaults::Kind> UserDefaults::kind(const QString& key) const
{
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->kind;
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const auto it = m_values.find(key);
    if (it == m_values.end() || it->kind != Kind::Text)
        return std::nullopt;
    return it->value.toString();
}

bool UserDefaults::boolValue(const QString& key) const
{
    const auto it = m_values.find(key);
    // Absent, another kind, and a stored false all answer false; kind() tells them apart.
    return it != m_values.end() && it->kind == Kind::Bool && it->value.toBool();
}

std::optional<qint64> UserDefaults::integer(const QString& key) const
{
    const auto it = m_values.find(key);
    if (it == m_values.end() || it->kind != Kind::Integer)
        return std::nullopt;
    return it->value.toLongLong();
}

std::optional<double> UserDefaults::number(const QString& key) const
{
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    // Integers are widened to double, so values past 2^53 round, e.g. 2^53+1 reads as 2^53.
    if (it->kind == Kind::Integer)
        return double(it->value.toLongLong());
    if (it->kind == Kind::Double)
        return it->value.toDouble();
    return std::nullopt;
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    const auto it = m_values.find(key);
    if (it == m_values.end() || it->kind != Kind::Data)
        return std::nullopt;
    return it->value.toByteArray();
}

void UserDefaults::set(const QString& key, Kind kind, const QVariant& value)
{
    // Replaces any earlier value under the key whatever its kind. The value stays in memory even
    // when the write fails; only synchronize() reports whether it reached the file.
    m_values.insert(key, {kind, value});
    save();
}

void UserDefaults::setString(const QString& key, const QString& value) { set(key, Kind::Text, value); }
void UserDefaults::setBool(const QString& key, bool value) { set(key, Kind::Bool, value); }
void UserDefaults::setInteger(const QString& key, qint64 value) { set(key, Kind::Integer, value); }
void UserDefaults::setDouble(const QString& key, double value) { set(key, Kind::Double, value); }
void UserDefaults::setData(const QString& key, const QByteArray& value) { set(key, Kind::Data, value); }

void UserDefaults::remove(const QString& key)
{
    // Removing an absent key leaves the file untouched.
    if (m_values.remove(key))
        save();
}

bool UserDefaults::synchronize()
{
    return save();
}
