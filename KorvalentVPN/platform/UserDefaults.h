#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <optional>

// Typed key-value settings kept in one JSON file in the application's configuration
// location. Every value keeps its kind (text, boolean, integer, double, bytes) across
// restarts, because the state's rules read a value stored with another kind as absent.
// Every write is saved at once, atomically; a file that does not parse counts as empty and
// is left alone until the next write replaces it. Main thread only.
class UserDefaults
{
public:
    enum class Kind { Text, Bool, Integer, Double, Data };

    static UserDefaults& standard();

    explicit UserDefaults(QString filePath);

    QString filePath() const { return m_filePath; }
    // Points the store at another file and reads it (tests use a temporary folder).
    void setFilePath(const QString& filePath);

    bool contains(const QString& key) const;
    std::optional<Kind> kind(const QString& key) const;

    // Each getter answers only for a value of its own kind; any other kind reads as absent.
    std::optional<QString> string(const QString& key) const;
    bool boolValue(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    std::optional<double> number(const QString& key) const; // an integer or a double
    std::optional<QByteArray> data(const QString& key) const;

    void setString(const QString& key, const QString& value);
    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setData(const QString& key, const QByteArray& value);
    void remove(const QString& key);

    // Writes are saved immediately; this re-saves and answers whether the file is written.
    bool synchronize();

private:
    struct Value {
        Kind kind;
        QVariant value;
    };
    void set(const QString& key, Kind kind, const QVariant& value);
    void load();
    bool save() const;

    QString m_filePath;
    QHash<QString, Value> m_values;
};
