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
    : QObject(&main), main_(main), printer_(std::make_unique<QPrinter>(QPrinter::HighResolution))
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
    if (!loaded.portraitRead)
        prefs_.Portrait = printer_->pageLayout().orientation() == QPageLayout::Portrait ? 1 : 0;
}

void PrintCommands::SavePreferences()
{
    auto store = OpenPreferencesStore();
    if (!store || !store->isWritable())
        return;
    // A PDF file is no printer: the stored printer stays as it was.
    const QString printer = printer_->outputFormat() == QPrinter::NativeFormat
                                ? printer_->printerName()
                                : storedPrinter_;
    prefs_.SettingsPrinter = printer;
    WritePreferences(*store, prefs_, printer);
}

void PrintCommands::PrintSettingsMenuItemClick()
{
    if (!main_.IsIdle())
        return;
    TPrintForm form(*printer_, prefs_, [this] {
        ReportInput in;
        in.settings = ShownSettingsFromWindow(main_);
        in.users = &main_.Users;
        return in;
    }, &main_);
    form.exec();
}

} // namespace qel
