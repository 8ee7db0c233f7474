/*
 * Builds the tray menu's entries and keeps their text, enabled and visible state in step with
 * StoreVM and KillSwitchBlock. TrayAction setters emit changed only on an actual change, and
 * trigger emits triggered only for enabled entries that are not separators. TrayMenu forwards each
 * entry's triggered to one of its request signals, except the lift entry, which calls
 * KillSwitchBlock::lift directly. The constructor sets every state once itself, so the menu is
 * correct before any signal arrives.
 */
#include "TrayMenu.h"

#include "state/Localization.h"
#include "state/StoreVM.h"
#include "platform/netext/NetextText.h"
#include "vpn/KillSwitchBlock.h"

namespace {
// The statuses in which the power button stops the tunnel.
bool tunnelUp(int status)
{
    // Connecting counts as up, so while a tunnel is still being set up the entry offers to
    // disconnect.
    return status == StoreVM::Connecting || status == StoreVM::Connected;
}
}

TrayAction::TrayAction(const QString& text, QObject* parent)
    : QObject(parent)
    , m_text(text)
{
}

TrayAction* TrayAction::separator(QObject* parent)
{
    auto* action = new TrayAction(QString(), parent);
    action->m_separator = true;
    return action;
}

void TrayAction::setText(const QString& text)
{
    // Returning early on an equal value keeps changed from firing when nothing moved.
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT changed();
}

void TrayAction::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    Q_EMIT changed();
}

void TrayAction::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    Q_EMIT changed();
}

void TrayAction::trigger()
{
    if (m_enabled && !m_separator)
        Q_EMIT triggered();
}

TrayMenu::TrayMenu(QObject* parent)
    : QObject(parent)
    , m_window(new TrayAction(QString(), this))
    , m_connection(new TrayAction(QString(), this))
    , m_quit(new TrayAction(localized(QStringLiteral("tray.quit")), this))
    , m_liftBlock(new TrayAction(localizedOr(QStringLiteral("tray.killswitch.lift"),
                                             QStringLiteral("Lift the kill switch block")),
                                 this))
{
    // The list order is the menu order; the separator is parented to the menu like the other
    // entries.
    m_actions = {m_window, m_connection, m_liftBlock, TrayAction::separator(this), m_quit};
    KillSwitchBlock& block = KillSwitchBlock::shared();
    // Run once right away so the lift entry starts hidden or shown to match the block, then again
    // on each change.
    auto showLift = [this, &block] { m_liftBlock->setVisible(block.holding()); };
    connect(&block, &KillSwitchBlock::changed, this, showLift);
    connect(m_liftBlock, &TrayAction::triggered, &block, &KillSwitchBlock::lift);
    showLift();

    // The request carries the opposite of the current state: while the window is shown this asks
    // to close it (false).
    connect(m_window, &TrayAction::triggered, this, [this] { Q_EMIT windowRequested(!m_windowShown); });
    connect(m_connection, &TrayAction::triggered, this, &TrayMenu::connectionToggleRequested);
    connect(m_quit, &TrayAction::triggered, this, &TrayMenu::quitRequested);

    StoreVM& store = StoreVM::shared();
    connect(&store, &StoreVM::statusChanged, this, &TrayMenu::updateConnection);
    connect(&store, &StoreVM::appUpdateChanged, this, &TrayMenu::updateConnection);
    // The window and connection entries were built with empty text; these two calls give them
    // their first text.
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
