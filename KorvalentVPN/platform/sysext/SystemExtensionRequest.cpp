/*
 * Answers activation requests for a tunnel provider with the state reported by TunnelBackend.
 * submitRequest only queues the request on the application's event loop, and answer then reports
 * to the request's delegate through exactly one path: the provider is not offered, replacement was
 * cancelled, user approval is needed, or the provider is activated and the request completed.
 */
#include "platform/sysext/SystemExtensionRequest.h"

#include "platform/netext/NetextText.h"
#include "platform/netext/TunnelBackend.h"

#include <QCoreApplication>

QString SystemExtensionProperties::description() const
{
    // For example, fields "id", "1.2" and "45" give "id 1.2 (45)".
    return QStringLiteral("%1 %2 (%3)").arg(bundleIdentifier, bundleShortVersion, bundleVersion);
}

std::shared_ptr<SystemExtensionRequest> SystemExtensionRequest::activationRequest(const QString& identifier)
{
    return std::shared_ptr<SystemExtensionRequest>(new SystemExtensionRequest(identifier));
}

SystemExtensionManager& SystemExtensionManager::shared()
{
    static SystemExtensionManager manager;
    return manager;
}

void SystemExtensionManager::submitRequest(std::shared_ptr<SystemExtensionRequest> request)
{
    if (!request)
        return;
    // Queued, so the delegate is called only after submitRequest has returned. The lambda's copy
    // of the shared_ptr keeps the request alive until then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this, request] { answer(*request); }, Qt::QueuedConnection);
}

void SystemExtensionManager::answer(const SystemExtensionRequest& request)
{
    SystemExtensionRequestDelegate* delegate = request.delegate();
    // A request without a delegate is dropped before the backend is asked anything.
    if (!delegate)
        return;
    auto properties = [](const TunnelProviderInfo& p) {
        return SystemExtensionProperties{p.bundleIdentifier, p.bundleVersion, p.bundleShortVersion};
    };

    TunnelBackend& backend = TunnelBackend::shared();
    const TunnelProviderState state = backend.tunnelProviderState(request.identifier());
    if (!state.offered) {
        delegate->didFailWithError(
            request, {SystemExtensionError::Code::extensionNotFound,
                      localizedOr(QStringLiteral("sysext.error.not.found"),
                                  QStringLiteral("The tunnel provider %1 is not available on this system"))
                          .arg(request.identifier())});
        return;
    }
    // The delegate chooses only when a provider is already installed; any action other than cancel
    // carries on with activation.
    if (state.installed) {
        const auto action = delegate->actionForReplacingExtension(request, properties(*state.installed),
                                                                  properties(*state.offered));
        if (action == SystemExtensionRequestDelegate::ReplacementAction::cancel) {
            delegate->didFailWithError(request, {SystemExtensionError::Code::requestCanceled,
                                                 localizedOr(QStringLiteral("sysext.error.canceled"),
                                                             QStringLiteral("The activation request was canceled"))});
            return;
        }
    }
    // Nothing is activated here and no result is reported; the delegate is told only that approval
    // is pending.
    if (state.needsUserApproval) {
        delegate->requestNeedsUserApproval(request);
        return;
    }
    backend.tunnelProviderActivated(*state.offered);
    delegate->didFinishWithResult(request, SystemExtensionRequestDelegate::Result::completed);
}
