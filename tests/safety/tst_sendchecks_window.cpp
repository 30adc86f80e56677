// What the window's Send decides before and after its frames, against the simulated decoder:
// a load replaces the table, a Send that would write other than what the window shows asks
// first (and declined, writes nothing), a series 1 is asked its type, a code the decoder
// cannot hold never opens the port, and a Send cut short says what the decoder holds and
// puts the backup back.
#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <deque>

#include "SafetyWindowFixture.h"
#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "safety/BackupFolder.h"
#include "comm/TransferCommands.h"
#include "files/FileCommands.h"
#include "files/SettingsFile.h"
#include "model/SettingsPanel.h"
#include "print/PrintPreferences.h"
#include "sim/Faults.h"
#include "sim/SimulatedLink.h"

using namespace qel;

namespace {

struct Shown {
    QString title, text;
    QStringList buttons; // visible captions, first caption first
    int defaultButton = 0;
};

// Answers each message with the next button of a list (button 1 once the list is empty).
struct Answers {
    QList<Shown> shown;
    std::deque<int> next;
    Answers()
    {
        SetMessageDialogResponder([this](TMessageForm &f) {
            Shown s{f.windowTitle(), f.memo()->text(), {}, 0};
            for (int n = 1; n <= 3; ++n)
                if (f.button(n)->isVisible()) {
                    s.buttons << f.button(n)->text();
                    if (f.button(n)->isDefault())
                        s.defaultButton = n;
                }
            shown << s;
            const int n = next.empty() ? 1 : next.front();
            if (!next.empty())
                next.pop_front();
            f.button(n)->click();
        });
    }
    ~Answers() { SetMessageDialogResponder(nullptr); }
};

sim::SimConfig decoderOf(sim::QelType type, int series, int users)
{
    sim::SimConfig c;
    c.Type = type;
    c.Series = series;
    c.Revision = series == 3 ? 'e' : 0;
    c.Settings.OP[0].ELCTime = 9;
    for (int i = 0; i < users; ++i)
        c.Users.push_back({i, std::to_string(3000 + i), 1, 2});
    return c;
}

std::string code(int i) { return std::to_string(500000 + i); }

// Frames that change the decoder: anything but login, queries and the memory read.
int writesAmong(const std::vector<sim::ReceivedFrame> &frames)
{
    int n = 0;
    for (const sim::ReceivedFrame &f : frames) {
        const bool isLong = f.Form == sim::FrameForm::Long;
        const int address = isLong ? (f.Bytes[5] << 8) | f.Bytes[6] : (f.Bytes[1] << 8) | f.Bytes[2];
        if (f.Form == sim::FrameForm::Pair ||
            !(address == 0xFFFD || address == 0xFFFA || address == 0xFFF9 || address == 0xFFFE))
            ++n;
    }
    return n;
}

} // namespace

class TestSendChecksWindow : public QObject, qeltest::SafetyWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void loadReplacesSoNoOtherSiteIsSent();
    void hiddenCodesAskedAndDeclined();
    void smallerDecoderAskedAndDeclined();
    void series1IsAskedItsType();
    void series1TypeCancelledReadsNothing();
    void stoppedSendOffersTheBackup_data();
    void stoppedSendOffersTheBackup();
    void openBackupLoadsIt();
    void managementCodeRuleStopsBeforeThePort();

private:
    void start(const sim::SimConfig &config);
    void setType(int type, int series);
    std::string decoderAsFile(int typeOfSeries1 = 1);
    QStringList backupFiles() const;
};

void TestSendChecksWindow::initTestCase()
{
    UsePrivateFolders();
    QVERIFY(backups.startsWith(data.path()));
}

void TestSendChecksWindow::init() { QDir(backups).removeRecursively(); }

void TestSendChecksWindow::cleanup() { CloseWindow(); }

void TestSendChecksWindow::start(const sim::SimConfig &c)
{
    decoder = std::make_unique<sim::DecoderSimulator>(c);
    line = std::make_unique<sim::SimulatedLink>(*decoder);
    line->Close();
    main = new MainWindow();
    main->Transfer->LinkOverride = line.get();
    main->CheckPortTimer->stop();
    main->show();
    for (QPushButton *b : {main->GetButton, main->GetUsersButton, main->SendButton, main->SendUsersButton})
        b->setEnabled(true);
}

void TestSendChecksWindow::setType(int type, int series)
{
    main->DecoderType->setCurrentIndex(type);
    main->DecoderSeries->setCurrentIndex(series);
    main->Settings->DecoderTypeSeriesChange(main->DecoderType);
}

// What a Get into a fresh window and Save would write for the decoder as it is now.
std::string TestSendChecksWindow::decoderAsFile(int typeOfSeries1)
{
    Progress progress;
    struct Quiet : Prompter {
        int Ask(const std::string &, const std::string &, const std::string &, int, int) override { return 1; }
    } quiet;
    SettingsModel start = SettingsModel::Start();
    GetModel m;
    m.Settings = start.Settings;
    m.Settings.DecoderType = typeOfSeries1;
    m.Users = start.Users;
    m.TypeSeriesChanged();
    m.ManagementCodeBytes = EncodeCode("");
    if (GetFromDecoder(*line, progress, quiet, m, true, true) != LinkOk)
        return {};
    StringSink sink;
    WriteSettingsFile(sink, m.Settings, m.Users);
    return sink.Bytes;
}

QStringList TestSendChecksWindow::backupFiles() const
{
    return QDir(backups).entryList({QStringLiteral("*.qel")}, QDir::Files, QDir::Name);
}

// A 400-user file loaded over an 800-user window, sent to an 800-user decoder: the decoder
// holds the file's users and nothing in slots 400-799, and nobody was asked anything.
void TestSendChecksWindow::loadReplacesSoNoOtherSiteIsSent()
{
    start(decoderOf(sim::QelType::QEL2, 3, 0));
    setType(1, 2);
    QCOMPARE(main->Users.ActiveUserCount, 800);
    for (int i = 0; i < 798; ++i)
        main->Users[i] = UserSlot{code(i), Momentary, Toggle};

    SettingsModel other = SettingsModel::Start();
    other.Settings.DecoderType = 1;
    other.Settings.DecoderSeries = 1;
    other.RunTypeRule();
    QCOMPARE(other.Users.ActiveUserCount, 400);
    for (int i = 0; i < 400; ++i)
        other.Users[i] = UserSlot{std::to_string(7000 + i), Toggle, Momentary};
    StringSink file;
    QVERIFY(WriteSettingsFile(file, other.Settings, other.Users));
    QTemporaryDir dir;
    QFile f(dir.filePath("site-400.qel"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(file.Bytes));
    f.close();
    main->Files->LoadSettingsFromFile(f.fileName());
    QCOMPARE(main->Users.ActiveUserCount, 400);

    Answers answers;
    main->SendUsersButton->click();
    QCOMPARE(answers.shown.size(), 0);
    QCOMPARE(main->Users.ActiveUserCount, 800); // the decoder's
    SettingsModel held = SettingsModel::Start();
    QVERIFY(ReadSettingsFile(decoderAsFile(), held));
    QCOMPARE(held.Users.ActiveUserCount, 800);
    for (int i = 0; i < 800; ++i)
        QVERIFY2(held.Users[i] == (i < 400 ? other.Users[i] : UserSlot{}), qPrintable(QString::number(i)));
}

// Codes the window holds beyond the 400 users it shows would go to an 800-user decoder: the
// Send asks, default No; No writes nothing and the window shows what it showed.
void TestSendChecksWindow::hiddenCodesAskedAndDeclined()
{
    start(decoderOf(sim::QelType::QEL2, 3, 20));
    setType(1, 1);
    for (int i = 0; i < 800; ++i)
        main->Users[i] = UserSlot{code(i), Momentary, Toggle};
    const std::string before = decoderAsFile();
    const std::size_t framesBefore = decoder->Frames().size();

    Answers answers;
    answers.next = {2};
    main->SendUsersButton->click();
    QCOMPARE(answers.shown.size(), 1);
    QCOMPARE(answers.shown[0].title, QStringLiteral("Check Before Sending"));
    QCOMPARE(answers.shown[0].buttons, QStringList({"Yes", "No"}));
    QCOMPARE(answers.shown[0].defaultButton, 2);
    QVERIFY2(answers.shown[0].text.contains("400 codes beyond the 400 users the window shows will be sent "
                                            "(User 400-799)."),
             qPrintable(answers.shown[0].text));
    const std::vector<sim::ReceivedFrame> frames(decoder->Frames().begin() + static_cast<std::ptrdiff_t>(framesBefore),
                                                 decoder->Frames().end());
    QCOMPARE(writesAmong(frames), 0);
    for (const sim::ReceivedFrame &f : frames) // not even the backup read
        QVERIFY(f.Form == sim::FrameForm::Pair || (f.Form == sim::FrameForm::Long ? f.Bytes[6] : f.Bytes[2]) != 0xFE);
    QVERIFY(backupFiles().isEmpty());
    QCOMPARE(main->DecoderSeries->currentIndex(), 1);
    QCOMPARE(main->Users.ActiveUserCount, 400);
    QCOMPARE(decoderAsFile(), before);
}

// The 800-user QEL2 window to a QEL1 series 3: users without room and Door 2 modes, counted.
void TestSendChecksWindow::smallerDecoderAskedAndDeclined()
{
    start(decoderOf(sim::QelType::QEL1, 3, 10));
    setType(1, 2);
    for (int i = 0; i < 800; ++i)
        main->Users[i] = UserSlot{code(i), Momentary, i < 40 ? Toggle : Disabled};
    const std::string before = decoderAsFile(0);

    Answers answers;
    answers.next = {2};
    main->SendButton->click();
    QCOMPARE(answers.shown.size(), 1);
    const QString text = answers.shown[0].text;
    QVERIFY2(text.startsWith("This QEL is a QEL1 Series 3 (600 users); the window holds a QEL2 Series 3 (800 users).\n"),
             qPrintable(text));
    QVERIFY2(text.contains("200 users will not be sent: the QEL has no room for User 600-799."), qPrintable(text));
    QVERIFY2(text.contains("40 users will lose their Door 2 mode: a QEL1 has one door (User 000-039)."),
             qPrintable(text));
    QCOMPARE(decoderAsFile(0), before);
    QCOMPARE(main->DecoderType->currentIndex(), 1);
    QCOMPARE(main->Users.ActiveUserCount, 800);
}

// A QEL2 series 1 cannot say it is a QEL2: the Get asks (the window's type preselected), the
// answer holds for the next Send to the same decoder, and no Door 2 mode is lost on the way.
void TestSendChecksWindow::series1IsAskedItsType()
{
    start(decoderOf(sim::QelType::QEL2, 1, 30));
    QCOMPARE(main->DecoderType->currentIndex(), 0); // a fresh window: QEL1
    Answers answers;
    answers.next = {2};
    main->GetButton->click();
    QCOMPARE(answers.shown.size(), 1);
    QCOMPARE(answers.shown[0].title, QStringLiteral("Decoder Type"));
    QCOMPARE(answers.shown[0].buttons, QStringList({"QEL1", "QEL2", "Cancel"}));
    QCOMPARE(answers.shown[0].defaultButton, 1);
    QCOMPARE(main->DecoderType->currentIndex(), 1);
    QCOMPARE(main->DecoderSeries->currentIndex(), 0);
    QVERIFY(main->Users[0] == (UserSlot{"3000", Momentary, Toggle}));

    main->Users[31] = UserSlot{"4444", Toggle, Momentary};
    main->SendUsersButton->click();
    QCOMPARE(answers.shown.size(), 1); // not asked again
    const QStringList files = backupFiles();
    QCOMPARE(files.size(), 1);
    QVERIFY2(files[0].endsWith("_QEL2_series1.qel"), qPrintable(files[0]));
    QFile backup(QDir(backups).filePath(files[0]));
    QVERIFY(backup.open(QIODevice::ReadOnly));
    QVERIFY(backup.readAll().contains("User000 = 3000, 1, 2\n"));
    SettingsModel held = SettingsModel::Start();
    QVERIFY(ReadSettingsFile(decoderAsFile(1), held));
    QVERIFY(held.Users[0] == (UserSlot{"3000", Momentary, Toggle}));
    QVERIFY(held.Users[31] == (UserSlot{"4444", Toggle, Momentary}));
}

void TestSendChecksWindow::series1TypeCancelledReadsNothing()
{
    start(decoderOf(sim::QelType::QEL2, 1, 30));
    main->Users[0] = UserSlot{"1234", Toggle, Disabled};
    Answers answers;
    answers.next = {3};
    main->GetButton->click();
    QCOMPARE(answers.shown.size(), 1);
    QCOMPARE(main->DecoderType->currentIndex(), 0);
    QCOMPARE(main->DecoderSeries->currentIndex(), 2); // as before the Get
    QCOMPARE(main->Users.ActiveUserCount, 600);
    QVERIFY(main->Users[0] == (UserSlot{"1234", Toggle, Disabled}));
    for (const sim::ReceivedFrame &f : decoder->Frames()) // no memory read
        QVERIFY(f.Form != sim::FrameForm::Long || f.Bytes[6] != 0xFE);
}

void TestSendChecksWindow::stoppedSendOffersTheBackup_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("said"); // part of the message
    QTest::newRow("cut at a user") << "unanswered-user@user:312" << "Programming Error"
                                   << "The decoder's users were cleared and 312 of 798 written again; "
                                      "2 settings were written.";
    QTest::newRow("verify read fails") << "no-reply@login+1" << "Communication Error"
                                       << "The decoder's users were cleared and 798 of 798 written again; "
                                          "2 settings were written.";
    QTest::newRow("verify finds a dropped write")
        << "drop-write@user:6" << "Verify Error"
        << "The QEL does not hold what was sent: 2 users differ.\n\nUsers: User 006, User 007\n\nSend again.";
}

// A Send stopped after it began writing says what the decoder holds, keeps the backup's name
// in the status bar, and Restore leaves the decoder as its backup, byte for byte.
void TestSendChecksWindow::stoppedSendOffersTheBackup()
{
    QFETCH(QString, fault);
    sim::SimConfig c = decoderOf(sim::QelType::QEL2, 3, 120);
    c.Faults.push_back(*sim::ParseFault(fault.toStdString()));
    start(c);
    setType(1, 2);
    main->findChild<QLineEdit *>("OP1ELCTime")->setText("44");
    main->findChild<QLineEdit *>("OP1DOTLTime")->setText("77");
    for (int i = 0; i < 798; ++i)
        main->Users[i] = UserSlot{code(i), Momentary, Toggle};

    Answers answers;
    answers.next = {1}; // Restore
    main->SendButton->click();
    QVERIFY(answers.shown.size() >= 1);
    const Shown &failed = answers.shown[0];
    QTEST(failed.title, "title");
    QFETCH(QString, said);
    QVERIFY2(failed.text.contains(said), qPrintable(failed.text));
    QCOMPARE(failed.buttons, QStringList({"Restore", "Open", "Close"}));
    QCOMPARE(failed.defaultButton, 3);
    const QStringList files = backupFiles();
    QVERIFY(!files.isEmpty());
    const QString first = files.first();
    QVERIFY2(failed.text.contains("in the backup " + first + "."), qPrintable(failed.text));

    // Restored: no further message, the decoder as its backup.
    QCOMPARE(answers.shown.size(), 1);
    QFile backup(QDir(backups).filePath(first));
    QVERIFY(backup.open(QIODevice::ReadOnly));
    QCOMPARE(QByteArray::fromStdString(decoderAsFile()), backup.readAll());
    QCOMPARE(main->StatusText(), "Backup restored: " + first);
    // The window still holds what it meant to send.
    QCOMPARE(main->Users[797].code, code(797));
}

void TestSendChecksWindow::openBackupLoadsIt()
{
    sim::SimConfig c = decoderOf(sim::QelType::QEL2, 3, 120);
    c.Faults.push_back(*sim::ParseFault("unanswered-user@user:100"));
    start(c);
    setType(1, 2);
    for (int i = 0; i < 300; ++i)
        main->Users[i] = UserSlot{code(i), Momentary, Toggle};
    Answers answers;
    answers.next = {2, 2}; // Open, then Discard the window's unsaved codes
    main->SendUsersButton->click();
    QCOMPARE(answers.shown.size(), 2);
    // Opening the backup replaces codes no file holds: asked first.
    QCOMPARE(answers.shown[1].text, QStringLiteral("Save changes to the settings and users?"));
    const QStringList files = backupFiles();
    QCOMPARE(files.size(), 1);
    QCOMPARE(main->StatusText(), "Backup saved: " + files[0]);
    // The window now shows the decoder as it was before the Send.
    QVERIFY(main->Users[0] == (UserSlot{"3000", Momentary, Toggle}));
    QVERIFY(main->Users[119] == (UserSlot{"3119", Momentary, Toggle}));
    QVERIFY(main->Users[120] == UserSlot{});
    QVERIFY(main->Users[299] == UserSlot{});
}

void TestSendChecksWindow::managementCodeRuleStopsBeforeThePort()
{
    start(decoderOf(sim::QelType::QEL2, 3, 5));
    main->ManagementCode->setText("12");
    Answers answers;
    main->SendButton->click();
    main->GetButton->click();
    QCOMPARE(answers.shown.size(), 2);
    for (const Shown &s : answers.shown) {
        QCOMPARE(s.title, QStringLiteral("Management Code Error"));
        QVERIFY2(s.text.contains("3 to 9 of 0-9, * and #"), qPrintable(s.text));
    }
    QVERIFY(decoder->Frames().empty());
    QVERIFY(!line->IsOpen());
}

QTEST_MAIN(TestSendChecksWindow)
#include "tst_sendchecks_window.moc"
