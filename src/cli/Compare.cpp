/*
 * Reads a decoder and reports how it differs from the settings a request carries, as text lines or
 * one JSON object. CompareAndReport settles the output options first, then runs one exchange
 * through a chain of links: serial port, optional recorder, stop check. The trace is finished
 * before the result is judged, so a failed or interrupted exchange is logged too. After that the
 * difference list, filtered once, feeds the report, the count and the exit status.
 */
#include "cli/Compare.h"

#include <QJsonArray>
#include <QJsonObject>

#include "cli/Cli.h"
#include "cli/Trace.h"
#include "comm/ConsoleExchange.h"
#include "comm/SerialPortLink.h"

namespace qel::cli {

namespace {

QString kindName(Difference::Kind kind)
{
    switch (kind) {
    case Difference::Kind::Decoder: return QStringLiteral("decoder");
    case Difference::Kind::Setting: return QStringLiteral("setting");
    case Difference::Kind::ManagementCode: return QStringLiteral("managementCode");
    case Difference::Kind::UserAdded: return QStringLiteral("userAdded");
    case Difference::Kind::UserRemoved: return QStringLiteral("userRemoved");
    case Difference::Kind::UserChanged: return QStringLiteral("userChanged");
    case Difference::Kind::UserNotHeld: return QStringLiteral("userNotHeld");
    case Difference::Kind::DoorTwoNotHeld: return QStringLiteral("doorTwoNotHeld");
    case Difference::Kind::DoorTwoUnseen: return QStringLiteral("doorTwoUnseen");
    case Difference::Kind::HiddenCode: return QStringLiteral("hiddenCode");
    }
    // The switch has no default, so a Kind without a case of its own is reported as "other".
    return QStringLiteral("other");
}

} // namespace

int CompareAndReport(const char *verb, const QCommandLineParser &p, const CompareRequest &request)
{
    const bool json = p.isSet(QStringLiteral("json"));
    // Log text around the JSON object on one stream would leave output that no JSON parser
    // accepts.
    if (json && p.value(QStringLiteral("trace")) == QLatin1String("-"))
        return UsageError(verb, QStringLiteral("--json and --trace - cannot both go to standard output"));
    // Asked before the link is built, so an unusable trace path ends the run without an exchange.
    if (const int status = CheckOutputWritable(verb, p.value(QStringLiteral("trace"))); status != ExitOk)
        return status;

    // Trace keeps a reference to link, so link has to be declared first and outlive it.
    SerialPortLink link(request.Port);
    Trace trace(p, link, "Compare with Decoder");
    std::vector<Difference> differences;
    GetModel decoder;
    LinkResult result;
    bool stopped = false;
    {
        Detail(verb, QStringLiteral("reading the decoder on %1").arg(Shown(request.Port)));
        const StopOnSignals stopOnSignals;
        // The stop check wraps whichever link trace.Use() picks: the recording one with --trace,
        // the serial link itself without it.
        StoppableLink stoppable(trace.Use());
        Progress silent;
        ConsoleProgress bar;
        ConsolePrompter console(false);
        StoppablePrompter prompter(console);
        result = CompareWithDecoder(stoppable, CurrentVerbosity() == Verbosity::Quiet ? silent : bar, prompter,
                                    request.Mine, request.MyUsers, request.Login, differences, &decoder,
                                    request.Options);
        stopped = StopOnSignals::Requested();
    }
    // An interrupted exchange is logged as LinkCancelled, whatever result holds.
    const int traced = trace.Finish(verb, Exchange::Get, stopped ? LinkCancelled : result);
    // Tested before the link result, because a stopped exchange may also carry a failure code and
    // has to end with 12.
    if (stopped)
        return Fail(verb, ExitCancelled, QStringLiteral("interrupted; nothing was written"));
    // A failed read keeps the status get gives it.
    if (result != LinkOk)
        return LinkExit(result);
    // A failed exchange outranks a trace that could not be written, so this status counts only
    // after a good read.
    if (traced != ExitOk)
        return traced;
    // A file without a code leaves the decoder's as it is: no difference to show.
    if (request.KeepCodeWhenEmpty && request.Mine.ManagementCode.empty())
        std::erase_if(differences, [](const Difference &d) { return d.What == Difference::Kind::ManagementCode; });
    Detail(verb, QStringLiteral("identified %1").arg(DecoderName(decoder)));

    if (json) {
        QJsonArray list;
        // A negative Slot becomes JSON null, which keeps slot 0 distinct from no slot.
        for (const Difference &d : differences)
            list.append(QJsonObject{{"kind", kindName(d.What)},
                                    {"item", QString::fromStdString(d.Item)},
                                    {"change", QString::fromStdString(d.Change)},
                                    {"fileValue", QString::fromStdString(d.Mine)},
                                    {"decoderValue", QString::fromStdString(d.Theirs)},
                                    {"slot", d.Slot >= 0 ? QJsonValue(d.Slot) : QJsonValue()},
                                    {"line", QString::fromStdString(DifferenceLine(d, "file"))}});
        const QJsonObject o{{"port", request.Port},
                            {"file", request.Input},
                            {"decoder", DecoderJson(decoder)},
                            {"dryRun", request.DryRun},
                            {"count", qint64(differences.size())},
                            {"differences", list}};
        if (const int status = WriteJson(verb, o); status != ExitOk)
            return status;
    } else {
        QByteArray lines;
        for (const Difference &d : differences)
            lines += Shown(QString::fromStdString(DifferenceLine(d, "file"))).toLocal8Bit() + '\n';
        if (const int status = WriteStdout(verb, lines); status != ExitOk)
            return status;
    }
    const QString counted = differences.empty() ? QStringLiteral("no differences")
                                                : Plural(qsizetype(differences.size()), "difference", "differences");
    Note(verb, request.DryRun ? QStringLiteral("%1: %2 from %3; nothing was written (--dry-run)")
                                    .arg(DecoderName(decoder), counted, InputName(request.Input))
                              : counted);
    // Judged after the code filter above: if the dropped code was the one difference, the status
    // is 0; with a changed setting besides, the count is 1 and the status 11.
    return differences.empty() ? ExitOk : ExitDifferences;
}

} // namespace qel::cli
