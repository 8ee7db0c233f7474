/*
 * Runs the keyring prompter script under the system python3 as a child process and talks to it
 * line by line. start waits for its "ready" line, prompts collects the "prompt ..." lines it
 * prints, and enterPassword and cancel write answer lines to its stdin. Bytes that have been read
 * but not yet split into lines stay in m_pending between calls.
 */
#include "support/KeyringPrompter.h"

#include <csignal>
#include <sys/prctl.h>

namespace {
// Debian's interpreter: a python3 earlier on PATH may not see Debian's modules.
const QString python = QStringLiteral("/usr/bin/python3");
const QString script = QStringLiteral(KORVALENT_TEST_SUPPORT_DIR "/keyring-prompter.py");
}

KeyringPrompter::KeyringPrompter()
{
    // Should the test die, the prompter goes with it.
    m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Its stderr goes to the test's stderr; only stdout is parsed.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

KeyringPrompter::~KeyringPrompter()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel(); // ends it
    // Gives it up to 3 s to exit by itself after its stdin closes, then kills it.
    if (!m_process.waitForFinished(3000))
        m_process.kill();
    m_process.waitForFinished(1000);
}

QString KeyringPrompter::lockedKeyringPassword(QString* whyNot)
{
    const QString password = qEnvironmentVariable("KORVALENT_TEST_KEYRING_PASSWORD");
    // whyNot must not be null: both failure paths write through it.
    if (password.isEmpty()) {
        *whyNot = QStringLiteral("needs a keyring filled earlier and loaded locked: with-keyring.sh --locked");
        return {};
    }
    QProcess probe;
    // Imports the Python modules the script needs and loads gcr's library; a nonzero exit, a crash
    // or a 10 s timeout all count as missing.
    probe.start(python, {QStringLiteral("-c"),
                         QStringLiteral("import ctypes, dbus, gi.repository.GLib; ctypes.CDLL('libgcr-base-3.so.1')")});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        *whyNot = QStringLiteral("python3-dbus, python3-gi or gcr's library (libgcr-base-3-1) is missing");
        return {};
    }
    return password;
}

bool KeyringPrompter::start(QString* error)
{
    m_process.start(python, {script});
    if (!m_process.waitForStarted(10000)) {
        *error = QStringLiteral("the prompter did not start: ") + m_process.errorString();
        return false;
    }
    // Its first line: "ready" once the name is its own, or why not.
    while (!m_pending.contains('\n')) {
        if (!m_process.waitForReadyRead(20000)) {
            *error = QStringLiteral("the prompter did not report within 20 s: ") + m_process.errorString();
            return false;
        }
        m_pending += m_process.readAllStandardOutput();
    }
    const qsizetype end = m_pending.indexOf('\n');
    const QByteArray first = m_pending.left(end);
    // Anything after the first line stays in m_pending for prompts().
    m_pending.remove(0, end + 1);
    if (first != "ready") {
        *error = QStringLiteral("the prompter answered: ") + QString::fromUtf8(first);
        return false;
    }
    return true;
}

QStringList KeyringPrompter::prompts()
{
    // A zero wait lets QProcess take in bytes already in its pipe without blocking.
    m_process.waitForReadyRead(0);
    m_pending += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        // For example, "prompt password Unlock" adds "password Unlock"; other lines are dropped,
        // and an unfinished last line waits for the next call.
        if (line.startsWith("prompt "))
            m_prompts << QString::fromUtf8(line.mid(7));
    }
    return m_prompts;
}

void KeyringPrompter::enterPassword(const QString& password)
{
    send("password " + password.toUtf8());
}

void KeyringPrompter::cancel()
{
    send("cancel");
}

void KeyringPrompter::send(const QByteArray& line)
{
    m_process.write(line + '\n');
    // Blocks up to 5 s so the answer has been written before the test goes on.
    m_process.waitForBytesWritten(5000);
}
