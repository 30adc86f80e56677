// qelctl import FILE.qel SOURCE.csv [-o OUT.qel]: users, names and codes from a spreadsheet's
// CSV into a settings file, with the window's preview rules; every skipped row on stderr.
#include <QFileInfo>
#include <cstdio>

#include "cli/Cli.h"
#include "cli/Verbs.h"
#include "files/SettingsFile.h"
#include "files/UserImport.h"

namespace {

using namespace qel::cli;
// Merges users from a CSV into a settings file. Run reads the settings file, lets PlanUserImport
// work out the result against the users already there, and prints each row's problems. Only then
// does it decide whether to write. Damage in the settings file and skipped rows both stop the run
// unless --yes is given, and the model takes the planned users only after those checks.
constexpr const char *Name = "import";

void Declare(QCommandLineParser &p)
{
    p.addOption({{"o", "output"}, "Writes the settings file to FILE (FILE.qel itself without it; - for standard output).",
                 "FILE"});
    p.addOption({"duplicates", "A user number given twice: skip (the later row is skipped) or first-empty (it goes "
                               "to the first empty slot). Default: skip.",
                 "POLICY", "skip"});
    p.addOption({"yes", "Writes the output even when rows were skipped (the exit status is still 65)."});
    p.addPositionalArgument("FILE.qel", "The settings file the users are imported into.");
    p.addPositionalArgument("SOURCE.csv", "The users: a header naming the columns (user, name, code, door 1, door 2), "
                                          "then one row per user.");
}

int Run(const QCommandLineParser &p)
{
    QStringList args;
    if (!TakePositional(Name, p, 2, 2, {"FILE.qel", "SOURCE.csv"}, args))
        return ExitUsage;
    const QString policyText = p.value("duplicates");
    // The parser accepts any text for the policy, so it is checked here; past this point, not skip
    // means first-empty.
    if (policyText != QLatin1String("skip") && policyText != QLatin1String("first-empty"))
        return UsageError(Name, QStringLiteral("--duplicates is skip or first-empty, not '%1'").arg(policyText));
    const qel::DuplicatePolicy policy =
        policyText == QLatin1String("skip") ? qel::DuplicatePolicy::Skip : qel::DuplicatePolicy::FirstEmptySlot;
    const bool yes = p.isSet("yes");
    const QString in = args[0];
    const QString source = args[1];
    // isSet is asked because an absent -o means the input file itself here. The plain option value
    // would be empty, which the other verbs take as standard output.
    const QString out = p.isSet("output") ? p.value("output") : in;

    qel::SettingsModel model = qel::SettingsModel::Start();
    // Collects what the reader noticed in the settings file, for the damage check that follows.
    std::vector<qel::FileFinding> findings;
    if (const int status = ReadSettingsInput(Name, in, model, nullptr, &findings); status != ExitOk)
        return status;
    // Written back, the lines the reader could not use would be gone for good.
    if (qel::HasDamageFindings(findings) && !yes)
        return Fail(Name, ExitNotSettings,
                    QStringLiteral("%1 holds lines that could not be used as written; nothing was written; --yes "
                                   "imports into what could be read.")
                        .arg(in));

    if (QFileInfo(source).isDir())
        return Fail(Name, ExitCannotRead, QStringLiteral("cannot read %1: it is a folder").arg(source));
    const qel::SettingsFileBytes csv = qel::ReadSettingsFileBytes(QFileInfo(source).filesystemFilePath());
    if (!csv.Ok)
        return Fail(Name, ExitCannotRead,
                    QStringLiteral("cannot read %1: %2").arg(source, QString::fromStdString(csv.Error)));

    // The plan is a separate result: model.Users is read here and stays unchanged if the run stops
    // below. The management code is passed along with the users.
    const qel::ImportPlan plan = qel::PlanUserImport(csv.Bytes, model.Users, model.Settings.ManagementCode, policy);
    if (!plan.Error.empty())
        return Fail(Name, ExitNotSettings, QStringLiteral("%1: %2").arg(source, QString::fromStdString(plan.Error)));
    // Problems are printed before the decision, so they appear both when the run is refused and
    // when --yes goes ahead.
    for (const qel::ImportRow &row : plan.Rows)
        for (const std::string &problem : row.Problems)
            std::fprintf(stderr, "%s: %s\n", source.toLocal8Bit().constData(), problem.c_str());

    const QString summary = QString::fromStdString(qel::ImportSummary(plan));
    // One skipped row is enough to refuse the whole import, which leaves the output file
    // untouched.
    if (plan.Skipped > 0 && !yes) {
        Fail(Name, ExitNotSettings,
             QStringLiteral("%1; nothing was written; --yes writes the rows without problems.").arg(summary));
        return ExitNotSettings;
    }
    // The number of active slots belongs to the settings file, not to the import. It is saved and
    // put back around the assignment: a file with 100 active slots still has 100 afterwards,
    // whatever count plan.Result carries.
    const int active = model.Users.ActiveUserCount;
    model.Users = plan.Result;
    model.Users.ActiveUserCount = active;
    qel::StringSink sink;
    qel::WriteSettingsFile(sink, model.Settings, model.Users);
    if (const int status = WriteOutput(Name, out, QByteArray::fromStdString(sink.Bytes)); status != ExitOk)
        return status;
    // Used with ExitOk just to print the summary; its return value is dropped and the line below
    // picks the status.
    Fail(Name, ExitOk, QStringLiteral("%1 into %2").arg(summary, OutputName(out)));
    // With --yes the file has been written by now, yet skipped rows still give the failing status
    // so that a script notices them.
    return plan.Skipped > 0 ? ExitNotSettings : ExitOk;
}

RegisterVerb importVerb({Name, "Imports users, names and codes from a CSV file into a settings file.",
                         "[options] FILE.qel SOURCE.csv", false, Declare, Run});

} // namespace
