// qelctl diff: read the decoder (as get does, into a scratch model) and list every difference
// from a settings file, one line each.
#include <cstdio>

#include "cli/Cli.h"
#include "cli/Trace.h"
#include "cli/Verbs.h"
#include "comm/ConsoleExchange.h"
#include "safety/ModelDiff.h"
#include "comm/SerialPortLink.h"
#include "files/SettingsFile.h"

namespace {

using namespace qel::cli;
// Compares a settings file with a live decoder and reports what differs. Run checks the command
// line, reads the file, then has CompareWithDecoder read the decoder through the traced serial
// link and fill a list of differences. The list goes to standard output and the closing count to
// standard error, so the list can be piped on its own. The exit status tells equal, different and
// failed apart.
constexpr const char *Name = "diff";

// Every option of diff is declared here.
void Declare(QCommandLineParser &p)
{
    p.addOption({"port", "The interface module's serial port (or give it as the first argument).", "PORT"});
    DeclareCodeOption(p, "code", "Logs in with this management code (the file's code without it).");
    p.addOption({"show-codes", "Shows the codes of users added, removed or without room in the decoder."});
    DeclareTrace(p);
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
    // Without --port, args holds PORT then FILE.qel, and takeFirst removes the port so that
    // args.first() below is the file in both forms.
    const QString port = portOption ? p.value("port") : args.takeFirst();
    const QString in = args.first();
    CodeArgument code;
    if (const int status = ReadCodeOption(Name, p, "code", code); status != ExitOk)
        return status;
    const bool codeGiven = code.Given;
    const std::string &codeText = code.Code;
    // Only a code from the option is checked here, before the file is read or the port is used.
    if (codeGiven && (codeText.size() > qel::MaxCodeLength || !qel::HasOnlyCodeCharacters(codeText)))
        return UsageError(Name, "the management code is up to 9 of 0-9, * and #");

    qel::SettingsModel file = qel::SettingsModel::Start();
    FileParts parts;
    if (const int status = ReadSettingsInput(Name, in, file, &parts); status != ExitOk)
        return status;
    // A file saved with only its settings or only its users is compared on what it holds.
    qel::DiffOptions options;
    options.Settings = parts.Settings;
    options.Users = parts.Users;
    options.ShowCodes = p.isSet("show-codes");
    // A code given on the command line wins; otherwise the login uses the management code left in
    // the model after the file was read into it.
    const qel::CodeBytes login = qel::EncodeCode(codeGiven ? codeText : file.Settings.ManagementCode);

    qel::SerialPortLink link(port);
    Trace trace(p, link, "Compare with Decoder");
    std::vector<qel::Difference> differences;
    qel::LinkResult result;
    {
        // The block ends the progress display and the prompter before any result or error is
        // printed.
        qel::ConsoleProgress progress;
        qel::ConsolePrompter prompter(false);
        result = qel::CompareWithDecoder(trace.Use(), progress, prompter, file.Settings, file.Users, login,
                                         differences, nullptr, options);
    }
    // The trace is finished before the result is looked at, so a failed read gets its trace closed
    // too.
    const int traced = trace.Finish(Name, qel::Exchange::Get, result);
    // A failed read keeps the status get gives it.
    if (result != qel::LinkOk)
        return LinkExit(result);
    // A trace that failed ends the run even though the comparison itself worked.
    if (traced != ExitOk)
        return traced;
    QByteArray lines;
    for (const qel::Difference &d : differences)
        lines += QByteArray::fromStdString(qel::DifferenceLine(d, "file")) + '\n';
    if (const int status = WriteOutput(Name, QString(), lines); status != ExitOk)
        return status;
    std::fprintf(stderr, "qelctl diff: %s\n",
                 differences.empty() ? "no differences"
                                     : qPrintable(QStringLiteral("%1 difference%2")
                                                      .arg(differences.size())
                                                      .arg(differences.size() == 1 ? "" : "s")));
    // Finding differences has its own exit status, so a script can tell it from equality without
    // parsing the text.
    return differences.empty() ? ExitOk : ExitDifferences;
}

RegisterVerb diff({Name, "Lists every difference between a settings file and a decoder.",
                   "[options] [--port] PORT FILE.qel", false, Declare, Run});

} // namespace
