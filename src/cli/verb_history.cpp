// qelctl history: the history of Gets and Sends the window and qelctl keep.
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "cli/Cli.h"
#include "cli/Recording.h"
#include "cli/Verbs.h"
#include "safety/BackupFolder.h"

namespace qel::cli {

namespace {
// Writes entries to the exchange history and prints that history. Verbs call RecordEnd when an
// exchange ends, and NameNextOperation can set, beforehand, the operation name that the next entry
// will carry. The history verb reads the same file back and prints it as text or as a JSON array.
std::string nextOperation;
}

// Stays in force until the next RecordEnd uses it up. An empty string leaves the caller's own name
// in place.
void NameNextOperation(std::string operation) { nextOperation = std::move(operation); }

// Takes the end by value because the operation name may be replaced in it.
void RecordEnd(const char *verb, ExchangeEnd end)
{
    // std::exchange takes the name and leaves an empty string, so one given name labels one entry
    // and the following one is back to its own.
    if (!nextOperation.empty())
        end.Operation = std::exchange(nextOperation, {});
    const std::string problem =
        RecordExchangeEnd(QFileInfo(BackupFolder::HistoryFile()).filesystemFilePath(), end);
    // A history that cannot be written is only reported. Nothing is returned, so the verb's exit
    // status does not change.
    if (!problem.empty())
        std::fprintf(stderr, "qelctl %s: the history could not be written: %s\n", verb, problem.c_str());
}

} // namespace qel::cli

namespace {

using namespace qel::cli;
constexpr const char *Name = "history";

void Declare(QCommandLineParser &p)
{
    p.addOption({"json", "Prints the history as a JSON array of objects."});
}

// Negative counts become JSON null, while zero stays a number: -1 gives null and 0 gives 0.
QJsonValue number(int n) { return n < 0 ? QJsonValue() : QJsonValue(n); }

int Run(const QCommandLineParser &p)
{
    QStringList args;
    if (!TakePositional(Name, p, 0, 0, {}, args))
        return ExitUsage;
    const QString path = qel::BackupFolder::HistoryFile();
    QFile f(path);
    std::vector<qel::HistoryEntry> entries;
    // No file yet is an empty history, not an error: the output is then an empty array or the
    // header line alone. A file that exists but does not open is an error.
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly))
            return Fail(Name, ExitCannotRead, QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
        entries = qel::ParseHistory(f.readAll().toStdString());
    }
    if (p.isSet("json")) {
        QJsonArray list;
        for (const qel::HistoryEntry &e : entries)
            list.append(QJsonObject{{"date", QString::fromStdString(e.Date)},
                                    {"time", QString::fromStdString(e.Time)},
                                    {"operation", QString::fromStdString(e.Operation)},
                                    {"port", QString::fromStdString(e.Port)},
                                    {"decoder", QString::fromStdString(e.Decoder)},
                                    {"revision", QString::fromStdString(e.Revision)},
                                    {"users", number(e.Users)},
                                    {"settings", number(e.Settings)},
                                    {"result", QString::fromStdString(e.Result)},
                                    {"backup", QString::fromStdString(e.Backup)}});
        std::fputs(QJsonDocument(list).toJson(QJsonDocument::Indented).constData(), stdout);
        return ExitOk;
    }
    std::string text = std::string(qel::HistoryHeader) + '\n';
    for (const qel::HistoryEntry &e : entries)
        text += qel::HistoryLine(e) + '\n';
    std::fputs(text.c_str(), stdout);
    return ExitOk;
}

RegisterVerb history({Name, "Prints the history of every Get and Send (oldest first).", "[options]", false, Declare,
                      Run});

} // namespace
