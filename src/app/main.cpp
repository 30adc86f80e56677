#include <QCoreApplication>
#include <cstdio>
#include <exception>

#include "app/AppTexts.h"
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/ShownProbe.h"
#include "comm/PortScanner.h"
#include "files/ProcessPrivacy.h"

namespace {

// --help, --version and usage errors answer on the terminal and open no window (and so need
// no display).
int answerOnTerminal(qel::WindowCommandLine &commandLine, const QStringList &arguments)
{
    if (!commandLine.Parse(arguments)) {
        std::fprintf(stderr, "ruxs4-qel: %s\nTry 'ruxs4-qel --help' for more information.\n",
                     qPrintable(commandLine.ErrorText()));
        return qel::WindowCommandLine::UsageStatus;
    }
    if (commandLine.HelpRequested())
        std::fputs(qPrintable(commandLine.HelpText()), stdout);
    else if (commandLine.VersionRequested())
        std::printf("%s\n", qPrintable(qel::WindowCommandLine::VersionText()));
    // Checked as qelctl checks its own: a full disk must not pass for an answer given.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "ruxs4-qel: cannot write to standard output\n");
        return 73;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The codes this process holds must not land in a core file.
    qel::DisableCoreDumps();
    qel::WindowCommandLine commandLine;
    if (qel::WindowCommandLine::AsksOnlyForText(argc, argv)) {
        QCoreApplication core(argc, argv);
        core.setApplicationName(QStringLiteral("ruxs4-qel"));
        return answerOnTerminal(commandLine, core.arguments());
    }

    qel::Application app(argc, argv);
    // Qt's own options (-platform, -style, ...) are gone from these arguments.
    if (!commandLine.Parse(app.arguments()))
        return answerOnTerminal(commandLine, app.arguments());
    for (const QString &missing : commandLine.MissingPorts())
        std::fprintf(stderr, "ruxs4-qel: --port %s: no such file or device\n", qPrintable(missing));
    for (const QString &port : commandLine.Ports())
        qel::SystemPortScanner::AddNamedPort(port);

    int status = 1;
    try {
        const QString file = commandLine.SettingsFile();
        qel::MainWindow window(file.isEmpty() ? QStringList() : QStringList{file});
        qel::ReportWhenShown(window);
        window.show();
        status = app.exec() == 0 ? 0 : 1;
        // The loop can only end mid-exchange if the system forced it: not a clean end.
        if (!window.IsIdle())
            status = 1;
    } catch (const std::exception &e) {
        // An exception that escapes start-up ends the program after the same report.
        qel::Application::ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        qel::Application::ShowException(QString());
    }
    return status;
}
