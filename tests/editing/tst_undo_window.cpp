// Undo and Redo in the window, and the unsaved-changes question on close, Load and Get.
#include <QtTest>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <functional>

#include "app/MainWindow.h"
#include "app/StatusBarWidget.h"
#include "app/MessageDialog.h"
#include "comm/Codec.h"
#include "safety/SafeSendCommands.h"
#include "comm/TransferCommands.h"
#include "editing/BatchAddForm.h"
#include "editing/BatchAddUpDown.h"
#include "editing/CodeCommands.h"
#include "editing/CodeGrid.h"
#include "editing/UndoCommands.h"
#include "files/FileCommands.h"
#include "files/SettingsFile.h"
#include "model/SettingsPanel.h"
#include "sim/DecoderSimulator.h"
#include "sim/SimulatedLink.h"

using namespace qel;

namespace {

// Tests undo, redo and the unsaved-changes question through a real main window, with typed keys,
// menu actions and a simulated decoder. Each test opens a window with two codes and a clean saved
// state, takes a model of it, acts, then compares models again after undo and redo. A responder
// notes every message box and presses the button queued for it, so a test sets its answers before
// the action that asks. What counts as modified is measured against the last saved, loaded or
// fetched state, which is why undo can bring the Modified mark back. This text is the question
// those tests look for.
const QString Question = QStringLiteral("Save changes to the settings and users?");

// Must be called before the action that opens the dialog: that action returns only after the
// dialog is closed, and the timer fires inside the dialog's own event loop. act is copied into the
// timer's callback because this function returns long before it runs.
void WhenBatchAddShown(const std::function<void(TBatchAdd &)> &act)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (auto *d = qobject_cast<TBatchAdd *>(QApplication::activeModalWidget())) {
            // Stopped before act runs, since act handles events itself and another timeout would
            // start it a second time.
            poll->stop();
            poll->deleteLater();
            act(*d);
        }
    });
    poll->start(10);
}

void Type(QWidget *field, const QString &text)
{
    field->setFocus();
    // Lets the field that lost the focus finish its own exit work before the first key arrives.
    QCoreApplication::processEvents();
    // Selecting everything makes the keys replace the old text instead of adding to it. Fields
    // that aren't line edits get the keys as they are.
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        edit->selectAll();
    QTest::keyClicks(field, text);
}

// A key as a person presses it: to whatever has the focus in the window, which is active
// again once a dialog has gone.
void Press(MainWindow &w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    if (!w.isActiveWindow()) {
        w.activateWindow();
        QVERIFY2(QTest::qWaitForWindowActive(&w), "the window did not become active again");
    }
    // Sending the key to the focused field matters for Ctrl+Z: a line edit has an undo of its own,
    // and only this route shows that the window's undo wins. With no focus the window itself gets
    // the key.
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &w;
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    QCoreApplication::processEvents();
}

// What differs between two states, for a failure's message.
QString Diff(const SettingsModel &a, const SettingsModel &b)
{
    QStringList out;
    // The two lists are walked with one index, so they must name the same settings in the same
    // order whatever the values are.
    const auto na = NamedSettings(a.Settings), nb = NamedSettings(b.Settings);
    for (std::size_t i = 0; i < na.size(); ++i)
        if (na[i].Value != nb[i].Value)
            out << QStringLiteral("%1 %2/%3").arg(QString::fromLatin1(na[i].Name.data(), qsizetype(na[i].Name.size()))).arg(na[i].Value).arg(nb[i].Value);
    if (a.Settings.DecoderType != b.Settings.DecoderType || a.Settings.DecoderSeries != b.Settings.DecoderSeries)
        out << QStringLiteral("type/series");
    if (a.Settings.ManagementCode != b.Settings.ManagementCode)
        out << QStringLiteral("management code");
    if (a.EgressEntryCount != b.EgressEntryCount || a.DefaultCodeModeEntryCount != b.DefaultCodeModeEntryCount)
        out << QStringLiteral("lists");
    if (a.Users.ActiveUserCount != b.Users.ActiveUserCount)
        out << QStringLiteral("user count");
    // Goes over the whole table, not just the active users, so a change above the active count
    // shows up too.
    for (int u = 0; u < MaxUsers; ++u)
        if (!(a.Users[u] == b.Users[u]))
            out << QStringLiteral("user %1").arg(u);
    // Cut to eight entries, because a bulk command can change hundreds of users at once.
    return out.mid(0, 8).join(QStringLiteral(", "));
}
// Each argument is expanded twice, once for the comparison and once for Diff, so pass only
// expressions that can be evaluated again without effect.
#define QCOMPARE_MODEL(a, b) QVERIFY2((a) == (b), qPrintable(Diff((a), (b))))

// The codes as the fields show them, from row 0 down, with an empty entry for an empty field, so
// the place in the list is the row.
QString GridCodes(const MainWindow &w)
{
    QStringList out;
    for (QLineEdit *e : w.Grid->CodeEdits)
        out << e->text();
    return out.join(QLatin1Char(','));
}

} // namespace

// Holds what the tests share: the messages seen, the answers still to give, and a temporary
// directory that lasts for the whole run. init() empties the first two before each test, but files
// in the directory stay, so each test uses names of its own.
class TestUndoWindow : public QObject {
    Q_OBJECT
    QStringList messages_;
    // Button numbers, used up from the front, one per message box. When none is left, button 1 is
    // pressed.
    std::deque<int> answers_;
    QTemporaryDir dir_;

    // A shown, active window with a few codes typed in (one step each) and no unsaved
    // changes, as after a save.
    void open(MainWindow &w, int type = 0)
    {
        w.CheckPortTimer->stop();
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        if (type != w.DecoderType->currentIndex()) {
            w.DecoderType->setFocus();
            // Changed by key so that the list reports a choice made by the user, which setting its
            // index from code would not do. One key moves one entry, so type can be only 0 or 1.
            QTest::keyClick(w.DecoderType, type ? Qt::Key_Down : Qt::Key_Up);
        }
        Type(w.Grid->CodeEdits[0], QStringLiteral("1234"));
        Type(w.Grid->CodeEdits[3], QStringLiteral("5678"));
        // Moving on to a list makes the second code field finish its edit, so both codes are in
        // the table and in the history before the state is marked as saved.
        w.Grid->OP1Users[0]->setFocus();
        QCoreApplication::processEvents();
        QCOMPARE(w.Users[3].code, std::string("5678"));
        // Marks the state clean without writing a file. The two undo steps stay, so Undo is
        // available from the start.
        w.Undo->Saved();
    }
    SettingsModel model(MainWindow &w) { return ModelOfWindow(w); }

private slots:
    void init()
    {
        messages_.clear();
        answers_.clear();
        // Notes title, text and the captions of the three buttons, joined by fixed separators, so
        // a test can compare a whole box as one string.
        SetMessageDialogResponder([this](TMessageForm &f) {
            messages_ << f.windowTitle() + QLatin1Char('|') + f.memo()->text() + QLatin1Char('|') +
                             f.button(1)->text() + QLatin1Char('/') + f.button(2)->text() + QLatin1Char('/') +
                             f.button(3)->text();
            int answer = 1;
            if (!answers_.empty()) {
                answer = answers_.front();
                // Removed before the click, so that a further box opened by that click would take
                // the next answer and not this one again.
                answers_.pop_front();
            }
            f.button(answer)->click();
        });
    }
    void cleanup() { SetMessageDialogResponder(nullptr); }

    void batchAddThenCtrlZRestoresEverySlot()
    {
        MainWindow w;
        open(w);
        const SettingsModel before = model(w);
        // The run covers users 1 to 40, and so takes in user 3, who already has the code 5678.
        // That is the slot which makes the command ask, and the one undo must bring back.
        WhenBatchAddShown([](TBatchAdd &d) {
            Type(d.StartCodeEdit, QStringLiteral("100"));
            Type(d.NoCodesEdit, QStringLiteral("40"));
            Type(d.UserNoEdit, QStringLiteral("1"));
            QTest::keyClick(d.UserNoEdit, Qt::Key_Return);
        });
        w.BatchAddMenuItem->trigger();
        const SettingsModel after = model(w);
        QVERIFY(!(after == before));
        QCOMPARE(w.Undo->UndoMenuItem->text(), QStringLiteral("&Undo Batch Add (40 users)"));
        QCOMPARE(w.Undo->ModifiedPanel->text(), QStringLiteral("Modified"));
        // The port panel, however long its text, gives way to it rather than running under it.
        w.StatusBar->setPanelText(1, QStringLiteral("/dev/pts/12 - Connected"));
        QVERIFY(!w.StatusBar->panel(1)->geometry().intersects(w.Undo->ModifiedPanel->geometry()));
        QVERIFY(w.Undo->ModifiedPanel->geometry().right() < w.StatusBar->width());

        Press(w, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE_MODEL(model(w), before);
        // Names the first slot that differs, and covers those above the active count as well.
        for (int u = 0; u < MaxUsers; ++u)
            QVERIFY2(w.Users[u] == before.Users[u], qPrintable(QString::number(u)));
        QCOMPARE(w.Grid->CodeEdits[1]->text(), QString());
        // Checks the fields as well as the table: undo must redraw the rows in view.
        QCOMPARE(w.Grid->CodeEdits[3]->text(), QStringLiteral("5678"));
        QCOMPARE(w.Undo->RedoMenuItem->text(), QStringLiteral("&Redo Batch Add (40 users)"));

        Press(w, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE_MODEL(model(w), after);
        Press(w, Qt::Key_Z, Qt::ControlModifier);
        // Ctrl+Shift+Z redoes just as Ctrl+Y did, so after the undo before it the batch is back.
        Press(w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE_MODEL(model(w), after);
        // User 003 held a code: the run asked before replacing it, and only then.
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_[0].contains(QStringLiteral("1 user in this run already holds a code (User 003). Replace it?")),
                 qPrintable(messages_[0]));
    }

    // The all-slot commands: one step each, undone and redone whole.
    void bulkCommandsUndo_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("step");
        // The number in a step's name differs by command: clearing counts the two users who had a
        // code, while setting an output counts all 800 slots.
        QTest::newRow("Clear all codes") << "ClearCodesMenuItem" << "Clear all codes (2 users)";
        QTest::newRow("Set all Output 1") << "OP1ToggleMenuItem" << "Set all Output 1 to Toggle (800 users)";
        QTest::newRow("Door 2 heading") << "MenuItem2" << "Set all Output 2 to Momentary (800 users)";
    }
    void bulkCommandsUndo()
    {
        QFETCH(QString, item);
        QFETCH(QString, step);
        MainWindow w;
        // Opened as type 1, unlike the other tests, since one of the commands works on the second
        // output.
        open(w, 1);
        const SettingsModel before = model(w);
        w.findChild<QAction *>(item)->trigger();
        const SettingsModel after = model(w);
        QVERIFY(!(after == before));
        QCOMPARE(w.Undo->UndoMenuItem->text(), QStringLiteral("&Undo ") + step);
        w.Undo->UndoMenuItem->trigger();
        QCOMPARE_MODEL(model(w), before);
        // Only the first four rows are compared as text; users 1 and 2 have no code, hence the two
        // empty entries.
        QCOMPARE(GridCodes(w).section(QLatin1Char(','), 0, 3), QStringLiteral("1234,,,5678"));
        // The list's index and the stored output value use the same numbers, so they can be
        // compared directly.
        QCOMPARE(w.Grid->OP1Users[0]->currentIndex(), int(before.Users[0].output1));
        w.Undo->RedoMenuItem->trigger();
        QCOMPARE_MODEL(model(w), after);
    }

    // Hand edits: one step each, named by what changed, taken when the field is left; a
    // code being typed is finished by Ctrl+Z first, and the field's own undo never runs.
    void handEdits_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed"); // empty: a list, moved down by one with the keyboard
        QTest::addColumn<bool>("leave");    // Tab away before Ctrl+Z
        QTest::addColumn<QString>("step");
        QTest::newRow("code, left") << "CodeEdit05" << "24680" << true << "User 005";
        QTest::newRow("code still being typed") << "CodeEdit05" << "24680" << false << "User 005";
        QTest::newRow("management code") << "ManagementCode" << "9999" << false << "Management Code";
        QTest::newRow("time field") << "OP1ELCTime" << "25" << true << "Door 1 ELC Time";
        QTest::newRow("door list") << "OP1ELCType" << "" << false << "Door 1 ELC Type";
        QTest::newRow("user's output list") << "OP1User02" << "" << false << "User 002";
    }
    void handEdits()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(bool, leave);
        QFETCH(QString, step);
        MainWindow w;
        open(w);
        const SettingsModel before = model(w);
        // Counted before the edit. An edit that adds one step and an undo that takes it away must
        // end on this number again; a second step for the same edit would show as one too many.
        const std::size_t steps = w.Undo->History().UndoSteps();
        auto *widget = w.findChild<QWidget *>(field);
        QVERIFY(widget);
        // An empty text marks a list: one key down changes its value, with nothing to type.
        if (typed.isEmpty()) {
            widget->setFocus();
            QTest::keyClick(widget, Qt::Key_Down);
        } else {
            Type(widget, typed);
        }
        if (leave)
            Press(w, Qt::Key_Tab);
        QCoreApplication::processEvents();

        Press(w, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.Undo->History().UndoSteps(), steps);
        QCOMPARE(w.Undo->RedoMenuItem->text(), QStringLiteral("&Redo ") + step);
        QCOMPARE_MODEL(model(w), before);
        // The field of user 5 was empty before, so it must be empty again. Other fields are
        // covered by the comparison of the models.
        if (auto *edit = qobject_cast<QLineEdit *>(widget); edit && field.startsWith(QLatin1String("CodeEdit")))
            QCOMPARE(edit->text(), QString());
        Press(w, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(w.Undo->UndoMenuItem->text(), QStringLiteral("&Undo ") + step);
        QVERIFY(!(model(w) == before));
        // No message in either direction: neither the edit nor undo and redo ask anything.
        QCOMPARE(messages_, QStringList());
    }

    // A Load asks first when there are unsaved changes; afterwards there are none, and undo
    // brings back the window as it was, lists and user count included.
    void loadThenUndo()
    {
        MainWindow w;
        open(w);
        // A file for a two-door decoder in series-2 compatibility: other lists, another
        // user count, door 2 enabled.
        SettingsModel file = SettingsModel::Start();
        file.Settings.DecoderType = 1;
        file.RunTypeRule();
        file.Settings.Series2Compatibility = 1;
        file.Settings.OP[1].Egress = 1;
        file.Settings.OP[0].ELCTime = 42;
        // Above the 400 users this file makes active. The code must still be loaded and kept, as
        // checked below.
        file.Users[700].code = "70070";
        StringSink sink;
        WriteSettingsFile(sink, file.Settings, file.Users);
        const QString path = dir_.filePath(QStringLiteral("site.qel"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(sink.Bytes.data(), qint64(sink.Bytes.size()));
        f.close();
        // Counts how often a file was asked for, which shows whether the question came before the
        // file dialog.
        int chosen = 0;
        w.Files->SetFileNameChooser([&](const FileDialogRequest &) {
            ++chosen;
            return path;
        });

        // An edit not yet saved: Cancel leaves it, and chooses no file.
        Type(w.Grid->CodeEdits[6], QStringLiteral("666"));
        QVERIFY(w.CommitFocusedField()); // the question commits it first, too
        // Taken after the code is committed. Otherwise the question would store it and the window
        // would differ from this model even when Cancel changed nothing.
        const SettingsModel before = model(w);
        // Button 3 is Cancel and button 2 Discard, as the captions in the expected message show.
        answers_ = {3};
        w.LoadSettingsMenuItem->trigger();
        QCOMPARE(chosen, 0);
        QCOMPARE(messages_, QStringList{QStringLiteral("RUXs4 QEL Programmer|") + Question + QStringLiteral("|Save/Discard/Cancel")});
        QCOMPARE_MODEL(model(w), before);

        answers_ = {2};
        w.LoadSettingsMenuItem->trigger();
        QCOMPARE(chosen, 1);
        const SettingsModel loaded = model(w);
        QCOMPARE(loaded.Users[700].code, std::string("70070"));
        QCOMPARE(loaded.EgressEntryCount, 2);
        QCOMPARE(loaded.Settings.Series2Compatibility, 1);
        // A loaded file counts as saved, so the mark goes although a new undo step was made.
        QCOMPARE(w.Undo->ModifiedPanel->text(), QString());
        QCOMPARE(w.Undo->UndoMenuItem->text(), QStringLiteral("&Undo Load site.qel"));

        Press(w, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE_MODEL(model(w), before);
        QCOMPARE(w.Users.ActiveUserCount, 600);
        QCOMPARE(w.Settings->OP[0].Egress->count(), 4);
        QVERIFY(!w.Settings->OP[1].AutoRelock->isEnabled());
        QCOMPARE(w.Grid->CodeEdits[6]->text(), QStringLiteral("666"));
        // Undo returns to a state with a code that was never saved, so the mark comes back; the
        // redo below clears it again.
        QCOMPARE(w.Undo->ModifiedPanel->text(), QStringLiteral("Modified"));

        Press(w, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE_MODEL(model(w), loaded);
        // The user count and the number of list entries follow the loaded settings, so redo has to
        // rebuild them along with the values.
        QCOMPARE(w.Users.ActiveUserCount, 400);
        QCOMPARE(w.Settings->OP[0].Egress->count(), 2);
        QVERIFY(w.Settings->OP[1].AutoRelock->isEnabled());
        QCOMPARE(w.Undo->ModifiedPanel->text(), QString());
        // Only the two Load commands asked. Undo and redo of a load never do.
        QCOMPARE(messages_.size(), 2);
    }

    void getThenUndo()
    {
        MainWindow w;
        open(w);
        sim::SimConfig config;
        config.Type = sim::QelType::QEL2;
        config.Series = 3;
        config.Revision = 'e';
        config.Settings.ManagementCode = "4455";
        // Users 0 and 799 are the first and last slots, so the transfer has to cover the whole
        // table.
        config.Users = {{0, "1122", 2, 1}, {799, "99887", 1, 2}};
        sim::DecoderSimulator decoder(config);
        sim::SimulatedLink link(decoder);
        // The window keeps a bare pointer to a link that lives in this function and is destroyed
        // before the window, so the pointer is set back to null at the end.
        w.Transfer->LinkOverride = &link;
        // Taken before the management code is typed, so getting back to it takes two undo steps.
        const SettingsModel edited = model(w);
        // The code the Get logs in with is typed, and asks nothing by itself.
        Type(w.ManagementCode, QStringLiteral("4455"));
        // Set by hand, and the button enabled by hand, because this test makes no connection
        // through the port. The bytes must encode the same code as the simulator's, 4455.
        w.ManagementCodeBytes = EncodeCode("4455");
        w.GetButton->setEnabled(true);
        w.GetButton->click();
        QCOMPARE(messages_, QStringList());
        QCOMPARE(w.Users.ActiveUserCount, 800);
        QCOMPARE(w.Users[799].code, std::string("99887"));
        // A Get replaces the whole table: user 3 had a code here but none in the decoder, and ends
        // up empty.
        QCOMPARE(w.Users[3].code, std::string());
        QCOMPARE(w.Undo->ModifiedPanel->text(), QString());
        // The doubled ampersand is how a menu text shows a single one.
        QCOMPARE(w.Undo->UndoMenuItem->text(), QStringLiteral("&Undo Get Settings && Users"));
        const SettingsModel got = model(w);

        // Back to the edited window: two steps, the Get and the management code.
        w.Undo->UndoMenuItem->trigger();
        QCOMPARE(w.Users[3].code, std::string("5678"));
        QCOMPARE(w.Users[799].code, std::string());
        QCOMPARE(w.Users.ActiveUserCount, 600);
        QCOMPARE(w.DecoderType->currentIndex(), 0);
        w.Undo->UndoMenuItem->trigger();
        QCOMPARE_MODEL(model(w), edited);

        // A Get over unsaved changes asks; Cancel leaves the window and the port alone.
        Type(w.ManagementCode, QStringLiteral("4455"));
        w.ManagementCodeBytes = EncodeCode("4455");
        answers_ = {3};
        w.GetButton->click();
        QCOMPARE(messages_.size(), 1);
        QVERIFY(messages_[0].contains(Question));
        // User 3 still has the old code, so Cancel stopped the Get before anything was replaced.
        QCOMPARE(w.Users[3].code, std::string("5678"));
        answers_ = {2};
        w.GetButton->click();
        QCOMPARE_MODEL(model(w), got);
        w.Transfer->LinkOverride = nullptr;
    }

    void closeAsks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("written");
        QTest::newRow("Save") << 1 << true << true;
        QTest::newRow("Discard") << 2 << true << false;
        QTest::newRow("Cancel") << 3 << false << false;
    }
    void closeAsks()
    {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(bool, written);
        // One name per answer, as the directory is shared by all rows and a file left by Save must
        // not be found by Discard.
        const QString path = dir_.filePath(QStringLiteral("close-%1.qel").arg(answer));
        MainWindow w;
        open(w);
        w.Files->SetFileNameChooser([&](const FileDialogRequest &) { return path; });
        // Saved, then one more code being typed when the window is closed.
        QVERIFY(w.Files->SaveSettingsMenuItemClick());
        // The file was needed only to reach a clean state. With it gone, a file found after
        // closing can only have been written by the question's Save.
        QFile::remove(path);
        QCOMPARE(w.Undo->ModifiedPanel->text(), QString());
        Type(w.Grid->CodeEdits[9], QStringLiteral("99999"));
        // The code is being typed: the question stores it first, as leaving the field would.
        SettingsModel before = ModelOfWindow(w);
        // Filled in by hand because the field still has the focus and its code may not be in the
        // table yet.
        before.Users[9].code = "99999";
        answers_ = {answer};
        w.close();
        QCOMPARE(messages_.size(), 1);
        QVERIFY(messages_[0].startsWith(QStringLiteral("RUXs4 QEL Programmer|") + Question));
        QCOMPARE(w.isVisible(), !closed);
        QCOMPARE(QFile::exists(path), written);
        // True for all three answers: the code is stored before the question is asked, so even
        // Discard only leaves it unwritten.
        QCOMPARE(w.Users[9].code, std::string("99999"));
        if (!closed)
            QCOMPARE_MODEL(ModelOfWindow(w), before);
        if (written) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The code typed last is in the file, which shows that it was committed before the
            // save.
            QVERIFY(f.readAll().contains("User009 = 99999, 0, 0\n"));
        }
    }

    // A Send leaves the changes unsaved, and the question says where they are.
    void questionAfterSend()
    {
        MainWindow w;
        open(w);
        // Backup and verification are switched off so that the Send runs alone, without their
        // extra steps.
        w.Transfer->Safety->BackupBeforeSendMenuItem->setChecked(false);
        w.Transfer->Safety->VerifyAfterSendMenuItem->setChecked(false);
        sim::SimConfig config;
        config.Type = sim::QelType::QEL1;
        config.Series = 3;
        sim::DecoderSimulator decoder(config);
        sim::SimulatedLink link(decoder);
        w.Transfer->LinkOverride = &link;
        Type(w.Grid->CodeEdits[8], QStringLiteral("8888"));
        w.SendButton->click();
        QCOMPARE(messages_, QStringList());
        QCOMPARE(w.Undo->ModifiedPanel->text(), QStringLiteral("Modified"));
        // One Cancel for each of the two closes, so the window stays open for the second.
        answers_ = {3, 3};
        w.close();
        QCOMPARE(messages_.size(), 1);
        // Blank-line separated from the plain question, the added text tells that the decoder
        // already has what the file has not.
        QVERIFY(messages_[0].contains(Question + QStringLiteral("\r\n\r\nThe decoder holds these changes")));
        // Once the window differs from what was sent, the question is the plain one again.
        Type(w.Grid->CodeEdits[9], QStringLiteral("9999"));
        w.close();
        QCOMPARE(messages_.size(), 2);
        QVERIFY(!messages_[1].contains(QStringLiteral("decoder holds")));
        QVERIFY(w.isVisible());
        w.Transfer->LinkOverride = nullptr;
    }

    void closeWithoutChangesAsksNothing()
    {
        MainWindow w;
        open(w);
        w.Undo->Saved();
        w.close();
        QVERIFY(!w.isVisible());
        // An empty list shows that the window closed without a question, not that one was
        // answered.
        QCOMPARE(messages_, QStringList());
    }

    void disabledWithTheWindow()
    {
        MainWindow w;
        open(w);
        // The two codes typed by open() are steps to undo, and nothing has been undone yet.
        QVERIFY(w.Undo->UndoMenuItem->isEnabled());
        QVERIFY(!w.Undo->RedoMenuItem->isEnabled());
        // Actions aren't widgets and don't become disabled with the window by themselves, so the
        // undo commands have to follow its state.
        w.setEnabled(false);
        QVERIFY(!w.Undo->UndoMenuItem->isEnabled());
        const SettingsModel before = model(w);
        // Triggering a disabled action does nothing, so no step can be undone while the window is
        // locked.
        w.Undo->UndoMenuItem->trigger();
        QCOMPARE_MODEL(model(w), before);
        w.setEnabled(true);
        QVERIFY(w.Undo->UndoMenuItem->isEnabled());
    }
};

// Creates the application object that the windows need; the moc include serves the Q_OBJECT class
// defined in this .cpp file.
QTEST_MAIN(TestUndoWindow)
#include "tst_undo_window.moc"
