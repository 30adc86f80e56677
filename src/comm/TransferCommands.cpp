#include "comm/TransferCommands.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <optional>

#include "app/AppTexts.h"
#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "comm/BulkAddForm.h"
#include "comm/CommLogCommands.h"
#include "comm/ExchangeThread.h"
#include "comm/GetSend.h"
#include "comm/PortSelector.h"
#include "safety/History.h"
#include "safety/PreWriteCheck.h"
#include "safety/SafeSendCommands.h"
#include "safety/SendOutcome.h"
#include "comm/SerialPortLink.h"
#include "editing/CodeGrid.h"
#include "editing/UndoCommands.h"
#include "files/FileCommands.h"
#include "files/SettingsFile.h"
#include "model/SettingsPanel.h"
#include "app/StatusBarWidget.h"

namespace qel {

namespace {

// The exchange's progress shown in the window's progress bar. From an exchange's own thread
// the latest state is kept and one update at a time is queued to the window, which shows
// whatever is latest when it gets there (a Get makes four thousand steps in half a second).
// A long wait without steps shows the bar's busy indicator.
class BarProgress : public Progress {
public:
    explicit BarProgress(QProgressBar *bar) : bar_(bar)
    {
        refresh_.setInterval(FrameMs);
        QObject::connect(&refresh_, &QTimer::timeout, [this] { repaintBar(); });
    }

protected:
    void Changed() override { publish(); }
    void WaitChanged() override { publish(); }

private:
    // The bar is drawn at most once a frame: drawing it for every step would cost the window
    // more than the exchange itself.
    static constexpr int FrameMs = 15;

    struct State {
        int maximum = 0, position = 0;
        bool waiting = false;
    };

    void publish()
    {
        // The bar ignores values outside its range, so keep it within while stepping back.
        const int maximum = std::max(Maximum(), 0);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            latest_ = {maximum, std::clamp(Position(), 0, maximum), Waiting()};
            if (queued_)
                return;
            queued_ = true;
        }
        PostToWindowThread([this] { show(); });
    }

    void show()
    {
        State s;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            s = latest_;
            queued_ = false;
        }
        if (!bar_)
            return;
        waitShown_ = s.waiting;
        if (s.waiting) {
            // The busy indicator moves with time: keep drawing it while the decoder works.
            bar_->setRange(0, 0);
            refresh_.start();
            return;
        }
        if (bar_->minimum() != 0 || bar_->maximum() != s.maximum)
            bar_->setRange(0, s.maximum);
        if (bar_->value() != s.position) {
            bar_->setValue(s.position);
            // The bar repaints by itself only when it has moved a whole chunk (9 pixels
            // here, 2 seconds of a Send's users): a smooth bar is drawn as it moves.
            if (!sincePaint_.isValid() || sincePaint_.elapsed() >= FrameMs)
                repaintBar();
            else if (!refresh_.isActive())
                refresh_.start();
        }
    }

    void repaintBar()
    {
        if (bar_)
            bar_->update();
        sincePaint_.start();
        if (!waitShown_)
            refresh_.stop();
    }

    QPointer<QProgressBar> bar_;
    std::mutex mutex_;
    State latest_;
    bool queued_ = false;
    // Window's thread only.
    QTimer refresh_;
    QElapsedTimer sincePaint_;
    bool waitShown_ = false;
};

class DialogPrompter : public Prompter {
public:
    int Ask(const std::string &title, const std::string &text, const std::string &buttons,
            int icon, int defaultButton) override
    {
        // The hourglass belongs to the exchange, not to the question. Called on the window's
        // thread (ExchangePrompter takes it there).
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        const int answer = ShowMessageDialog(QString::fromStdString(title),
                                             QString::fromStdString(text),
                                             QString::fromStdString(buttons), icon, defaultButton);
        QApplication::restoreOverrideCursor();
        return answer;
    }
};

// The window's controls as the exchanges see them. Identification writes type, series and
// revision into the controls and runs the window's rule; a Get writes its settings in.
class WindowModel : public GetModel {
public:
    explicit WindowModel(MainWindow &main) : main_(main)
    {
        Settings = main.Settings->Read();
        Settings.DecoderType = main.DecoderType->currentIndex();
        Settings.DecoderSeries = main.DecoderSeries->currentIndex();
        Settings.ManagementCode = main.ManagementCode->text().toStdString();
        // A time field whose text is not a number is sent with the field's default.
        for (int d = 0; d < 2; ++d) {
            const QString op = QStringLiteral("OP%1").arg(d + 1);
            DoorSettings &door = Settings.OP[static_cast<std::size_t>(d)];
            door.ELCTime = timeText(op + QStringLiteral("ELCTime"), door.ELCTime, 10);
            door.DOTLTime = timeText(op + QStringLiteral("DOTLTime"), door.DOTLTime, 60);
            door.TwoCodesTime = timeText(op + QStringLiteral("TwoCodesTime"), door.TwoCodesTime, 60);
        }
        Revision = main.DecoderRevisionLabel->text().toStdString();
        Users = main.Users;
        ManagementCodeBytes = main.ManagementCodeBytes;
    }

    // Both run on the window's thread, the exchange waiting: they change its controls.
    void TypeSeriesChanged() override
    {
        OnWindowThread([this] { typeSeriesChanged(); });
    }

    void SettingsDecoded() override
    {
        OnWindowThread([this] { main_.Settings->Write(Settings); });
    }

private:
    void typeSeriesChanged()
    {
        main_.DecoderType->setCurrentIndex(Settings.DecoderType);
        main_.DecoderSeries->setCurrentIndex(Settings.DecoderSeries);
        main_.DecoderRevisionLabel->setText(QString::fromStdString(Revision));
        main_.Settings->DecoderTypeSeriesChange(main_.DecoderType);
        // The rule may remap these lists; the exchange goes on with what the window shows.
        const DecoderSettings shown = main_.Settings->Read();
        Settings.OP[0].Egress = shown.OP[0].Egress;
        Settings.OP[1].Egress = shown.OP[1].Egress;
        Settings.DefaultCodeMode = shown.DefaultCodeMode;
        Users.ActiveUserCount = main_.Users.ActiveUserCount;
    }

    int timeText(const QString &name, int fallbackValue, int defaultValue) const
    {
        const auto *edit = main_.findChild<QLineEdit *>(name);
        if (!edit)
            return fallbackValue;
        bool ok = false;
        const int v = edit->text().toInt(&ok);
        return ok ? v : defaultValue;
    }

    MainWindow &main_;
};

} // namespace

TransferCommands::TransferCommands(MainWindow &main) : QObject(&main), main_(main)
{
    Ports = new PortSelector(main);
    connect(main.GetButton, &QPushButton::clicked, this, &TransferCommands::GetButtonClick);
    connect(main.GetSettingsButton, &QPushButton::clicked, this, &TransferCommands::GetSettingsButtonClick);
    connect(main.GetUsersButton, &QPushButton::clicked, this, &TransferCommands::GetUsersButtonClick);
    connect(main.SendButton, &QPushButton::clicked, this, &TransferCommands::SendButtonClick);
    connect(main.SendSettingsButton, &QPushButton::clicked, this, &TransferCommands::SendSettingsButtonClick);
    connect(main.SendUsersButton, &QPushButton::clicked, this, &TransferCommands::SendUsersButtonClick);
    connect(main.CheckPortTimer, &QTimer::timeout, Ports, &PortSelector::CheckPortTimerTimerInBackground);
    connect(main.BulkAddMenuItem, &QAction::triggered, this, &TransferCommands::BulkAddMenuItemClick);
    // Tools menu: the compare and backup items first, then the log among the commands.
    Safety = new SafeSendCommands(main, *this);
    Log = new CommLogCommands(main);
}

void TransferCommands::GetButtonClick()
{
    main_.SetStatusText(QString::fromLatin1(GetStatusText));
    main_.GetButton->setFocus();
    GetFromDecoder(true, true);
}

void TransferCommands::GetSettingsButtonClick()
{
    main_.SetStatusText(QString::fromLatin1(GetSettingsStatusText));
    main_.GetSettingsButton->setFocus();
    GetFromDecoder(true, false);
}

void TransferCommands::GetUsersButtonClick()
{
    main_.SetStatusText(QString::fromLatin1(GetUsersStatusText));
    main_.GetUsersButton->setFocus();
    GetFromDecoder(false, true);
}

void TransferCommands::SendButtonClick()
{
    main_.SetStatusText(QString::fromLatin1(SendStatusText));
    main_.SendButton->setFocus();
    SendToDecoder(true, true);
}

void TransferCommands::SendSettingsButtonClick()
{
    main_.SetStatusText(QString::fromLatin1(SendSettingsStatusText));
    main_.SendSettingsButton->setFocus();
    SendToDecoder(true, false);
}

void TransferCommands::SendUsersButtonClick()
{
    main_.SetStatusText(QString::fromLatin1(SendUsersStatusText));
    main_.SendUsersButton->setFocus();
    SendToDecoder(false, true);
}

// The link of one exchange: the override, or the selected serial port with the status bar
// told about the connection; recorded for the communication log. An exchange on the window's
// own thread (an override that calls into the window) has the window's events pumped
// between bytes; one on its own thread simply blocks while it waits.
struct ExchangeLink {
    ExchangeLink(Link *override, const QString &port, PortSelector *ports, bool pumped)
        : serial(port), logged(override ? *override : static_cast<Link &>(serial), recorder)
    {
        inner = override ? override : &serial;
        Link *link = inner;
        QPointer<PortSelector> selector(ports);
        serial.OnOpened = [selector] {
            OnWindowThread([selector] {
                if (selector)
                    selector->ComPortAfterOpen();
            });
        };
        serial.OnClosed = [selector] {
            OnWindowThread([selector] {
                if (selector)
                    selector->ComPortAfterClose();
            });
        };
        savedPump = link->OnPump;
        if (pumped)
            link->OnPump = [] { QCoreApplication::processEvents(); };
        else
            link->OnPump = nullptr;
        this->link = &logged;
        recorder.Start();
    }
    ~ExchangeLink() { inner->OnPump = savedPump; }
    // Writes the exchange's log text once its result is known (on the exchange's thread, the
    // text being the bulk of the work), then hands it to the window's log.
    void Format(const char *asked, LinkResult result, const std::optional<TransferMessage> &m)
    {
        text = CommLogCommands::Format(started, logged.PortName(), asked,
                                       ResultText(result, m ? m->Title : std::string(), m ? m->Text : std::string()),
                                       recorder, CommStream::Frames);
    }
    void Finish(CommLogCommands *log)
    {
        if (log)
            log->AddFormatted(std::move(text));
    }
    std::string text;
    SerialPortLink serial;
    CommRecorder recorder;
    CommLogLink logged;
    Link *inner = nullptr;
    Link *link = nullptr;
    std::function<void()> savedPump;
    QString started = CommLogCommands::Now();
};

namespace {

const char *askedText(bool get, bool settings, bool users)
{
    if (settings && users)
        return get ? "Get Settings & Users" : "Send Settings & Users";
    if (settings)
        return get ? "Get Settings Only" : "Send Settings Only";
    return get ? "Get Users Only" : "Send Users Only";
}

// Questions go to the dialog at once; the failure message (the one "OK" dialog) is handed to
// `failure`, which decides when it appears.
// Both run on the window's thread while the exchange waits with the port open.
class ExchangePrompter : public Prompter {
public:
    std::function<void(const TransferMessage &)> failure;
    int Ask(const std::string &title, const std::string &text, const std::string &buttons,
            int icon, int defaultButton) override
    {
        int answer = 1;
        OnWindowThread([&] {
            if (buttons == "OK" && failure)
                failure(TransferMessage{title, text});
            else
                answer = questions_.Ask(title, text, buttons, icon, defaultButton);
        });
        return answer;
    }

private:
    DialogPrompter questions_;
};

// Disabling the window for an exchange takes the focus away; give it back to whatever had
// it (the pressed button) once the window is usable again.
void restoreFocus(const QPointer<QWidget> &widget)
{
    if (widget && widget->isEnabled() && widget->isVisible())
        widget->setFocus();
}

// A port refused for lack of permission gets a pointer to the fix in panel 0; the message
// itself stays the usual "Unable to open".
void showDenied(MainWindow &main, const QString &port)
{
    main.SetStatusText(QString::fromStdString(PermissionDeniedStatusText(port.toStdString())));
}

void showFailure(const TransferMessage &m)
{
    ShowMessageDialog(QString::fromStdString(m.Title), QString::fromStdString(m.Text),
                      QStringLiteral("OK"), IconError, 1);
}

} // namespace

void TransferCommands::GetFromDecoder(bool settings, bool users)
{
    if (!main_.IsIdle() || !managementCodeUsable() || (main_.Undo && !main_.Undo->MayReplaceChanges(true)))
        return;
    // One step for all a Get changes, failed or not. A complete Get of both leaves nothing
    // unsaved; one of a part leaves the other part as edited.
    UndoCommands::Step step(main_.Undo, QString::fromLatin1(askedText(true, settings, users)), false);
    BarProgress progress(main_.ProgressBar);
    progress.SetMaximum(50 + (users ? 4000 : 0));
    progress.SetPosition(0);
    main_.StatusBar->repaint();
    WindowModel model(main_);
    const DecoderSettings before = model.Settings;
    const QString revision = main_.DecoderRevisionLabel->text();
    bool declined = false;
    LinkResult result = LinkOk;
    bool denied = false;
    ExchangeEnd ended;
    const QPointer<QWidget> focused = QApplication::focusWidget();
    {
        std::optional<BusyGuard> busy(std::in_place, main_);
        ExchangeLink link(LinkOverride, PortName(), Ports, !offWindowThread());
        ExchangePrompter prompter;
        std::optional<TransferMessage> shown;
        // A failed Get shows its message with the window enabled and the port still open.
        prompter.failure = [this, &busy, &focused, &link, &denied, &shown](const TransferMessage &m) {
            shown = m;
            busy.reset();
            restoreFocus(focused);
            denied = link.inner == &link.serial && link.serial.PermissionDenied();
            if (denied)
                showDenied(main_, QString::fromStdString(link.serial.PortName()));
            showFailure(m);
        };
        const std::string port = link.inner->PortName();
        // A series 1 is read as the type the user names, so its Door 2 modes are kept.
        const auto beforeRead = [&](const DecoderModel &) {
            int type = model.Settings.DecoderType;
            OnWindowThread([&] {
                if (model.Settings.DecoderSeries == 0)
                    type = series1Type(prompter, port, before.DecoderType);
                else
                    series1Types_.erase(port);
            });
            if (type < 0) {
                declined = true;
                return false;
            }
            if (type != model.Settings.DecoderType) {
                model.Settings.DecoderType = type;
                model.TypeSeriesChanged();
            }
            return true;
        };
        runExchange(link, [&] {
            result = qel::GetFromDecoder(*link.link, progress, prompter, model, settings, users, beforeRead);
            link.Format(askedText(true, settings, users), result, shown);
        });
        link.Finish(Log);
        ended.Port = port;
        if (shown)
            ended.FailureTitle = shown->Title;
    }
    ended.Operation = askedText(true, settings, users);
    ended.Model = &model;
    ended.Result = result;
    ended.Declined = declined;
    ended.Settings = settings;
    ended.Users = users;
    if (result == LinkOk && users)
        ended.UsersRead = CodesHeld(model.Users);
    RecordExchange(ended);
    restoreFocus(focused);
    if (declined) {
        // Nothing was read: the window shows again what it showed before.
        main_.Settings->Write(before);
        main_.DecoderRevisionLabel->setText(revision);
        main_.Grid->CodesScrollBarChange();
    }
    if (result == LinkOk) {
        main_.ManagementCode->setText(QString::fromStdString(model.Settings.ManagementCode));
        main_.ManagementCodeBytes = model.ManagementCodeBytes;
        if (users) {
            const int active = std::min(main_.Users.ActiveUserCount, MaxUsers);
            for (int i = 0; i < active; ++i)
                main_.Users[i] = model.Users[i];
        }
        main_.Grid->CodesScrollBarChange();
        if (settings && users)
            step.MarkClean();
    }
    main_.RestoreHint();
    // Names are the window's own: say so when a Get took some away with their codes.
    if (result == LinkOk && users && model.NamesCleared > 0)
        ShowMessageDialog(QStringLiteral("Information"), QString::fromStdString(NamesClearedText(model.NamesCleared)),
                          QStringLiteral("OK"), IconNone, 1);
    if (denied)
        showDenied(main_, PortName());
    progress.SetPosition(0);
}

void TransferCommands::SendToDecoder(bool settings, bool users)
{
    if (!main_.IsIdle() || !managementCodeUsable())
        return;
    WindowModel model(main_);
    // What the window shows: the check compares the decoder with it, and a declined Send puts
    // it back (identification has switched the window to the decoder's type and series).
    const DecoderSettings before = model.Settings;
    const QString revision = main_.DecoderRevisionLabel->text();
    const DecoderShape shown{model.Settings.DecoderType, model.Settings.DecoderSeries, model.Users.ActiveUserCount};
    const CodeBytes login = model.LoginCode();
    const SendRun run = sendModel(model, shown, settings, users);
    if (run.Declined) {
        main_.Settings->Write(before);
        main_.DecoderRevisionLabel->setText(revision);
        main_.Grid->CodesScrollBarChange();
    }
    // The decoder now holds everything the window shows; a file still does not.
    if (settings && users && !run.Declined && run.Report.Result == LinkOk &&
        run.Report.Failure == SendReport::Stop::None && main_.Undo)
        main_.Undo->Sent();
    afterSend(run, login);
}

bool TransferCommands::managementCodeUsable()
{
    const std::string code = main_.ManagementCode->text().toStdString();
    if (IsValidCode(code))
        return true;
    ShowMessageDialog(QString::fromLatin1(ManagementCodeRuleTitle), QString::fromLatin1(ManagementCodeRuleText),
                      QStringLiteral("OK"), IconError, 1);
    return false;
}

int TransferCommands::series1Type(Prompter &prompter, const std::string &port, int current)
{
    if (const auto chosen = series1Types_.find(port); chosen != series1Types_.end())
        return chosen->second;
    const int type = AskSeries1Type(prompter, current);
    if (type >= 0)
        series1Types_[port] = type;
    return type;
}

TransferCommands::SendRun TransferCommands::sendModel(DecoderModel &model, const DecoderShape &shown, bool settings,
                                                      bool users, const std::string &operation)
{
    SendRun run;
    BarProgress progress(main_.ProgressBar);
    const QPointer<QWidget> focused = QApplication::focusWidget();
    const SafeSendPreferences prefs = Safety->Preferences();
    BackupFolder backups;
    SendSafety safety;
    safety.Backup = prefs.BackupBeforeSend ? &backups : nullptr;
    safety.Verify = prefs.VerifyAfterSend;
    {
        BusyGuard busy(main_);
        ExchangeLink link(LinkOverride, PortName(), Ports, !offWindowThread());
        ExchangePrompter prompter;
        // Send reports after the port is closed and the window is usable again.
        prompter.failure = [&run](const TransferMessage &m) { run.Failure = m; };
        const std::string port = link.inner->PortName();
        SendOptions options;
        // After identification, before the backup read: the type of a series 1, then what the
        // window shows against what the decoder is.
        options.BeforeWrite = [&](const DecoderModel &) {
            int type = model.Settings.DecoderType;
            OnWindowThread([&] {
                if (model.Settings.DecoderSeries == 0)
                    type = series1Type(prompter, port, shown.DecoderType);
                else
                    series1Types_.erase(port);
            });
            if (type < 0) {
                run.Declined = true;
                return false;
            }
            if (type != model.Settings.DecoderType) {
                model.Settings.DecoderType = type;
                model.TypeSeriesChanged();
            }
            if (!users)
                return true;
            const PreWriteFindings findings = CheckBeforeWrite(
                model.Users, shown, {model.Settings.DecoderType, model.Settings.DecoderSeries, model.Users.ActiveUserCount});
            if (findings.NeedsAnswer() && !AskBeforeWrite(prompter, findings, "window")) {
                run.Declined = true;
                return false;
            }
            return true;
        };
        runExchange(link, [&] {
            run.Report = qel::SendToDecoderSafely(*link.link, progress, prompter, model, settings, users, safety, &options);
            link.Format(askedText(false, settings, users), run.Report.Result, run.Failure);
        });
        run.Denied = link.inner == &link.serial && link.serial.PermissionDenied();
        link.Finish(Log);
        ExchangeEnd ended;
        ended.Operation = operation.empty() ? askedText(false, settings, users) : operation;
        ended.Port = port;
        ended.Model = &model;
        ended.Result = run.Report.Result;
        ended.FailureTitle = run.Failure ? run.Failure->Title : std::string();
        ended.Declined = run.Declined;
        ended.Settings = settings;
        ended.Users = users;
        ended.Send = &run.Report;
        RecordExchange(ended);
    }
    restoreFocus(focused);
    progress.SetPosition(0);
    main_.RestoreHint();
    return run;
}

void TransferCommands::afterSend(const SendRun &run, const CodeBytes &login)
{
    const SendReport &report = run.Report;
    const QString backup = QString::fromStdString(report.BackupName);
    const auto showBackup = [&] {
        if (report.BackupTaken)
            main_.SetStatusText(QStringLiteral("Backup saved: ") + QFileInfo(backup).fileName());
    };
    showBackup();
    if (run.Denied)
        showDenied(main_, PortName());
    if (!StoppedAfterWriting(report)) {
        if (run.Failure)
            showFailure(*run.Failure);
        return;
    }
    // The decoder holds part of what was sent: say what, and offer its backup back.
    const QString title = run.Failure ? QString::fromStdString(run.Failure->Title) : QStringLiteral("Send Stopped");
    const QString text = run.Failure ? QString::fromStdString(run.Failure->Text) : QStringLiteral("The Send was cancelled.");
    const AfterFailedSend choice = ShowFailedSend(title, text, report);
    showBackup();
    if (choice == AfterFailedSend::Restore)
        // A decoder that ignored the new code still takes its old one, the backup's.
        RestoreFromBackup(backup, report.Verify.CodeNotChanged ? std::nullopt : std::optional<CodeBytes>(login));
    else if (choice == AfterFailedSend::Open && main_.Files && (!main_.Undo || main_.Undo->MayReplaceChanges()))
        main_.Files->LoadSettingsFromFile(backup);
}

void TransferCommands::RestoreFromBackup(const QString &path, const std::optional<CodeBytes> &login)
{
    if (!main_.IsIdle())
        return;
    const SettingsFileBytes file = ReadSettingsFileBytes(QFileInfo(path).filesystemFilePath());
    SettingsModel saved = SettingsModel::Start();
    if (!file.Ok || !ReadSettingsFile(file.Bytes, saved)) {
        ShowMessageDialog(AppTitle, QStringLiteral("Error opening file '%1' for reading").arg(path),
                          QStringLiteral("OK"), IconError, 1);
        return;
    }
    DecoderModel model;
    model.Settings = saved.Settings;
    model.Users = saved.Users;
    model.ManagementCodeBytes = EncodeCode(saved.Settings.ManagementCode);
    model.LoginCodeBytes = login.value_or(model.ManagementCodeBytes);
    const DecoderShape shown{saved.Settings.DecoderType, saved.Settings.DecoderSeries, saved.Users.ActiveUserCount};
    // A series 1 holds no settings; its backup is its users.
    const bool settings = saved.Settings.DecoderSeries != 0;
    main_.SetStatusText(QStringLiteral("Restoring the backup to QEL"));
    const SendRun run = sendModel(model, shown, settings, true, "Restore " + QFileInfo(path).fileName().toStdString());
    afterSend(run, model.LoginCode());
    if (run.Report.Result == LinkOk && run.Report.Failure == SendReport::Stop::None)
        main_.SetStatusText(QStringLiteral("Backup restored: ") + QFileInfo(path).fileName());
}

LinkResult TransferCommands::CompareWithDecoder(std::vector<Difference> &differences, GetModel &decoder)
{
    if (!main_.IsIdle() || !managementCodeUsable())
        return LinkCancelled;
    const WindowModel window(main_);
    return CompareWithDecoder(window.Settings, window.Users, differences, decoder);
}

LinkResult TransferCommands::CompareWithDecoder(const DecoderSettings &mineSettings, const UserTable &mineUsers,
                                                std::vector<Difference> &differences, GetModel &decoder)
{
    if (!main_.IsIdle() || !managementCodeUsable())
        return LinkCancelled;
    main_.SetStatusText(QStringLiteral("Comparing with QEL"));
    BarProgress progress(main_.ProgressBar);
    main_.StatusBar->repaint();
    LinkResult result = LinkOk;
    const QPointer<QWidget> focused = QApplication::focusWidget();
    {
        std::optional<BusyGuard> busy(std::in_place, main_);
        ExchangeLink link(LinkOverride, PortName(), Ports, !offWindowThread());
        ExchangePrompter prompter;
        std::optional<TransferMessage> shown;
        prompter.failure = [this, &busy, &focused, &link, &shown](const TransferMessage &m) {
            shown = m;
            busy.reset();
            restoreFocus(focused);
            if (link.inner == &link.serial && link.serial.PermissionDenied())
                showDenied(main_, QString::fromStdString(link.serial.PortName()));
            showFailure(m);
        };
        const CodeBytes code = main_.ManagementCodeBytes;
        runExchange(link, [&] {
            result = qel::CompareWithDecoder(*link.link, progress, prompter, mineSettings, mineUsers,
                                             code, differences, &decoder);
            link.Format("Compare with Decoder", result, shown);
        });
        link.Finish(Log);
    }
    restoreFocus(focused);
    main_.RestoreHint();
    progress.SetPosition(0);
    return result;
}

void TransferCommands::RecordExchange(const ExchangeEnd &end)
{
    const QString file = HistoryFile.isEmpty() ? BackupFolder::HistoryFile() : HistoryFile;
    const std::string problem = RecordExchangeEnd(QFileInfo(file).filesystemFilePath(), end);
    if (!problem.empty())
        main_.SetStatusText(QStringLiteral("History not written: ") + QString::fromStdString(problem));
}

bool TransferCommands::offWindowThread() const { return !LinkOverride || OverrideOffWindowThread; }

void TransferCommands::runExchange(ExchangeLink &link, const std::function<void()> &exchange)
{
    if (!offWindowThread()) {
        exchange();
        return;
    }
    RunOffWindowThread([&] {
        exchange();
        // The port object belongs to this thread: close it here if the exchange did not.
        link.serial.Close();
    });
}

void TransferCommands::CheckPortTimerTimer() { Ports->CheckPortTimerTimer(); }

QString TransferCommands::PortName() const { return Ports->PortName(); }

void TransferCommands::BulkAddMenuItemClick()
{
    if (!main_.IsIdle())
        return;
    const UndoCommands::Step step(main_.Undo, QStringLiteral("Bulk Add"));
    RunBulkAdd(main_);
}

} // namespace qel
