#pragma once

#include "platform/netext/VpnConfiguration.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The saved VPN configurations: one JSON file per configuration, named after its
// identifier, in a folder of the application's data location that only the user can read.
// Each configuration has its own file so that writing one never touches another. Files
// are written atomically; a file that does not parse counts as no saved configuration and
// is left where it is; one that cannot be read at all (an I/O error) is reported as such.
// Main thread only.
class VpnPreferences
{
public:
    enum class ReadStatus {
        found,
        absent,
        corrupt,   // the file is there but is not a configuration: counts as nothing saved
        unreadable // the file is there but cannot be read
    };
    struct ReadResult {
        ReadStatus status = ReadStatus::absent;
        VpnConfigurationRecord record;
    };

    static QString directory();
    // Tests point the store at a temporary folder.
    static void setDirectory(const QString& path);

    static ReadResult read(const QString& identifier);
    // False, with the reason, when the file could not be written.
    static bool write(const QString& identifier, const VpnConfigurationRecord& record, QString* error = nullptr);
    // True when no file is left (also when there was none).
    static bool remove(const QString& identifier);
    // Identifiers of the saved configurations whose identifier starts with prefix and whose
    // file parses, oldest first. Null when the folder exists but cannot be listed.
    static std::optional<QStringList> identifiers(const QString& prefix);

    static QJsonObject encode(const VpnConfigurationRecord& record);
    static std::optional<VpnConfigurationRecord> decode(const QJsonObject& object);

    VpnPreferences() = delete;
};
