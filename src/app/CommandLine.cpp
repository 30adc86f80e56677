/*
 * Describes the window program's options to a QCommandLineParser and answers questions about what
 * was given. The constructor registers the options, and Parse has to run before the methods that
 * ask about help, version, file or ports. AsksOnlyForText stands apart: it scans the raw argv and
 * uses none of the parser's state, so it needs no Parse.
 */
#include "app/CommandLine.h"

#include "comm/PortScanner.h"

namespace qel {

WindowCommandLine::WindowCommandLine()
    : port_(QStringList{QStringLiteral("port")},
            QStringLiteral("Offers the serial port at <path> as an interface module, for as long "
                           "as it exists (for example a decoder simulator's pseudo-terminal). "
                           "May be given more than once. The environment variable "
                           "RUXS4_QEL_SIMULATOR_PORT names one more such port."),
            QStringLiteral("path"))
{
    parser_.setApplicationDescription(
        QStringLiteral("Reads, edits and writes the settings and user codes of QEL1 and QEL2 "
                       "decoders through the RUX series 4 interface module."));
    // Makes "-port x" mean "--port x"; by default Qt would read it as the separate letters p, o, r
    // and t.
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser_.addHelpOption();
    // -V as qelctl has it (Qt's own version option would be -v).
    parser_.addOption(QCommandLineOption({QStringLiteral("V"), QStringLiteral("version")},
                                         QStringLiteral("Displays version information.")));
    parser_.addOption(port_);
    parser_.addPositionalArgument(QStringLiteral("file"),
                                  QStringLiteral("Settings file (.qel) to load at start."),
                                  QStringLiteral("[file]"));
}

// Replaces what stands between "Usage: ", 7 characters long, and " [options]". With "Usage:
// /opt/bin/x [options]" end is 17, so the 10 characters of the path are exchanged. A text of any
// other form is returned unchanged.
QString WindowCommandLine::HelpText() const
{
    // The usage line names the program as it is installed, not the path it was started by.
    QString text = parser_.helpText();
    const qsizetype end = text.indexOf(QLatin1String(" [options]"));
    if (text.startsWith(QLatin1String("Usage: ")) && end > 0)
        text.replace(7, end - 7, QStringLiteral("ruxs4-qel"));
    return text;
}

// Unlike process(), parse() neither prints nor exits on a bad option; it returns false and leaves
// the reporting to the caller.
bool WindowCommandLine::Parse(const QStringList &arguments) { return parser_.parse(arguments); }

bool WindowCommandLine::HelpRequested() const
{
    // addHelpOption registers "help-all" as an option of its own, so it needs its own test; "-h"
    // already counts as "help".
    return parser_.isSet(QStringLiteral("help")) || parser_.isSet(QStringLiteral("help-all"));
}

bool WindowCommandLine::VersionRequested() const { return parser_.isSet(QStringLiteral("version")); }

QString WindowCommandLine::VersionText()
{
    return QStringLiteral("ruxs4-qel %1").arg(QStringLiteral(QEL_VERSION));
}

// Takes the first positional argument and ignores further ones; without any, the result is a null
// string.
QString WindowCommandLine::SettingsFile() const
{
    const QStringList files = parser_.positionalArguments();
    return files.isEmpty() ? QString() : files.first();
}

// Only the paths given as options, in their order; the environment variable named in the help text
// is not looked at here.
QStringList WindowCommandLine::Ports() const { return parser_.values(port_); }

QStringList WindowCommandLine::MissingPorts() const
{
    QStringList missing;
    for (const QString &p : Ports())
        if (!SystemPortScanner::IsPresent(p))
            missing << p;
    return missing;
}

bool WindowCommandLine::AsksOnlyForText(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--")
            break;
        if (a == "-h" || a == "--help" || a == "-help" || a == "-?" || a == "--help-all" ||
            a == "-V" || a == "--version" || a == "-version")
            return true;
    }
    return false;
}

} // namespace qel
