// The window's safe Send and the Tools menu against the simulated decoder: the backup file,
// the preferences, the compare dialog, a babbling line and a decoder that drops a write.
#include <QtTest>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include "SafetyWindowFixture.h"
#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "app/StatusBarWidget.h"
#include "safety/BackupFolder.h"
#include "safety/CompareDialog.h"
#include "safety/SafeSendCommands.h"
#include "comm/TransferCommands.h"
#include "files/SettingsFile.h"
#include "model/SettingsPanel.h"
#include "print/PrintPreferences.h"
#include "sim/SimulatedLink.h"

using namespace qel;

namespace {

// Answers every message with its default button, as Enter would.
struct Dialogs {
    // One entry for each message, in the order shown. A test that expects a silent run compares
    // titles with an empty list.
    QStringList titles, texts;
    Dialogs()
    {
        // The responder captures this, so the destructor has to clear it, or the next message
        // would call into a dead object.
        SetMessageDialogResponder([this](TMessageForm &f) {
            titles << f.windowTitle();
            texts << f.memo()->text();
            // Returns after the first default button, so a message gets one answer; a form with no
            // default gets button 1.
            for (int n = 1; n <= 3; ++n)
                if (f.button(n)->isDefault()) {
                    f.button(n)->click();
                    return;
                }
            f.button(1)->click();
        });
    }
    ~Dialogs() { SetMessageDialogResponder(nullptr); }
};

sim::SimConfig decoderConfig()
{
    // The decoder starts with codes 3000 to 3119 in slots 0 to 119. The outputs 1 and 2 read back
    // as Momentary and Toggle, which the compare test relies on.
    sim::SimConfig c;
    c.Type = sim::QelType::QEL2;
    c.Series = 3;
    c.Revision = 'e';
    c.Settings.ManagementCode = "4455";
    c.Settings.OP[0].ELCTime = 9;
    for (int i = 0; i < 120; ++i)
        c.Users.push_back({i, std::to_string(3000 + i), 1, 2});
    return c;
}

QStringList filesIn(const QString &dir)
{
    // A missing folder gives an empty list too, so an empty result covers both "no folder" and "no
    // backup in it".
    return QDir(dir).entryList({QStringLiteral("*.qel")}, QDir::Files, QDir::Name);
}

} // namespace

class TestSafeSendWindow : public QObject, qeltest::SafetyWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void toolsMenuItems();
    void sendKeepsABackup();
    void backupFolderNotWritableStopsTheSend_data();
    void backupFolderNotWritableStopsTheSend();
    void preferencesTurnBackupAndVerifyOff();
    void verifyCatchesADroppedWrite();
    void babblingLineEndsTheSend();
    void compareShowsDifferencesAndChangesNothing();
    void openBackupsFolder();

private:
    void send();
    std::string decoderAsFile();
};

void TestSafeSendWindow::initTestCase()
{
    UsePrivateFolders();
    // These checks guard init(), which deletes this path recursively before each test.
    QVERIFY(backups.startsWith(data.path()));
    QVERIFY(backups.endsWith("/backups"));
}

void TestSafeSendWindow::init()
{
    // Both removals are needed: an earlier test may have left a folder here, or a plain file in
    // its place.
    QDir(backups).removeRecursively();
    QFile::remove(backups);
    // The Tools switches outlive a window, so a test that turns them off would otherwise change
    // the next one.
    QFile::remove(config.filePath("prefs.ini"));
    decoder = std::make_unique<sim::DecoderSimulator>(decoderConfig());
    // The link is built on the decoder, so the decoder has to exist first.
    line = std::make_unique<sim::SimulatedLink>(*decoder);
    line->Close();
    main = new MainWindow();
    // The window gets a bare pointer; line keeps the ownership and must stay alive as long as the
    // window uses it.
    main->Transfer->LinkOverride = line.get();
    main->CheckPortTimer->stop();
    main->show();
    // The code has to match ManagementCode in decoderConfig(), both as text and as encoded bytes.
    main->ManagementCode->setText("4455");
    main->ManagementCodeBytes = EncodeCode("4455");
    // Set for the decoder's type, as after a Get: the Sends here have nothing to ask.
    main->DecoderType->setCurrentIndex(1);
    main->Settings->DecoderTypeSeriesChange(main->DecoderType);
}

void TestSafeSendWindow::cleanup() { CloseWindow(); }

void TestSafeSendWindow::send()
{
    // click() does nothing on a disabled button. It runs the whole Send before it returns, so the
    // tests check results straight after.
    main->SendButton->setEnabled(true);
    main->SendButton->click();
}

// What a Get into a fresh window and Save would write for the decoder as it is now.
std::string TestSafeSendWindow::decoderAsFile()
{
    Progress progress;
    struct Quiet : Prompter {
        // Answers 1 without showing a message, so this read adds nothing to the titles a Dialogs
        // object collects.
        int Ask(const std::string &, const std::string &, const std::string &, int, int) override { return 1; }
    } quiet;
    // Begins from the start model, not from the window, so edits pending in the window can't leak
    // into the result.
    SettingsModel start = SettingsModel::Start();
    GetModel m;
    m.Settings = start.Settings;
    m.Users = start.Users;
    m.ManagementCodeBytes = EncodeCode("4455");
    // A failed read gives an empty string. The read goes over the same link as a Send, so its
    // frames are counted in decoder->Frames() too.
    if (GetFromDecoder(*line, progress, quiet, m, true, true) != LinkOk)
        return {};
    StringSink sink;
    WriteSettingsFile(sink, m.Settings, m.Users);
    return sink.Bytes;
}

void TestSafeSendWindow::toolsMenuItems()
{
    QStringList headings;
    for (QAction *a : main->menuBar()->actions())
        headings << a->objectName();
    QCOMPARE(headings, QStringList({"FileMenuAction", "CodesMenuAction", "ComPortMenuAction",
                                    "ToolsMenuAction", "HelpMenuAction"}));
    QStringList items;
    for (QAction *a : main->ToolsMenu->actions())
        if (!a->isSeparator())
            items << a->text().remove('&');
    QCOMPARE(items, QStringList({QString::fromUtf8("Compare with Decoder\u2026"), "Open Backups Folder",
                                 QString::fromUtf8("Backups\u2026"), QString::fromUtf8("History\u2026"),
                                 QString::fromUtf8("Save Communication Log\u2026"), "Backup Before Send",
                                 "Verify After Send"}));
    // Both are on by default, as init() has removed any stored preferences.
    QVERIFY(main->Transfer->Safety->BackupBeforeSendMenuItem->isChecked());
    QVERIFY(main->Transfer->Safety->VerifyAfterSendMenuItem->isChecked());
    for (QAction *a : main->ToolsMenu->actions())
        QVERIFY(a->isSeparator() || !a->statusTip().isEmpty());
}

void TestSafeSendWindow::sendKeepsABackup()
{
    // Has to be read before the Send, which overwrites what the backup is compared with.
    const std::string before = decoderAsFile();
    QVERIFY(!before.empty());
    main->Users[0] = UserSlot{"777", Toggle, Toggle};
    Dialogs dialogs;
    send();
    // Backup and verify are both on here, so an empty list also means that the read-back matched.
    QCOMPARE(dialogs.titles, QStringList());
    const QStringList files = filesIn(backups);
    QCOMPARE(files.size(), 1);
    QVERIFY(files[0].endsWith("_QEL2_series3.qel"));
    QFile f(QDir(backups).filePath(files[0]));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray::fromStdString(before));
    QCOMPARE(main->StatusText(), "Backup saved: " + files[0]);
    QVERIFY(decoderAsFile() != before); // the Send went through
    QVERIFY(main->isEnabled());
}

void TestSafeSendWindow::backupFolderNotWritableStopsTheSend_data()
{
    QTest::addColumn<bool>("fullDisk");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a file where the folder goes") << false << "not a folder";
    QTest::newRow("full disk") << true << QString::fromLocal8Bit(std::strerror(ENOSPC));
}

void TestSafeSendWindow::backupFolderNotWritableStopsTheSend()
{
    QFETCH(bool, fullDisk);
    QFETCH(QString, reason);
    // Makes only the parent, which leaves the backups path itself free to become a file or a mount
    // point.
    QVERIFY(QDir().mkpath(QFileInfo(backups).path()));
    bool mounted = false;
    // A failed QVERIFY returns at once, so the unmount hangs on scope exit. The guard takes
    // mounted by reference and sees the value set later.
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            ::umount2(QFile::encodeName(backups).constData(), MNT_DETACH);
    });
    if (fullDisk) {
        // A 64 KiB disk with 4 KiB left: the backup of 120 users in 800 slots is some 20 KB.
        if (::getuid() != 0)
            QSKIP("a full disk needs a tmpfs, which only root can mount");
        QVERIFY(QDir().mkpath(backups));
        mounted = ::mount("tmpfs", QFile::encodeName(backups).constData(), "tmpfs", 0, "size=64k") == 0;
        QVERIFY(mounted);
        QFile filler(backups + "/filler.bin");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(512, 'x');
        // Each block is flushed because QFile buffers writes: without it a write could succeed in
        // memory while the disk is already full.
        while (filler.write(block) == block.size() && filler.flush())
            ;
        filler.close();
        // Gives back 4096 bytes, enough to begin a backup but not to finish it, so the error comes
        // while writing.
        QVERIFY(filler.resize(filler.size() - 4096));
    } else {
        // The folder's place is taken by a file: it cannot be made, whoever runs the test.
        QFile blocker(backups);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
    }
    const std::string before = decoderAsFile();
    // Counted after decoderAsFile(), so that the frames of that read stay out of the check below.
    const std::size_t framesBefore = decoder->Frames().size();
    main->Users[0] = UserSlot{"777", Toggle, Toggle};
    // With a user and a setting both edited, a Send that went on regardless would show in the
    // final comparison.
    main->findChild<QLineEdit *>("OP1ELCTime")->setText("44");
    Dialogs dialogs;
    send();
    QCOMPARE(dialogs.titles, QStringList({"Backup Error"}));
    QVERIFY2(dialogs.texts[0].contains(reason), qPrintable(dialogs.texts[0]));
    QVERIFY(filesIn(backups).isEmpty()); // nothing that looks saved
    for (std::size_t i = framesBefore; i < decoder->Frames().size(); ++i) {
        const auto &b = decoder->Frames()[i].Bytes;
        // The address is high byte first, at bytes 5 and 6 of a 13-byte frame and at bytes 1 and 2
        // of others: 0xFF and 0xFD give (0xFF << 8) | 0xFD = 0xFFFD. A frame to an address outside
        // these four means the Send went past the backup stage.
        const int address = b.size() == 13 ? (b[5] << 8) | b[6] : (b[1] << 8) | b[2];
        QVERIFY2(address == 0xFFFD || address == 0xFFFA || address == 0xFFF9 || address == 0xFFFE,
                 qPrintable(QString::number(address, 16)));
    }
    QCOMPARE(decoderAsFile(), before);
    QVERIFY(main->isEnabled());
}

void TestSafeSendWindow::preferencesTurnBackupAndVerifyOff()
{
    // trigger() flips the check mark, so one call each takes the switches from on to off.
    main->Transfer->Safety->BackupBeforeSendMenuItem->trigger();
    main->Transfer->Safety->VerifyAfterSendMenuItem->trigger();
    // Kept with the print preferences: a new window starts with them off.
    delete main;
    // The new window needs the link, the stopped timer and the code again, as init() set them on
    // the old one. Storing it in main lets cleanup() close it.
    main = new MainWindow();
    main->Transfer->LinkOverride = line.get();
    main->CheckPortTimer->stop();
    main->ManagementCode->setText("4455");
    main->ManagementCodeBytes = EncodeCode("4455");
    QVERIFY(!main->Transfer->Safety->BackupBeforeSendMenuItem->isChecked());
    QVERIFY(!main->Transfer->Safety->VerifyAfterSendMenuItem->isChecked());
    decoder->AddFault(*sim::ParseFault("drop-write@user:10"));
    const std::size_t framesBefore = decoder->Frames().size();
    Dialogs dialogs;
    send();
    QCOMPARE(dialogs.titles, QStringList()); // unchecked, so the dropped write goes unseen
    QVERIFY(filesIn(backups).isEmpty());
    // Without a backup the settings read ends with 'D' and no code block is read; no read-back.
    int reads = 0;
    // Each comparison adds 0 or 1: a 13-byte frame whose low address byte is 0xFE counts as one
    // settings read. A backup or a read-back would push the total above 1.
    for (std::size_t i = framesBefore; i < decoder->Frames().size(); ++i)
        reads += decoder->Frames()[i].Bytes.size() == 13 && decoder->Frames()[i].Bytes[6] == 0xFE;
    QCOMPARE(reads, 1);
}

void TestSafeSendWindow::verifyCatchesADroppedWrite()
{
    // Slots 0 to 39 go from codes 3000 to 3039 to codes 5000 to 5039, so a dropped write leaves an
    // old value for the read-back to find.
    for (int i = 0; i < 40; ++i)
        main->Users[i] = UserSlot{std::to_string(5000 + i), Momentary, Disabled};
    decoder->AddFault(*sim::ParseFault("drop-write@user:10"));
    Dialogs dialogs;
    send();
    QCOMPARE(dialogs.titles, QStringList({"Verify Error"}));
    QCOMPARE(filesIn(backups).size(), 1);

    // A sound decoder passes.
    dialogs.titles.clear();
    // No fault is added or cleared here: the test relies on the first one having been used up by
    // the Send above.
    send();
    QCOMPARE(dialogs.titles, QStringList());
}

void TestSafeSendWindow::babblingLineEndsTheSend()
{
    for (int i = 0; i < 40; ++i)
        main->Users[i] = UserSlot{std::to_string(5000 + i), Momentary, Disabled};
    decoder->AddFault(*sim::ParseFault("babble@user:8"));
    Dialogs dialogs;
    const std::uint64_t start = line->NowMs();
    // Two clocks are bounded: the link's own, which measures the simulated waiting, and real time,
    // which catches a loop that spins while the link's clock hardly moves.
    QElapsedTimer real;
    real.start();
    send();
    QCOMPARE(dialogs.titles, QStringList({"Programming Error"}));
    QVERIFY(line->NowMs() - start < 15000); // the whole Send, backup read included
    QVERIFY(real.elapsed() < 20000);
    QVERIFY(main->isEnabled());
    QVERIFY(!decoder->Babbling());
}

void TestSafeSendWindow::compareShowsDifferencesAndChangesNothing()
{
    // The window: a one-door series-2 setup with one changed setting and users of its own.
    main->DecoderType->setCurrentIndex(0);
    main->Settings->DecoderTypeSeriesChange(main->DecoderType);
    // These match the decoder's users exactly, so only the two edits below can differ: slot 5
    // holds 5555 against 3005, and slot 200 is filled only in the window.
    for (int i = 0; i < 120; ++i)
        main->Users[i] = UserSlot{std::to_string(3000 + i), Momentary, Toggle};
    main->Users[5].code = "5555";
    main->Users[200] = UserSlot{"8888", Toggle, Disabled};
    const UserTable usersBefore = main->Users;
    const QString typeBefore = main->DecoderType->currentText();
    const QString revisionBefore = main->DecoderRevisionLabel->text();

    QStringList rows;
    QString summary;
    // The read pumps events, so wait for the dialog itself.
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<CompareDialog *>(w); d && d->isVisible()) {
                // Stopped before the table is read and the dialog closed, so a later tick can't
                // collect the rows twice.
                poll.stop();
                summary = d->SummaryLabel->text();
                for (int r = 0; r < d->DifferencesTable->rowCount(); ++r) {
                    QStringList cells;
                    // The cells are the item, the kind of change, the window's value and the
                    // decoder's, as in "Door 1 ELC time | changed | 10 | 9". A changed code leaves
                    // the last two empty, so no code is shown.
                    for (int c = 0; c < 4; ++c)
                        cells << d->DifferencesTable->item(r, c)->text();
                    rows << cells.join(" | ");
                }
                d->CloseButton->click();
            }
    });
    // Must run before the trigger, because the dialog is read and closed from this timer while the
    // command is still in progress.
    poll.start();
    Dialogs dialogs;
    main->Transfer->Safety->CompareMenuItem->trigger();
    QCOMPARE(dialogs.titles, QStringList());
    QCOMPARE(summary, QString("4 differences between this window and the QEL2 Series 3 decoder."));
    QCOMPARE(rows, QStringList({"Decoder | changed | QEL1 Series 3 | QEL2 Series 3",
                                "Door 1 ELC time | changed | 10 | 9",
                                "User 005 | code changed |  | ",
                                "User 200 | added | OP1 Toggle, OP2 Disabled | "}));
    // The window is as it was: a scratch model took the read.
    QCOMPARE(main->DecoderType->currentText(), typeBefore);
    QCOMPARE(main->DecoderRevisionLabel->text(), revisionBefore);
    QVERIFY(main->Users == usersBefore);
    QVERIFY(main->isEnabled());
}

void TestSafeSendWindow::openBackupsFolder()
{
    QUrl opened;
    // Records the address instead of opening a file manager, and reports success.
    main->Transfer->Safety->OpenUrl = [&](const QUrl &u) {
        opened = u;
        return true;
    };
    main->Transfer->Safety->OpenBackupsFolderMenuItem->trigger();
    QCOMPARE(opened, QUrl::fromLocalFile(backups));
    // init() removed the folder, so finding it here shows that the command creates it.
    QVERIFY(QFileInfo(backups).isDir());
}

QTEST_MAIN(TestSafeSendWindow)
#include "tst_safesend_window.moc"
