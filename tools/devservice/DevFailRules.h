#pragma once

#include <QList>
#include <QString>
#include <optional>

// How the stand-in misbehaves on purpose, so that a person or a test can watch the client
// stay up and recover.
//   down       the connection is closed without any reply (as if the host were down)
//   500        status 500 with a JSON error body; the request is not acted on
//   malformed  status 200 with a body that is not JSON; the request is not acted on
//   slow[=S]   the request is acted on and the reply is held back S seconds (default 5)
//   drop       the request is acted on, the reply is cut off half way and the connection closed
// A rule is written MODE or MODE:PATH. Without a path it covers every REST path and the
// configuration document; PATH is an exact path, or a prefix when it ends in "*". The push
// channel is "/ws": there down and 500 refuse the upgrade, drop closes the socket at the first
// frame, malformed answers CONNECT with a broken frame, slow holds CONNECTED back.
struct DevFailRule {
    enum class Mode { down, status500, malformed, slow, drop };

    Mode mode = Mode::down;
    QString path;
    double seconds = 5.0;

    bool covers(const QString& requestPath) const;
    QString text() const;

    static std::optional<DevFailRule> parse(const QString& text, QString* error = nullptr);
};

// The rules in force; the one added last wins where several cover a path.
class DevFailRules
{
public:
    void add(const DevFailRule& rule) { m_rules.append(rule); }
    // Removes every rule for exactly this path (the empty path: every rule).
    void clear(const QString& path = QString());
    std::optional<DevFailRule> match(const QString& requestPath) const;
    const QList<DevFailRule>& rules() const { return m_rules; }

private:
    QList<DevFailRule> m_rules;
};
