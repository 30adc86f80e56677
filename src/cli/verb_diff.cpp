// qelctl diff: read the decoder (as get does, into a scratch model) and list every difference
// from a settings file, one line each.
#include "cli/Cli.h"
#include "cli/Compare.h"
#include "cli/Trace.h"
#include "cli/Verbs.h"
#include "files/SettingsFile.h"

namespace {

using namespace qel::cli;
constexpr const char *Name = "diff";

// Every option of diff is declared here.
void Declare(QCommandLineParser &p)
{
    p.addOption({"port", "The interface module's serial port (or give it as the first argument).", "PORT"});
    DeclareCodeOption(p, "code", "Logs in with this management code (the file's code without it).");
    p.addOption({"show-codes", "Shows the codes of users added, removed or without room in the decoder."});
    DeclareTrace(p);
    DeclareJson(p, "Prints the differences as one JSON object on standard output instead of lines.");
    p.addPositionalArgument("PORT", "The interface module's serial port, unless --port names it.", "[PORT]");
    p.addPositionalArgument("FILE.qel", "The settings file to compare with the decoder.");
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
    CodeArgument code;
    if (const int status = ReadCodeOption(Name, p, "code", CodeUse::Login, code); status != ExitOk)
        return status;

    qel::SettingsModel file = qel::SettingsModel::Start();
    FileParts parts;
    if (const int status = ReadSettingsInput(Name, in, file, &parts); status != ExitOk)
        return status;
    // A file saved with only its settings or only its users is compared on what it holds.
    CompareRequest request;
    request.Port = port;
    request.Input = in;
    request.Mine = file.Settings;
    request.MyUsers = file.Users;
    request.Options.Settings = parts.Settings;
    request.Options.Users = parts.Users;
    request.Options.ShowCodes = p.isSet("show-codes");
    request.Login = qel::EncodeCode(code.Given ? code.Code : file.Settings.ManagementCode);
    return CompareAndReport(Name, p, request);
}

RegisterVerb diff({Name, "Lists every difference between a settings file and a decoder.",
                   "[options] [--port] PORT FILE.qel", false, Declare, Run});

} // namespace
