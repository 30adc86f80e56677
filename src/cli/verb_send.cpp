// qelctl send: load a settings file into a fresh model and write it into the decoder.
#include <cstdio>

#include "cli/Cli.h"
#include "cli/Verbs.h"
#include "comm/ConsoleExchange.h"
#include "comm/SerialPortLink.h"
#include "files/SettingsFile.h"
#include "model/TypeRule.h"

namespace {

using namespace qel::cli;
constexpr const char *Name = "send";

void Declare(QCommandLineParser &p)
{
    p.addOption({"port", "The interface module's serial port (or give it as the first argument).", "PORT"});
    p.addOption({"code", "Logs in with this management code (the file's code without it).", "MGMT"});
    p.addOption({"settings-only", "Sends only the settings, even if the file holds users."});
    p.addOption({"users-only", "Sends only the users, even if the file holds settings."});
    p.addOption({"type", "The type of a series-1 decoder, which does not report it (the file's type without it).",
                 "QEL1|QEL2"});
    p.addOption({"new-code", "Gives the decoder this management code, whatever the file holds.", "MGMT"});
    p.addOption({"clear-code", "Erases the decoder's management code, so that it takes any code."});
    p.addOption({"yes", "Sends users that do not fit the decoder without them, and answers Yes and Retry to the "
                        "exchange's questions when no one is at a terminal."});
    p.addPositionalArgument("PORT", "The interface module's serial port, unless --port names it.", "[PORT]");
    p.addPositionalArgument("FILE.qel", "The settings file to send.");
}

// Users the identified decoder cannot hold: codes in slots at or above its user count, and
// door-2 modes on a one-door decoder. Sending would drop them without a word.
struct Misfits {
    int BeyondSlots = 0;
    int DoorTwo = 0;
    int Total() const { return BeyondSlots + DoorTwo; }
};

Misfits misfits(const qel::DecoderModel &m)
{
    Misfits f;
    const bool twoDoor = qel::IsTwoDoor(m.Settings);
    for (int i = 0; i < qel::MaxUsers; ++i) {
        const qel::UserSlot &u = m.Users[i];
        if (u.code.empty())
            continue;
        if (i >= m.Users.ActiveUserCount)
            ++f.BeyondSlots;
        else if (!twoDoor && u.output2 != qel::Disabled)
            ++f.DoorTwo;
    }
    return f;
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
    if (p.isSet("new-code") && p.isSet("clear-code"))
        return UsageError(Name, "--new-code and --clear-code exclude each other");
    const bool codeGiven = p.isSet("code");
    const std::string codeText = p.value("code").toStdString();
    if (codeGiven && (codeText.size() > qel::MaxCodeLength || !qel::HasOnlyCodeCharacters(codeText)))
        return UsageError(Name, "the management code is up to 9 of 0-9, * and #");
    const std::string newCode = p.value("new-code").toStdString();
    if (p.isSet("new-code") && (newCode.empty() || !qel::IsValidCode(newCode)))
        return UsageError(Name, QStringLiteral("--new-code needs a valid code (3 to 9 of 0-9, * and #), not '%1'")
                                    .arg(p.value("new-code")));
    const int type = TypeOption(p);
    if (type == -2)
        return UsageError(Name, QStringLiteral("--type is QEL1 or QEL2, not '%1'").arg(p.value("type")));

    qel::SettingsModel loaded = qel::SettingsModel::Start();
    FileParts parts;
    if (const int status = ReadSettingsInput(Name, in, loaded, &parts); status != ExitOk)
        return status;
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
    if (p.isSet("new-code")) {
        model.ManagementCodeBytes = qel::EncodeCode(newCode);
    } else if (p.isSet("clear-code")) {
        model.ManagementCodeBytes = qel::EncodeCode("");
    } else {
        model.ManagementCodeBytes = qel::EncodeCode(fileCode);
        options.KeepCodeWhenEmpty = true;
    }
    const bool yes = p.isSet("yes");
    Misfits left;
    bool refused = false, codeRefused = false;
    const bool codeAsked = p.isSet("new-code") || p.isSet("clear-code");
    options.BeforeWrite = [&](const qel::DecoderModel &m) {
        // A series 1 gets no code update; the option must not look as if it worked.
        codeRefused = codeAsked && m.Settings.DecoderSeries == 0;
        if (codeRefused || !users)
            return !codeRefused;
        left = misfits(m);
        refused = left.Total() > 0 && !yes;
        return !refused;
    };

    qel::SerialPortLink link(port);
    qel::LinkResult result;
    {
        qel::ConsoleProgress progress;
        qel::ConsolePrompter prompter(yes);
        result = qel::SendToDecoder(link, progress, prompter, model, settings, users, &options);
    }
    QStringList why;
    if (left.BeyondSlots)
        why << QStringLiteral("%1 in slots %2 and above").arg(left.BeyondSlots).arg(model.Users.ActiveUserCount);
    if (left.DoorTwo)
        why << QStringLiteral("%1 with a door-2 mode on a one-door decoder").arg(left.DoorTwo);
    if (codeRefused)
        return Fail(Name, ExitRefused,
                    QStringLiteral("a series 1 decoder's management code cannot be changed from here; nothing was "
                                   "written"));
    if (refused)
        return Fail(Name, ExitRefused,
                    QStringLiteral("%1 users of %2 do not fit this %3 (%4 slots): %5. Nothing was written; "
                                   "--yes sends the file without them.")
                        .arg(left.Total())
                        .arg(in, DecoderName(model))
                        .arg(model.Users.ActiveUserCount)
                        .arg(why.join(QStringLiteral(", "))));
    if (result != qel::LinkOk)
        return LinkExit(result);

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
    const QString leftOut = users && left.Total()
                                ? QStringLiteral(", %1 left out (%2)").arg(left.Total()).arg(why.join(QStringLiteral(", ")))
                                : QString();
    std::fprintf(stderr, "qelctl send: %s: %s written from %s%s%s\n", DecoderName(model).toLocal8Bit().constData(),
                 what.toLocal8Bit().constData(), in.toLocal8Bit().constData(), leftOut.toLocal8Bit().constData(),
                 options.CodeChanged ? "; management code changed" : "");
    return ExitOk;
}

RegisterVerb send({Name, "Writes a settings file into a decoder.", "[options] [--port] PORT FILE.qel", false,
                   Declare, Run});

} // namespace
