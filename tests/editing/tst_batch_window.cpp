// Batch Add as the user meets it: the dialog's fields and the run it writes into the table.
#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "app/HelpWindow.h"
#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "editing/BatchAddForm.h"
#include "editing/BatchAddUpDown.h"
#include "editing/CodeCommands.h"

using namespace qel;

namespace {

// Runs `act` on the Batch Add dialog once it is up and modal.
void WhenBatchAddShown(const std::function<void(TBatchAdd &)> &act)
{
    // The command runs the dialog modally, so trigger() returns only after the dialog has closed.
    // The work on the dialog must therefore be queued beforehand, on a timer that fires inside the
    // dialog's own event loop.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        // A different active modal widget fails the cast, and the timer simply tries again on its
        // next tick.
        if (auto *d = qobject_cast<TBatchAdd *>(QApplication::activeModalWidget())) {
            // Stopped before act runs, because act itself processes events (Type does) and a live
            // timer would call it a second time. The deletion is deferred since the running lambda
            // belongs to this timer's connection.
            poll->stop();
            poll->deleteLater();
            act(*d);
        }
    });
    poll->start(10);
}

// Replaces a line edit's content the way a user would. With an empty text no key is sent and the
// old content is only left selected; startCodeField relies on that and sends Backspace itself.
void Type(QWidget *field, const QString &text)
{
    field->setFocus();
    // Whatever the change of focus has queued runs now, so that it cannot disturb the selection
    // made next.
    QCoreApplication::processEvents();
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        edit->selectAll();
    // One key event goes out per character, so the field's key handling sees every one of them,
    // which setText would bypass.
    QTest::keyClicks(field, text);
}

// Both ends are included. A slot with code 1230 and both outputs at mode 1 reads 1230/1/1, and an
// untouched one reads /0/0.
QString Slots(const MainWindow &w, int from, int to)
{
    QStringList out;
    for (int u = from; u <= to; ++u)
        out << QStringLiteral("%1/%2/%3")
                   .arg(QString::fromStdString(w.Users[u].code))
                   .arg(w.Users[u].output1)
                   .arg(w.Users[u].output2);
    return out.join(QLatin1Char(' '));
}

// For tests that drive a dialog directly, without the menu command. It keeps only a reference, so
// the dialog must be declared first and outlive it. The outcome is left in ok because a failing
// QVERIFY in a constructor would return from the constructor, not from the test.
struct Shown {
    explicit Shown(TBatchAdd &d) : dialog(d)
    {
        dialog.show();
        // Keyboard focus exists only in the active window, so without this the focus checks in the
        // tests would see nothing.
        QApplication::setActiveWindow(&dialog);
        ok = QTest::qWaitForWindowActive(&dialog);
    }
    TBatchAdd &dialog;
    bool ok = false;
};

} // namespace

// Two ways of testing are mixed here: some tests trigger the menu command and act on the dialog
// through WhenBatchAddShown, others build a TBatchAdd on the stack and show it with Shown. Message
// boxes are answered by the responder that init installs, which also records them for the test to
// compare.
class TestBatchWindow : public QObject {
    Q_OBJECT
    QStringList messages_;
    // Runs parallel to messages_: entry i is the icon of message i.
    QList<int> icons_;

private slots:
    void initTestCase()
    {
        // The path is taken from the test executable, two levels up and then into bin/help, so it
        // does not depend on the directory the test is started from.
        HelpWindow::SetHelpFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/../../bin/help"));
    }
    void init()
    {
        // init runs before each data row as well as before each test, so a row sees only its own
        // messages.
        messages_.clear();
        icons_.clear();
        // Stands in for the user at every message box: the title and text are joined with a bar,
        // the icon is noted, and button 1 closes the box so that the command can go on.
        SetMessageDialogResponder([this](TMessageForm &f) {
            messages_ << f.windowTitle() + QLatin1Char('|') + f.memo()->text();
            int icon = IconNone;
            // isVisibleTo asks whether the image would show together with its form, which holds
            // whether or not the form is on screen. With no visible image the icon stays IconNone.
            for (int i : {IconQuestion, IconWarning, IconError})
                if (f.image(i)->isVisibleTo(&f))
                    icon = i;
            icons_ << icon;
            f.button(1)->click();
        });
        // The remembered choices are static and survive the dialog. Without this reset a start
        // code typed in one of the runs rows would turn up in controls, which expects 1000.
        TBatchAdd::Remembered() = {QString::fromLatin1(TBatchAdd::PresetStartCode), 0, 0};
    }
    void cleanup()
    {
        SetMessageDialogResponder(nullptr);
        // A help window left open would satisfy the visibility check in helpFromInvalidStartCode
        // before that test had done anything.
        if (HelpWindow *h = HelpWindow::Instance())
            h->close();
    }

    // The whole command from the Codes menu: choices typed into the dialog, OK, the table.
    void runs_data()
    {
        QTest::addColumn<int>("type");       // 0 one door, 1 two doors
        QTest::addColumn<int>("active");
        QTest::addColumn<QString>("preset"); // user=code
        QTest::addColumn<QString>("management");
        QTest::addColumn<QString>("noCodes");
        QTest::addColumn<QString>("userNo"); // typed last, OK with Enter while it has the focus
        QTest::addColumn<QString>("startCode");
        QTest::addColumn<bool>("base12");
        QTest::addColumn<int>("first");
        QTest::addColumn<QString>("expected"); // slots first.. as code/out1/out2
        QTest::addColumn<QStringList>("messages");

        // Only the fixed beginning of the message; the rows add the list of users left blank.
        const QString codeError = QStringLiteral(
            "Code Error|Some codes read in are already in memory.\n\nThese user locations have been left blank.");
        const QString room = QStringLiteral(
            "Warning|More cards read than there is room to store.\n\nExcess will be ignored.");

        // Codes 1230 to 1234 go to users 0 to 4. The sixth slot is listed only to show that the
        // run stops there.
        QTest::newRow("five codes from user 0")
            << 1 << 600 << "" << "" << "5" << "0" << "1230" << false << 0
            << "1230/1/1 1231/1/1 1232/1/1 1233/1/1 1234/1/1 /0/0" << QStringList{};
        // User 100 already holds 1232, the code meant for user 2. That slot stays blank but still
        // uses up its code: user 3 gets 1233, not 1232.
        QTest::newRow("third code held outside the run")
            << 1 << 600 << "100=1232" << "" << "5" << "0" << "1230" << false << 0
            << "1230/1/1 1231/1/1 /0/0 1233/1/1 1234/1/1" << QStringList{codeError + "\n\nUser 002"};
        QTest::newRow("third code is the management code")
            << 1 << 600 << "" << "1232" << "5" << "0" << "1230" << false << 0
            << "1230/1/1 1231/1/1 /0/0 1233/1/1 1234/1/1" << QStringList{codeError + "\n\nUser 002"};
        // After 9 the base 12 digits go on with * and then #, so the run is 5558, 5559, 555*, 555#
        // and takes no carry.
        QTest::newRow("base 12 through * and #")
            << 1 << 600 << "" << "" << "4" << "10" << "5558" << true << 10
            << "5558/1/1 5559/1/1 555*/1/1 555#/1/1 /0/0" << QStringList{};
        // # is the highest digit, so adding one to 9## carries through both places and gives *00.
        // A code may not begin with *, so one of the three fits, and the whole run is refused:
        // even user 0 stays empty, and user 1 keeps 4321.
        QTest::newRow("base 12 from 9##: the run reaches *00 and is refused")
            << 1 << 600 << "1=4321" << "" << "3" << "0" << "9##" << true << 0 << "/0/0 4321/0/0 /0/0"
            << QStringList{"Warning|The run reaches *00, which is not a valid code: only 1 code fits before it."
                           "\n\nNo codes have been added."};
        // Read as a base 12 number, 9#*461590 is 4294967292, four below 2^32. The fourth code is
        // 2^32 - 1 and the fifth, 9#*461594, is 2^32 itself, so four fit and nothing is added.
        QTest::newRow("base 12 nine characters past 2^32 - 1")
            << 1 << 800 << "" << "" << "5" << "20" << "9#*461590" << true << 20 << "/0/0 /0/0 /0/0 /0/0 /0/0"
            << QStringList{"Warning|The run reaches 9#*461594, which is not a valid code: only 4 codes fit before "
                           "it.\n\nNo codes have been added."};
        // Users 390 to 399 take the ten codes 1000 to 1009; the other ten of the twenty have no
        // active slot. Slot 400, the first inactive one, must stay empty.
        QTest::newRow("past the active users: warned and cut")
            << 1 << 400 << "" << "" << "20" << "390" << "1000" << false << 398
            << "1008/1/1 1009/1/1 /0/0" << QStringList{room};
        QTest::newRow("zero codes change nothing")
            << 1 << 600 << "0=777" << "" << "0" << "0" << "1000" << false << 0 << "777/0/0 /0/0" << QStringList{};
        // With one door the second output's list is disabled, yet its mode is still written: both
        // outputs come out as 1.
        QTest::newRow("one door: output 2 still Momentary")
            << 0 << 600 << "" << "" << "2" << "7" << "0001" << false << 7 << "0001/1/1 0002/1/1" << QStringList{};
    }
    void runs()
    {
        QFETCH(int, type);
        QFETCH(int, active);
        QFETCH(QString, preset);
        QFETCH(QString, management);
        QFETCH(QString, noCodes);
        QFETCH(QString, userNo);
        QFETCH(QString, startCode);
        QFETCH(bool, base12);
        QFETCH(int, first);
        QFETCH(QString, expected);
        QFETCH(QStringList, messages);

        MainWindow w;
        w.DecoderType->setCurrentIndex(type);
        // Assigned after the decoder type, so that the row's own figure is the count in force.
        w.Users.ActiveUserCount = active;
        w.ManagementCode->setText(management);
        // An entry such as 100=1232 puts code 1232 into user 100. SkipEmptyParts makes an empty
        // preset give no entry at all, where an empty part would be read as user 0.
        for (const QString &entry : preset.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            w.Users[entry.section(QLatin1Char('='), 0, 0).toInt()].code =
                entry.section(QLatin1Char('='), 1).toStdString();
        // Catches a command that returns without opening the dialog, in which case none of the
        // checks inside the lambda would have run.
        bool shown = false;
        WhenBatchAddShown([&](TBatchAdd &d) {
            shown = true;
            QCOMPARE(w.StatusText(), QStringLiteral("Reading in codes through RUX"));
            QCOMPARE(d.pos(), w.pos() + QPoint(20, 50));
            Type(d.StartCodeEdit, startCode);
            d.Base12CheckBox->setChecked(base12);
            Type(d.NoCodesEdit, noCodes);
            // Must come last: leaving the start user cuts the number of codes to the slots after
            // it, and the row with 20 codes from user 390 needs the uncut count to get its
            // warning.
            Type(d.UserNoEdit, userNo);
            // Enter reaches the default OK button while the focus, and so the start user, has not
            // been left.
            QTest::keyClick(d.UserNoEdit, Qt::Key_Return);
        });
        w.BatchAddMenuItem->trigger();
        QVERIFY(shown);
        // Neither codes nor modes contain a space, so slots are one more than spaces: 777/0/0 /0/0
        // has one space and covers two users.
        const int count = static_cast<int>(expected.count(QLatin1Char(' '))) + 1;
        QCOMPARE(Slots(w, first, first + count - 1), expected);
        QCOMPARE(messages_, messages);
        QCOMPARE(icons_.size(), messages.size());
        // The title decides the icon: Warning goes with the warning sign, and the only other title
        // used, Code Error, with the error sign.
        for (int i = 0; i < messages.size(); ++i)
            QCOMPARE(icons_[i], messages[i].startsWith(QLatin1String("Warning")) ? int(IconWarning) : int(IconError));
    }

    void cancelChangesNothing()
    {
        MainWindow w;
        // A copy, so later changes to the window's table do not reach it.
        const UserTable before = w.Users;
        WhenBatchAddShown([](TBatchAdd &d) {
            Type(d.NoCodesEdit, QStringLiteral("5"));
            d.CancelButton->click();
        });
        w.BatchAddMenuItem->trigger();
        QVERIFY(w.Users == before);
        QVERIFY(messages_.isEmpty());
    }

    void busyWindowOpensNothing()
    {
        MainWindow w;
        bool shown = false;
        // The poller stays armed after the blocked attempt and captures a local by reference, so
        // the test has to let it fire before returning; the second opening does that.
        WhenBatchAddShown([&](TBatchAdd &d) {
            shown = true;
            d.reject();
        });
        {
            BusyGuard busy(w);
            // The handler is called directly, so its own busy check is what is tested and not the
            // state of the menu item.
            w.Codes->BatchAddMenuItemClick();
        }
        // Several ticks of the 10 ms poller, enough to catch a dialog that had opened after all.
        QTest::qWait(50);
        QVERIFY(!shown);
        // Let the poller find nothing and clean itself up on the next real opening.
        w.BatchAddMenuItem->trigger();
        // Also shows that the poller was working, so the earlier result meant that there was no
        // dialog.
        QVERIFY(shown);
    }

    // Typing into a number field: the text follows the spinner's bounded position.
    void numberFieldTyping_data()
    {
        QTest::addColumn<int>("active");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // 600 active users are numbered 0 to 599, so 999 is brought down to the last of them.
        QTest::newRow("three nines into the start user") << 600 << "UserNoEdit" << "999" << "599";
        QTest::newRow("leading zero goes") << 600 << "UserNoEdit" << "012" << "12";
        QTest::newRow("letters are dropped") << 600 << "NoCodesEdit" << "4a2" << "42";
        // A count, unlike a user number, may reach the number of users itself: 400 and not 399.
        QTest::newRow("codes bounded by the count") << 400 << "NoCodesEdit" << "999" << "400";
    }
    void numberFieldTyping()
    {
        QFETCH(int, active);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        TBatchAdd d(active, true);
        Shown s(d);
        QVERIFY(s.ok);
        auto *edit = d.findChild<NumberEdit *>(field);
        Type(edit, typed);
        QCOMPARE(edit->text(), shown);
        // Text and spinner have to agree, since each could be changed without the other.
        QCOMPARE(edit->Associate()->Position(), shown.toInt());
    }

    void arrowKeysWrap()
    {
        TBatchAdd d(600, true);
        Shown s(d);
        QVERIFY(s.ok);
        d.UserNoEdit->setFocus();
        // The field starts at 0, the lower end of 0 to 599, so one step down lands on the upper
        // end and the next step up returns.
        QTest::keyClick(d.UserNoEdit, Qt::Key_Down);
        QCOMPARE(d.UserNoEdit->text(), QStringLiteral("599"));
        QTest::keyClick(d.UserNoEdit, Qt::Key_Up);
        QCOMPARE(d.UserNoEdit->text(), QStringLiteral("0"));
        QTest::keyClick(d.UserNoEdit, Qt::Key_Up);
        QCOMPARE(d.UserNoEdit->text(), QStringLiteral("1"));
        // Up in an emptied field shows the spinner's current value without stepping.
        d.UserNoEdit->selectAll();
        QTest::keyClick(d.UserNoEdit, Qt::Key_Backspace);
        QCOMPARE(d.UserNoEdit->text(), QString());
        QTest::keyClick(d.UserNoEdit, Qt::Key_Up);
        // The field showed 1 before it was emptied. Clearing the text took the position to 0, and
        // that is what Up brings back.
        QCOMPARE(d.UserNoEdit->text(), QStringLiteral("0"));
    }

    // Leaving the start user bounds the number of codes to the slots left after it.
    void startUserBoundsCodeCount()
    {
        TBatchAdd d(600, true);
        Shown s(d);
        QVERIFY(s.ok);
        // The count is entered while the start user is still 0, when up to 600 are allowed; in the
        // opposite order 300 would be cut at once.
        Type(d.NoCodesEdit, QStringLiteral("300"));
        Type(d.UserNoEdit, QStringLiteral("500"));
        QCOMPARE(d.NoCodesEdit->text(), QStringLiteral("300")); // not yet: the field is still in use
        QTest::keyClick(d.UserNoEdit, Qt::Key_Tab);
        // 600 users less the 500 before the start leaves 100. The check retries because the new
        // bound may arrive only after the focus has moved.
        QTRY_COMPARE(d.NoCodesEdit->text(), QStringLiteral("100"));
        QCOMPARE(d.NoCodesUpDown->Max(), 100);
        // The count's spinner now wraps at 100, by mouse too.
        QTest::mouseClick(d.NoCodesUpDown->UpButton(), Qt::LeftButton);
        QCOMPARE(d.NoCodesEdit->text(), QStringLiteral("0"));
        QTest::mouseClick(d.NoCodesUpDown->DownButton(), Qt::LeftButton);
        QCOMPARE(d.NoCodesEdit->text(), QStringLiteral("100"));
        QTest::mouseClick(d.UserNoUpDown->UpButton(), Qt::LeftButton);
        QCOMPARE(d.UserNoEdit->text(), QStringLiteral("501"));
    }

    void tabOrder()
    {
        TBatchAdd d(600, true);
        Shown s(d);
        QVERIFY(s.ok);
        d.UserNoEdit->setFocus();
        QStringList seen;
        // Ten stops for nine controls, so the last entry proves that the order closes into a ring.
        // The preset start code is valid, otherwise its field would not let the focus go.
        for (int i = 0; i < 10; ++i) {
            QTRY_VERIFY(QApplication::focusWidget());
            seen << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(seen, (QStringList{"UserNoEdit", "NoCodesEdit", "StartCodeEdit", "Base12CheckBox", "HelpButton",
                                    "CancelButton", "OKButton", "Output1ComboBox", "Output2ComboBox",
                                    "UserNoEdit"}));
    }

    void controls()
    {
        // False means one door, which disables the second output's list and label but leaves its
        // preset mode showing.
        TBatchAdd one(600, false);
        QCOMPARE(one.windowTitle(), QStringLiteral("Batch Add"));
        QCOMPARE(one.StartCodeEdit->text(), QStringLiteral("1000"));
        QCOMPARE(one.StartCodeEdit->maxLength(), 9);
        QCOMPARE(one.UserNoEdit->maxLength(), 3);
        QVERIFY(!one.Output2ComboBox->isEnabled() && !one.Output2Label->isEnabled());
        QVERIFY(one.Output1ComboBox->isEnabled());
        QCOMPARE(one.Output2ComboBox->currentText(), QStringLiteral("Momentary"));
        QVERIFY(one.OKButton->isDefault());
        QVERIFY(!one.Base12CheckBox->isChecked());
        QCOMPARE(one.Base12CheckBox->text(), QStringLiteral("Use Base 12 Codes (include * and #)"));
        // The start user ends at the last index, 599, while the count may be all 600 because the
        // start is still user 0.
        QCOMPARE(one.UserNoUpDown->Max(), 599);
        QCOMPARE(one.NoCodesUpDown->Max(), 600);
    }

    // The start code: keypad characters only; an invalid one holds the focus except towards Cancel.
    void startCodeField()
    {
        TBatchAdd d(600, true);
        Shown s(d);
        QVERIFY(s.ok);
        Type(d.StartCodeEdit, QStringLiteral("12a*4"));
        QCOMPARE(d.StartCodeEdit->text(), QStringLiteral("12*4"));
        // Pasted text with other characters is undone to the last accepted text.
        d.StartCodeEdit->insert(QStringLiteral("x9"));
        QCOMPARE(d.StartCodeEdit->text(), QStringLiteral("12*4"));

        // A leading * makes this code invalid although its characters are all accepted one by one.
        Type(d.StartCodeEdit, QStringLiteral("*123"));
        QTest::keyClick(d.StartCodeEdit, Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(d.StartCodeEdit));
        // The first comparison could pass before a queued focus change had run. Waiting and
        // comparing again shows that the focus really stays.
        QTest::qWait(20);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(d.StartCodeEdit));
        d.OKButton->click();
        QVERIFY(d.isVisible());
        // Accepting would have set the result to 1.
        QCOMPARE(d.result(), 0);
        // Entering another field with an invalid start code sends the focus back.
        d.UserNoEdit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(d.StartCodeEdit));
        // An empty start code may be entered but not left, nor accepted.
        Type(d.StartCodeEdit, QString());
        // Type with an empty text has only selected the old code; this key removes it.
        QTest::keyClick(d.StartCodeEdit, Qt::Key_Backspace);
        QCOMPARE(d.StartCodeEdit->text(), QString());
        QTest::keyClick(d.StartCodeEdit, Qt::Key_Return);
        QVERIFY(d.isVisible());
        // Towards Cancel nothing is tested.
        d.CancelButton->setFocus();
        // Time for a queued return of the focus to happen, if there were one.
        QTest::qWait(20);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(d.CancelButton));
        QTest::keyClick(d.CancelButton, Qt::Key_Space);
        QCOMPARE(d.result(), int(QDialog::Rejected));
    }

    void helpFromInvalidStartCode()
    {
        MainWindow w;
        // Declared after its parent window and so destroyed before it. The other way round, the
        // parent would try to delete a child that lives on the stack.
        TBatchAdd d(600, true, &w);
        Shown s(d);
        QVERIFY(s.ok);
        Type(d.StartCodeEdit, QStringLiteral("12"));
        // Moving the focus onto the button is enough to open the help, with no click: two
        // characters are too few for a code, so the focus goes back before a click could follow.
        d.HelpButton->setFocus();
        QTRY_VERIFY(HelpWindow::Instance() && HelpWindow::Instance()->isVisible());
        QCOMPARE(HelpWindow::Instance()->CurrentTopic(), QStringLiteral("BatchAdd.htm"));
        // Within the dialog the focus is back on the start code (the help window is active).
        QTRY_COMPARE(d.focusWidget(), static_cast<QWidget *>(d.StartCodeEdit));
    }

    void helpButton()
    {
        MainWindow w;
        TBatchAdd d(600, true, &w);
        d.HelpButton->click();
        QVERIFY(HelpWindow::Instance());
        QCOMPARE(HelpWindow::Instance()->CurrentTopic(), QStringLiteral("BatchAdd.htm"));
    }

    // The start code typed in one opening is there in the next, the rest starts afresh.
    void startCodeRemembered()
    {
        MainWindow w;
        WhenBatchAddShown([](TBatchAdd &d) {
            Type(d.StartCodeEdit, QStringLiteral("4321"));
            Type(d.NoCodesEdit, QStringLiteral("9"));
            // Even a cancelled dialog hands on its start code.
            d.reject();
        });
        w.BatchAddMenuItem->trigger();
        // Copied out while the dialog is still open, since both fields go away with it.
        QString text, count;
        WhenBatchAddShown([&](TBatchAdd &d) {
            text = d.StartCodeEdit->text();
            count = d.NoCodesEdit->text();
            d.reject();
        });
        w.BatchAddMenuItem->trigger();
        QCOMPARE(text, QStringLiteral("4321"));
        QCOMPARE(count, QStringLiteral("0"));
    }
};

// The widgets need a QApplication, which this macro creates. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestBatchWindow)
#include "tst_batch_window.moc"
