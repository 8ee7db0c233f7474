// korvalent-devservice: the local stand-in of the service on 127.0.0.1.
#include "DevConsole.h"
#include "DevLog.h"
#include "DevOptions.h"
#include "DevService.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Socket pair that carries signals into the event loop: the signal handler writes to end 1 and the
// notifier reads end 0; both stay -1 if socketpair fails.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // The handler does nothing but write one byte, a call that is safe inside a signal handler;
    // only the byte's arrival matters, not its value.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so that the stand-in closes its sockets and removes
// its ports file on the way out.
void quitOnSignals(QCoreApplication& app)
{
    // On failure the handlers are never installed, so SIGINT and SIGTERM keep their default action
    // and end the process without the cleanup.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        // Disabling the notifier keeps bytes from repeated signals from running this slot again.
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvalent-devservice"));

    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.contains(QLatin1String("--help")) || arguments.contains(QLatin1String("-h"))) {
        std::printf("%s\n", qPrintable(DevOptions::usage()));
        return 0;
    }
    QString error;
    const auto options = DevOptions::parse(arguments, &error);
    if (!options) {
        std::fprintf(stderr, "korvalent-devservice: %s\n\n%s\n", qPrintable(error), qPrintable(DevOptions::usage()));
        // Exit status 2 marks bad options, 1 a failed start, and 0 the help text.
        return 2;
    }

    DevService service(*options);
    QObject::connect(&service, &DevService::quitRequested, &app, &QCoreApplication::quit);
    if (!service.start(&error)) {
        std::fprintf(stderr, "korvalent-devservice: %s\n", qPrintable(error));
        return 1;
    }
    // Handlers are installed only after a successful start, so a signal during start still uses
    // the default action.
    quitOnSignals(app);
    if (options->console) {
        new DevConsole([&service](const QString& line) { service.runCommand(line); }, &app);
        DevLog::line(QStringLiteral("type \"help\" for the console commands"));
    }
    // exec returns after a signal, a quitRequested emission, or a quit reached through the
    // console's commands.
    const int status = app.exec();
    DevLog::line(QStringLiteral("korvalent-devservice stopped"));
    return status;
}
