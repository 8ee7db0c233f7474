#pragma once

#include "platform/sysext/SystemExtensionRequest.h"

#include <QString>

// Requests the activation of the tunnel provider that runs the StillPass and OpenVPN packet
// tunnels, once per run when the VPN controller starts, and only records in the system log
// how the request went. Nothing waits for the outcome: a packet tunnel whose provider is not
// active fails in its start. Main thread only.
class ExtensionManager : public SystemExtensionRequestDelegate
{
public:
    static ExtensionManager& shared();

    void activate();

    ReplacementAction actionForReplacingExtension(const SystemExtensionRequest& request,
                                                  const SystemExtensionProperties& existing,
                                                  const SystemExtensionProperties& extension) override;
    void requestNeedsUserApproval(const SystemExtensionRequest& request) override;
    void didFinishWithResult(const SystemExtensionRequest& request, Result result) override;
    void didFailWithError(const SystemExtensionRequest& request, const SystemExtensionError& error) override;

    static inline const QString tunnelBundleIdentifier = QStringLiteral("com.quilmex.Korvalent.StillpassTunnel");
};
