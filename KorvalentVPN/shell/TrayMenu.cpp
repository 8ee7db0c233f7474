#include "TrayMenu.h"

#include "state/Localization.h"
#include "state/StoreVM.h"

#include <QAction>

namespace {
// The statuses in which the power button stops the tunnel.
bool tunnelUp(int status)
{
    return status == StoreVM::Connecting || status == StoreVM::Connected;
}
}

TrayMenu::TrayMenu(QObject* parent)
    : QObject(parent)
{
    m_window = m_menu.addAction(QString());
    m_connection = m_menu.addAction(QString());
    m_menu.addSeparator();
    m_quit = m_menu.addAction(localized(QStringLiteral("tray.quit")));

    connect(m_window, &QAction::triggered, this, [this] { Q_EMIT windowRequested(!m_windowShown); });
    connect(m_connection, &QAction::triggered, this, &TrayMenu::connectionToggleRequested);
    connect(m_quit, &QAction::triggered, this, &TrayMenu::quitRequested);

    StoreVM& store = StoreVM::shared();
    connect(&store, &StoreVM::statusChanged, this, &TrayMenu::updateConnection);
    connect(&store, &StoreVM::appUpdateChanged, this, &TrayMenu::updateConnection);
    setWindowShown(false);
    updateConnection();
}

void TrayMenu::setWindowShown(bool shown)
{
    m_windowShown = shown;
    m_window->setText(localized(shown ? QStringLiteral("tray.close") : QStringLiteral("tray.open")));
}

void TrayMenu::updateConnection()
{
    const StoreVM& store = StoreVM::shared();
    const bool up = tunnelUp(store.status());
    m_connection->setText(localized(up ? QStringLiteral("tray.disconnect") : QStringLiteral("tray.connect")));
    // Stopping is always possible. Starting is not while the tunnel is going down, nor while
    // the required-update screen covers the power button.
    m_connection->setEnabled(up || (store.status() != StoreVM::Disconnecting && !store.hasAppUpdate()));
}
