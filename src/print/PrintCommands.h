#pragma once
// Print preferences and the Print Settings command.
#include <QObject>
#include <memory>

#include "print/PrintPreferences.h"

class QPrinter;

namespace qel {

class MainWindow;

class PrintCommands : public QObject {
    Q_OBJECT
public:
    explicit PrintCommands(MainWindow &main);
    ~PrintCommands() override;

    // From the store into memory, then the stored printer selected when it is installed.
    void LoadPreferences();
    // Memory and the selected printer into the store; runs at every close of the window.
    void SavePreferences();
    void PrintSettingsMenuItemClick();

    PrintPreferences &Preferences() { return prefs_; }
    // The selected printer: a queue, or a PDF file when no queue is installed or chosen.
    QPrinter &Printer() { return *printer_; }

private:
    MainWindow &main_;
    std::unique_ptr<QPrinter> printer_;
    PrintPreferences prefs_;
    QString storedPrinter_;
};

} // namespace qel
