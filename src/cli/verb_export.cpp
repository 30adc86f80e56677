// qelctl export FILE.qel [-o USERS.csv]: a settings file's users as the TR7 import CSV.
#include "cli/Cli.h"
#include "cli/Verbs.h"
#include "files/SettingsFile.h"

namespace {

using namespace qel::cli;
constexpr const char *Name = "export";

void Declare(QCommandLineParser &p)
{
    p.addOption({{"o", "output"}, "Writes the CSV to FILE (standard output without it, or with -).", "FILE"});
    p.addPositionalArgument("FILE.qel", "The settings file whose users are exported.");
}

int Run(const QCommandLineParser &p)
{
    QStringList args;
    if (!TakePositional(Name, p, 1, 1, {"FILE.qel"}, args))
        return ExitUsage;

    // The same start as the window: defaults, QEL1 series 3, then the file merged in.
    qel::SettingsModel model = qel::SettingsModel::Start();
    if (const int status = ReadSettingsInput(Name, args.first(), model); status != ExitOk)
        return status;
    qel::StringSink sink;
    qel::WriteUserExport(sink, model.Users);
    return WriteOutput(Name, p.value("output"), QByteArray::fromStdString(sink.Bytes));
}

RegisterVerb exportVerb({Name, "Exports the users of a settings file as the TR7 user-import CSV.",
                         "[options] FILE.qel", false, Declare, Run});

} // namespace
