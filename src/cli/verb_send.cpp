// qelctl send: load a settings file into a fresh model and write it into the decoder.
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "cli/Cli.h"
#include "cli/Compare.h"
#include "cli/Recording.h"
#include "cli/Trace.h"
#include "cli/Verbs.h"
#include "safety/BackupFolder.h"
#include "comm/ConsoleExchange.h"
#include "safety/ModelDiff.h"
#include "safety/PreWriteCheck.h"
#include "comm/SerialPortLink.h"
#include "files/SettingsFile.h"
#include "model/TypeRule.h"

namespace {

using namespace qel::cli;
constexpr const char *Name = "send";

void Declare(QCommandLineParser &p)
{
    p.addOption({"port", "The interface module's serial port (or give it as the first argument).", "PORT"});
    DeclareCodeOption(p, "code", "Logs in with this management code (the file's code without it).");
    p.addOption({"settings-only", "Sends only the settings, even if the file holds users."});
    p.addOption({"users-only", "Sends only the users, even if the file holds settings."});
    p.addOption({"type", "The type of a series-1 decoder, which does not report it (the file's type without it).",
                 "QEL1|QEL2"});
    DeclareCodeOption(p, "new-code", "Gives the decoder this management code, whatever the file holds.");
    p.addOption({"clear-code", "Erases the decoder's management code, so that it takes any code."});
    p.addOption({"yes", "Sends a file that does not fit the decoder as the decoder takes it (users without room "
                        "and Door 2 modes of a one-door decoder left out), sends what could be read of a file with "
                        "lines that could not be used, and answers Yes and Retry to the exchange's questions when "
                        "no one is at a terminal."});
    p.addOption({"no-backup", "Does not save the decoder's memory as a backup before writing."});
    p.addOption({"no-verify", "Does not read the decoder back to check what was written."});
    p.addOption({"dry-run", "Writes nothing: reads the decoder, makes the checks a send makes and lists what it "
                            "would change, as diff does (status 0 or 11)."});
    DeclareTrace(p);
    DeclareJson(p, "Prints the summary (with --dry-run, the differences) as JSON on standard output.");
    p.addPositionalArgument("PORT", "The interface module's serial port, unless --port names it.", "[PORT]");
    p.addPositionalArgument("FILE.qel", "The settings file to send.");
}

// At a terminal, a Send that would empty users the decoder holds says how many and asks
// first; removing them is a Send's normal work, so without a terminal (or with --yes) it goes
// on as it always has, and the backup keeps them. The backup read is the moment: the
// decoder's users are known and nothing has been written yet. Saying No stops the Send
// there, as a stop between frames does.
class AskBeforeEmptying : public qel::BackupStore {
public:
    AskBeforeEmptying(qel::BackupStore *backups, const qel::SettingsModel &file, const QString &input,
                      qel::Prompter &prompter)
        : backups_(backups), file_(file), input_(input), prompter_(prompter)
    {
    }
    bool Save(const std::string &bytes, int decoderType, int decoderSeries, std::string &name) override
    {
        if (backups_ && !backups_->Save(bytes, decoderType, decoderSeries, name))
            return false;
        qel::SettingsModel held = qel::SettingsModel::Start();
        if (!qel::ReadSettingsFile(bytes, held))
            return true;
        qel::DiffOptions usersOnly;
        usersOnly.Settings = false;
        std::vector<int> emptied;
        for (const qel::Difference &d : qel::DiffModels(file_.Settings, file_.Users, held.Settings, held.Users, usersOnly))
            if (d.What == qel::Difference::Kind::UserRemoved)
                emptied.push_back(d.Slot);
        if (emptied.empty())
            return true;
        const QString text =
            QStringLiteral("The decoder holds %1 that %2 leaves empty (%3). The Send removes %4; %5.\n\nSend anyway?")
                .arg(Plural(qsizetype(emptied.size()), "user", "users"), input_,
                     QString::fromStdString(qel::SlotRanges(emptied)), emptied.size() == 1 ? "it" : "them",
                     backups_ ? QStringLiteral("the backup keeps %1").arg(emptied.size() == 1 ? "it" : "them")
                              : QStringLiteral("no backup is taken (--no-backup)"));
        declined_ = prompter_.Ask("Users Removed", text.toStdString(), "Yes\r\nNo", 1, 2) != 1;
        return true;
    }
    std::string Problem() const override { return backups_ ? backups_->Problem() : std::string(); }
    bool Declined() const { return declined_; }

private:
    qel::BackupStore *backups_;
    const qel::SettingsModel &file_;
    QString input_;
    qel::Prompter &prompter_;
    bool declined_ = false;
};

// What the Send did, on standard output; for a stopped Send, what the decoder holds now.
QString summary(const qel::SendReport &r, bool users)
{
    QString text;
    if (r.BackupTaken && !r.BackupName.empty())
        text += QStringLiteral("backup: %1\n").arg(Shown(QString::fromStdString(r.BackupName)));
    text += QStringLiteral("written: %1").arg(Plural(r.SettingsWritten, "setting", "settings"));
    if (users)
        text += QStringLiteral(", %1 of %2").arg(r.UsersWritten).arg(Plural(r.UsersToWrite, "user", "users"));
    text += QLatin1Char('\n');
    if (r.Failure == qel::SendReport::Stop::Interrupted) {
        text += QStringLiteral("interrupted: ");
        if (!r.Wrote)
            text += QStringLiteral("nothing was written to the decoder\n");
        else if (r.UsersCleared)
            text += QStringLiteral("the decoder's users were cleared and %1 of %2 written again\n")
                        .arg(r.UsersWritten)
                        .arg(r.UsersToWrite);
        else
            text += QStringLiteral("the decoder holds part of what was to be sent\n");
    }
    // Whatever stopped it, the decoder may now hold only part of the file: say how to go back.
    if (r.BackupTaken && !r.BackupName.empty() && r.Wrote && r.Failure != qel::SendReport::Stop::None)
        text += QStringLiteral("restore it with: qelctl send PORT \"%1\"\n").arg(Shown(QString::fromStdString(r.BackupName)));
    // A user left blank is not what was sent, whatever the read-back found.
    if (r.Verified && r.Verify.Ok() && r.UsersBlanked.empty())
        text += QStringLiteral("verified: the decoder holds what was sent\n");
    return text;
}

int Run(const QCommandLineParser &p)
{
    QStringList args;
    const bool portOption = p.isSet("port");
    if (!TakePositional(Name, p, portOption ? 1 : 2, portOption ? 1 : 2,
                        portOption ? QStringList{"FILE.qel"} : QStringList{"PORT", "FILE.qel"}, args))
        return ExitUsage;
    const QString port = portOption ? p.value("port") : args.takeFirst();
    const QString in = args.first();
    if (p.isSet("settings-only") && p.isSet("users-only"))
        return UsageError(Name, "--settings-only and --users-only exclude each other");
    if ((p.isSet("new-code") || p.isSet("new-code-file")) && p.isSet("clear-code"))
        return UsageError(Name, QStringLiteral("--%1 and --clear-code exclude each other")
                                    .arg(p.isSet("new-code") ? QStringLiteral("new-code") : QStringLiteral("new-code-file")));
    CodeArgument code, next;
    if (const int status = ReadCodeOption(Name, p, "code", CodeUse::Login, code); status != ExitOk)
        return status;
    if (const int status = ReadCodeOption(Name, p, "new-code", CodeUse::Stored, next); status != ExitOk)
        return status;
    const bool codeGiven = code.Given;
    const std::string &codeText = code.Code;
    const std::string &newCode = next.Code;
    const int type = TypeOption(p);
    if (type == -2)
        return UsageError(Name, QStringLiteral("--type is QEL1 or QEL2, not '%1'").arg(Shown(p.value("type"))));
    const bool json = p.isSet("json"), dryRun = p.isSet("dry-run");
    if (json && p.value("trace") == "-")
        return UsageError(Name, "--json and --trace - cannot both go to standard output");
    if (const int status = CheckOutputWritable(Name, p.value("trace")); status != ExitOk)
        return status;

    qel::SettingsModel loaded = qel::SettingsModel::Start();
    FileParts parts;
    std::vector<qel::FileFinding> findings;
    if (const int status = ReadSettingsInput(Name, in, loaded, &parts, &findings); status != ExitOk)
        return status;
    const QString inName = InputName(in);
    // A damaged or hand-edited file would send its defaults and empty slots as if meant: the
    // decoder could lose users without a word. User lines left out below the count are only
    // reported (a script may name just the users it sets).
    if (qel::HasDamageFindings(findings) && !p.isSet("yes"))
        return Fail(Name, ExitNotSettings,
                    QStringLiteral("%1 holds lines that could not be used as written (above); nothing was sent. "
                                   "--yes sends what could be read.")
                        .arg(inName));
    // A partial file sends only what it holds: its missing part would otherwise go out as
    // the defaults of a fresh start, wiping the decoder's users or resetting its settings.
    const bool settings = parts.Settings && !p.isSet("users-only");
    const bool users = parts.Users && !p.isSet("settings-only");
    if (!settings && !users)
        return Fail(Name, ExitNotSettings,
                    QStringLiteral("%1 holds no %2 to send")
                        .arg(inName, p.isSet("users-only")      ? QStringLiteral("user lines")
                                     : p.isSet("settings-only") ? QStringLiteral("settings lines")
                                                                : QStringLiteral("settings or user lines")));

    qel::DecoderModel model;
    model.Settings = loaded.Settings;
    model.Users = loaded.Users;
    if (type >= 0)
        model.Settings.DecoderType = type; // kept by a series 1, replaced by what others report
    // Login: --code, else the file's code. The code the decoder keeps: --new-code, none with
    // --clear-code, else the file's; an empty one keeps what the decoder holds.
    const std::string fileCode = model.Settings.ManagementCode;
    model.LoginCodeBytes = qel::EncodeCode(codeGiven ? codeText : fileCode);
    qel::SendOptions options;
    if (next.Given) {
        model.ManagementCodeBytes = qel::EncodeCode(newCode);
    } else if (p.isSet("clear-code")) {
        model.ManagementCodeBytes = qel::EncodeCode("");
    } else {
        model.ManagementCodeBytes = qel::EncodeCode(fileCode);
        options.KeepCodeWhenEmpty = true;
    }

    if (dryRun) {
        // What the Send would put in the decoder, compared with what it holds: the same
        // lines as diff, with what the check before writing would stop for.
        CompareRequest request;
        request.Port = port;
        request.Input = in;
        request.Mine = model.Settings;
        request.Mine.ManagementCode = next.Given ? newCode : p.isSet("clear-code") ? std::string() : fileCode;
        request.MyUsers = model.Users;
        request.Login = model.LoginCode();
        request.Options.Settings = settings;
        request.Options.Users = users;
        request.KeepCodeWhenEmpty = options.KeepCodeWhenEmpty;
        request.DryRun = true;
        return CompareAndReport(Name, p, request);
    }

    const bool yes = p.isSet("yes");
    // What the file shows, against which the identified decoder is checked.
    const qel::DecoderShape shown{loaded.Settings.DecoderType, loaded.Settings.DecoderSeries,
                                  loaded.Users.ActiveUserCount};
    qel::PreWriteFindings left;
    bool refused = false, codeRefused = false, identified = false;
    const bool codeAsked = next.Given || p.isSet("clear-code");
    options.BeforeWrite = [&](const qel::DecoderModel &m) {
        identified = true;
        Detail(Name, QStringLiteral("identified %1").arg(DecoderName(m)));
        // A series 1 gets no code update; the option must not look as if it worked.
        codeRefused = codeAsked && m.Settings.DecoderSeries == 0;
        if (codeRefused || !users)
            return !codeRefused;
        left = qel::CheckBeforeWrite(m.Users, shown,
                                     {m.Settings.DecoderType, m.Settings.DecoderSeries, m.Users.ActiveUserCount});
        refused = left.NeedsAnswer() && !yes;
        return !refused;
    };

    qel::ConsolePrompter console(yes);
    StoppablePrompter prompter(console);
    qel::BackupFolder backups;
    qel::BackupStore *backupStore = p.isSet("no-backup") ? nullptr : &backups;
    // The question needs someone to answer it: a terminal on both ends, and no --yes.
    const bool atTerminal = isatty(fileno(stdin)) && isatty(fileno(stderr));
    AskBeforeEmptying ask(backupStore, loaded, inName, prompter);
    const bool asking = users && atTerminal && !yes;
    qel::SendSafety safety;
    safety.Backup = asking ? &ask : backupStore;
    safety.Verify = !p.isSet("no-verify");
    safety.StopRequested = [&ask] { return StopOnSignals::Requested() || ask.Declined(); };

    qel::SerialPortLink link(port);
    Trace trace(p, link, settings && users ? "Send Settings & Users" : settings ? "Send Settings Only" : "Send Users Only");
    qel::SendReport report;
    {
        Detail(Name, QStringLiteral("sending %1 to the decoder on %2").arg(inName, Shown(port)));
        const StopOnSignals stopOnSignals;
        qel::Progress silent;
        qel::ConsoleProgress bar;
        report = qel::SendToDecoderSafely(trace.Use(), CurrentVerbosity() == Verbosity::Quiet ? silent : bar, prompter,
                                          model, settings, users, safety, &options);
    }
    const qel::LinkResult result = report.Result;
    const int traced = trace.Finish(Name, qel::Exchange::Send, result);
    {
        qel::ExchangeEnd ended;
        ended.Operation = settings && users ? "Send Settings & Users" : settings ? "Send Settings Only" : "Send Users Only";
        ended.Port = port.toStdString();
        ended.Model = &model;
        ended.Result = result;
        ended.Declined = refused || codeRefused;
        ended.Settings = settings;
        ended.Users = users;
        ended.Send = &report;
        RecordEnd(Name, ended);
    }
    using Stop = qel::SendReport::Stop;
    QStringList done;
    for (const std::string &line : qel::PreWriteDoneLines(left, "file"))
        done << QString::fromStdString(line);

    // The status, and what is said on standard error, in the order of what went wrong first.
    int status = ExitOk;
    bool summarise = false;
    if (report.Failure == Stop::BackupNotSaved) {
        status = ExitCannotWrite; // the message named the folder; nothing was written
    } else if (ask.Declined() && !report.Wrote) {
        status = Fail(Name, ExitCancelled, QStringLiteral("nothing was written"));
    } else {
        summarise = result == qel::LinkOk || report.Failure == Stop::Interrupted || report.Wrote;
        if (codeRefused) {
            status = Fail(Name, ExitRefused,
                          QStringLiteral("a series 1 decoder's management code cannot be changed from here; nothing "
                                         "was written"));
        } else if (refused) {
            QString text = QString::fromStdString(qel::PreWriteQuestionText(left, "file"));
            text.chop(QStringLiteral("\n\nSend anyway?").size());
            status = Fail(Name, ExitRefused,
                          QStringLiteral("%1\n%2: nothing was written; --yes sends the file as the decoder takes it.")
                              .arg(text, inName));
        } else if (report.Failure == Stop::VerifyFailed) {
            status = ExitVerifyFailed;
        } else if (result != qel::LinkOk) {
            status = LinkExit(result);
        } else if (traced != ExitOk) {
            status = traced;
        } else if (!report.UsersBlanked.empty()) {
            status = ExitUsersBlanked; // the message said which
        }
    }

    int written = ExitOk;
    if (json) {
        QJsonArray blanked, leftOut;
        for (const auto &[empty, holder] : report.UsersBlanked)
            blanked.append(QJsonObject{{"slot", empty}, {"heldBy", holder}});
        if (users)
            for (const QString &line : done)
                leftOut.append(line);
        const QJsonObject o{
            {"port", port},
            {"file", in},
            {"decoder", identified ? QJsonValue(DecoderJson(model)) : QJsonValue()},
            {"backup", report.BackupTaken && !report.BackupName.empty() ? QJsonValue(QString::fromStdString(report.BackupName))
                                                                        : QJsonValue()},
            {"settingsWritten", report.SettingsWritten},
            {"usersWritten", report.UsersWritten},
            {"usersToWrite", report.UsersToWrite},
            {"usersCleared", report.UsersCleared},
            {"interrupted", report.Failure == Stop::Interrupted && !ask.Declined()},
            {"verified", report.Verified && report.Verify.Ok() && report.UsersBlanked.empty()},
            {"usersBlanked", blanked},
            {"leftOut", leftOut},
            {"codeChanged", options.CodeChanged},
            {"status", status}};
        written = WriteJson(Name, o);
    } else if (summarise) {
        written = WriteStdout(Name, summary(report, users).toLocal8Bit());
    }
    if (status != ExitOk)
        return status;
    if (written != ExitOk)
        return written;

    // A series 1 takes no settings; with users to send it was asked and answered Yes.
    const bool settingsSent = settings && model.Settings.DecoderSeries != 0;
    int codes = 0;
    for (int i = 0; i < model.Users.ActiveUserCount; ++i)
        codes += model.Users[i].code.empty() ? 0 : 1;
    QString what = settingsSent ? QStringLiteral("settings") : QString();
    if (users)
        what += QStringLiteral("%1%2 (%3)")
                    .arg(settingsSent ? QStringLiteral(" and ") : QString(), Plural(codes, "user", "users"),
                         Plural(model.Users.ActiveUserCount, "slot", "slots"));
    const QString leftOut = users && !done.isEmpty() ? QStringLiteral("; ") + done.join(QStringLiteral("; ")) : QString();
    Note(Name, QStringLiteral("%1: %2 written from %3%4%5")
                   .arg(DecoderName(model), what, inName, leftOut,
                        options.CodeChanged ? QStringLiteral("; management code changed") : QString()));
    return ExitOk;
}

RegisterVerb send({Name, "Writes a settings file into a decoder.", "[options] [--port] PORT FILE.qel", false,
                   Declare, Run});

} // namespace
