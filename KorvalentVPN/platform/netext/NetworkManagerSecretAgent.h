#pragma once

#include <QMap>
#include <QString>

#include <functional>
#include <optional>

struct _GObject;

// A secret agent of ours on the system bus: NetworkManager asks it for the VPN secrets of a
// profile when it activates one. It answers with what `answer` gives for the profile's UUID
// (none: "no secrets"); `requestNew` is NetworkManager asking again after the server refused
// the secrets it had. It keeps nothing: saving and deleting secrets are no-ops.
//
// Main thread only; the requests arrive through the GLib main context.
class NetworkManagerSecretAgent
{
public:
    using Answer = std::function<std::optional<QMap<QString, QString>>(const QString& uuid, bool requestNew)>;

    // Registers at once; when that fails (no system bus), starts that need a password fail
    // with NetworkManager's "no secrets", and the reason is logged.
    explicit NetworkManagerSecretAgent(Answer answer);
    ~NetworkManagerSecretAgent();
    NetworkManagerSecretAgent(const NetworkManagerSecretAgent&) = delete;
    NetworkManagerSecretAgent& operator=(const NetworkManagerSecretAgent&) = delete;

    std::optional<QMap<QString, QString>> secretsFor(const QString& uuid, bool requestNew) const;

private:
    Answer m_answer;
    _GObject* m_agent = nullptr;
};
