// qelctl get: identify the decoder, read its settings and/or users, write a settings file.
#include <cstdio>

#include "cli/Cli.h"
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
    p.addOption({"code", "Logs in with this management code (none without it).", "MGMT"});
    p.addOption({"settings-only", "Reads only the settings."});
    p.addOption({"users-only", "Reads only the users."});
    p.addOption({{"o", "output"}, "Writes the settings file to FILE (standard output without it, or with -).", "FILE"});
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
    const std::string codeText = p.value("code").toStdString();
    if (codeText.size() > qel::MaxCodeLength || !qel::HasOnlyCodeCharacters(codeText))
        return UsageError(Name, "the management code is up to 9 of 0-9, * and #");

    // A freshly started window, logged in with the code given.
    const qel::SettingsModel start = qel::SettingsModel::Start();
    qel::GetModel model;
    model.Settings = start.Settings;
    model.Users = start.Users;
    model.Settings.ManagementCode = codeText;
    model.ManagementCodeBytes = qel::EncodeCode(codeText);

    qel::SerialPortLink link(port);
    qel::LinkResult result;
    {
        qel::ConsoleProgress progress;
        qel::ConsolePrompter prompter(false);
        result = qel::GetFromDecoder(link, progress, prompter, model, settings, users);
    }
    if (result != qel::LinkOk)
        return LinkExit(result);

    qel::StringSink sink;
    qel::WriteSettingsFile(sink, model.Settings, model.Users);
    return WriteOutput(Name, p.value("output"), QByteArray::fromStdString(sink.Bytes));
}

RegisterVerb get({Name, "Reads a decoder's settings and users into a settings file.", "[options] [--port] PORT",
                  false, Declare, Run});

} // namespace
