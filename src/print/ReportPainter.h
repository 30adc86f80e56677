#pragma once
// Draws the laid-out report on a printer (a real queue or a PDF file).
#include <QFont>
#include <QString>

#include "print/Report.h"

class QPrinter;

namespace qel {

class MainWindow;

struct ReportJob {
    ReportInput input;
    MarginsMm margins;
    bool portrait = true;
    QFont font;
};

enum class PrintOutcome {
    Printed,
    NothingToPrint,  // neither section chosen
    NoPrintableArea, // the margins leave no room for a row
    NotStarted,      // the printer refused to begin the document
    NotWritten,      // a report to a file could not be written whole; the old file is kept
    NoFont,          // no font is installed: every character would print as nothing
};

// The page of the printer as it is now, in device pixels.
PageDevice ReadPageDevice(QPrinter &printer);

// Sets the orientation, checks the choices and the page, and only then begins the document,
// so that a refused report sends no empty job. layout receives what was laid out.
PrintOutcome PrintReport(QPrinter &printer, const ReportJob &job, ReportLayout *layout = nullptr);

// The message for an outcome that printed nothing ("Error" is the caption of all of them);
// file names the report's file where the message needs it.
QString PrintOutcomeText(PrintOutcome outcome, const QString &file = {});

// The settings as the main window shows them: the selected entry's text of each list and
// each time field's text, falling back on the settings record for a control not found.
SettingsShownText ShownSettingsFromWindow(MainWindow &main);

} // namespace qel
