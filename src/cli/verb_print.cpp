// qelctl print: the settings-and-users report of a settings file, as a PDF.
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <cstdio>

#include "cli/Verbs.h"
#include "files/SettingsFile.h"
#include "print/PrintPreferences.h"
#include "print/PrintRules.h"
#include "print/ReportPainter.h"

namespace {

int Fail(const QString &text)
{
    std::fprintf(stderr, "qelctl print: %s\n", text.toLocal8Bit().constData());
    return 1;
}

int RunPrint(const QStringList &args)
{
    QString in, out;
    qel::PrintPreferences defaults; // the report as a first start of the window prints it
    qel::ReportJob job;
    job.input.options = {true, true, false};
    job.margins = {double(defaults.TopMargin), double(defaults.BottomMargin),
                   double(defaults.LeftMargin), double(defaults.RightMargin)};
    job.font = qel::ReportFont(defaults);

    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        auto next = [&](QString &value) {
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };
        QString value;
        if (a == QLatin1String("-o") || a == QLatin1String("--output")) {
            if (!next(out))
                return Fail(QStringLiteral("%1 needs a file name").arg(a));
        } else if (a == QLatin1String("--landscape")) {
            job.portrait = false;
        } else if (a == QLatin1String("--portrait")) {
            job.portrait = true;
        } else if (a == QLatin1String("--no-settings")) {
            job.input.options.settings = false;
        } else if (a == QLatin1String("--no-users")) {
            job.input.options.users = false;
        } else if (a == QLatin1String("--blank-codes")) {
            job.input.options.blankCodes = true;
        } else if (a == QLatin1String("--margins")) {
            const QStringList parts = next(value) ? value.split(QLatin1Char(',')) : QStringList();
            double mm[4] = {};
            bool ok = parts.size() == 4;
            for (int k = 0; ok && k < 4; ++k) {
                const auto v = qel::ParseMarginText(parts[k].trimmed().toStdString());
                ok = v.has_value();
                mm[k] = v.value_or(0);
            }
            if (!ok)
                return Fail(QStringLiteral("--margins needs TOP,BOTTOM,LEFT,RIGHT in millimetres"));
            job.margins = {mm[0], mm[1], mm[2], mm[3]};
        } else if (a == QLatin1String("--font")) {
            const QStringList parts = next(value) ? value.split(QLatin1Char(',')) : QStringList();
            bool ok = parts.size() == 2 && !parts[0].trimmed().isEmpty();
            const int size = ok ? parts[1].trimmed().toInt(&ok) : 0;
            if (!ok || size <= 0)
                return Fail(QStringLiteral("--font needs FAMILY,SIZE"));
            job.font.setFamily(parts[0].trimmed());
            job.font.setPointSize(size);
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            return Fail(QStringLiteral("unknown option %1").arg(a));
        } else if (in.isEmpty()) {
            in = a;
        } else if (out.isEmpty()) {
            out = a;
        } else {
            return Fail(QStringLiteral("too many arguments"));
        }
    }
    if (in.isEmpty() || out.isEmpty())
        return Fail(QStringLiteral("usage: qelctl print FILE.qel [-o] REPORT.pdf [options]"));

    const qel::SettingsFileBytes file = qel::ReadSettingsFileBytes(QFileInfo(in).filesystemFilePath());
    if (!file.Ok)
        return Fail(QStringLiteral("cannot read %1: %2").arg(in, QString::fromStdString(file.Error)));
    qel::SettingsModel model = qel::SettingsModel::Start();
    if (!qel::ReadSettingsFile(file.Bytes, model))
        return Fail(QStringLiteral("%1 is not a settings file").arg(in));

    job.input.settings = qel::ShownSettingsTextOf(model);
    job.input.users = &model.Users;

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out);
    qel::ReportLayout layout;
    const qel::PrintOutcome outcome = qel::PrintReport(printer, job, &layout);
    if (outcome != qel::PrintOutcome::Printed)
        return Fail(qel::PrintOutcomeText(outcome, out).replace(QStringLiteral("\n\n"), QStringLiteral(" ")));
    std::printf("%s: %d page%s, %d rows\n", QFileInfo(out).fileName().toLocal8Bit().constData(),
                layout.totalPages, layout.totalPages == 1 ? "" : "s", layout.rowCount);
    return 0;
}

qel::cli::RegisterVerb print({"print",
                              "FILE.qel [-o] REPORT.pdf [--landscape] [--margins T,B,L,R] "
                              "[--no-settings] [--no-users] [--blank-codes] [--font FAMILY,SIZE]",
                              true, RunPrint});

} // namespace
