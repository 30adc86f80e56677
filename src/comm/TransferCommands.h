#pragma once
// Get and Send buttons, the port timer and ComPort menu, Bulk Add.
#include <QObject>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "safety/ModelDiff.h"

namespace qel {

class CommLogCommands;
struct ExchangeLink;
class Link;
class MainWindow;
class PortSelector;
class SafeSendCommands;
struct ExchangeEnd;
struct DecoderShape;

class TransferCommands : public QObject {
    Q_OBJECT
public:
    explicit TransferCommands(MainWindow &main);

    void GetButtonClick();
    void GetSettingsButtonClick();
    void GetUsersButtonClick();
    void SendButtonClick();
    void SendSettingsButtonClick();
    void SendUsersButtonClick();
    void CheckPortTimerTimer();
    void BulkAddMenuItemClick();

    // The interface-module port chosen in the ComPort menu (platform's own name).
    QString PortName() const;
    PortSelector *Ports = nullptr;

    // Whole exchanges behind the buttons; a failure ends in its message.
    void GetFromDecoder(bool settings, bool users);
    void SendToDecoder(bool settings, bool users);

    // When set (tests, an in-process decoder), exchanges run on this link instead of the
    // selected serial port.
    Link *LinkOverride = nullptr;
    // Exchanges on the serial port run on a thread of their own, the window's event loop
    // running meanwhile. An override runs on the window's thread (its events pumped between
    // bytes), as it may call into the window, unless this says it is safe off it.
    bool OverrideOffWindowThread = false;

    // Where exchanges are recorded; the data folder's history file when empty (tests set one).
    QString HistoryFile;
    // Appends the exchange's history line (and a Send's backup record); a failure to write
    // them is said in the status bar, the exchange standing.
    void RecordExchange(const ExchangeEnd &end);

    // The last exchanges, for Tools > Save Communication Log….
    CommLogCommands *Log = nullptr;
    // Tools > Compare with Decoder, Open Backups Folder, and the Send preferences.
    SafeSendCommands *Safety = nullptr;
    // Reads the decoder into decoder (the window keeps its settings and users) and lists what
    // differs from the window. A failed read shows its message.
    LinkResult CompareWithDecoder(std::vector<Difference> &differences, GetModel &decoder);
    // The same for other settings and users (a backup's) in place of the window's.
    LinkResult CompareWithDecoder(const DecoderSettings &mineSettings, const UserTable &mineUsers,
                                  std::vector<Difference> &differences, GetModel &decoder);

    // Sends a backup (a settings file) back into the decoder through the same checks as the
    // window's Send, logging in with `login` (the backup's own code without it); the window
    // keeps what it shows.
    void RestoreFromBackup(const QString &path, const std::optional<CodeBytes> &login);

private:
    // A management code the decoder cannot hold stops an exchange before the port opens.
    bool managementCodeUsable();
    // A series 1 does not report its type: the type chosen for the decoder on this port in
    // this run, or asked. -1 when the question was cancelled. Run on the window's thread.
    int series1Type(Prompter &prompter, const std::string &port, int current);
    struct SendRun {
        SendReport Report;
        std::optional<TransferMessage> Failure;
        bool Declined = false; // the type or the check before writing was answered No
        bool Denied = false;
    };
    // operation names the Send in the history ("Restore <backup>"); the button's name without it.
    SendRun sendModel(DecoderModel &model, const DecoderShape &shown, bool settings, bool users,
                      const std::string &operation = {});

    // Status text and messages after a Send; a Send stopped after it began writing offers the
    // backup back. `login` is the code the decoder took for this Send.
    void afterSend(const SendRun &run, const CodeBytes &login);

    bool offWindowThread() const;
    void runExchange(ExchangeLink &link, const std::function<void()> &exchange);

    MainWindow &main_;
    std::map<std::string, int> series1Types_; // port -> type chosen for its series 1
};

} // namespace qel
