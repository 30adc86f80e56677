/*
 * Records an exchange when --trace names a file and writes it there as a log: the constructor puts
 * a recorder in front of the link, the exchange runs through it, and Finish turns the record into
 * text.
 */
#include "cli/Trace.h"

#include <QDateTime>

#include "app/Version.h"
#include "cli/Cli.h"

namespace qel::cli {

void DeclareTrace(QCommandLineParser &parser)
{
    parser.addOption({"trace", "Writes the exchange's communication log to FILE (codes masked).", "FILE"});
}

Trace::Trace(const QCommandLineParser &parser, Link &link, const char *asked)
    : link_(link), path_(parser.value("trace")), asked_(asked)
{
    if (!Enabled())
        return;
    started_ = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    logged_ = std::make_unique<CommLogLink>(link_, recorder_);
    recorder_.Start();
}

int Trace::Finish(const char *verb, Exchange exchange, LinkResult result)
{
    if (!Enabled())
        return ExitOk;
    // Some results may have no message; title and text then go into the header empty.
    const auto message = FailureMessage(exchange, result, link_.PortName());
    const std::string version = ProgramVersion();
    const ExchangeHeader header{started_.toStdString(), link_.PortName(),
                                "qelctl" + (version.empty() ? std::string() : " " + version), asked_,
                                ResultText(result, message ? message->Title : std::string(),
                                           message ? message->Text : std::string())};
    const std::string text = FormatExchange(header, recorder_, CommStream::Frames);
    // Wiped only once the text is built, since FormatExchange reads the recorder.
    recorder_.Wipe();
    return WriteOutput(verb, path_, QByteArray::fromStdString(text));
}

} // namespace qel::cli
