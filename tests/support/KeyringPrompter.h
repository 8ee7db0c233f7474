#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// The desktop's keyring prompt, answered by the test (support/keyring-prompter.py): it owns
// the session bus name under which GNOME Keyring opens its unlock prompts, records every
// prompt, and answers them in order with what the test gave it, given before or after the
// prompt opens. A prompt without an answer stays open, as on a desktop nobody attends.
// Stopped by its pid when the object goes.
class KeyringPrompter
{
public:
    KeyringPrompter();
    ~KeyringPrompter();

    // The password of the login keyring that with-keyring.sh --locked filled in an earlier run
    // and loaded locked, when that keyring is there and the prompter can run here; otherwise
    // empty, with why not in *whyNot (for QSKIP).
    static QString lockedKeyringPassword(QString* whyNot);
    // Waits until it owns its name on the session bus; false with the reason in *error.
    bool start(QString* error);

    // The prompts opened so far, oldest first: "<type> <description>", type "password" or
    // "confirm". Reads what has arrived without waiting.
    QStringList prompts();
    void enterPassword(const QString& password);
    void cancel();

private:
    void send(const QByteArray& line);

    QProcess m_process;
    QByteArray m_pending;
    QStringList m_prompts;
};
