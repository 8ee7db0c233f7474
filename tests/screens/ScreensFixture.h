#pragma once

// The common start of the screens' C++ tests: fresh settings, an in-memory secret store,
// a fresh app state, the English texts and a record of the diagnostic lines and analytics events.

#include "platform/ConsoleLog.h"
#include "platform/UserDefaults.h"
#include "platform/analytics/GoogleAnalytics.h"
#include "platform/secrets/SecretStore.h"
#include "state/AccessTokenStore.h"
#include "state/Localization.h"
#include "state/StoreVM.h"

#include <QFile>
#include <QJsonObject>
#include <QObject>
#include <QTemporaryDir>

class ScreensFixture
{
public:
    struct Event {
        QString name;
        QVariantMap parameters;
    };

    // Call from the test's init(); the StoreVM is new, so make view-models after it.
    StoreVM& start()
    {
        QFile::remove(m_dir.filePath(QStringLiteral("defaults.json")));
        UserDefaults::standard().setFilePath(m_dir.filePath(QStringLiteral("defaults.json")));
        SecretStore::setShared(std::make_unique<InMemorySecretStore>());
        AccessTokenStore::resetForTests();
        StoreVM::resetSharedForTests();
        Localization::install(QLocale(QLocale::English, QLocale::UnitedStates));
        printed.clear();
        events.clear();
        ConsoleLog::setSink([this](const QString& line) { printed << line; });
        QObject::disconnect(m_events);
        m_events = QObject::connect(&GoogleAnalytics::shared(), &GoogleAnalytics::eventLogged,
                                    [this](const QString& name, const QVariant& parameters) {
                                        events.append({name, parameters.toMap()});
                                    });
        return StoreVM::shared();
    }
    // Call from cleanup().
    void stop()
    {
        ConsoleLog::setSink({});
        QObject::disconnect(m_events);
    }

    QStringList eventNames() const
    {
        QStringList names;
        for (const Event& e : events)
            names << e.name;
        return names;
    }

    static GroupServerPtr group(const QJsonObject& json, std::optional<double> ping = std::nullopt)
    {
        GroupServerPtr g = GroupServerDTO::fromJson(json);
        g->setPing(ping);
        return g;
    }

    QStringList printed;
    QList<Event> events;

private:
    QTemporaryDir m_dir;
    QMetaObject::Connection m_events;
};
