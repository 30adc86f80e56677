// Bulk Add end to end: the dialog on a real serial port, a simulated interface module on a
// pseudo-terminal presenting codes, the replies it gets, and the merge into the table.
#include <QtTest>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QToolButton>

#include "BulkModule.h"
#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "comm/BulkAddForm.h"
#include "comm/PortScanner.h"
#include "comm/PortSelector.h"
#include "comm/TransferCommands.h"
#include "editing/BatchAddUpDown.h"
#include "files/SettingsFile.h"

using namespace qel;

namespace {

// Returns the poller, for a test that expects no dialog to stop it: left running it would act
// on the next test's dialog.
QPointer<QTimer> WhenBulkAddShown(const std::function<void(TBulkAdd &)> &act)
{
    // Must be started before the menu action is triggered, because the modal dialog keeps that
    // call from returning until it closes. The timer runs in the dialog's own event loop and looks
    // for it there.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (auto *d = qobject_cast<TBulkAdd *>(QApplication::activeModalWidget())) {
            // Stopped before act runs: act may wait with qWait, which processes events, and a
            // timer still running would then call it a second time on the same dialog.
            poll->stop();
            // The timer's own slot is still executing, so deletion is deferred. Afterwards the
            // QPointer held by the caller reads null, and deleting through it does nothing.
            poll->deleteLater();
            act(*d);
        }
    });
    poll->start(10);
    return poll;
}

// Returns the rows from top to bottom. The dialog keeps its status as the last row, below the
// codes, which is why the tests take last() for the status.
QStringList Lines(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

using Module = qeltest::BulkModule;

// Runs the port check by hand instead of waiting for its timer. Callers still wait for PortName()
// with QTRY_COMPARE before they open the dialog.
void UsePort(MainWindow &w, const QString &path)
{
    w.Transfer->Ports->SetScanner(std::make_unique<SystemPortScanner>(QStringList{path}));
    w.Transfer->CheckPortTimerTimer();
}

} // namespace

// Each test drives a main window or the dialog itself. Message boxes are answered by a responder
// that notes them in messages_ as title|text, so a test can compare exactly which messages came
// up.
class TestBulkWindow : public QObject {
    Q_OBJECT
    QStringList messages_;

private slots:
    void init()
    {
        // The object lives through all the tests, so messages left by an earlier one would spoil
        // the comparison in the next.
        messages_.clear();
        SetMessageDialogResponder([this](TMessageForm &f) {
            messages_ << f.windowTitle() + QLatin1Char('|') + f.memo()->text();
            // Clicking a button closes the message box at once; without it the modal box would
            // wait for a user and the test would hang.
            f.button(1)->click();
        });
    }
    // The responder captures this, so it is taken out after each test and cannot be called once
    // the object is gone.
    void cleanup() { SetMessageDialogResponder(nullptr); }

    void presentedCodesMergedOnOK()
    {
        Module module;
        QVERIFY(module.Start());
        MainWindow w;
        w.DecoderType->setCurrentIndex(1);
        w.Users.ActiveUserCount = 600;
        // 5555 belongs to user 0, outside the range that is filled from user 10, so a clash must
        // be found across the whole table and not just in the slots being written.
        w.Users[0] = {"5555", Disabled, Disabled};
        // User 12 is the third slot of the range and starts with a code and modes of its own,
        // which shows what a clash clears and what it keeps.
        w.Users[12] = {"9999", Toggle, Toggle};
        UsePort(w, module.path);
        QTRY_COMPARE(w.Transfer->PortName(), module.path);

        struct Step {
            QString code, reply, status;
        };
        // Present returns the code as given plus the reply, with F as a character and C2 as hex.
        // The escaped bytes are 4321 with the top bits set. 5555 is taken here because the dialog
        // compares codes with its own list; the clash with user 0 shows up on OK.
        const QList<Step> steps{
            {"1234", "1234 F", "1 codes read"},
            {"*123", "*123 C2", "Invalid Code, 1 codes read"},
            {"1234", "1234 C2", "Card already read, 1 codes read"},
            {"\\xB4\\xB3\\xB2\\xB1", "\\xB4\\xB3\\xB2\\xB1 F", "2 codes read"},
            {"5555", "5555 F", "3 codes read"},
        };
        QStringList replies, statuses, opening;
        QString status;
        // The lambda runs while trigger() below is still waiting for the dialog. Replies and
        // statuses are gathered into the test's own variables and compared after the dialog has
        // closed.
        WhenBulkAddShown([&](TBulkAdd &d) {
            status = w.StatusText();
            opening = Lines(d.CodesReceivedListBox);
            // From user 10 the three accepted codes go to users 10, 11 and 12 in the order they
            // were read; refused ones take no slot.
            d.UserNoEdit->setText(QStringLiteral("10"));
            d.Output1ComboBox->setCurrentIndex(Toggle);
            d.Output2ComboBox->setCurrentIndex(Disabled);
            for (const Step &s : steps) {
                replies << module.Present(s.code);
                // The reply reaches the module before the list need be up to date; the wait lets
                // the dialog's events run so that the last row is the status for this code.
                QTest::qWait(20);
                statuses << Lines(d.CodesReceivedListBox).last();
            }
            QCOMPARE(Lines(d.CodesReceivedListBox), (QStringList{"1234", "4321", "5555", "3 codes read"}));
            d.OKButton->click();
        });
        w.BulkAddMenuItem->trigger();

        QCOMPARE(status, QStringLiteral("Reading in codes through RUX"));
        QCOMPARE(opening, QStringList{"0 codes read"});
        // value(i) gives an empty string past the end, so a missing reply shows up as a failed
        // comparison instead of an access out of range.
        for (int i = 0; i < steps.size(); ++i) {
            QCOMPARE(replies.value(i), steps[i].reply);
            QCOMPARE(statuses.value(i), steps[i].status);
        }
        // The chosen modes, Toggle and Disabled, go into the slot together with the code.
        QCOMPARE(QString::fromStdString(w.Users[10].code), QStringLiteral("1234"));
        QCOMPARE(int(w.Users[10].output1), int(Toggle));
        QCOMPARE(int(w.Users[10].output2), int(Disabled));
        QCOMPARE(QString::fromStdString(w.Users[11].code), QStringLiteral("4321"));
        // 5555 is user 0's: its slot in the range is left without code, its modes kept.
        QCOMPARE(QString::fromStdString(w.Users[12].code), QString());
        QCOMPARE(int(w.Users[12].output1), int(Toggle));
        QCOMPARE(messages_, QStringList{"Code Error|Some codes read in are already in memory.\n\n"
                                        "These user locations have been left blank.\n\nUser 012"});
        // The hint shown during reading must not stay in the status line after the dialog has
        // closed.
        QVERIFY(w.StatusText() != QStringLiteral("Reading in codes through RUX"));

        // The port was closed: a second Bulk Add opens it again; Cancel keeps the table.
        const UserTable before = w.Users;
        QStringList second;
        // An F for 7777 proves that the port works again after the first dialog. The list starts
        // at 0 codes read, so nothing is carried over from the first batch either.
        WhenBulkAddShown([&](TBulkAdd &d) {
            second << Lines(d.CodesReceivedListBox).join(QLatin1Char(','));
            second << module.Present(QStringLiteral("7777"));
            QTest::qWait(20);
            second << Lines(d.CodesReceivedListBox).join(QLatin1Char(','));
            d.CancelButton->click();
        });
        w.BulkAddMenuItem->trigger();
        QCOMPARE(second, (QStringList{"0 codes read", "7777 F", "7777,1 codes read"}));
        // 7777 was accepted and listed, yet Cancel must leave the whole table equal to the copy
        // taken before.
        QVERIFY(w.Users == before);
    }

    void portThatCannotBeOpened()
    {
        // A plain file has a path that can be offered as a port, but it is not a serial device, so
        // opening it as one fails.
        QTemporaryFile notAPort;
        QVERIFY(notAPort.open());
        MainWindow w;
        UsePort(w, notAPort.fileName());
        QTRY_COMPARE(w.Transfer->PortName(), notAPort.fileName());
        bool shown = false;
        // If the dialog does appear, it is rejected at once, so the test fails on shown instead of
        // hanging in a modal loop.
        QPointer<QTimer> poll = WhenBulkAddShown([&](TBulkAdd &d) {
            shown = true;
            d.reject();
        });
        w.BulkAddMenuItem->trigger();
        // Covers about three periods of the 10 ms poll, so a dialog that came up late would still
        // be noticed.
        QTest::qWait(30);
        delete poll;
        QVERIFY(!shown);
        QCOMPARE(messages_, QStringList{"Communications Error|Unable to open " + notAPort.fileName() +
                                        ".\n\nPort may be in use by another program."});
    }

    // Codes the code rule refuses are answered like any refused card and never listed; the
    // management code is listed like any card but left out of the table like a duplicate.
    // The table left behind is saved and loaded again unchanged.
    void invalidAndManagementCodesNeverStored()
    {
        Module module;
        QVERIFY(module.Start());
        MainWindow w;
        w.DecoderType->setCurrentIndex(1);
        w.Users.ActiveUserCount = 800;
        w.ManagementCode->setText(QStringLiteral("2468"));
        // The slot that will meet the management code starts without a code but with modes of its
        // own, so that keeping the modes can be told from resetting them.
        w.Users[21] = {"", Toggle, Disabled};
        UsePort(w, module.path);
        QTRY_COMPARE(w.Transfer->PortName(), module.path);

        struct Step {
            QString code, reply, status;
        };
        // The two long codes differ by one. In base 12, with * as ten and # as eleven, 9#*461593
        // comes to 4294967295, the largest 32-bit value, and is taken; 9#*461594 comes to
        // 4294967296 and is refused with the same status as *123 and 12.
        const QList<Step> steps{
            {"1234", "1234 F", "1 codes read"},
            {"9#*461594", "9#*461594 C2", "Invalid Code, 1 codes read"}, // past 2^32 - 1
            {"*123", "*123 C2", "Invalid Code, 1 codes read"},
            {"12", "12 C2", "Invalid Code, 1 codes read"},
            {"2468", "2468 F", "2 codes read"},
            {"9#*461593", "9#*461593 F", "3 codes read"}, // 2^32 - 1 itself
        };
        QStringList replies, statuses;
        WhenBulkAddShown([&](TBulkAdd &d) {
            // Three of the six codes are accepted, so they are meant for users 20, 21 and 22. User
            // 21 falls to the management code and stays blank, and user 23 must remain untouched.
            d.UserNoEdit->setText(QStringLiteral("20"));
            for (const Step &s : steps) {
                replies << module.Present(s.code);
                QTest::qWait(20);
                statuses << Lines(d.CodesReceivedListBox).last();
            }
            d.OKButton->click();
        });
        w.BulkAddMenuItem->trigger();
        for (int i = 0; i < steps.size(); ++i) {
            QCOMPARE(replies.value(i), steps[i].reply);
            QCOMPARE(statuses.value(i), steps[i].status);
        }
        QCOMPARE(QString::fromStdString(w.Users[20].code), QStringLiteral("1234"));
        QCOMPARE(QString::fromStdString(w.Users[21].code), QString()); // the management code
        QCOMPARE(int(w.Users[21].output1), int(Toggle));
        QCOMPARE(int(w.Users[21].output2), int(Disabled));
        QCOMPARE(QString::fromStdString(w.Users[22].code), QStringLiteral("9#*461593"));
        QCOMPARE(QString::fromStdString(w.Users[23].code), QString());
        QCOMPARE(messages_, QStringList{"Code Error|Some codes read in are already in memory.\n\n"
                                        "These user locations have been left blank.\n\nUser 021"});
        // Goes through every active slot, not just the range, so a refused code or the management
        // code stored in the wrong place is found too. Empty slots have to pass IsValidCode as
        // well.
        for (int u = 0; u < w.Users.ActiveUserCount; ++u)
            QVERIFY2(IsValidCode(w.Users[u].code) && w.Users[u].code != "2468", qPrintable(QString::number(u)));

        // Saved and loaded again: the same table.
        DecoderSettings s;
        // Describes the same decoder as the window above: type index 1 and management code 2468.
        s.DecoderType = 1;
        s.DecoderSeries = 2;
        s.ManagementCode = "2468";
        StringSink sink;
        QVERIFY(WriteSettingsFile(sink, s, w.Users));
        SettingsModel loaded = SettingsModel::Start();
        QVERIFY(ReadSettingsFile(sink.Bytes, loaded));
        // Checked before the loop, which compares 800 slots one by one and names the first that
        // differs.
        QCOMPARE(loaded.Users.ActiveUserCount, 800);
        for (int u = 0; u < 800; ++u)
            QVERIFY2(loaded.Users[u] == w.Users[u], qPrintable(QString::number(u)));
    }

    // Like the Get and Send buttons, Bulk Add waits for an interface module; a port named
    // on the command line or the simulator's port counts as one.
    void disabledWithoutModule()
    {
        QTemporaryDir sysfs; // no USB device information: no port is a module
        QVERIFY(sysfs.isValid());
        // A value left in the environment of whoever runs the test would count as a named port and
        // enable the menu item.
        qunsetenv(SimulatorPortVariable);
        MainWindow w;
        const QString hint = QStringLiteral("Allows a batch of codes to be added through the RUX");
        // Each call puts in a new scanner with its own list of named ports and the empty USB
        // directory, so a module plugged into the test machine has no influence.
        auto scan = [&](const QStringList &named) {
            w.Transfer->Ports->SetScanner(std::make_unique<SystemPortScanner>(named, sysfs.path()));
            w.Transfer->CheckPortTimerTimer();
        };
        scan({});
        QCOMPARE(w.Transfer->PortName(), QString());
        QVERIFY(!w.BulkAddMenuItem->isEnabled());
        QVERIFY(!w.GetButton->isEnabled());
        QCOMPARE(w.BulkAddMenuItem->statusTip(), hint);
        bool shown = false;
        QPointer<QTimer> poll = WhenBulkAddShown([&](TBulkAdd &d) {
            shown = true;
            d.reject();
        });
        // Triggering a disabled action does nothing, so the handler is called directly afterwards
        // to check that it holds back by itself when there is no port.
        w.BulkAddMenuItem->trigger();
        w.Transfer->BulkAddMenuItemClick(); // reached some other way: still no "Unable to open ."
        QTest::qWait(30);
        delete poll;
        QVERIFY(!shown);
        QVERIFY(messages_.isEmpty());

        QTemporaryFile simulator, named;
        QVERIFY(simulator.open() && named.open());
        // Set just for this scan and removed right after it, so that the scans below do not find
        // the simulator's port again.
        qputenv(SimulatorPortVariable, simulator.fileName().toLocal8Bit());
        scan(SystemPortScanner::NamedPorts());
        qunsetenv(SimulatorPortVariable);
        QCOMPARE(w.Transfer->PortName(), simulator.fileName());
        QVERIFY(w.BulkAddMenuItem->isEnabled());
        QVERIFY(w.GetButton->isEnabled());
        QCOMPARE(w.BulkAddMenuItem->statusTip(), hint);

        // Without named ports the item must go back to disabled, which also gives the command line
        // case a clean start.
        scan({});
        QVERIFY(!w.BulkAddMenuItem->isEnabled());
        scan(SystemPortScanner::NamedPorts() + SystemPortScanner::TakePortOptions(
                                                   {QStringLiteral("ruxs4-qel"), QStringLiteral("--port"),
                                                    named.fileName()})
                                                   .mid(1));
        QCOMPARE(w.Transfer->PortName(), named.fileName());
        QVERIFY(w.BulkAddMenuItem->isEnabled());
    }

    // The status line, at its longest and under a list long enough to scroll, is read whole:
    // nothing is cut off and there is nothing to scroll sideways.
    void statusLineFitsTheList_data()
    {
        QTest::addColumn<int>("active");
        QTest::newRow("400") << 400;
        QTest::newRow("600") << 600;
        QTest::newRow("800") << 800;
    }
    void statusLineFitsTheList()
    {
        QFETCH(int, active);
        TBulkAdd d(active, true, nullptr);
        QListWidget *list = d.CodesReceivedListBox;
        list->clear();
        // Forty rows overflow the list and bring up the vertical scroll bar, which takes width
        // from the text. The rows run from 9#*461590 to 9#*461593, nine symbols each, so the codes
        // are tested at full length too.
        for (int k = 0; k < 40; ++k)
            list->addItem(QStringLiteral("9#*46159%1").arg(k % 4));
        const QString longest = QString::fromStdString(LongestBulkStatus(active));
        list->addItem(longest);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        list->scrollToBottom();
        QTRY_VERIFY(list->verticalScrollBar()->isVisible());
        QVERIFY(!list->horizontalScrollBar()->isVisible());
        // A hidden bar could still have a range to scroll; a maximum of 0 shows that nothing lies
        // beyond the right edge.
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
        // The viewport's width leaves out the vertical scroll bar, so it has to be read after that
        // bar has become visible.
        const int room = list->viewport()->width();
        for (int i = 0; i < list->count(); ++i)
            QVERIFY2(list->visualItemRect(list->item(i)).right() < room, qPrintable(list->item(i)->text()));
        // Measures the text itself with the list's font, independently of the rectangle the list
        // gives the row.
        QVERIFY(QFontMetrics(list->font()).horizontalAdvance(longest) < room);
        // The longest status is chosen by its number of characters. That is also the widest one
        // when the characters have equal widths, so the font has to be of fixed pitch, either as
        // requested or as actually resolved.
        QVERIFY(list->font().fixedPitch() || QFontInfo(list->font()).fixedPitch());
    }

    void controls_data()
    {
        QTest::addColumn<bool>("twoDoor");
        QTest::newRow("one door") << false;
        QTest::newRow("two doors") << true;
    }
    void controls()
    {
        QFETCH(bool, twoDoor);
        TBulkAdd d(600, twoDoor, nullptr);
        QCOMPARE(d.windowTitle(), QStringLiteral("Bulk Add"));
        QCOMPARE(d.size(), QSize(281, 257));
        QCOMPARE(d.UserNoEdit->text(), QStringLiteral("0"));
        // Users count from 0, so 600 active users make 599 the last valid start.
        QCOMPARE(d.UserNoUpDown->Max(), 599);
        QCOMPARE(d.Output1ComboBox->currentText(), QStringLiteral("Momentary"));
        QCOMPARE(d.Output2ComboBox->currentText(), QStringLiteral("Momentary"));
        // With one door the second output cannot be chosen, though it still shows Momentary like
        // the first.
        QCOMPARE(d.Output2ComboBox->isEnabled(), twoDoor);
        // Without focus the list cannot take the keyboard away from the input fields.
        QCOMPARE(d.CodesReceivedListBox->focusPolicy(), Qt::NoFocus);
        QVERIFY(d.OKButton->isDefault());
        QCOMPARE(Lines(d.CodesReceivedListBox), QStringList{"0 codes read"});
        // The start user wraps with its spinner and is bounded when typed.
        d.show();
        // One step down from 0 goes round to the last user, 599, whereas the typed 999 below is
        // cut to 599 and does not wrap.
        QTest::mouseClick(d.UserNoUpDown->DownButton(), Qt::LeftButton);
        QCOMPARE(d.UserNoEdit->text(), QStringLiteral("599"));
        d.UserNoEdit->setText(QStringLiteral("999"));
        QCOMPARE(d.UserNoEdit->text(), QStringLiteral("599"));
    }
};

// Widgets need a QApplication, which this macro creates before the tests run.
QTEST_MAIN(TestBulkWindow)
#include "tst_bulk_window.moc"
