#include "print/ReportPainter.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

#include "app/MainWindow.h"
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
    painter.end();
    return PrintOutcome::Printed;
}

QString PrintOutcomeText(PrintOutcome outcome)
{
    switch (outcome) {
    case PrintOutcome::NothingToPrint: return QString::fromLatin1(NothingToPrintText);
    case PrintOutcome::NoPrintableArea: return QString::fromLatin1(NoPrintableAreaText);
    case PrintOutcome::NotStarted:
        return QStringLiteral("The printer could not start the report.\n\n"
                              "Check the printer and try again.");
    case PrintOutcome::Printed: break;
    }
    return {};
}

SettingsShownText ShownSettingsFromWindow(MainWindow &main)
{
    DecoderSettings s = main.Settings->Read();
    s.DecoderType = main.DecoderType->currentIndex();
    s.DecoderSeries = main.DecoderSeries->currentIndex();
    SettingsShownText t = ShownSettingsText(s);
    t.DecoderType = main.DecoderType->currentText().toStdString();
    t.DecoderSeries = main.DecoderSeries->currentText().toStdString();
    t.ManagementCode = main.ManagementCode->text().toStdString();

    auto list = [&main](const QString &name, std::string &out) {
        if (auto *c = main.findChild<QComboBox *>(name))
            out = c->currentIndex() < 0 ? std::string() : c->currentText().toStdString();
    };
    auto time = [&main](const QString &name, std::string &out) {
        if (auto *e = main.findChild<QLineEdit *>(name))
            out = e->text().toStdString();
    };
    static const char *const rowControls[10] = {"AutoRelock", "Egress",     "ELCType",
                                                "ELCTime",    "DoorInput",  "DOTLTime",
                                                "DoorForced", "MinLockout", "TwoCodesMode",
                                                "TwoCodesTime"};
    for (int d = 0; d < 2; ++d) {
        for (int r = 0; r < 10; ++r) {
            const QString name = QStringLiteral("OP%1%2").arg(d + 1).arg(QLatin1String(rowControls[r]));
            std::string &out = t.Door[std::size_t(d)][std::size_t(r)];
            if (r == 3 || r == 5 || r == 9)
                time(name, out);
            else
                list(name, out);
        }
    }
    list(QStringLiteral("DefaultCodeMode"), t.DefaultCodeMode);
    list(QStringLiteral("MomentaryCodesCancelToggle"), t.MomentaryCodesCancelToggle);
    list(QStringLiteral("DTAInputtoDoorControl"), t.DTAInputtoDoorControl);
    list(QStringLiteral("Series2Compatibility"), t.Series2Compatibility);
    return t;
}

} // namespace qel
