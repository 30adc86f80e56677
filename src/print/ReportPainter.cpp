#include "print/ReportPainter.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

#include "app/MainWindow.h"
#include "files/FileCommands.h"
#include "files/FileWriter.h"
#include "files/ProcessPrivacy.h"
#include "files/SettingsFile.h"
#include "model/SettingsPanel.h"

namespace qel {

PageDevice ReadPageDevice(QPrinter &printer)
{
    // Drawing starts at the printable area: let the page margins be the printer's minimum.
    QPageLayout layout = printer.pageLayout();
    layout.setMode(QPageLayout::StandardMode);
    printer.setPageMargins(layout.minimumMargins(), layout.units());
    printer.setFullPage(false);

    const QRect paper = printer.paperRect(QPrinter::DevicePixel).toRect();
    const QRect page = printer.pageRect(QPrinter::DevicePixel).toRect();
    PageDevice d;
    d.dpiX = printer.logicalDpiX();
    d.dpiY = printer.logicalDpiY();
    d.physicalWidth = paper.width();
    d.physicalHeight = paper.height();
    d.printableWidth = page.width();
    d.printableHeight = page.height();
    d.offsetX = page.left() - paper.left();
    d.offsetY = page.top() - paper.top();
    return d;
}

namespace {

// The PDF engine does not report a failed write: a finished document ends with its
// end-of-file marker, one cut short by a full disk does not.
bool IsWholePdf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 16)
        return false;
    f.seek(f.size() - 16);
    return f.read(16).contains("%%EOF");
}

} // namespace

PrintOutcome PrintReport(QPrinter &printer, const ReportJob &job, ReportLayout *layoutOut)
{
    ReportLayout scratch;
    ReportLayout &layout = layoutOut ? *layoutOut : scratch;
    layout = ReportLayout{};
    if (!job.input.options.settings && !job.input.options.users)
        return PrintOutcome::NothingToPrint;

    printer.setPageOrientation(job.portrait ? QPageLayout::Portrait : QPageLayout::Landscape);
    const PageDevice page = ReadPageDevice(printer);
    // Measured on the printer itself, so the widths are those the page gets.
    const QFontMetrics metrics(job.font, &printer);
    // With no font at all (a server with none installed, or the offscreen platform on
    // Windows, which looks for fonts only in Qt's own folder) every character is drawn as
    // nothing: blank pages must not pass for a printed report.
    if (!metrics.inFont(QLatin1Char('0')) || !metrics.inFont(QLatin1Char('A')))
        return PrintOutcome::NoFont;
    const TextWidthFn width = [&metrics](std::string_view s) {
        return metrics.horizontalAdvance(QString::fromUtf8(s.data(), qsizetype(s.size())));
    };
    layout = LayOutReport(job.input, page, job.margins, metrics.height(), width);
    if (layout.error == ReportError::NothingToPrint)
        return PrintOutcome::NothingToPrint;
    if (layout.error == ReportError::NoPrintableArea)
        return PrintOutcome::NoPrintableArea;

    printer.setDocName(QString::fromStdString(layout.title));
    printer.setCopyCount(1);

    // A report to a file is made in a private scratch folder and only then written where it
    // belongs, through the same checked writer as every other file: a full disk must not
    // cost the old file nor count as printed, and a new report is as private as the codes.
    const QString target = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
    struct RestoreTarget {
        QPrinter &printer;
        const QString &target;
        ~RestoreTarget()
        {
            if (!target.isEmpty())
                printer.setOutputFileName(target);
        }
    } restore{printer, target};
    RemoveOnStopSignal cleanup; // let go only after the folder is removed
    std::unique_ptr<QTemporaryDir> privateDir;
    QString made;
    if (!target.isEmpty()) {
        // No folder to put it in: the report cannot begin, as when the printer refuses it.
        if (!QFileInfo(QFileInfo(target).absolutePath()).isDir())
            return PrintOutcome::NotStarted;
        const StopSignalsHeld held;
        privateDir = std::make_unique<QTemporaryDir>();
        if (!privateDir->isValid())
            return PrintOutcome::NotWritten;
        made = privateDir->filePath(QStringLiteral("report.pdf"));
        cleanup.Cover(QFileInfo(made).filesystemFilePath(), QFileInfo(privateDir->path()).filesystemFilePath());
        printer.setOutputFileName(made);
    }
    QPainter painter;
    if (!painter.begin(&printer))
        return PrintOutcome::NotStarted;
    painter.setFont(job.font);
    bool first = true;
    for (const ReportPage &p : layout.pages) {
        if (!first)
            printer.newPage();
        first = false;
        for (const PlacedText &t : p.texts) {
            if (t.text.empty())
                continue;
            // Text that does not fit is cut at the rectangle's edges.
            painter.drawText(QRect(t.x, t.y, t.clip.right - t.x, t.clip.bottom - t.y),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                             QString::fromStdString(t.text));
        }
    }
    const bool ended = painter.end();
    if (target.isEmpty())
        return PrintOutcome::Printed;
    if (!ended || printer.printerState() == QPrinter::Error || !IsWholePdf(made))
        return PrintOutcome::NotWritten;
    QFile pdf(made);
    if (!pdf.open(QIODevice::ReadOnly))
        return PrintOutcome::NotWritten;
    const QByteArray bytes = pdf.readAll();
    const std::string_view all(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (!WriteFileSafely(target, [&](ByteSink &sink) { return sink.Write(all) == all.size(); }).Ok())
        return PrintOutcome::NotWritten;
    return PrintOutcome::Printed;
}

QString PrintOutcomeText(PrintOutcome outcome, const QString &file)
{
    switch (outcome) {
    case PrintOutcome::NothingToPrint: return QString::fromLatin1(NothingToPrintText);
    case PrintOutcome::NoPrintableArea: return QString::fromLatin1(NoPrintableAreaText);
    case PrintOutcome::NotStarted:
        return QStringLiteral("The printer could not start the report.\n\n"
                              "Check the printer and try again.");
    case PrintOutcome::NotWritten: return QStringLiteral("Error writing to file '%1'").arg(file);
    case PrintOutcome::NoFont:
        return QStringLiteral("No font is installed to print the report with.\n\n"
                              "Install a font and try again.");
    case PrintOutcome::Printed: break;
    }
    return {};
}

SettingsShownText ShownSettingsFromWindow(MainWindow &main)
{
    // The lists' texts take the same way as a loaded file's (qelctl print): from the model
    // and the entry lists it holds, so the two reports cannot differ.
    SettingsShownText t = ShownSettingsTextOf(ModelOfWindow(main));
    // A field being edited may show what no record holds (an empty time field): the report
    // prints what it shows.
    t.ManagementCode = main.ManagementCode->text().toStdString();
    static const char *const timeControls[3] = {"ELCTime", "DOTLTime", "TwoCodesTime"};
    static const std::size_t timeRows[3] = {3, 5, 9};
    for (int d = 0; d < 2; ++d) {
        for (int k = 0; k < 3; ++k) {
            const QString name = QStringLiteral("OP%1%2").arg(d + 1).arg(QLatin1String(timeControls[k]));
            if (auto *e = main.findChild<QLineEdit *>(name))
                t.Door[std::size_t(d)][timeRows[k]] = e->text().toStdString();
        }
    }
    return t;
}

} // namespace qel
