#include "print/PrintCommands.h"

#include <QAction>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSettings>

#include "app/MainWindow.h"
#include "print/PrintForm.h"
#include "print/PrintRules.h"
#include "print/ReportPainter.h"

namespace qel {

PrintCommands::PrintCommands(MainWindow &main)
    : QObject(&main), main_(main)
{
    connect(main.PrintSettingsMenuItem, &QAction::triggered, this,
            &PrintCommands::PrintSettingsMenuItemClick);
}

PrintCommands::~PrintCommands() = default;

void PrintCommands::LoadPreferences()
{
    LoadedPreferences loaded;
    if (auto store = OpenPreferencesStore())
        loaded = ReadPreferences(*store);
    prefs_ = loaded.prefs;
    storedPrinter_ = loaded.storedPrinter;
    portraitRead_ = loaded.portraitRead;
    printer_.reset(); // selected again from what was just read, when next needed
}

PrintPreferences &PrintCommands::Preferences()
{
    if (!portraitRead_)
        selectStoredPrinter(); // Portrait is the selected printer's orientation
    return prefs_;
}

QPrinter &PrintCommands::Printer()
{
    selectStoredPrinter();
    return *printer_;
}

void PrintCommands::selectStoredPrinter()
{
    if (printer_)
        return;
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // The system default first, then the stored printer if a queue of exactly that name exists.
    std::vector<std::string> installed;
    for (const QString &name : QPrinterInfo::availablePrinterNames())
        installed.push_back(name.toStdString());
    const QString selected = QString::fromStdString(SelectStoredPrinter(
        QPrinterInfo::defaultPrinterName().toStdString(), installed, storedPrinter_.toStdString()));
    if (!selected.isEmpty()) {
        printer_->setPrinterName(selected);
    } else {
        // No queue at all: the report goes to a PDF file chosen when printing.
        printer_->setOutputFormat(QPrinter::PdfFormat);
    }
    if (!portraitRead_)
        prefs_.Portrait = printer_->pageLayout().orientation() == QPageLayout::Portrait ? 1 : 0;
}

void PrintCommands::SavePreferences()
{
    auto store = OpenPreferencesStore();
    if (!store || !store->isWritable())
        return;
    // A run that never needed the printer does not ask the print system at close (it would
    // load the whole print stack into a program about to end): the stored printer stays as it
    // was (a queue that is away today is not replaced by the default), and an orientation never
    // stored stays absent, to follow the printer when it is next needed.
    QString printer = storedPrinter_;
    PrinterValues write;
    if (PrinterSelected()) {
        // A PDF file is no printer: the stored printer stays as it was.
        if (printer_->outputFormat() == QPrinter::NativeFormat)
            printer = printer_->printerName();
    } else {
        write.printer = !storedPrinter_.isEmpty(); // an empty name and none select the same
        write.portrait = portraitRead_;
    }
    prefs_.SettingsPrinter = printer;
    WritePreferences(*store, prefs_, printer, write);
}

void PrintCommands::PrintSettingsMenuItemClick()
{
    if (!main_.IsIdle())
        return;
    TPrintForm form(Printer(), prefs_, [this] {
        ReportInput in;
        in.settings = ShownSettingsFromWindow(main_);
        in.users = &main_.Users;
        return in;
    }, &main_);
    form.exec();
}

} // namespace qel
