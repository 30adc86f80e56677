// qelctl send: load a settings file into a fresh model and write it into the decoder.
#include <QDir>
#include <atomic>
#include <csignal>
#include <cstdio>

#include "cli/Cli.h"
#include "cli/Recording.h"
#include "cli/Trace.h"
#include "cli/Verbs.h"
#include "safety/BackupFolder.h"
#include "comm/ConsoleExchange.h"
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
    DeclareTrace(p);
    p.addPositionalArgument("PORT", "The interface module's serial port, unless --port names it.", "[PORT]");
    p.addPositionalArgument("FILE.qel", "The settings file to send.");
}

// SIGINT and SIGTERM ask the Send to stop after the frame in flight; the port is closed and
// the summary says what was written. Only a flag is touched in the handler.
volatile std::sig_atomic_t stopSignal = 0;
extern "C" void onStopSignal(int signal) { stopSignal = signal; }

class StopOnSignals {
public:
    StopOnSignals()
    {
        stopSignal = 0;
        oldInt_ = std::signal(SIGINT, onStopSignal);
        oldTerm_ = std::signal(SIGTERM, onStopSignal);
    }
    ~StopOnSignals()
    {
        std::signal(SIGINT, oldInt_);
        std::signal(SIGTERM, oldTerm_);
    }
    StopOnSignals(const StopOnSignals &) = delete;
    StopOnSignals &operator=(const StopOnSignals &) = delete;

private:
    void (*oldInt_)(int) = SIG_DFL;
    void (*oldTerm_)(int) = SIG_DFL;
};

QString plural(int n, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// What the Send did, on standard output; for a stopped Send, what the decoder holds now.
void summary(const qel::SendReport &r, bool users)
{
    QString text;
    if (r.BackupTaken)
        text += QStringLiteral("backup: %1\n").arg(QString::fromStdString(r.BackupName));
    text += QStringLiteral("written: %1").arg(plural(r.SettingsWritten, "setting", "settings"));
    if (users)
        text += QStringLiteral(", %1 of %2").arg(r.UsersWritten).arg(plural(r.UsersToWrite, "user", "users"));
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
    if (r.BackupTaken && r.Wrote && r.Failure != qel::SendReport::Stop::None)
        text += QStringLiteral("restore it with: qelctl send PORT \"%1\"\n").arg(QString::fromStdString(r.BackupName));
    if (r.Verified && r.Verify.Ok())
        text += QStringLiteral("verified: the decoder holds what was sent\n");
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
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
    CodeArgument code, next;
    if (const int status = ReadCodeOption(Name, p, "code", code); status != ExitOk)
        return status;
    if (const int status = ReadCodeOption(Name, p, "new-code", next); status != ExitOk)
        return status;
    if (next.Given && p.isSet("clear-code"))
        return UsageError(Name, QStringLiteral("--%1 and --clear-code exclude each other")
                                    .arg(next.FromFile ? QStringLiteral("new-code-file") : QStringLiteral("new-code")));
    const bool codeGiven = code.Given;
    const std::string &codeText = code.Code;
    if (codeGiven && (codeText.size() > qel::MaxCodeLength || !qel::HasOnlyCodeCharacters(codeText)))
        return UsageError(Name, "the management code is up to 9 of 0-9, * and #");
    const std::string &newCode = next.Code;
    if (next.Given && (newCode.empty() || !qel::IsValidCode(newCode))) {
        // A code read from a file is not echoed.
        if (next.FromFile)
            return UsageError(Name, QStringLiteral("%1 holds no valid code (3 to 9 of 0-9, * and #)")
                                        .arg(p.value("new-code-file")));
        return UsageError(Name, QStringLiteral("--new-code needs a valid code (3 to 9 of 0-9, * and #), not '%1'")
                                    .arg(p.value("new-code")));
    }
    const int type = TypeOption(p);
    if (type == -2)
        return UsageError(Name, QStringLiteral("--type is QEL1 or QEL2, not '%1'").arg(p.value("type")));

    qel::SettingsModel loaded = qel::SettingsModel::Start();
    FileParts parts;
    std::vector<qel::FileFinding> findings;
    if (const int status = ReadSettingsInput(Name, in, loaded, &parts, &findings); status != ExitOk)
        return status;
    // A damaged or hand-edited file would send its defaults and empty slots as if meant: the
    // decoder could lose users without a word. User lines left out below the count are only
    // reported (a script may name just the users it sets).
    if (qel::HasDamageFindings(findings) && !p.isSet("yes"))
        return Fail(Name, ExitNotSettings,
                    QStringLiteral("%1 holds lines that could not be used as written (above); nothing was sent. "
                                   "--yes sends what could be read.")
                        .arg(in));
    // A partial file sends only what it holds: its missing part would otherwise go out as
    // the defaults of a fresh start, wiping the decoder's users or resetting its settings.
    const bool settings = parts.Settings && !p.isSet("users-only");
    const bool users = parts.Users && !p.isSet("settings-only");
    if (!settings && !users)
        return Fail(Name, ExitNotSettings,
                    QStringLiteral("%1 holds no %2 to send")
                        .arg(in, p.isSet("users-only")      ? QStringLiteral("user lines")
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
    const bool yes = p.isSet("yes");
    // What the file shows, against which the identified decoder is checked.
    const qel::DecoderShape shown{loaded.Settings.DecoderType, loaded.Settings.DecoderSeries,
                                  loaded.Users.ActiveUserCount};
    qel::PreWriteFindings left;
    bool refused = false, codeRefused = false;
    const bool codeAsked = next.Given || p.isSet("clear-code");
    options.BeforeWrite = [&](const qel::DecoderModel &m) {
        // A series 1 gets no code update; the option must not look as if it worked.
        codeRefused = codeAsked && m.Settings.DecoderSeries == 0;
        if (codeRefused || !users)
            return !codeRefused;
        left = qel::CheckBeforeWrite(m.Users, shown,
                                     {m.Settings.DecoderType, m.Settings.DecoderSeries, m.Users.ActiveUserCount});
        refused = left.NeedsAnswer() && !yes;
        return !refused;
    };

    qel::BackupFolder backups;
    qel::SendSafety safety;
    safety.Backup = p.isSet("no-backup") ? nullptr : &backups;
    safety.Verify = !p.isSet("no-verify");
    safety.StopRequested = [] { return stopSignal != 0; };

    qel::SerialPortLink link(port);
    Trace trace(p, link, settings && users ? "Send Settings & Users" : settings ? "Send Settings Only" : "Send Users Only");
    qel::SendReport report;
    {
        const StopOnSignals stopOnSignals;
        qel::ConsoleProgress progress;
        qel::ConsolePrompter prompter(yes);
        report = qel::SendToDecoderSafely(trace.Use(), progress, prompter, model, settings, users, safety, &options);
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
    if (report.Failure == Stop::BackupNotSaved)
        return ExitCannotWrite; // the message named the folder; nothing was written
    if (result == qel::LinkOk || report.Failure == Stop::Interrupted || report.Wrote)
        summary(report, users);
    QStringList done;
    for (const std::string &line : qel::PreWriteDoneLines(left, "file"))
        done << QString::fromStdString(line);
    if (codeRefused)
        return Fail(Name, ExitRefused,
                    QStringLiteral("a series 1 decoder's management code cannot be changed from here; nothing was "
                                   "written"));
    if (refused) {
        QString text = QString::fromStdString(qel::PreWriteQuestionText(left, "file"));
        text.chop(QStringLiteral("\n\nSend anyway?").size());
        return Fail(Name, ExitRefused,
                    QStringLiteral("%1\n%2: nothing was written; --yes sends the file as the decoder takes it.")
                        .arg(text, in));
    }
    if (report.Failure == Stop::VerifyFailed)
        return ExitVerifyFailed;
    if (result != qel::LinkOk)
        return LinkExit(result);
    if (traced != ExitOk)
        return traced;
    if (!report.UsersBlanked.empty())
        return ExitUsersBlanked; // the message said which

    // A series 1 takes no settings; with users to send it was asked and answered Yes.
    const bool settingsSent = settings && model.Settings.DecoderSeries != 0;
    int codes = 0;
    for (int i = 0; i < model.Users.ActiveUserCount; ++i)
        codes += model.Users[i].code.empty() ? 0 : 1;
    QString what = settingsSent ? QStringLiteral("settings") : QString();
    if (users)
        what += QStringLiteral("%1%2 users (%3 slots)")
                    .arg(settingsSent ? QStringLiteral(" and ") : QString())
                    .arg(codes)
                    .arg(model.Users.ActiveUserCount);
    const QString leftOut = users && !done.isEmpty() ? QStringLiteral("; ") + done.join(QStringLiteral("; ")) : QString();
    std::fprintf(stderr, "qelctl send: %s: %s written from %s%s%s\n", DecoderName(model).toLocal8Bit().constData(),
                 what.toLocal8Bit().constData(), in.toLocal8Bit().constData(), leftOut.toLocal8Bit().constData(),
                 options.CodeChanged ? "; management code changed" : "");
    return ExitOk;
}

RegisterVerb send({Name, "Writes a settings file into a decoder.", "[options] [--port] PORT FILE.qel", false,
                   Declare, Run});

} // namespace
