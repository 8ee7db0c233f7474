#pragma once

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class AppDelegate;
class QQmlEngine;

// The app's core in the test's own process, built the way the app's main builds it (the
// state restored from the settings and the secret store, the REST client over the
// configuration mirrors, the delegate with the tray shell and the chat channel, then the
// launch), so that a test can read the state the screens would show. The settings and the
// saved VPN configurations live in a temporary folder and the secrets in memory for the
// whole test; a later launch finds what an earlier one stored, as a restart of the app would.
// The tunnel backend is the one KORVALENT_VPN_BACKEND names, for the whole process.
class AppCore
{
public:
    AppCore();
    ~AppCore();

    // Ends a running launch first (see quit).
    void launch(const QStringList& mirrors, const QString& chatUrl);
    // The process would end here: the delegate and the interface go, the state stays until
    // the next launch replaces it.
    void quit();

    AppDelegate* delegate() const { return m_delegate.get(); }

    // The e-mail road against the stand-in, through the REST client the launch set up: a code
    // is asked for `email`, `code` (the stand-in's fixed one) is given back, and the sign-in
    // stores the token the stand-in issued. False when a step fails or takes over timeoutMs.
    static bool signInByEmail(const QString& email, const QString& code, int timeoutMs);

    // Every diagnostic line the app printed.
    QStringList lines;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<AppDelegate> m_delegate;
};
