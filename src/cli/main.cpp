// qelctl: the decoder engine without a window. main finds the verb, parses its command line
// with Qt's parser and hands the result to it.
#include <QCoreApplication>
#include <QSet>
#include <cstdio>
#include <memory>

#include "cli/Cli.h"
#include "cli/Verbs.h"
#include "files/ProcessPrivacy.h"

#ifdef QELCTL_GUI
#include <QGuiApplication>
#else
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <unistd.h>
#endif

namespace qel::cli {
std::vector<Verb> &Verbs()
{
    static std::vector<Verb> verbs;
    return verbs;
}
} // namespace qel::cli

namespace {

using namespace qel::cli;

// Qt's own chatter would mix with the verb's messages that scripts read on standard error;
// only the one about a missing runtime folder (harmless without a session) is dropped.
QtMessageHandler qtHandler = nullptr;
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg && text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    qtHandler(type, context, text);
}

const Verb *findVerb(const QString &name)
{
    for (const auto &v : Verbs())
        if (name == QLatin1String(v.name))
            return &v;
    return nullptr;
}

QByteArray topHelp()
{
    QString text = QStringLiteral("Usage: qelctl VERB [options] [arguments]\n"
                                  "       qelctl VERB --help | qelctl help VERB\n"
                                  "       qelctl --help | --version\n"
                                  "\n"
                                  "Reads, writes, exports and prints the settings and users of QEL1 and QEL2\n"
                                  "decoders through the RUX series 4 interface module, without a window.\n"
                                  "\n"
                                  "Verbs:\n");
    for (const auto &v : Verbs())
        text += QStringLiteral("  %1 %2\n").arg(QLatin1String(v.name), -9).arg(QLatin1String(v.summary));
    text += QStringLiteral("\n"
                           "Options:\n"
                           "  -h, --help     Shows this help; with a verb, that verb's options.\n"
                           "  -V, --version  Shows the program's version.\n"
                           "\n"
                           "Every verb also takes -q, --quiet (errors only on standard error) and\n"
                           "-v, --verbose (each step too). An option given twice takes its last value,\n"
                           "unless its description says it is repeatable.\n"
                           "\n"
                           "Exit status:\n");
    for (const auto &line : ExitStatusTable)
        text += QStringLiteral("  %1 %2\n").arg(QLatin1String(line.Status), -4).arg(QLatin1String(line.Meaning));
    return text.toLocal8Bit();
}

QByteArray versionText() { return QByteArray("qelctl ") + QEL_VERSION + '\n'; }

// What main answers itself goes through the same checked write as every verb's output.
int answer(const QByteArray &text, const char *verb = nullptr)
{
    return WriteStdout(verb, text);
}

// The word on the command line that the parser did not know, as the user typed it.
QString offendingWord(const QStringList &args, const QString &name)
{
    for (const QString &a : args) {
        if (a == QLatin1String("--"))
            break;
        if (!a.startsWith(QLatin1Char('-')) || a.size() < 2)
            continue;
        if (a.startsWith(QLatin1String("--"))) {
            if (a.mid(2).section(QLatin1Char('='), 0, 0) == name)
                return a.section(QLatin1Char('='), 0, 0);
        } else if (a.mid(1).contains(name)) {
            return a;
        }
    }
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

QString verbHelp(const Verb &verb, const QCommandLineParser &parser)
{
    // The parser's text begins with a usage line naming the executable; ours names the verb.
    QString text = parser.helpText();
    text = text.mid(text.indexOf(QLatin1Char('\n')) + 1);
    return QStringLiteral("Usage: qelctl %1 %2").arg(QLatin1String(verb.name), QLatin1String(verb.arguments)).trimmed() +
           QLatin1Char('\n') + text;
}

#ifndef QELCTL_GUI
// A verb that draws runs in qelctl-gui, the same program linked with Qt's drawing modules:
// this process becomes it, with the same arguments, output and exit status.
int runInGuiProgram(char **argv)
{
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string(argv[0]);
    dir.erase(dir.find_last_of('/') + 1);
    int error = ENOENT;
    for (const std::string &path : {dir + "qelctl-gui", dir + QELCTL_GUI_FROM_BINDIR}) {
        argv[0] = const_cast<char *>(path.c_str());
        ::execv(path.c_str(), argv);
        if (errno != ENOENT)
            error = errno;
    }
    std::fprintf(stderr, "qelctl: cannot run qelctl-gui beside %s: %s\n",
                 Shown(QString::fromLocal8Bit(dir.c_str())).toLocal8Bit().constData(), std::strerror(error));
    return ExitHelperMissing; // an installation without its second half, as a shell reports a missing command
}
#endif

} // namespace

namespace qel::cli {
QSet<QString> &RepeatableOptions()
{
    static QSet<QString> names;
    return names;
}

void AddRepeatable(QCommandLineParser &parser, const QCommandLineOption &option)
{
    parser.addOption(option);
    for (const QString &n : option.names())
        RepeatableOptions().insert(n);
}
} // namespace qel::cli

int main(int argc, char **argv)
{
    // The codes this process reads and writes must not land in a core file.
    qel::DisableCoreDumps();
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    if (raw.isEmpty()) {
        std::fprintf(stderr, "qelctl: a verb is missing\nTry 'qelctl --help' for the verbs.\n");
        return ExitUsage;
    }
    const QString first = raw.first();
    if (first == QLatin1String("-h") || first == QLatin1String("--help") || first == QLatin1String("help")) {
        if (raw.size() == 1)
            return answer(topHelp());
        // "qelctl help VERB" and "qelctl --help VERB" are "qelctl VERB --help".
        if (raw.size() > 2 || !findVerb(raw.at(1))) {
            const bool known = findVerb(raw.at(1)) != nullptr;
            std::fprintf(stderr, "qelctl: %s '%s'\nTry 'qelctl --help' for the verbs.\n",
                         known ? "unexpected argument" : "unknown verb",
                         Shown(raw.at(known ? 2 : 1)).toLocal8Bit().constData());
            return ExitUsage;
        }
        raw = QStringList{raw.at(1), QStringLiteral("--help")};
    } else if (first == QLatin1String("-V") || first == QLatin1String("--version")) {
        if (raw.size() > 1) {
            std::fprintf(stderr, "qelctl: unexpected argument '%s'\n", Shown(raw.at(1)).toLocal8Bit().constData());
            return ExitUsage;
        }
        return answer(versionText());
    }
    const Verb *verb = findVerb(raw.first());
    if (!verb) {
        std::fprintf(stderr, "qelctl: %s '%s'\nTry 'qelctl --help' for the verbs.\n",
                     raw.first().startsWith(QLatin1Char('-')) ? "unknown option" : "unknown verb",
                     Shown(raw.first()).toLocal8Bit().constData());
        return ExitUsage;
    }
#ifndef QELCTL_GUI
    if (verb->needsGui)
        return runInGuiProgram(argv);
#endif

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    parser.setApplicationDescription(QString::fromUtf8(verb->summary));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")},
                                     QStringLiteral("Shows the program's version."));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("Says nothing on standard error but errors."));
    const QCommandLineOption verbose({QStringLiteral("v"), QStringLiteral("verbose")},
                                     QStringLiteral("Also says each step on standard error."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(quiet);
    parser.addOption(verbose);
    verb->Declare(parser);

    const QStringList args = raw.mid(1);
    const char *name = verb->name;
    if (!parser.parse(QStringList{QStringLiteral("qelctl")} + args)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return UsageError(name, QStringLiteral("unknown option '%1'").arg(Shown(offendingWord(args, unknown.first()))));
        QString why = parser.errorText();
        if (why.endsWith(QLatin1Char('.')))
            why.chop(1);
        if (!why.isEmpty())
            why[0] = why[0].toLower();
        return UsageError(name, Shown(why));
    }
    if (parser.isSet(help))
        return answer((verbHelp(*verb, parser) + (verb->MoreHelp ? verb->MoreHelp() : QString())).toLocal8Bit(), name);
    if (parser.isSet(version))
        return answer(versionText(), name);
    // An option given twice takes its last value, as in git, curl and rsync (the parser's
    // value() is the last one); a repeatable option keeps them all. Of --quiet and
    // --verbose the last one given counts.
    for (const QString &option : parser.optionNames()) {
        if (option == QLatin1String("q") || option == QLatin1String("quiet"))
            CurrentVerbosity() = Verbosity::Quiet;
        else if (option == QLatin1String("v") || option == QLatin1String("verbose"))
            CurrentVerbosity() = Verbosity::Verbose;
    }
    // The application comes last: help and usage errors need no display and no platform.
    qtHandler = qInstallMessageHandler(quietHandler);
    std::unique_ptr<QCoreApplication> app;
    if (verb->needsGui) {
#ifdef QELCTL_GUI
        // Not on Windows: it always has its own platform, and Qt's offscreen one would find
        // no fonts there (it looks in Qt's folder, not the system's): reports without text.
#ifndef _WIN32
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
        app = std::make_unique<QGuiApplication>(argc, argv);
#endif
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    app->setApplicationName(QStringLiteral("qelctl"));
    app->setOrganizationName(QStringLiteral("VELOR"));
    const int status = verb->Run(parser);
    // Whatever a verb printed is checked once more as it leaves: a full disk behind
    // standard output must not pass for success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        if (status == ExitOk)
            return Fail(name, ExitCannotWrite, QStringLiteral("cannot write to standard output"));
    }
    return status;
}
