// qelctl send: load a settings file into a fresh model and write it into the decoder.
#include <QDir>
#include <atomic>
#include <csignal>
#include <cstdio>

#include "cli/Cli.h"
#include "cli/Verbs.h"
#include "comm/BackupFolder.h"
#include "comm/ConsoleExchange.h"
#include "comm/SerialPortLink.h"
#include "files/SettingsFile.h"

namespace {

using namespace qel::cli;
constexpr const char *Name = "send";

void Declare(QCommandLineParser &p)
{
    p.addOption({"port", "The interface module's serial port (or give it as the first argument).", "PORT"});
    p.addOption({"code", "Logs in with this management code (the file's code without it).", "MGMT"});
    p.addOption({"settings-only", "Sends only the settings."});
    p.addOption({"users-only", "Sends only the users."});
    p.addOption({"no-backup", "Does not save the decoder's memory as a backup before writing."});
    p.addOption({"no-verify", "Does not read the decoder back to check what was written."});
    p.addOption({"yes", "Answers Yes and Retry to the exchange's questions when no one is at a terminal."});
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
    const bool settings = !p.isSet("users-only"), users = !p.isSet("settings-only");
    const bool codeGiven = p.isSet("code");
    const std::string codeText = p.value("code").toStdString();
    if (codeGiven && (codeText.size() > qel::MaxCodeLength || !qel::HasOnlyCodeCharacters(codeText)))
        return UsageError(Name, "the management code is up to 9 of 0-9, * and #");

    qel::SettingsModel loaded = qel::SettingsModel::Start();
    if (const int status = ReadSettingsInput(Name, in, loaded); status != ExitOk)
        return status;

    qel::DecoderModel model;
    model.Settings = loaded.Settings;
    model.Users = loaded.Users;
    // The file's code is the one the decoder is to hold; --code only logs in.
    model.ManagementCodeBytes = qel::EncodeCode(model.Settings.ManagementCode);
    if (codeGiven)
        model.LoginCodeBytes = qel::EncodeCode(codeText);

    qel::BackupFolder backups;
    qel::SendSafety safety;
    safety.Backup = p.isSet("no-backup") ? nullptr : &backups;
    safety.Verify = !p.isSet("no-verify");
    safety.StopRequested = [] { return stopSignal != 0; };

    qel::SerialPortLink link(port);
    qel::SendReport report;
    {
        const StopOnSignals stopOnSignals;
        qel::ConsoleProgress progress;
        qel::ConsolePrompter prompter(p.isSet("yes"));
        report = qel::SendToDecoderSafely(link, progress, prompter, model, settings, users, safety);
    }
    using Stop = qel::SendReport::Stop;
    if (report.Failure == Stop::BackupNotSaved)
        return ExitCannotWrite; // the message named the folder; nothing was written
    if (report.Result == qel::LinkOk || report.Failure == Stop::Interrupted || report.Wrote)
        summary(report, users);
    if (report.Failure == Stop::VerifyFailed)
        return ExitVerifyFailed;
    return LinkExit(report.Result);
}

RegisterVerb send({Name, "Writes a settings file into a decoder.", "[options] [--port] PORT FILE.qel", false,
                   Declare, Run});

} // namespace
