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

    // From the store into memory. The stored printer is selected when it is first needed
    // (Print Settings, the preferences asked for): asking the print system for its queues takes
    // longer than showing the window.
    void LoadPreferences();
    // Memory and the selected printer into the store; runs at every close of the window. What
    // follows the printer is written only when the printer was selected in this run.
    void SavePreferences();
    void PrintSettingsMenuItemClick();

    // The preferences; Portrait follows the selected printer when none was stored.
    PrintPreferences &Preferences();
    // The selected printer: a queue, or a PDF file when no queue is installed or chosen.
    QPrinter &Printer();
    // Whether the print system has been asked for the printer yet.
    bool PrinterSelected() const { return printer_ != nullptr; }

private:
    void selectStoredPrinter();

    MainWindow &main_;
    std::unique_ptr<QPrinter> printer_; // created on first use: a QPrinter contacts the print system
    PrintPreferences prefs_;
    QString storedPrinter_;
    bool portraitRead_ = false;
};

} // namespace qel
