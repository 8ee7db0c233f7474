/*
 * Turns the callback-style VPN preferences calls into blocking ones for tests. Each helper hands
 * the call a completion that stores the result and sets a flag. It then spins the event loop with
 * QTest::qWaitFor until the flag is set, and ends the whole program with qFatal if five seconds
 * pass first. save, load and remove each wrap one VpnManager method through wait; loadAll does the
 * same for the static load of every TunnelProviderManager.
 */
#pragma once

// Waiting for the completions of the VPN preferences in tests.

#include "platform/netext/VpnManager.h"

#include <QTest>

// Fails with the error's text when a call reported one.
#define QVERIFY_NO_VPN_ERROR(expr)                                                                 \
    do {                                                                                           \
        const std::optional<VpnError> e_ = (expr);                                                 \
        QVERIFY2(!e_, e_ ? qPrintable(e_->localizedDescription) : "");                              \
    } while (false)

namespace NetextTest {

// Runs a preferences call and waits for its completion.
inline std::optional<VpnError> wait(const std::function<void(VpnCompletion)>& call)
{
    bool done = false;
    std::optional<VpnError> result;
    // The completion writes into this frame's locals by reference, so a timeout ends the program
    // instead of returning while a late completion could still land here.
    call([&](const std::optional<VpnError>& e) {
        result = e;
        done = true;
    });
    // qWaitFor keeps processing events while it polls, so completions delivered through the event
    // loop can arrive during the wait.
    if (!QTest::qWaitFor([&] { return done; }, 5000))
        qFatal("a VPN preferences completion never came");
    return result;
}

inline std::optional<VpnError> save(VpnManager& m)
{
    return wait([&](VpnCompletion c) { m.saveToPreferences(c); });
}

inline std::optional<VpnError> load(VpnManager& m)
{
    return wait([&](VpnCompletion c) { m.loadFromPreferences(c); });
}

inline std::optional<VpnError> remove(VpnManager& m)
{
    return wait([&](VpnCompletion c) { m.removeFromPreferences(c); });
}

inline QList<std::shared_ptr<TunnelProviderManager>> loadAll(std::optional<VpnError>* error = nullptr)
{
    bool done = false;
    QList<std::shared_ptr<TunnelProviderManager>> result;
    // The list is taken even when an error comes with it, and the error is stored only when the
    // caller passed somewhere to put it.
    TunnelProviderManager::loadAllFromPreferences([&](auto managers, auto e) {
        result = managers;
        if (error)
            *error = e;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 5000))
        qFatal("a VPN preferences completion never came");
    return result;
}

}
