// qelctl get: identify the decoder, read its settings and/or users, write a settings file.
#include <QJsonObject>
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
// Reads a decoder into a settings file. Run settles every option and checks that the outputs can
// be written before it touches the port, then GetFromDecoder fills a GetModel through a traced,
// stoppable link. A callback between identification and reading can decline the exchange. The end
// of the exchange goes to the history before the outcome is judged, and the settings file is
// written only after an uninterrupted, successful read.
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
    DeclareJson(p, "Prints the summary as JSON on standard output (needs -o FILE for the settings file).");
    p.addPositionalArgument("PORT", "The interface module's serial port, unless --port names it.", "[PORT]");
}

int Run(const QCommandLineParser &p)
{
    QStringList args;
    const bool portOption = p.isSet("port");
    // With --port no positional argument is accepted, without it exactly one is.
    if (!TakePositional(Name, p, portOption ? 0 : 1, portOption ? 0 : 1, {"PORT"}, args))
        return ExitUsage;
    const QString port = portOption ? p.value("port") : args.first();
    if (p.isSet("settings-only") && p.isSet("users-only"))
        return UsageError(Name, "--settings-only and --users-only exclude each other");
    // Each flag is the absence of the opposite option. Neither option set means both are true, and
    // the check above rules out both being false.
    const bool settings = !p.isSet("users-only"), users = !p.isSet("settings-only");
    CodeArgument code;
    if (const int status = ReadCodeOption(Name, p, "code", CodeUse::Login, code); status != ExitOk)
        return status;
    const std::string &codeText = code.Code;
    // The result has three cases: -2 is text that is not a type, any other negative value means no
    // type was given, and zero or more is the type itself.
    const int type = TypeOption(p);
    if (type == -2)
        return UsageError(Name, QStringLiteral("--type is QEL1 or QEL2, not '%1'").arg(Shown(p.value("type"))));
    const QString out = p.value("output");
    // Both a missing -o and a plain - mean standard output, which the next checks use to keep two
    // outputs from mixing in one stream.
    const bool toStdout = out.isEmpty() || out == "-";
    if (p.value("trace") == "-" && toStdout)
        return UsageError(Name, "--trace - and the settings file cannot both go to standard output");
    const bool json = p.isSet("json");
    // JSON needs a named settings file and a trace that is not -, otherwise the summary would be
    // mixed with other output and could not be parsed.
    if (json && (toStdout || p.value("trace") == "-"))
        return UsageError(Name, "--json needs standard output for itself: name the settings file (and the trace) with a "
                                "file name");
    // Outputs are checked before the decoder is read, not after the whole exchange.
    if (const int status = CheckOutputWritable(Name, out); status != ExitOk)
        return status;
    if (const int status = CheckOutputWritable(Name, p.value("trace")); status != ExitOk)
        return status;

    // A freshly started window, logged in with the code given.
    const qel::SettingsModel start = qel::SettingsModel::Start();
    // The model starts from the defaults, so whatever the exchange does not replace keeps a
    // starting value.
    qel::GetModel model;
    model.Settings = start.Settings;
    model.Users = start.Users;
    model.Settings.ManagementCode = codeText;
    // The code is held twice, as text and as encoded bytes; both must come from the same codeText.
    model.ManagementCodeBytes = qel::EncodeCode(codeText);
    if (type >= 0)
        model.Settings.DecoderType = type; // kept by a series 1, replaced by what others report

    // A series 1 does not say whether it has one door or two; a guess would write every
    // user's door-2 mode wrong, and sending that file back would rewrite them all.
    bool typeNeeded = false;
    // Called with the identified decoder; returning false declines the read. It captures by
    // reference, so typeNeeded still tells after the call why the exchange ended.
    const auto beforeRead = [&](const qel::DecoderModel &m) {
        Detail(Name, QStringLiteral("identified %1").arg(DecoderName(m)));
        // DecoderSeries is 0 for a series 1. With --type given, type is 0 or more and the read
        // goes on.
        typeNeeded = m.Settings.DecoderSeries == 0 && type < 0;
        return !typeNeeded;
    };
    qel::SerialPortLink link(port);
    Trace trace(p, link, settings && users ? "Get Settings & Users" : settings ? "Get Settings Only" : "Get Users Only");
    qel::LinkResult result;
    // Kept outside the block because the signal watcher is gone by the time the result is judged.
    bool stopped = false;
    {
        Detail(Name, QStringLiteral("reading the decoder on %1").arg(Shown(port)));
        // Lives only for the exchange. Requested() is read before the block ends, while this
        // object still exists.
        const StopOnSignals stopOnSignals;
        // The stop wrapper goes around the traced link, and the prompter gets its own wrapper
        // below, so a stop request can reach both the transfer and a question.
        StoppableLink stoppable(trace.Use());
        qel::Progress silent;
        qel::ConsoleProgress bar;
        qel::ConsolePrompter console(false);
        StoppablePrompter prompter(console);
        // Quiet replaces the progress bar with a plain Progress; the exchange is otherwise the
        // same.
        result = qel::GetFromDecoder(stoppable, CurrentVerbosity() == Verbosity::Quiet ? silent : bar, prompter, model,
                                     settings, users, beforeRead);
        stopped = StopOnSignals::Requested();
    }
    // A stop request counts as cancelled even if the read had just finished with LinkOk. The
    // history entry below uses the same rule, so trace and history agree.
    const int traced = trace.Finish(Name, qel::Exchange::Get, stopped ? qel::LinkCancelled : result);
    {
        // Recorded ahead of the returns below, so cancelled, declined and failed exchanges reach
        // the history as well as good ones.
        qel::ExchangeEnd ended;
        ended.Operation = settings && users ? "Get Settings & Users" : settings ? "Get Settings Only" : "Get Users Only";
        ended.Port = port.toStdString();
        ended.Model = &model;
        ended.Result = stopped ? qel::LinkCancelled : result;
        // Marks an exchange that was declined for want of a type, which the link result alone does
        // not explain.
        ended.Declined = typeNeeded;
        ended.Settings = settings;
        ended.Users = users;
        // The user count is filled in only when users were asked for and the read completed;
        // otherwise the field keeps its initial value.
        if (!stopped && result == qel::LinkOk && users)
            ended.UsersRead = qel::CodesHeld(model.Users);
        RecordEnd(Name, ended);
    }
    // Interrupted: whatever was read is dropped, and nothing is written anywhere.
    if (stopped)
        return Fail(Name, ExitCancelled, "interrupted; nothing was written");
    // Tested before the link result, so that the user gets the advice about --type and not a
    // general link error.
    if (typeNeeded)
        return Fail(Name, ExitRefused,
                    "the decoder is a series 1, which does not report its type; nothing was read. "
                    "Give --type QEL1 (one door) or --type QEL2 (two doors).");
    if (result != qel::LinkOk)
        return LinkExit(result);
    // A failed trace stops here, before the settings file is written.
    if (traced != ExitOk)
        return traced;

    qel::StringSink sink;
    // The parts written match the parts read, so defaults that were never read from the decoder
    // are not saved as if they had been.
    qel::WriteSettingsFile(sink, model.Settings, model.Users,
                           !users    ? qel::SettingsFileParts::SettingsOnly
                           : !settings ? qel::SettingsFileParts::UsersOnly
                                       : qel::SettingsFileParts::All);
    if (const int status = WriteOutput(Name, out, QByteArray::fromStdString(sink.Bytes)); status != ExitOk)
        return status;

    // Counts the active slots that hold a code. With 100 active slots and 12 codes, the summary
    // has 12 users and 100 slots.
    int codes = 0;
    for (int i = 0; i < model.Users.ActiveUserCount; ++i)
        codes += model.Users[i].code.empty() ? 0 : 1;
    if (json) {
        // After --settings-only, users and slots are null and not 0, so a reader can tell not read
        // from none found.
        QJsonObject o{{"port", port},
                      {"decoder", DecoderJson(model)},
                      {"output", out},
                      {"settings", settings},
                      {"users", users ? QJsonValue(codes) : QJsonValue()},
                      {"slots", users ? QJsonValue(model.Users.ActiveUserCount) : QJsonValue()}};
        return WriteJson(Name, o);
    }
    const QString what = !users ? QStringLiteral("settings")
                                : QStringLiteral("%1%2 (%3)")
                                      .arg(settings ? QStringLiteral("settings and ") : QString(),
                                           Plural(codes, "user", "users"),
                                           Plural(model.Users.ActiveUserCount, "slot", "slots"));
    Note(Name, QStringLiteral("%1: %2 read into %3").arg(DecoderName(model), what, OutputName(out)));
    return ExitOk;
}

RegisterVerb get({Name, "Reads a decoder's settings and users into a settings file.", "[options] [--port] PORT",
                  false, Declare, Run});

} // namespace
