#pragma once

#include <QString>
#include <memory>

class SystemExtensionRequest;

// What is known of one version of a system extension (a tunnel provider).
struct SystemExtensionProperties {
    QString bundleIdentifier;
    QString bundleVersion;
    QString bundleShortVersion;

    // One line for logs: "<identifier> <short version> (<version>)".
    QString description() const;
};

// An error that ends a request, with the text a user may be shown.
struct SystemExtensionError {
    enum class Code { unknown = 1, extensionNotFound = 4, requestCanceled = 11 };
    Code code = Code::unknown;
    QString localizedDescription;
};

// The answers of a request, called on the main thread, after the submitting call returned.
// A request ends with didFinishWithResult or didFailWithError; one that needs the user's
// approval reports that first and may never end.
class SystemExtensionRequestDelegate
{
public:
    enum class ReplacementAction { cancel, replace };
    enum class Result { completed = 0, willCompleteAfterReboot = 1 };

    virtual ~SystemExtensionRequestDelegate() = default;
    virtual ReplacementAction actionForReplacingExtension(const SystemExtensionRequest& request,
                                                          const SystemExtensionProperties& existing,
                                                          const SystemExtensionProperties& extension) = 0;
    virtual void requestNeedsUserApproval(const SystemExtensionRequest& request) = 0;
    virtual void didFinishWithResult(const SystemExtensionRequest& request, Result result) = 0;
    virtual void didFailWithError(const SystemExtensionRequest& request, const SystemExtensionError& error) = 0;
};

// A request to activate the system extension (here: the tunnel provider) of an identifier.
class SystemExtensionRequest
{
public:
    static std::shared_ptr<SystemExtensionRequest> activationRequest(const QString& identifier);

    QString identifier() const { return m_identifier; }
    // The delegate is not owned and must outlive the request's answers.
    SystemExtensionRequestDelegate* delegate() const { return m_delegate; }
    void setDelegate(SystemExtensionRequestDelegate* delegate) { m_delegate = delegate; }

private:
    explicit SystemExtensionRequest(QString identifier) : m_identifier(std::move(identifier)) {}

    QString m_identifier;
    SystemExtensionRequestDelegate* m_delegate = nullptr;
};

// Submits requests. An activation is answered from the tunnel backend (TunnelBackend):
// a provider the backend cannot run fails with extensionNotFound; one installed from before
// is replaced only when the delegate says so; one that needs approval says so and stays
// pending; otherwise the backend takes it and the request completes.
class SystemExtensionManager
{
public:
    static SystemExtensionManager& shared();

    void submitRequest(std::shared_ptr<SystemExtensionRequest> request);

private:
    SystemExtensionManager() = default;
    void answer(const SystemExtensionRequest& request);
};
