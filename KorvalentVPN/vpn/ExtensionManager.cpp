/*
 * Submits one activation request for the tunnel extension with the shared instance as its
 * delegate, and writes each delegate callback to the system log. No callback changes any state.
 */
#include "vpn/ExtensionManager.h"

#include "platform/sysext/SystemLog.h"

ExtensionManager& ExtensionManager::shared()
{
    // Allocated on the heap and never deleted, so the delegate given to a request stays valid for
    // callbacks that arrive late.
    static ExtensionManager* manager = new ExtensionManager; // lives until the process ends
    return *manager;
}

void ExtensionManager::activate()
{
    auto request = SystemExtensionRequest::activationRequest(tunnelBundleIdentifier);
    // The delegate is always shared(), whichever instance activate is called on.
    request->setDelegate(&shared());
    SystemExtensionManager::shared().submitRequest(request);
}

SystemExtensionRequestDelegate::ReplacementAction ExtensionManager::actionForReplacingExtension(
    const SystemExtensionRequest&, const SystemExtensionProperties& existing, const SystemExtensionProperties& extension)
{
    SystemLog::write(QStringLiteral("sysex actionForReplacingExtension %1 %2")
                         .arg(existing.description(), extension.description()));
    // Whatever the two versions are: the one this program brings is the one it speaks to.
    return ReplacementAction::replace;
}

void ExtensionManager::requestNeedsUserApproval(const SystemExtensionRequest&)
{
    SystemLog::write(QStringLiteral("sysex needsUserApproval"));
}

void ExtensionManager::didFinishWithResult(const SystemExtensionRequest&, Result result)
{
    // The result is logged as its integer value.
    SystemLog::write(QStringLiteral("sysex didFinishWithResult %1").arg(int(result)));
}

void ExtensionManager::didFailWithError(const SystemExtensionRequest&, const SystemExtensionError& error)
{
    SystemLog::write(QStringLiteral("sysex didFailWithError %1").arg(error.localizedDescription));
}
