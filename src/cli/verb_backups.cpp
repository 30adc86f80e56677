// qelctl backups: the backups taken before each Send, listed, restored (a send of one) and
// pruned.
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "cli/Cli.h"
#include "cli/Recording.h"
#include "cli/Verbs.h"
#include "safety/BackupFolder.h"
#include "safety/BackupList.h"
#include "safety/History.h"

namespace {

using namespace qel::cli;
constexpr const char *Name = "backups";

// The three commands share one parser, so it accepts the options of all of them at once. Each
// command reads its own and checks for those it cannot do without.
void Declare(QCommandLineParser &p)
{
    p.addOption({"json", "list: prints the backups as a JSON array of objects."});
    p.addOption({"port", "restore: the interface module's serial port.", "PORT"});
    DeclareCodeOption(p, "code", "restore: logs in with this management code (the backup's code without it).");
    p.addOption({"yes", "restore: answers as qelctl send --yes does."});
    p.addOption({"keep", "prune: how many of the newest backups to keep.", "N"});
    p.addPositionalArgument("COMMAND", "list, restore NAME or prune.", "list|restore NAME|prune");
}

std::filesystem::path folder() { return QFileInfo(qel::BackupFolder::DefaultDir()).filesystemFilePath(); }

// An empty folder is no error: the JSON form prints an empty array, the text form prints nothing,
// and both return ExitOk.
int list(const QCommandLineParser &p)
{
    const std::vector<qel::BackupListEntry> backups = qel::ListBackups(folder());
    if (p.isSet("json")) {
        QJsonArray out;
        // Unknown values become JSON null instead of a made-up one: users when the count is
        // negative, send and result when the backup has no record.
        for (const qel::BackupListEntry &e : backups)
            out.append(QJsonObject{{"name", QString::fromStdString(e.Name)},
                                   {"date", QString::fromStdString(e.Date)},
                                   {"time", QString::fromStdString(e.Time)},
                                   {"decoder", QString::fromStdString(qel::DecoderText(e.DecoderType, e.DecoderSeries))},
                                   {"users", e.Users < 0 ? QJsonValue() : QJsonValue(e.Users)},
                                   {"send", e.Recorded ? QJsonValue(QString::fromStdString(e.Record.Send)) : QJsonValue()},
                                   {"result", e.Recorded ? QJsonValue(QString::fromStdString(e.Record.Result)) : QJsonValue()}});
        // A failed write comes to light in main, which flushes standard output after Run and turns
        // ExitOk into ExitCannotWrite.
        std::fputs(QJsonDocument(out).toJson(QJsonDocument::Indented).constData(), stdout);
        return ExitOk;
    }
    QString text;
    // The seven values go in through one arg() call, which fills all places in a single pass; with
    // chained calls a "%1" inside a backup's name would be taken for a place to fill.
    for (const qel::BackupListEntry &e : backups)
        text += QStringLiteral("%1  %2 %3  %4  %5 users  %6  %7\n")
                    .arg(QString::fromStdString(e.Name), QString::fromStdString(e.Date), QString::fromStdString(e.Time),
                         QString::fromStdString(qel::DecoderText(e.DecoderType, e.DecoderSeries)),
                         e.Users < 0 ? QStringLiteral("?") : QString::number(e.Users),
                         QString::fromStdString(qel::BackupSendText(e)), QString::fromStdString(qel::BackupResultText(e)));
    std::fputs(text.toUtf8().constData(), stdout);
    return ExitOk;
}

// A Send of the backup: qelctl send's own options, checks, messages and exit statuses.
int restore(const QCommandLineParser &p, const QString &name)
{
    if (!p.isSet("port"))
        return UsageError(Name, "restore needs --port PORT");
    // An empty path is the answer for a name that matches no backup.
    const std::filesystem::path path = qel::ResolveBackupName(folder(), name.toStdString());
    if (path.empty())
        return Fail(Name, ExitCannotRead,
                    QStringLiteral("no backup named '%1' in %2").arg(name, QDir::toNativeSeparators(qel::BackupFolder::DefaultDir())));
    // Looked up at run time through the registry, which the static RegisterVerb objects have
    // filled before main starts.
    const Verb *send = nullptr;
    for (const Verb &v : Verbs())
        if (QLatin1String(v.name) == QLatin1String("send"))
            send = &v;
    if (!send)
        return Fail(Name, ExitUsage, "send is not available");
    // Builds the command line a user would type for send. The first entry stands for the program
    // name, which the parser skips: "restore NAME --port COM3 --yes" becomes "qelctl --port COM3
    // --yes PATH".
    QStringList args{QStringLiteral("qelctl"), QStringLiteral("--port"), p.value("port")};
    // Passed on only when given, so that send can still tell an absent code from an empty one.
    for (const char *option : {"code", "code-file"})
        if (p.isSet(option))
            args << QStringLiteral("--%1").arg(QLatin1String(option)) << p.value(option);
    if (p.isSet("yes"))
        args << QStringLiteral("--yes");
    args << QString::fromStdString(path.string());
    QCommandLineParser sendParser;
    sendParser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    send->Declare(sendParser);
    // parse() reports an error by returning false, where process() would end the program itself.
    if (!sendParser.parse(args))
        return UsageError(Name, sendParser.errorText());
    // Set before Run, because the name applies to the next exchange recorded, and after the last
    // check here, so a rejected command line leaves no name waiting.
    NameNextOperation("Restore " + path.filename().string());
    return send->Run(sendParser);
}

int prune(const QCommandLineParser &p)
{
    bool ok = false;
    // A missing or non-numeric value leaves ok false, and "-1" converts but fails the range test
    // below; "0" passes.
    const int keep = p.value("keep").toInt(&ok);
    if (!p.isSet("keep") || !ok || keep < 0)
        return UsageError(Name, "prune needs --keep N (0 or more)");
    const std::vector<std::string> removed = qel::PruneBackups(folder(), keep);
    // Names go to standard output and the count to standard error, so a script can read the names
    // alone.
    for (const std::string &n : removed)
        std::printf("removed %s\n", n.c_str());
    std::fprintf(stderr, "qelctl backups: %zu backup%s removed\n", removed.size(), removed.size() == 1 ? "" : "s");
    return ExitOk;
}

int Run(const QCommandLineParser &p)
{
    QStringList args;
    // Two words are let through for every command because only restore takes a second one; the
    // size checks below settle which commands may have it.
    if (!TakePositional(Name, p, 1, 2, {QStringLiteral("COMMAND")}, args))
        return ExitUsage;
    const QString command = args.first();
    if (command == QLatin1String("restore")) {
        if (args.size() < 2)
            return UsageError(Name, "restore needs the backup's NAME");
        return restore(p, args.at(1));
    }
    if (args.size() > 1)
        return UsageError(Name, QStringLiteral("unexpected argument '%1'").arg(args.at(1)));
    if (command == QLatin1String("list"))
        return list(p);
    if (command == QLatin1String("prune"))
        return prune(p);
    return UsageError(Name, QStringLiteral("unknown command '%1' (list, restore NAME or prune)").arg(command));
}

// Constructing this object adds the verb to Verbs(). The false is needsGui, so the verb runs in
// qelctl itself under a QCoreApplication.
RegisterVerb backups({Name, "Lists, restores and prunes the backups taken before each Send.",
                      "[options] list | restore NAME --port PORT | prune --keep N", false, Declare, Run});

} // namespace
