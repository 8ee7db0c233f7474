#include "DevServiceProcess.h"

#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

namespace {
constexpr int kStartTimeoutMs = 30000;
constexpr int kReplyTimeoutMs = 15000;
}

DevServiceProcess::~DevServiceProcess()
{
    stop();
}

bool DevServiceProcess::start(const QStringList& options)
{
    const QString program = qEnvironmentVariable("KORVALENT_DEVSERVICE_BIN");
    if (!QFile::exists(program)) {
        m_error = QStringLiteral("KORVALENT_DEVSERVICE_BIN does not name the built stand-in: ") + program;
        return false;
    }
    const QString portsFile = m_dir.filePath(QStringLiteral("ports.json"));
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(program, QStringList{QStringLiteral("--http-port"), QStringLiteral("0"),
                                         QStringLiteral("--ports-file"), portsFile} + options);
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        m_error = QStringLiteral("the stand-in did not start: ") + m_process.errorString();
        return false;
    }
    // The file is written whole once the stand-in listens.
    const bool ready = QTest::qWaitFor([&] { return QFile::exists(portsFile) || !isRunning(); }, kStartTimeoutMs);
    QFile file(portsFile);
    // If the process exits before writing the file, the wait ends early and the failure carries
    // its log.
    if (!ready || !file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("no ports file from the stand-in; it said:\n") + output();
        return false;
    }
    m_ports = QJsonDocument::fromJson(file.readAll()).object();
    // A file that does not parse gives an empty object, so both addresses are empty and this check
    // catches it.
    if (baseUrl().isEmpty() || wsUrl().isEmpty()) {
        m_error = QStringLiteral("the ports file names no addresses");
        return false;
    }
    return true;
}

void DevServiceProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

QStringList DevServiceProcess::mirrors() const
{
    // Empty pieces are dropped, so "a,,b" gives two mirrors and a missing key gives none.
    return m_ports.value(QStringLiteral("mirrors")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QString DevServiceProcess::output()
{
    // readAll empties the process buffer, so the log is kept here and output() must be the only
    // reader.
    m_output += QString::fromUtf8(m_process.readAll());
    return m_output;
}

bool DevServiceProcess::command(const QString& line, const QString& confirmation)
{
    // Searching from the old length skips an earlier identical confirmation, such as the one from
    // an earlier "fail off".
    const qsizetype before = output().size();
    m_process.write(line.toUtf8() + '\n');
    return QTest::qWaitFor([&] { return output().indexOf(confirmation, before) >= 0; }, kReplyTimeoutMs);
}

QJsonArray DevServiceProcess::journal() const
{
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(baseUrl() + QStringLiteral("/devservice/journal"))));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // The reply may already be finished, which the spy would not see; a timeout gives the empty
    // array.
    if (!reply->isFinished() && !finished.wait(kReplyTimeoutMs)) {
        reply->abort();
        reply->deleteLater();
        return {};
    }
    reply->deleteLater();
    return QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("entries")).toArray();
}

QList<QJsonObject> DevServiceProcess::entries(const Match& match, qint64 afterSeq) const
{
    QList<QJsonObject> found;
    for (const QJsonValue& value : journal()) {
        const QJsonObject entry = value.toObject();
        // The comparison is strict, so passing a lastSeq() taken before an action keeps only the
        // entries that came after it.
        if (entry.value(QStringLiteral("seq")).toInteger() > afterSeq && match(entry))
            found << entry;
    }
    return found;
}

DevServiceProcess::Match DevServiceProcess::http(const QString& method, const QString& path)
{
    return [method, path](const QJsonObject& e) {
        return e.value(QStringLiteral("kind")) == QLatin1String("http") && e.value(QStringLiteral("method")) == method
            && e.value(QStringLiteral("path")) == path;
    };
}

DevServiceProcess::Match DevServiceProcess::stomp(const QString& command)
{
    return [command](const QJsonObject& e) {
        return e.value(QStringLiteral("kind")) == QLatin1String("stomp") && e.value(QStringLiteral("command")) == command;
    };
}

qint64 DevServiceProcess::lastSeq() const
{
    const QJsonArray all = journal();
    return all.isEmpty() ? 0 : all.last().toObject().value(QStringLiteral("seq")).toInteger();
}
