// qelctl get: identify the decoder, read its settings and/or users, write a settings file.
#include <cstdio>

#include "cli/Cli.h"
#include "cli/Recording.h"
#include "cli/Trace.h"
#include "cli/Verbs.h"
#include "comm/ConsoleExchange.h"
#include "comm/SerialPortLink.h"
#include "files/SettingsFile.h"

namespace {

using namespace qel::cli;
constexpr const char *Name = "get";

void Declare(QCommandLineParser &p)
{
    p.addOption({"port", "The interface module's serial port (or give it as the first argument).", "PORT"});
    DeclareCodeOption(p, "code", "Logs in with this management code (none without it).");
    p.addOption({"settings-only", "Reads only the settings; the file holds no user lines."});
    p.addOption({"users-only", "Reads only the users; the file holds no settings lines but DecoderType."});
    p.addOption({"type", "The type of a series-1 decoder, which does not report it (needed for one).", "QEL1|QEL2"});
    p.addOption({{"o", "output"}, "Writes the settings file to FILE (standard output without it, or with -).", "FILE"});
    DeclareTrace(p);
    p.addPositionalArgument("PORT", "The interface module's serial port, unless --port names it.", "[PORT]");
}

int Run(const QCommandLineParser &p)
{
    QStringList args;
    const bool portOption = p.isSet("port");
    if (!TakePositional(Name, p, portOption ? 0 : 1, portOption ? 0 : 1, {"PORT"}, args))
        return ExitUsage;
    const QString port = portOption ? p.value("port") : args.first();
    if (p.isSet("settings-only") && p.isSet("users-only"))
        return UsageError(Name, "--settings-only and --users-only exclude each other");
    const bool settings = !p.isSet("users-only"), users = !p.isSet("settings-only");
    CodeArgument code;
    if (const int status = ReadCodeOption(Name, p, "code", code); status != ExitOk)
        return status;
    const std::string &codeText = code.Code;
    if (codeText.size() > qel::MaxCodeLength || !qel::HasOnlyCodeCharacters(codeText))
        return UsageError(Name, "the management code is up to 9 of 0-9, * and #");
    const int type = TypeOption(p);
    if (type == -2)
        return UsageError(Name, QStringLiteral("--type is QEL1 or QEL2, not '%1'").arg(p.value("type")));

    // A freshly started window, logged in with the code given.
    const qel::SettingsModel start = qel::SettingsModel::Start();
    qel::GetModel model;
    model.Settings = start.Settings;
    model.Users = start.Users;
    model.Settings.ManagementCode = codeText;
    model.ManagementCodeBytes = qel::EncodeCode(codeText);
    if (type >= 0)
        model.Settings.DecoderType = type; // kept by a series 1, replaced by what others report

    if (p.value("trace") == "-" && (p.value("output").isEmpty() || p.value("output") == "-"))
        return UsageError(Name, "--trace - and the settings file cannot both go to standard output");

    // A series 1 does not say whether it has one door or two; a guess would write every
    // user's door-2 mode wrong, and sending that file back would rewrite them all.
    bool typeNeeded = false;
    const auto beforeRead = [&](const qel::DecoderModel &m) {
        typeNeeded = m.Settings.DecoderSeries == 0 && type < 0;
        return !typeNeeded;
    };
    qel::SerialPortLink link(port);
    Trace trace(p, link, settings && users ? "Get Settings & Users" : settings ? "Get Settings Only" : "Get Users Only");
    qel::LinkResult result;
    {
        qel::ConsoleProgress progress;
        qel::ConsolePrompter prompter(false);
        result = qel::GetFromDecoder(trace.Use(), progress, prompter, model, settings, users, beforeRead);
    }
    const int traced = trace.Finish(Name, qel::Exchange::Get, result);
    {
        qel::ExchangeEnd ended;
        ended.Operation = settings && users ? "Get Settings & Users" : settings ? "Get Settings Only" : "Get Users Only";
        ended.Port = port.toStdString();
        ended.Model = &model;
        ended.Result = result;
        ended.Declined = typeNeeded;
        ended.Settings = settings;
        ended.Users = users;
        if (result == qel::LinkOk && users)
            ended.UsersRead = qel::CodesHeld(model.Users);
        RecordEnd(Name, ended);
    }
    if (typeNeeded)
        return Fail(Name, ExitRefused,
                    "the decoder is a series 1, which does not report its type; nothing was read. "
                    "Give --type QEL1 (one door) or --type QEL2 (two doors).");
    if (result != qel::LinkOk)
        return LinkExit(result);
    if (traced != ExitOk)
        return traced;

    qel::StringSink sink;
    qel::WriteSettingsFile(sink, model.Settings, model.Users,
                           !users    ? qel::SettingsFileParts::SettingsOnly
                           : !settings ? qel::SettingsFileParts::UsersOnly
                                       : qel::SettingsFileParts::All);
    const QString out = p.value("output");
    if (const int status = WriteOutput(Name, out, QByteArray::fromStdString(sink.Bytes)); status != ExitOk)
        return status;

    int codes = 0;
    for (int i = 0; i < model.Users.ActiveUserCount; ++i)
        codes += model.Users[i].code.empty() ? 0 : 1;
    const QString what = !users ? QStringLiteral("settings")
                                : QStringLiteral("%1%2 users (%3 slots)")
                                      .arg(settings ? QStringLiteral("settings and ") : QString())
                                      .arg(codes)
                                      .arg(model.Users.ActiveUserCount);
    std::fprintf(stderr, "qelctl get: %s: %s read into %s\n", DecoderName(model).toLocal8Bit().constData(),
                 what.toLocal8Bit().constData(), OutputName(out).toLocal8Bit().constData());
    return ExitOk;
}

RegisterVerb get({Name, "Reads a decoder's settings and users into a settings file.", "[options] [--port] PORT",
                  false, Declare, Run});

} // namespace
