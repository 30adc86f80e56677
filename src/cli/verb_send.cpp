// qelctl send: load a settings file into a fresh model and write it into the decoder.
#include <cstdio>

#include "cli/Cli.h"
#include "cli/Verbs.h"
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
    p.addOption({"yes", "Answers Yes and Retry to the exchange's questions when no one is at a terminal."});
    p.addPositionalArgument("PORT", "The interface module's serial port, unless --port names it.", "[PORT]");
    p.addPositionalArgument("FILE.qel", "The settings file to send.");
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

    qel::SerialPortLink link(port);
    qel::LinkResult result;
    {
        qel::ConsoleProgress progress;
        qel::ConsolePrompter prompter(p.isSet("yes"));
        result = qel::SendToDecoder(link, progress, prompter, model, settings, users);
    }
    return LinkExit(result);
}

RegisterVerb send({Name, "Writes a settings file into a decoder.", "[options] [--port] PORT FILE.qel", false,
                   Declare, Run});

} // namespace
