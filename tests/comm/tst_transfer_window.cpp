// The six Get and Send buttons on the main window, against a scripted decoder.
#include <QtTest>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "FakeLink.h"
#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "safety/SafeSendCommands.h"
#include "comm/TransferCommands.h"
#include "editing/UndoCommands.h"
#include "sim/SimulatedLink.h"

using namespace qel;
using qeltest::Bytes;
using qeltest::FakeDecoder;
using qeltest::FakeLink;

namespace {

// Plays the user at message dialogs: the installed responder notes the title, then clicks a
// button. The lambda holds this object's address, so the object must stay in place and alive from
// install() until its destructor.
struct Dialogs {
    // The memo's text is not reachable from outside the dialog; the exact texts are checked
    // on the core's prompter in tst_getsend.
    QStringList titles;
    QList<int> answers; // button to press, 1 when the list runs out
    // Overwritten at each message, so after several dialogs it tells about the last one.
    bool mainEnabledAtMessage = false;
    void install()
    {
        SetMessageDialogResponder([this](TMessageForm &f) {
            titles << f.windowTitle();
            mainEnabledAtMessage = Main && Main->isEnabled();
            // takeFirst() uses up one answer per dialog, in the order the dialogs appear: with
            // answers = {2} the first dialog gets button 2 and a second one would get button 1.
            f.button(answers.isEmpty() ? 1 : answers.takeFirst())->click();
        });
    }
    // Each test keeps its Dialogs on the stack. Without this reset, a message shown after the test
    // returned would write through a dangling pointer.
    ~Dialogs() { SetMessageDialogResponder(nullptr); }
};

} // namespace

// QtTest runs init() and cleanup() around each test function and around each data row, so all six
// rows of buttons() start with a new window, link and decoder.
class TestTransferWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void buttons_data();
    void buttons();
    void getFillsWindow();
    void getFailureLeavesTable();
    void sendPortMessageNamesPort();
    void sendSeries1Question();
    void getFromSimulator();

private:
    MainWindow *main = nullptr;
    FakeLink *link = nullptr;
    FakeDecoder *dec = nullptr;
};

void TestTransferWindow::init()
{
    main = new MainWindow();
    link = new FakeLink;
    dec = new FakeDecoder;
    // Passed by reference, so that hook, identReply, block and image set later by a test act on
    // the decoder the link really asks; a copy would miss them.
    link->respond = std::ref(*dec);
    main->Transfer->LinkOverride = link;
    // The scripted decoder keeps nothing it is sent: the backup before a Send and the
    // read-back after it are tried against the simulator in tst_safesend_window.
    main->Transfer->Safety->BackupBeforeSendMenuItem->setChecked(false);
    main->Transfer->Safety->VerifyAfterSendMenuItem->setChecked(false);
    // No module is present here: the port timer would disable the buttons mid-exchange.
    main->CheckPortTimer->stop();
    main->show();
    main->activateWindow();
    // QApplication::focusWidget() is null while no window of the application is active, so
    // buttons() could not check the focus without this wait.
    QVERIFY(QTest::qWaitForWindowActive(main));
}

// The window goes first because it still points at the link, and the link in turn refers to the
// decoder.
void TestTransferWindow::cleanup()
{
    delete main;
    main = nullptr;
    delete link;
    delete dec;
}

void TestTransferWindow::buttons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("readsCodes");
    QTest::newRow("GetButton") << "GetButton" << "Getting Settings and User Codes from QEL" << true;
    QTest::newRow("GetSettingsButton") << "GetSettingsButton" << "Getting Settings from QEL" << false;
    QTest::newRow("GetUsersButton") << "GetUsersButton" << "Getting User Codes from QEL" << true;
    QTest::newRow("SendButton") << "SendButton" << "Sending Settings and User Codes to QEL" << false;
    QTest::newRow("SendSettingsButton") << "SendSettingsButton" << "Sending Settings to QEL" << false;
    QTest::newRow("SendUsersButton") << "SendUsersButton" << "Sending User Codes to QEL" << false;
}

// Clicks one button and checks three moments: the window as sampled by the hook during the
// exchange, its state once the click returns, and the frames the link recorded.
void TestTransferWindow::buttons()
{
    QFETCH(QString, button);
    QFETCH(QString, status);
    QFETCH(bool, readsCodes);
    Dialogs dialogs;
    dialogs.install();
    QString statusDuring;
    // These start values are the opposite of what is expected, so the checks fail if the hook
    // never samples the window.
    bool enabledDuring = true;
    int barMaximumDuring = -1;
    dec->hook = [&](const Bytes &w) -> std::optional<Bytes> {
        // The size is tested first, which keeps w[6] in range for the shorter frames that also
        // pass through the hook.
        if (w.size() == 13 && w[6] == 0xFD) {
            statusDuring = main->StatusText();
            enabledDuring = main->isEnabled();
            barMaximumDuring = main->ProgressBar->maximum();
        }
        // No value means the hook does not step in, and the decoder gives its scripted reply.
        return std::nullopt;
    };
    auto *b = main->findChild<QPushButton *>(button);
    QVERIFY(b);
    // Focus starts on an edit field because click() does not move it by itself. The last check can
    // then tell that the window's own handling moved it to the button.
    main->ManagementCode->setFocus();
    QCOMPARE(QApplication::focusWidget(), main->ManagementCode);
    b->setEnabled(true); // a module is "present"
    b->click();
    QCOMPARE(dialogs.titles, QStringList());
    QCOMPARE(statusDuring, status);
    QVERIFY(!enabledDuring);
    QVERIFY(barMaximumDuring > 0);
    QVERIFY(main->isEnabled());
    QCOMPARE(main->ProgressBar->value(), main->ProgressBar->minimum());
    QCOMPARE(main->StatusText(), main->CurrentHint());
    QVERIFY(!link->open);
    QCOMPARE(link->pumps, 0); // the window's own pump replaced the fake's during the exchange
    // A frame holding just 'F' asks for a code block. It must appear for the two Gets that read
    // codes, and must be absent for Get Settings and the three Sends.
    bool sawBlocks = false;
    for (const Bytes &f : link->frames)
        sawBlocks |= f == Bytes{'F'};
    QCOMPARE(sawBlocks, readsCodes);
    QCOMPARE(main->focusWidget(), b); // the edited field was left first
}

void TestTransferWindow::getFillsWindow()
{
    Dialogs dialogs;
    dialogs.install();
    dec->identReply = {0x02, 0x23, 'd'};
    // The five encoded characters of the management code go to bytes 43 to 47 of the block.
    for (int i = 0; i < 5; ++i)
        dec->block[43 + i] = EncodeCode("97531")[static_cast<std::size_t>(i)];
    const UserRecord u = EncodeUserRecord({"80808", Toggle, Momentary}, true);
    // User records lie five bytes apart, so user 7 starts at byte 35; the same user is looked up
    // in the table at the end.
    std::copy(u.begin(), u.end(), dec->image.begin() + 5 * 7);
    main->GetButton->setEnabled(true);
    main->GetButton->click();
    QCOMPARE(dialogs.titles, QStringList());
    QCOMPARE(main->DecoderType->currentIndex(), 1);
    QCOMPARE(main->DecoderSeries->currentIndex(), 2);
    QCOMPARE(main->DecoderRevisionLabel->text(), QString("'d'"));
    QCOMPARE(main->ManagementCode->text(), QString("97531"));
    QVERIFY(main->ManagementCodeBytes == EncodeCode("97531"));
    // The inner parentheses keep the commas in the braces from being taken as separators of macro
    // arguments.
    QVERIFY((main->Users[7] == UserSlot{"80808", Toggle, Momentary}));
}

void TestTransferWindow::getFailureLeavesTable()
{
    Dialogs dialogs;
    dialogs.install();
    main->Users[2] = {"2222", Toggle, Toggle};
    main->Undo->Saved(); // nothing unsaved: the Get asks nothing first
    const UserTable before = main->Users;
    // The short reply is given to an 'F' request made while nextBlock is 1; other requests are
    // answered as usual.
    dec->hook = [&](const Bytes &w) -> std::optional<Bytes> {
        if (w == Bytes{'F'} && dec->nextBlock == 1)
            return Bytes(40, 0xFF); // a short code block
        return std::nullopt;
    };
    main->GetButton->setEnabled(true);
    main->GetButton->click();
    QCOMPARE(dialogs.titles, QStringList{"Data Error"});
    QVERIFY(dialogs.mainEnabledAtMessage);
    QCOMPARE(main->Users[2], before[2]);
    QVERIFY(main->isEnabled());
}

void TestTransferWindow::sendPortMessageNamesPort()
{
    Dialogs dialogs;
    dialogs.install();
    // The port fails to open, so the title must be the communications one and no frame may have
    // been recorded.
    link->openFails = true;
    main->SendUsersButton->setEnabled(true);
    main->SendUsersButton->click();
    QCOMPARE(dialogs.titles, QStringList{"Communications Error"});
    QVERIFY(link->frames.empty());
    QVERIFY(dialogs.mainEnabledAtMessage); // Send reports after the window is enabled again
}

void TestTransferWindow::sendSeries1Question()
{
    Dialogs dialogs;
    // Button 2 is the No of the question; the default of 1 would give the other answer.
    dialogs.answers = {2};
    dialogs.install();
    dec->identReply = {'B'};
    main->SendButton->setEnabled(true);
    main->SendButton->click();
    QCOMPARE(dialogs.titles, QStringList{"Error Sending Settings"});
    QCOMPARE(link->frames.size(), std::size_t(2)); // identification only; No sends nothing
    QCOMPARE(main->DecoderSeries->currentIndex(), 0);
    QVERIFY(main->isEnabled());
}

// Runs the same Get without hand-made replies, so what the window shows can be compared with the
// simulator's configuration.
void TestTransferWindow::getFromSimulator()
{
    // The window's Get against the decoder simulator: a QEL2 series 3 with users and a code.
    sim::SimConfig config;
    config.Type = sim::QelType::QEL2;
    config.Series = 3;
    config.Revision = 'e';
    config.Settings.ManagementCode = "4455";
    // OP counts from 0 while the field names count from 1: OP[1] is shown in OP2DOTLTime.
    config.Settings.OP[1].DOTLTime = 1234;
    // Users 0 and 799 are the two ends of an 800-user table. The modes 2, 1 must come back as
    // Toggle, Momentary, and 1, 2 as the reverse.
    config.Users = {{0, "1122", 2, 1}, {799, "99887", 1, 2}};
    sim::DecoderSimulator decoder(config);
    sim::SimulatedLink simLink(decoder);
    main->Transfer->LinkOverride = &simLink;
    // The window holds the management code as text and as encoded bytes; both are set to the
    // simulator's code.
    main->ManagementCode->setText("4455");
    main->ManagementCodeBytes = EncodeCode("4455");
    Dialogs dialogs;
    dialogs.install();
    main->GetButton->setEnabled(true);
    main->GetButton->click();
    QCOMPARE(dialogs.titles, QStringList());
    QCOMPARE(main->DecoderType->currentText(), QString("QEL2"));
    QCOMPARE(main->DecoderSeries->currentText(), QString("3"));
    QCOMPARE(main->DecoderRevisionLabel->text(), QString("'e'"));
    QCOMPARE(main->Users.ActiveUserCount, 800);
    QVERIFY((main->Users[0] == UserSlot{"1122", Toggle, Momentary}));
    QVERIFY((main->Users[799] == UserSlot{"99887", Momentary, Toggle}));
    auto *dotl = main->findChild<QLineEdit *>("OP2DOTLTime");
    QVERIFY(dotl);
    QCOMPARE(dotl->text(), QString("1234"));
    QVERIFY(!simLink.IsOpen());
    // simLink ends with this function while the window lives on until cleanup(), so the window is
    // pointed back at the fake.
    main->Transfer->LinkOverride = link;
}

QTEST_MAIN(TestTransferWindow)
#include "tst_transfer_window.moc"
