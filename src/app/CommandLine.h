#pragma once
// The window program's command line: an optional settings file, "--port PATH" (repeatable),
// "--help" and "-V"/"--version", the same flags and usage status as qelctl's.
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace qel {

class WindowCommandLine {
public:
    // The exit status of a usage error, as qelctl's (sysexits' EX_USAGE).
    static constexpr int UsageStatus = 64;

    WindowCommandLine();

    // arguments: as the program got them, its own name first. False on a usage error.
    bool Parse(const QStringList &arguments);
    QString ErrorText() const { return parser_.errorText(); }

    bool HelpRequested() const;
    bool VersionRequested() const;
    // Needs a QCoreApplication (it names the program from its arguments).
    QString HelpText() const;
    static QString VersionText(); // "ruxs4-qel 1.2.3.4"

    // The settings file to load at start, or empty. Further file arguments are ignored.
    QString SettingsFile() const;
    QStringList Ports() const;
    // The --port paths that name nothing on this system now.
    QStringList MissingPorts() const;

    // True when the arguments ask only for help or the version, which need no display.
    static bool AsksOnlyForText(int argc, char **argv);

private:
    QCommandLineParser parser_;
    QCommandLineOption port_;
};

} // namespace qel
