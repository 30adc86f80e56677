// Tools > Backups… and History… against real Sends through the simulated decoder: each
// backup's row says which Send it preceded and how that Send ended; Restore from the dialog
// puts the decoder back as its backup; the history holds a line for every Get, Send, failed
// Send and Bulk Add, and no code of the session.
#include <QtTest>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <deque>

#include "BulkModule.h"
#include "SafetyWindowFixture.h"
#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "comm/BulkAddForm.h"
#include "comm/PortScanner.h"
#include "comm/PortSelector.h"
#include "comm/TransferCommands.h"
#include "editing/CodeGrid.h"
#include "editing/UndoCommands.h"
#include "files/SettingsFile.h"
#include "model/SettingsPanel.h"
#include "print/PrintPreferences.h"
#include "safety/BackupFolder.h"
#include "safety/BackupsDialog.h"
#include "safety/History.h"
#include "safety/HistoryDialog.h"
#include "safety/SafeSendCommands.h"
#include "sim/Faults.h"
#include "sim/SimulatedLink.h"

using namespace qel;

namespace {

// Answers each message with the next button of a list (button 1 once the list is empty).
struct Answers {
    // Holds each message's title in the order they came up since this object was made, so a test
    // can compare the whole run of messages.
    QStringList titles;
    // Button numbers are used up from the front, one for each message of any kind. An unexpected
    // message takes the answer meant for a later one, so the list must match the order in which
    // messages appear.
    std::deque<int> next;
    Answers()
    {
        // The responder captures this object by address, so the object has to stay in place until
        // its destructor removes the responder. A test makes one before the first click that can
        // raise a message.
        SetMessageDialogResponder([this](TMessageForm &f) {
            titles << f.windowTitle();
            const int n = next.empty() ? 1 : next.front();
            if (!next.empty())
                next.pop_front();
            f.button(n)->click();
        });
    }
    ~Answers() { SetMessageDialogResponder(nullptr); }
};

// Fills slots 0 to users-1 with seven-digit codes: decoderOf('e', 120) holds 7000000 in slot 0 and
// 7000119 in slot 119. The window's own test codes have six digits, so a code shows which side it
// came from.
sim::SimConfig decoderOf(char revision, int users)
{
    sim::SimConfig c;
    c.Type = sim::QelType::QEL2;
    c.Series = 3;
    c.Revision = revision;
    for (int i = 0; i < users; ++i)
        c.Users.push_back({i, std::to_string(7000000 + i), 1, 2});
    return c;
}

// The code a test puts in window slot i: 500000 for slot 0, 500599 for slot 599.
std::string code(int i) { return std::to_string(500000 + i); }

// Each cell's item is dereferenced without a check, so the row must have an item in every column.
QStringList row(const QTableWidget *t, int r)
{
    QStringList cells;
    for (int c = 0; c < t->columnCount(); ++c)
        cells << t->item(r, c)->text();
    return cells;
}

} // namespace

// The decoder, its link and the window outlive a single call to start(), so one test can put a
// second decoder behind the same window. The slots run in the order declared here, and init() and
// cleanup() run around each of them.
class TestHistoryWindow : public QObject, qeltest::SafetyWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void backupsListTheirSends();
    void restoreFromTheDialogAfterAFailedSend();
    void historyHoldsEveryExchangeAndNoCode();

private:
    void start(const sim::SimConfig &config);
    void fillWindow(int users);
    std::string decoderAsFile();
    // Runs the Tools menu item; act sees the dialog once it shows.
    void withDialog(QAction *item, const std::function<void(QDialog &)> &act);
};

void TestHistoryWindow::initTestCase()
{
    UsePrivateFolders();
    // Both paths must lie inside the temporary folder before a test runs, because init() deletes
    // the backup folder with all it holds, and the history file too.
    QVERIFY(backups.startsWith(data.path()));
    QVERIFY(BackupFolder::HistoryFile().startsWith(data.path()));
}

void TestHistoryWindow::init()
{
    // The tests count table rows and history lines from zero, so a backup or line left by an
    // earlier test would make those counts wrong.
    QDir(backups).removeRecursively();
    QFile::remove(BackupFolder::HistoryFile());
}

void TestHistoryWindow::cleanup() { CloseWindow(); }

// Puts a new simulated decoder behind the window, and makes the window if there is none yet. A
// second call within a test keeps the window's codes and the backups taken so far, and changes
// only the decoder that answers.
void TestHistoryWindow::start(const sim::SimConfig &c)
{
    decoder = std::make_unique<sim::DecoderSimulator>(c);
    line = std::make_unique<sim::SimulatedLink>(*decoder);
    line->Close();
    if (!main) {
        main = new MainWindow();
        // With the timer stopped, ports are looked at only when a test calls the tick itself, as
        // the Bulk Add part does.
        main->CheckPortTimer->stop();
        main->show();
    }
    // The window gets a plain pointer while line keeps ownership. It must be set again after every
    // new link, because assigning line destroys the link before it.
    main->Transfer->LinkOverride = line.get();
    // Clicking a disabled button does nothing in Qt, so the buttons are enabled by hand.
    for (QPushButton *b : {main->GetButton, main->SendButton, main->SendUsersButton})
        b->setEnabled(true);
}

// Makes the window a QEL2 Series 3 and gives its first slots the codes of code(). Both list
// indexes count from zero, so index 2 is Series 3.
void TestHistoryWindow::fillWindow(int users)
{
    main->DecoderType->setCurrentIndex(1);
    main->DecoderSeries->setCurrentIndex(2);
    // Called once both lists are set, so the rule works on the final pair of type and series.
    main->Settings->DecoderTypeSeriesChange(main->DecoderType);
    main->findChild<QLineEdit *>("OP1ELCTime")->setText("44");
    for (int i = 0; i < users; ++i)
        main->Users[i] = UserSlot{code(i), Momentary, Toggle};
    // The loop above writes to the user table directly and not through the grid, so the grid is
    // called afterwards.
    main->Grid->CodesScrollBarChange();
}

// Reads the decoder with a Get of its own, past the window, and returns what it holds as the bytes
// of a settings file. The result can therefore be compared byte for byte with a backup. An empty
// string means that the Get failed.
std::string TestHistoryWindow::decoderAsFile()
{
    Progress progress;
    // Answers button 1 to whatever the Get asks, so no message reaches the window's responder or
    // its list of titles.
    struct Quiet : Prompter {
        int Ask(const std::string &, const std::string &, const std::string &, int, int) override { return 1; }
    } quiet;
    SettingsModel start = SettingsModel::Start();
    GetModel m;
    m.Settings = start.Settings;
    m.Users = start.Users;
    m.TypeSeriesChanged();
    m.ManagementCodeBytes = EncodeCode("");
    if (GetFromDecoder(*line, progress, quiet, m, true, true) != LinkOk)
        return {};
    StringSink sink;
    WriteSettingsFile(sink, m.Settings, m.Users);
    return sink.Bytes;
}

// The menu item's trigger() blocks while its dialog is open, so act has to be queued before the
// dialog runs. It then works from the dialog's own event loop, and trigger() returns after the
// dialog is rejected.
void TestHistoryWindow::withDialog(QAction *item, const std::function<void(QDialog &)> &act)
{
    bool shown = false;
    main->Transfer->Safety->OnDialog = [&](QDialog &d) {
        // A zero timer fires only once events are handled again, which here is inside the running
        // dialog. With the dialog as its context, the call is dropped if the dialog is destroyed
        // first.
        QTimer::singleShot(0, &d, [&] {
            shown = true;
            act(d);
            // A QCOMPARE that fails inside act leaves only act, so the dialog is still closed here
            // and the test does not hang.
            d.reject();
        });
    };
    item->trigger();
    // The hook refers to locals of this call and must not outlast it.
    main->Transfer->Safety->OnDialog = nullptr;
    QVERIFY(shown);
}

// Makes three Sends with three different endings, then reads, deletes and opens their backups in
// the dialog.
void TestHistoryWindow::backupsListTheirSends()
{
    sim::SimConfig c = decoderOf('e', 120);
    c.Faults.push_back(*sim::ParseFault("unanswered-user@user:500"));
    start(c);
    fillWindow(600);
    Answers answers;
    answers.next = {3}; // Close the failed Send's message
    main->SendButton->click();   // fails at user 500 (the fault fires once)
    main->SendButton->click();   // succeeds
    // A revision 'a' decoder out of program mode refuses the first setting; Cancel at its question.
    start(decoderOf('a', 30));
    answers.next = {2, 3};
    main->SendButton->click();
    // The titles run from the start of the test, so the first one belongs to the Send that failed
    // at user 500.
    QVERIFY2(answers.titles.startsWith("Programming Error"), qPrintable(answers.titles.join('|')));

    withDialog(main->Transfer->Safety->BackupsMenuItem, [&](QDialog &dialog) {
        // The cast is not checked at run time; it holds because this menu item opens this kind of
        // dialog.
        auto &d = static_cast<BackupsDialog &>(dialog);
        QCOMPARE(d.windowTitle(), QStringLiteral("Backups"));
        QCOMPARE(d.BackupsTable->rowCount(), 3);
        // Newest first: the cancelled Send, the one that succeeded, the one that failed. Users:
        // what each decoder held before its Send.
        const QStringList cancelled = row(d.BackupsTable, 0), done = row(d.BackupsTable, 1),
                          failed = row(d.BackupsTable, 2);
        QCOMPARE(cancelled.mid(2, 4), (QStringList{"QEL2 Series 3", "30", "Settings & Users", "Cancelled"}));
        // The failed Send had already written slots 0 to 499 when it stopped, so the backup before
        // the second Send counts 500 users and no longer the 120 the decoder began with.
        QCOMPARE(done.mid(2, 4), (QStringList{"QEL2 Series 3", "500", "Settings & Users", "Success"}));
        QCOMPARE(failed.mid(2, 4), (QStringList{"QEL2 Series 3", "120", "Settings & Users", "Failed at user 500"}));
        for (const QStringList &r : {cancelled, done, failed}) {
            QVERIFY(QFile::exists(QDir(backups).filePath(r[6])));
            // Column 6 is the backup's file name, which begins with the row's date and time.
            // Colons become hyphens, so a time cell with 14:05 appears as 14-05 in the name.
            QVERIFY2(r[6].startsWith(r[0] + '_' + QString(r[1]).replace(':', '-')), qPrintable(r.join(' ')));
        }
        QVERIFY(d.RestoreButton->isEnabled());

        // Delete asks (default No), and takes the record with the backup.
        answers.next = {2};
        d.BackupsTable->selectRow(1);
        d.DeleteButtonClick();
        QCOMPARE(d.BackupsTable->rowCount(), 3);
        answers.next = {1};
        // Row 1 is not selected again: after No the selection has to be where it was, or this
        // would delete another backup.
        d.DeleteButtonClick();
        QCOMPARE(d.BackupsTable->rowCount(), 2);
        QVERIFY(!QFile::exists(QDir(backups).filePath(done[6])));
        // The record is a file of its own beside the backup, and its name is derived from the
        // backup's name.
        QVERIFY(!QFile::exists(QDir(backups).filePath(QString::fromStdString(BackupRecordName(done[6].toStdString())))));
        QCOMPARE(answers.titles.mid(answers.titles.size() - 2), (QStringList{"Delete Backup", "Delete Backup"}));

        // Open: the window shows the backup, as one step Undo takes back.
        d.BackupsTable->selectRow(0);
        answers.next = {2}; // Discard the window's unsaved codes, if asked
        d.OpenButtonClick();
        QCOMPARE(main->Users[0].code, std::string("7000000"));
        QCOMPARE(main->Users[29].code, std::string("7000029"));
        // Slot 29 is the last the backup fills. Slot 30 held a code of the window before, so its
        // being empty shows that Open replaces the table and does not merge into it.
        QCOMPARE(main->Users[30].code, std::string());
        QCOMPARE(main->Undo->UndoMenuItem->text(), QStringLiteral("&Undo Load ") + cancelled[6]);
        main->Undo->UndoMenuItem->trigger();
        // Slot 599 was emptied by the load and slot 0 overwritten, so the two show that Undo
        // brings back both kinds of change.
        QCOMPARE(main->Users[599].code, code(599));
        QCOMPARE(main->Users[0].code, code(0));
    });
}

void TestHistoryWindow::restoreFromTheDialogAfterAFailedSend()
{
    sim::SimConfig c = decoderOf('e', 120);
    c.Faults.push_back(*sim::ParseFault("unanswered-user@user:500"));
    start(c);
    // Read before any Send, this is the state the restore must reach again.
    const std::string before = decoderAsFile();
    fillWindow(600);
    Answers answers;
    answers.next = {3};
    main->SendButton->click();
    QCOMPARE(answers.titles, QStringList{"Programming Error"});
    // Slots below 500 were written before the fault, so the decoder must differ by now; otherwise
    // the restore would have nothing to prove.
    QVERIFY(decoderAsFile() != before);

    QString restored;
    withDialog(main->Transfer->Safety->BackupsMenuItem, [&](QDialog &dialog) {
        auto &d = static_cast<BackupsDialog &>(dialog);
        QCOMPARE(d.BackupsTable->rowCount(), 1);
        d.BackupsTable->selectRow(0);
        // The name is kept now because the restore adds a backup of its own, which changes the
        // rows.
        restored = d.BackupsTable->item(0, 6)->text();
        // No at the question sends nothing.
        answers.next = {2};
        const std::size_t frames = decoder->Frames().size();
        d.RestoreButtonClick();
        // An equal count means that the decoder received nothing at all, not even a login.
        QCOMPARE(decoder->Frames().size(), frames);
        answers.next = {1};
        d.RestoreButtonClick();
        // The restore took a backup of its own first: listed at once.
        QCOMPARE(d.BackupsTable->rowCount(), 2);
    });
    // The exact list also shows that the successful restore raised no message beyond its question.
    QCOMPARE(answers.titles, (QStringList{"Programming Error", "Restore Backup", "Restore Backup"}));
    QFile backup(QDir(backups).filePath(restored));
    QVERIFY(backup.open(QIODevice::ReadOnly));
    // The decoder must equal the backup file, and below also the state read at the start. Together
    // they show that the backup was complete and that the restore wrote all of it.
    QCOMPARE(QByteArray::fromStdString(decoderAsFile()), backup.readAll());
    QCOMPARE(QByteArray::fromStdString(before), QByteArray::fromStdString(decoderAsFile()));
    // The window still shows what it meant to send.
    QCOMPARE(main->Users[599].code, code(599));
    const std::vector<HistoryEntry> h = [] {
        QFile f(BackupFolder::HistoryFile());
        return f.open(QIODevice::ReadOnly) ? ParseHistory(f.readAll().toStdString()) : std::vector<HistoryEntry>{};
    }();
    // A file that cannot be opened gives an empty list, and back() on an empty vector is
    // undefined, so this check comes first.
    QVERIFY(!h.empty());
    QCOMPARE(h.back().Operation, "Restore " + restored.toStdString());
    QCOMPARE(h.back().Result, std::string("Success"));
}

// Runs a Get, a failed Send, a Send and a Bulk Add in one session, then checks the history's
// fields, its permissions, its bytes and its dialog.
void TestHistoryWindow::historyHoldsEveryExchangeAndNoCode()
{
    sim::SimConfig c = decoderOf('e', 120);
    c.Settings.ManagementCode = "86420";
    c.Faults.push_back(*sim::ParseFault("unanswered-user@user:200"));
    start(c);
    main->ManagementCode->setText("86420");
    // setText() does not emit editingFinished, so the signal is sent by hand to have the window
    // take the code.
    main->ManagementCode->editingFinished();
    Answers answers;
    answers.next = {3}; // Close the failed Send's message
    main->GetButton->click();
    // The Get filled slots 0 to 119, and these 300 codes replace them all. The Send that succeeds
    // therefore counts exactly 300 users.
    for (int i = 0; i < 300; ++i)
        main->Users[i] = UserSlot{code(i), Momentary, Toggle};
    main->SendButton->click(); // fails at user 200
    main->SendButton->click(); // succeeds

    // Bulk Add through a simulated interface module.
    qeltest::BulkModule module;
    QVERIFY(module.Start());
    // The scanner is given the module's path alone, so real ports of the machine running the test
    // play no part.
    main->Transfer->Ports->SetScanner(std::make_unique<SystemPortScanner>(QStringList{module.path}));
    main->Transfer->CheckPortTimerTimer();
    QTRY_COMPARE(main->Transfer->PortName(), module.path);
    // The menu item below blocks in a modal form, so a timer waits for that form from within its
    // event loop and works it from there.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &module] {
        if (auto *d = qobject_cast<TBulkAdd *>(QApplication::activeModalWidget())) {
            // Stopped before anything else, because qWait() below runs the event loop, and another
            // tick would present the two codes again.
            poll->stop();
            poll->deleteLater();
            module.Present("918273");
            module.Present("645312");
            // Gives the form time to read both codes before OK ends it.
            QTest::qWait(20);
            d->OKButton->click();
        }
    });
    poll->start(10);
    main->BulkAddMenuItem->trigger();

    QFile f(BackupFolder::HistoryFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const std::vector<HistoryEntry> h = ParseHistory(bytes.toStdString());
    // Indexes 0 to 3 are used below, so the count is checked first; a wrong count prints the whole
    // file.
    QVERIFY2(h.size() == 4, bytes.constData());
    QCOMPARE(h[0].Operation, std::string("Get Settings & Users"));
    QCOMPARE(h[0].Users, 120);
    QCOMPARE(h[0].Result, std::string("Success"));
    QCOMPARE(h[0].Decoder, std::string("QEL2 Series 3"));
    QCOMPARE(h[0].Revision, std::string("'e'"));
    QCOMPARE(h[1].Operation, std::string("Send Settings & Users"));
    // The history keeps the title of the failure's message, where the Backups dialog says at which
    // user it stopped. The 200 below counts slots 0 to 199, sent before the fault.
    QCOMPARE(h[1].Result, std::string("Programming Error"));
    QCOMPARE(h[1].Users, 200);
    QVERIFY(!h[1].Backup.empty());
    QCOMPARE(h[2].Result, std::string("Success"));
    QCOMPARE(h[2].Users, 300);
    QVERIFY(h[2].Backup != h[1].Backup);
    QCOMPARE(h[3].Operation, std::string("Bulk Add"));
    QCOMPARE(h[3].Port, module.path.toStdString());
    QCOMPARE(h[3].Users, 2);
    QCOMPARE(h[3].Result, std::string("Success"));
    // The mask leaves only the bits that let the group read or write, or others read; none of them
    // may be set.
    QCOMPARE(QFileInfo(f).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup), QFile::Permissions());

    // Not one code of the session: the management code, the decoder's, the window's, Bulk Add's.
    QStringList codes{"86420", "918273", "645312"};
    for (int i = 0; i < 120; ++i)
        codes << QString::fromStdString(std::to_string(7000000 + i));
    for (int i = 0; i < 300; ++i)
        codes << QString::fromStdString(code(i));
    // Searches the raw bytes and not the parsed entries, so a code inside any field, or in text
    // the parser skips, would be found.
    for (const QString &c : codes)
        QVERIFY2(!bytes.contains(c.toLatin1()), qPrintable(c));

    // Tools > History… shows the lines newest first and filters them.
    withDialog(main->Transfer->Safety->HistoryMenuItem, [&](QDialog &dialog) {
        auto &d = static_cast<HistoryDialog &>(dialog);
        QCOMPARE(d.HistoryTable->rowCount(), 4);
        QCOMPARE(d.HistoryTable->item(0, 2)->text(), QStringLiteral("Bulk Add"));
        d.FilterEdit->setText("programming");
        QCOMPARE(d.ShownRows(), 1);
        // Filtering hides rows and does not remove them, so indexes stay as they were: 0 Bulk Add,
        // 1 the successful Send, 2 the failed one, 3 the Get. Lower-case "programming" still finds
        // "Programming Error" in row 2.
        QVERIFY(!d.HistoryTable->isRowHidden(2));
        d.FilterEdit->setText("SEND");
        QCOMPARE(d.ShownRows(), 2);
        d.FilterEdit->clear();
        QCOMPARE(d.ShownRows(), 4);
    });
}

// The window and its dialogs are widgets, so this main function has to create a full QApplication.
QTEST_MAIN(TestHistoryWindow)
#include "tst_history_window.moc"
