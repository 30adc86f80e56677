#pragma once
// TBulkAdd: collects the codes presented at the decoder while the interface module relays
// them, and answers the module for each one. The menu command merges them into the user table.
#include <QDialog>

#include "comm/CodeAssembler.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSerialPort;
class QTimer;

namespace qel {

class CommRecorder;
class UserTable;
class MainWindow;
class NumberEdit;
class UpDown;

class TBulkAdd : public QDialog {
    Q_OBJECT
public:
    // port: open for the whole dialog; received bytes are read from it and replies written.
    TBulkAdd(int activeUserCount, bool twoDoor, QSerialPort *port, QWidget *parent = nullptr);
    ~TBulkAdd() override;

    // What has arrived in the port: assemble, decide, answer.
    void ComPortRxChar();
    void HelpButtonClick();
    void OKButtonClick();

    // Starts at the first empty user of users and asks, when OK is pressed, before the codes
    // listed replace codes they hold (No keeps the dialog open).
    void AskBeforeReplacing(const UserTable &users);

    // Results, read after OK.
    int StartUser() const;
    const std::vector<std::string> &Codes() const { return list_.Codes(); }
    int Output1Mode() const;
    int Output2Mode() const;

    // No byte for this long inside a code: the partial code is dropped (the port's read
    // time-out for one byte).
    static constexpr int ReadTimeoutMs = 250;

    QLabel *UserNoLabel, *Output1Label, *Output2Label;
    NumberEdit *UserNoEdit;
    UpDown *UserNoUpDown;
    QComboBox *Output1ComboBox, *Output2ComboBox;
    QListWidget *CodesReceivedListBox;
    QPushButton *HelpButton, *CancelButton, *OKButton;

    // When set, every byte read from the module and every reply is recorded for the log.
    CommRecorder *Recorder = nullptr;

private:
    void ShowList();
    void FitListFont();
    void ReadTimedOut();

    int activeUserCount_;
    const UserTable *users_ = nullptr;
    QSerialPort *port_;
    QTimer *readTimer_;
    BulkCodeList list_;
};

// The Bulk Add command: opens the selected port, runs the dialog, merges on OK.
void RunBulkAdd(MainWindow &main);

} // namespace qel
