/*
 * Runs a Bulk Add session from opening the port to storing the codes. RunBulkAdd opens and sets up
 * the port, then shows the dialog, whose event loop delivers the port's readyRead to
 * ComPortRxChar. There the bytes go through the shared assembler, each finished code is judged by
 * the dialog's list, and one reply byte goes back. The user table is not changed while the dialog
 * is open: RunBulkAdd stores the run after OK, and logs the session whether it was accepted or
 * cancelled.
 */
#include "comm/BulkAddForm.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QSerialPort>
#include <QTimer>

#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "comm/CommLogCommands.h"
#include "safety/History.h"
#include "comm/PortSelector.h"
#include "comm/SerialPortLink.h"
#include "comm/TransferTexts.h"
#include "comm/TransferCommands.h"
#include "editing/BatchAddForm.h"
#include "editing/BatchAddUpDown.h"
#include "app/FormControls.h"
#include "editing/BatchSequence.h"
#include "editing/CodeGrid.h"
#include "model/UserTable.h"

namespace qel {

using form::dialogButton;
using form::outputList;
using form::place;

TBulkAdd::TBulkAdd(int activeUserCount, bool twoDoor, QSerialPort *port, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      activeUserCount_(activeUserCount), port_(port)
{
    setObjectName(QStringLiteral("BulkAdd"));
    setWindowTitle(QStringLiteral("Bulk Add"));
    form::noMinimiseMaximise(this);
    if (parent)
        setFont(parent->font());
    setFixedSize(281, 257);

    UserNoLabel = place(new QLabel(QStringLiteral("&Start at User No"), this), "UserNoLabel", 12, 15, 104, 13);
    UserNoUpDown = place(new UpDown(this), "UserNoUpDown", 165, 11, 15, 21);
    UserNoEdit = place(new NumberEdit(UserNoUpDown, false, this), "UserNoEdit", 120, 11, 45, 21);
    Output1Label = place(new QLabel(QStringLiteral("Output &1"), this), "Output1Label", 12, 43, 104, 13);
    Output1ComboBox = outputList(this, "Output1ComboBox", 120, 39);
    Output2Label = place(new QLabel(QStringLiteral("Output &2"), this), "Output2Label", 12, 71, 104, 13);
    Output2ComboBox = outputList(this, "Output2ComboBox", 120, 67);
    CodesReceivedListBox = place(new QListWidget(this), "CodesReceivedListBox", 12, 98, 257, 118);
    // Needs the list already placed, since the font size is worked out from its width.
    FitListFont();
    CodesReceivedListBox->setFocusPolicy(Qt::NoFocus);
    HelpButton = dialogButton(this, "HelpButton", QStringLiteral("&Help"), 12, 224);
    CancelButton = dialogButton(this, "CancelButton", QStringLiteral("&Cancel"), 103, 224);
    OKButton = dialogButton(this, "OKButton", QStringLiteral("&OK"), 194, 224);
    OKButton->setDefault(true);

    UserNoLabel->setBuddy(UserNoEdit);
    Output1Label->setBuddy(Output1ComboBox);
    Output2Label->setBuddy(Output2ComboBox);
    // Output 2 only for the two-door type; its list then still reads "Momentary".
    Output2Label->setEnabled(twoDoor);
    Output2ComboBox->setEnabled(twoDoor);

    // Users count from 0, so 100 active users give the range 0 to 99. With none active the maximum
    // is held at 0 rather than -1.
    UserNoUpDown->SetRange(0, std::max(activeUserCount_, 1) - 1);
    UserNoEdit->setText(QStringLiteral("0"));
    connect(UserNoUpDown, &UpDown::MouseDown, UserNoEdit, &NumberEdit::ShowPosition);
    connect(UserNoUpDown, &UpDown::MouseUp, UserNoEdit, &NumberEdit::ShowPosition);

    setTabOrder(UserNoEdit, Output1ComboBox);
    setTabOrder(Output1ComboBox, Output2ComboBox);
    setTabOrder(Output2ComboBox, HelpButton);
    setTabOrder(HelpButton, CancelButton);
    setTabOrder(CancelButton, OKButton);

    connect(OKButton, &QPushButton::clicked, this, &TBulkAdd::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpButton, &QPushButton::clicked, this, &TBulkAdd::HelpButtonClick);

    readTimer_ = new QTimer(this);
    readTimer_->setSingleShot(true);
    readTimer_->setInterval(ReadTimeoutMs);
    connect(readTimer_, &QTimer::timeout, this, &TBulkAdd::ReadTimedOut);

    ShowList();
    // FormCreate: what waited before the dialog is not a presented code.
    if (port_) {
        port_->clear();
        connect(port_, &QIODevice::readyRead, this, &TBulkAdd::ComPortRxChar);
    }
}

TBulkAdd::~TBulkAdd()
{
    // The port belongs to the caller and outlives the dialog, so its signals are cut before the
    // members they use go away.
    if (port_)
        disconnect(port_, nullptr, this, nullptr);
    // A code cut off by the closing dialog would have timed out: it is not continued later.
    if (BulkAddAssembler().Pending())
        BulkAddAssembler().EmptyRead();
}

int TBulkAdd::StartUser() const { return UserNoEdit->Value(); }
int TBulkAdd::Output1Mode() const { return Output1ComboBox->currentIndex(); }
int TBulkAdd::Output2Mode() const { return Output2ComboBox->currentIndex(); }

// The list's lines are never wider than the list: the longest status line, with the
// vertical scroll bar that a long list brings, fits in the largest fixed-pitch size that
// leaves it room. Nothing is ever to be scrolled sideways.
void TBulkAdd::FitListFont()
{
    QListWidget *list = CodesReceivedListBox;
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setTextElideMode(Qt::ElideNone);
    const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    // With a frame of 1 and a scroll bar of 17, for example, the list's 257 pixels leave 257 - 2 -
    // 17 - 8 = 230. For 100 users the longest line has 32 characters, so each may be at most 7
    // pixels wide.
    const int room = list->width() - 2 * list->frameWidth() - scrollBar - 8; // item margins
    const QString longest = QString::fromStdString(LongestBulkStatus(activeUserCount_));
    QFont fixed(QStringLiteral("Courier"));
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setFixedPitch(true);
    // Tries the largest size first and stops at the first that fits. If none does, the font keeps
    // the last size tried, 8 pixels.
    for (int size = 13; size >= 8; --size) {
        fixed.setPixelSize(size);
        if (QFontMetrics(fixed).horizontalAdvance(longest) <= room)
            break;
    }
    list->setFont(fixed);
}

void TBulkAdd::ShowList()
{
    CodesReceivedListBox->clear();
    for (const std::string &code : list_.Codes())
        CodesReceivedListBox->addItem(QString::fromStdString(code));
    // The status is the last row of the same list, not a code. Rebuilding all rows keeps it below
    // the newest code, and scrolling to the bottom keeps it in view.
    CodesReceivedListBox->addItem(QString::fromStdString(list_.Status()));
    CodesReceivedListBox->scrollToBottom();
}

void TBulkAdd::ComPortRxChar()
{
    if (!port_)
        return;
    // The time-out runs from the latest bytes, not from the start of a code: it is stopped here
    // and started again below only if a code is still unfinished. After "12" and a pause of 300 ms
    // the partial code is gone, so a following "345=" gives "345".
    readTimer_->stop();
    CodeAssembler &assembler = BulkAddAssembler();
    const QByteArray bytes = port_->readAll();
    if (Recorder)
        Recorder->Read(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                       static_cast<std::size_t>(bytes.size()), static_cast<std::size_t>(bytes.size()), -1);
    // One read may hold part of a code or several codes. The assembler keeps a part for the next
    // call, and each finished code gets its own reply, in the order received.
    for (char b : bytes) {
        const auto code = assembler.Feed(static_cast<std::uint8_t>(b));
        // This tests whether a code ended, not whether it has symbols. A lone '=' gives an empty
        // code, which still goes to Accept and is answered with a refusal.
        if (!code)
            continue;
        const char reply = static_cast<char>(list_.Accept(*code, activeUserCount_));
        ShowList();
        port_->write(&reply, 1);
        // The module waits for this byte, so it is pushed out now instead of when control returns
        // to the event loop.
        port_->flush();
        if (Recorder)
            Recorder->Wrote(reinterpret_cast<const std::uint8_t *>(&reply), 1);
    }
    if (assembler.Pending())
        readTimer_->start();
}

void TBulkAdd::ReadTimedOut()
{
    // Nothing came within the read time-out: whatever was half assembled is dropped, and no
    // character already used is looked at again.
    BulkAddAssembler().EmptyRead();
}

void TBulkAdd::HelpButtonClick()
{
    if (Main)
        Main->ShowHelpTopic(QStringLiteral("BulkAdd.htm"));
}

void TBulkAdd::OKButtonClick()
{
    // Without a table from AskBeforeReplacing there is no question and OK accepts at once. After a
    // No, the return skips accept(), so the listed codes stay and the start number is selected for
    // retyping.
    if (users_ && !ConfirmReplacing(windowTitle(),
                                    OccupiedInRun(*users_, StartUser(), static_cast<int>(Codes().size())))) {
        UserNoEdit->setFocus(Qt::OtherFocusReason);
        UserNoEdit->selectAll();
        return;
    }
    accept();
}

void TBulkAdd::AskBeforeReplacing(const UserTable &users)
{
    // Only the address is kept and the table is read again when OK is pressed, so it must outlive
    // the dialog.
    users_ = &users;
    UserNoEdit->setText(QString::number(FirstEmptyUser(users)));
    UserNoEdit->ShowPosition();
}

void RunBulkAdd(MainWindow &main)
{
    if (!main.IsIdle())
        return;
    PortSelector *ports = main.Transfer ? main.Transfer->Ports : nullptr;
    const QString portName = ports ? ports->PortName() : QString();
    // No interface module present: the menu item is disabled, so this is only reached in the
    // moment before the first port scan. There is no port to name in a message.
    if (portName.isEmpty())
        return;
    CommLogCommands *log = main.Transfer ? main.Transfer->Log : nullptr;
    // Taken before the port is opened, so that a failed opening and a finished session are both
    // logged under their starting time.
    const QString started = CommLogCommands::Now();
    CommRecorder recorder;
    recorder.Start();
    QSerialPort port;
    port.setPortName(portName);
    if (!port.open(QIODevice::ReadWrite)) {
        const std::string text = UnableToOpenPortText(portName.toStdString());
        if (log) {
            recorder.Mark(CommRecorder::Kind::OpenFailed);
            log->Add(started, portName.toStdString(), "Bulk Add", ResultText(7, CommunicationsErrorTitle, text),
                     recorder, CommStream::BulkCodes);
        }
        if (PortAccessDenied(portName))
            main.SetStatusText(QString::fromStdString(PermissionDeniedStatusText(portName.toStdString())));
        ShowMessageDialog(QString::fromLatin1(CommunicationsErrorTitle), QString::fromStdString(text),
                          QStringLiteral("OK"), IconError, 1);
        return;
    }
    recorder.Mark(CommRecorder::Kind::Open);
    port.setBaudRate(QSerialPort::Baud115200);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    // Both lines can only be set on an open port, and RTS only while hardware flow control is off,
    // so these calls follow open() and setFlowControl().
    port.setDataTerminalReady(false);
    port.setRequestToSend(false);
    // Paired with ComPortAfterClose at the end. The failed opening has returned above, so it calls
    // neither.
    if (ports)
        ports->ComPortAfterOpen();

    const bool twoDoor = main.DecoderType->currentIndex() == 1;
    {
        // The inner block destroys the dialog before the port is closed, so the dialog's
        // destructor still finds a live port to disconnect from. The recorder is declared outside
        // too, because the dialog holds a pointer to it.
        TBulkAdd dialog(main.Users.ActiveUserCount, twoDoor, &port, &main);
        dialog.AskBeforeReplacing(main.Users);
        dialog.Recorder = &recorder;
        dialog.move(main.pos() + QPoint(20, 50));
        main.SetStatusText(QString::fromLatin1(ReadingCodesStatusText));
        const bool ok = dialog.exec() == QDialog::Accepted;
        if (log) {
            // Codes are counted after Cancel as well, although they are not stored then: the log
            // reads "Cancel, 1 code listed" or "OK, 3 codes listed".
            const std::size_t n = dialog.Codes().size();
            recorder.Mark(CommRecorder::Kind::Close);
            log->Add(started, portName.toStdString(), "Bulk Add",
                     std::string(ok ? "OK" : "Cancel") + ", " + std::to_string(n) + (n == 1 ? " code" : " codes") +
                         " listed",
                     recorder, CommStream::BulkCodes);
        }
        // Stays -1 when the dialog was not accepted, which keeps that case apart from an accepted
        // run that stored 0 codes.
        int stored = -1;
        if (ok) {
            const RunOutcome run = StoreRun(main.Users, dialog.StartUser(), dialog.Codes(),
                                            static_cast<std::uint8_t>(dialog.Output1Mode()),
                                            static_cast<std::uint8_t>(dialog.Output2Mode()),
                                            main.ManagementCode->text().toStdString());
            // A run with Start 5, End 8 and one refused slot counts as 8 - 5 - 1 = 2 stored codes.
            // An invalid run counts as 0.
            stored = run.Invalid ? 0 : run.End - run.Start - static_cast<int>(run.RefusedSlots.size());
            ShowRunMessages(run);
        }
        if (main.Transfer) {
            // The window's decoder: Bulk Add does not identify the one on the line.
            DecoderModel shown;
            shown.Settings.DecoderType = main.DecoderType->currentIndex();
            shown.Settings.DecoderSeries = main.DecoderSeries->currentIndex();
            ExchangeEnd ended;
            ended.Operation = "Bulk Add";
            ended.Port = portName.toStdString();
            // Points to a local, so the model is valid only until this block ends.
            ended.Model = &shown;
            ended.Result = ok ? LinkOk : LinkCancelled;
            ended.Users = true;
            ended.UsersRead = stored;
            main.Transfer->RecordExchange(ended);
        }
    }
    // Takes down the reading status set before the dialog, after OK and Cancel alike.
    main.RestoreHint();
    main.Grid->CodesScrollBarChange();
    port.close();
    if (ports)
        ports->ComPortAfterClose();
}

} // namespace qel
