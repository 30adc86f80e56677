// qelctl print: the settings-and-users report of a settings file, as a PDF.
#include <cstdio>

#include "cli/Cli.h"
#include "cli/Verbs.h"

// Only qelctl-gui runs the verb; qelctl knows its options for the help and hands it over.
#ifdef QELCTL_GUI
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPrinter>
#include <algorithm>
#include <cmath>
#include <QTemporaryDir>
#include <optional>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "files/ProcessPrivacy.h"
#include "files/SettingsFile.h"
#include "print/PrintPreferences.h"
#include "print/PrintRules.h"
#include "print/ReportPainter.h"
#endif

namespace {

using namespace qel::cli;
constexpr const char *Name = "print";

void Declare(QCommandLineParser &p)
{
    p.addOption({{"o", "output"},
                 "Writes the PDF to FILE; - or no -o writes it to standard output (not to a terminal).", "FILE"});
    p.addOption({"landscape", "Prints across the page."});
    p.addOption({"portrait", "Prints down the page (the default)."});
    p.addOption({"no-settings", "Leaves the settings out of the report."});
    p.addOption({"no-users", "Leaves the users out of the report."});
    p.addOption({"blank-codes", "Also lists the slots that hold no code."});
    p.addOption({"margins", "Page margins in millimetres.", "TOP,BOTTOM,LEFT,RIGHT"});
    p.addOption({"font", "The report's font family and point size.", "FAMILY,SIZE"});
    p.addPositionalArgument("FILE.qel", "The settings file to print.");
}

#ifdef QELCTL_GUI
// The report's font against the page, before anything is drawn: a size at which not three
// lines (header, gap, one row) fit down the page, or nothing shows across it, would give an
// error about the margins or, worse, a blank report that looks printed. Returns ExitOk, or
// ExitUsage after saying what fits.
int CheckFontFitsPage(const qel::ReportJob &job)
{
    QPrinter measure(QPrinter::HighResolution);
    measure.setOutputFormat(QPrinter::PdfFormat);
    measure.setPageOrientation(job.portrait ? QPageLayout::Portrait : QPageLayout::Landscape);
    const qel::PageDevice page = qel::ReadPageDevice(measure);
    const qel::TextArea area = qel::ComputeTextArea(page, job.margins);
    if (area.width <= 0 || area.height <= 0)
        return ExitOk; // the margins' own message follows, and it is the right one
    // A font engine reports nonsense for sizes far beyond a page; the size itself sets the floor.
    const auto lineHeight = [&](int size) {
        QFont f = job.font;
        f.setPointSize(size);
        return std::max(QFontMetrics(f, &measure).height(), int(std::ceil(size * page.dpiY / 72.0)));
    };
    const int size = job.font.pointSize();
    const auto fits = [&](int s) { return area.height / lineHeight(s) >= 3; };
    if (!fits(size)) {
        int lo = 0, hi = size; // fits(lo) (0: none known), !fits(hi)
        while (hi - lo > 1) {
            const int mid = lo + (hi - lo) / 2;
            (fits(mid) ? lo : hi) = mid;
        }
        return UsageError(Name, lo > 0 ? QStringLiteral("--font: %1 pt is too large for the page; at most %2 pt fits "
                                                        "with these margins and orientation")
                                             .arg(size)
                                             .arg(lo)
                                       : QStringLiteral("--font: no size of %1 fits on the page with these margins")
                                             .arg(Shown(job.font.family())));
    }
    // Across the page: every page of the report must show something.
    const QFontMetrics metrics(job.font, &measure);
    const qel::TextWidthFn width = [&metrics](std::string_view s) {
        return metrics.horizontalAdvance(QString::fromUtf8(s.data(), qsizetype(s.size())));
    };
    const qel::ReportLayout layout = qel::LayOutReport(job.input, page, job.margins, lineHeight(size), width);
    for (const qel::ReportPage &p : layout.pages) {
        const bool blank = std::all_of(p.texts.begin(), p.texts.end(), [](const auto &t) { return t.text.empty(); });
        if (blank)
            return UsageError(Name, QStringLiteral("--font: at %1 pt nothing of the report fits across the page").arg(size));
    }
    return ExitOk;
}

int Run(const QCommandLineParser &p)
{
    QStringList args;
    if (!TakePositional(Name, p, 1, 1, {"FILE.qel"}, args))
        return ExitUsage;
    const QString in = args.first();
    const QString out = p.value("output");
    if (p.isSet("landscape") && p.isSet("portrait"))
        return UsageError(Name, "--landscape and --portrait exclude each other");
    if ((out.isEmpty() || out == QLatin1String("-")) && isatty(fileno(stdout)))
        return UsageError(Name, "the report is a PDF: name a file with -o, or send standard output to a file or a pipe");

    qel::PrintPreferences defaults; // the report as a first start of the window prints it
    qel::ReportJob job;
    job.input.options = {!p.isSet("no-settings"), !p.isSet("no-users"), p.isSet("blank-codes")};
    job.portrait = !p.isSet("landscape");
    job.margins = {double(defaults.TopMargin), double(defaults.BottomMargin), double(defaults.LeftMargin),
                   double(defaults.RightMargin)};
    job.font = qel::ReportFont(defaults);
    if (p.isSet("margins")) {
        const QStringList parts = p.value("margins").split(QLatin1Char(','));
        double mm[4] = {};
        bool ok = parts.size() == 4;
        for (int k = 0; ok && k < 4; ++k) {
            const auto v = qel::ParseMarginText(parts[k].trimmed().toStdString());
            ok = v.has_value();
            mm[k] = v.value_or(0);
        }
        if (!ok)
            return UsageError(Name, QStringLiteral("--margins needs TOP,BOTTOM,LEFT,RIGHT in millimetres, not '%1'")
                                        .arg(Shown(p.value("margins"))));
        job.margins = {mm[0], mm[1], mm[2], mm[3]};
    }
    if (p.isSet("font")) {
        const QStringList parts = p.value("font").split(QLatin1Char(','));
        bool ok = parts.size() == 2 && !parts[0].trimmed().isEmpty();
        const int size = ok ? parts[1].trimmed().toInt(&ok) : 0;
        if (!ok || size <= 0)
            return UsageError(Name, QStringLiteral("--font needs FAMILY,SIZE, not '%1'").arg(Shown(p.value("font"))));
        job.font.setFamily(parts[0].trimmed());
        job.font.setPointSize(size);
    }

    qel::SettingsModel model = qel::SettingsModel::Start();
    if (const int status = ReadSettingsInput(Name, in, model); status != ExitOk)
        return status;
    job.input.settings = qel::ShownSettingsTextOf(model);
    job.input.users = &model.Users;
    if (const int status = CheckFontFitsPage(job); status != ExitOk)
        return status;
    if (const int status = CheckOutputWritable(Name, out); status != ExitOk)
        return status;

    // The PDF is made in a private folder, then written where it belongs like any output.
    // Interrupted, the report (codes and all) must not stay behind in the temporary folder.
    qel::RemoveScratchOnStopSignals();
    qel::RemoveOnStopSignal cleanup; // let go only after the folder is removed
    std::optional<qel::StopSignalsHeld> held(std::in_place);
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return Fail(Name, ExitCannotWrite, QStringLiteral("cannot make a temporary folder: %1").arg(scratch.errorString()));
    const QString pdf = scratch.filePath(QStringLiteral("report.pdf"));
    cleanup.Cover(QFileInfo(pdf).filesystemFilePath(), QFileInfo(scratch.path()).filesystemFilePath());
    held.reset();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    qel::ReportLayout layout;
    const qel::PrintOutcome outcome = qel::PrintReport(printer, job, &layout);
    if (outcome != qel::PrintOutcome::Printed) {
        const QString why = qel::PrintOutcomeText(outcome, OutputName(out)).replace(QStringLiteral("\n\n"), QStringLiteral(" "));
        const bool notWritten = outcome == qel::PrintOutcome::NotStarted || outcome == qel::PrintOutcome::NotWritten ||
                                outcome == qel::PrintOutcome::NoFont;
        return notWritten ? Fail(Name, ExitCannotWrite, why) : UsageError(Name, why);
    }
    QFile made(pdf);
    if (!made.open(QIODevice::ReadOnly))
        return Fail(Name, ExitCannotWrite, QStringLiteral("the report was not made: %1").arg(made.errorString()));
    if (const int status = WriteOutput(Name, out, made.readAll()); status != ExitOk)
        return status;
    Note(Name, QStringLiteral("%1: %2, %3")
                   .arg(OutputName(out), Plural(layout.totalPages, "page", "pages"), Plural(layout.rowCount, "row", "rows")));
    return ExitOk;
}
#else
int Run(const QCommandLineParser &) { return ExitUsage; } // never called: main hands the verb over
#endif

RegisterVerb print({Name, "Prints the settings-and-users report of a settings file as a PDF.", "[options] FILE.qel",
                    true, Declare, Run});

} // namespace
