#pragma once

#include <QMap>
#include <QString>

#include <functional>
#include <optional>

struct _GObject;

// A secret agent of ours on the system bus: NetworkManager asks it for the VPN secrets of a
// profile when it activates one. It answers with what `answer` gives for the request (none:
// "no secrets"); the request carries the profile as NetworkManager has it, so that the answer
// can check that it is still the profile we wrote. It keeps nothing: saving and deleting
// secrets are no-ops.
//
// Main thread only; the requests arrive through the GLib main context.
class NetworkManagerSecretAgent
{
public:
    struct Request {
        QString uuid;
        QString serviceType;          // the profile's VPN plugin
        QMap<QString, QString> data;  // the profile's VPN data items (the server among them)
        bool requestNew = false;      // NetworkManager asking again after the server refused
    };
    using Answer = std::function<std::optional<QMap<QString, QString>>(const Request& request)>;

    // Registers at once; when that fails (no system bus), starts that need a password fail
    // with NetworkManager's "no secrets", and the reason is logged.
    explicit NetworkManagerSecretAgent(Answer answer);
    ~NetworkManagerSecretAgent();
    NetworkManagerSecretAgent(const NetworkManagerSecretAgent&) = delete;
    NetworkManagerSecretAgent& operator=(const NetworkManagerSecretAgent&) = delete;

    std::optional<QMap<QString, QString>> secretsFor(const Request& request) const;

private:
    Answer m_answer;
    _GObject* m_agent = nullptr;
};
