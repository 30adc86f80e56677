// The all-slot commands in the window: set all output modes from the Codes menu and from the
// grid's column headings, and clearing all codes.
#include <QtTest>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>

#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "editing/CodeCommands.h"
#include "editing/CodeGrid.h"
#include "model/SettingsPanel.h"

using namespace qel;

namespace {

// Both lists are set before the rule is applied, so it works on the final pair. The rule sets the
// active user count: series index 0 gives 400 users and index 2 gives 800.
void SelectDecoder(MainWindow &w, int type, int series)
{
    w.DecoderType->setCurrentIndex(type);
    w.DecoderSeries->setCurrentIndex(series);
    w.Settings->DecoderTypeSeriesChange(w.DecoderType);
}

} // namespace

// Every test builds its own MainWindow and fills the table directly, then runs a command and
// compares table and grid.
class TestBulkEditsWindow : public QObject {
    Q_OBJECT
    QStringList messages_;
    // Number of the button that the responder presses. In the question about clearing, 1 is Yes
    // and 2 is No.
    int answer_ = 1;

private slots:
    void init()
    {
        messages_.clear();
        SetMessageDialogResponder([this](TMessageForm &f) {
            messages_ << f.windowTitle() + QLatin1Char('|') + f.memo()->text();
            f.button(answer_)->click();
        });
    }
    void cleanup() { SetMessageDialogResponder(nullptr); }

    void setAll_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("output");
        QTest::addColumn<int>("mode");
        QTest::newRow("Codes menu, output 1 Toggle") << "OP1ToggleMenuItem" << 1 << int(Toggle);
        QTest::newRow("Codes menu, output 1 Disabled") << "OP1DisabledMenuItem" << 1 << int(Disabled);
        QTest::newRow("Codes menu, output 2 Momentary") << "OP2MomentaryMenuItem" << 2 << int(Momentary);
        QTest::newRow("Door 1 heading, Momentary") << "SetalltoMomentary1" << 1 << int(Momentary);
        QTest::newRow("Door 1 heading, Toggle") << "SetalltoToggle1" << 1 << int(Toggle);
        // The items of this heading's menu have plain numbered names; the row fixes which mode
        // each one sets.
        QTest::newRow("Door 2 heading, Toggle") << "MenuItem3" << 2 << int(Toggle);
        QTest::newRow("Door 2 heading, Disabled") << "MenuItem1" << 2 << int(Disabled);
    }
    // All 800 slots, even those past the active users, and only that column of the grid.
    void setAll()
    {
        QFETCH(QString, item);
        QFETCH(int, output);
        QFETCH(int, mode);
        MainWindow w;
        SelectDecoder(w, 1, 0); // two doors, series 1: 400 users
        QCOMPARE(w.Users.ActiveUserCount, 400);
        // Every third user gets a code and the modes cycle out of step: user 3 has 1003 with modes
        // 0 and 1, user 4 has no code and modes 1 and 2. A command that touched the wrong column
        // or a code would therefore show up.
        for (int u = 0; u < MaxUsers; ++u)
            w.Users[u] = {u % 3 ? std::string() : std::to_string(1000 + u), std::uint8_t(u % 3), std::uint8_t((u + 1) % 3)};
        const UserTable before = w.Users;
        // Writing to the table does not redraw the grid, so the refresh is asked for.
        w.Grid->CodesScrollBarChange();
        // A code being typed and a list changed but not left: neither is touched.
        QLineEdit *typing = w.Grid->CodeEdits[1];
        typing->setText(QStringLiteral("98"));
        // Taken from the column that the command must leave alone.
        QComboBox *other = (output == 1 ? w.Grid->OP2Users : w.Grid->OP1Users)[2];
        // Always one of the other two modes, so the list now shows something that the table does
        // not hold.
        const int otherShown = (other->currentIndex() + 1) % 3;
        other->setCurrentIndex(otherShown);

        auto *action = w.findChild<QAction *>(item);
        QVERIFY(action);
        action->trigger();

        for (int u = 0; u < MaxUsers; ++u) {
            const UserSlot &s = w.Users[u];
            QCOMPARE(int(output == 1 ? s.output1 : s.output2), mode);
            // The stored mode is compared, not the one showing: the changed list in row 2 has not
            // been left, so its choice must not have reached the table.
            QCOMPARE(output == 1 ? s.output2 : s.output1, output == 1 ? before[u].output2 : before[u].output1);
            QCOMPARE(s.code, before[u].code);
        }
        for (int r = 0; r < GridRows; ++r)
            QCOMPARE((output == 1 ? w.Grid->OP1Users : w.Grid->OP2Users)[r]->currentIndex(), mode);
        QCOMPARE(typing->text(), QStringLiteral("98"));
        QCOMPARE(other->currentIndex(), otherShown);
        QVERIFY(messages_.isEmpty());

        // Raising the count shows the users that were past it with the new mode.
        SelectDecoder(w, 1, 2);
        QCOMPARE(w.Users.ActiveUserCount, 800);
        // User 650 was out of reach with 400 users; the bar's value is the user shown in row 0.
        w.Grid->CodesScrollBar->setValue(650);
        w.Grid->CodesScrollBarChange();
        QCOMPARE((output == 1 ? w.Grid->OP1Users : w.Grid->OP2Users)[0]->currentIndex(), mode);
    }

    // The heading's menu item and the Codes menu item make the same table.
    void headingEqualsCodesMenu()
    {
        // Two windows with the same contents, one for each route to the command.
        MainWindow a, b;
        for (MainWindow *w : {&a, &b})
            for (int u = 0; u < MaxUsers; u += 7)
                w->Users[u] = {std::to_string(2000 + u), Toggle, Disabled};
        a.findChild<QAction *>("SetalltoMomentary1")->trigger();
        b.OP1MomentaryMenuItem->trigger();
        QVERIFY(a.Users == b.Users);
        // User 700 is one of the seeded slots and began as Toggle, so this rules out two equal
        // tables in which nothing happened.
        QCOMPARE(int(a.Users[700].output1), int(Momentary));
    }

    void headingMenus()
    {
        MainWindow w;
        SelectDecoder(w, 1, 2);
        // The menus are opened by real mouse events, which need a window on screen.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::mouseClick(w.Grid->CodesDoor1Label, Qt::LeftButton);
        QVERIFY(!w.Output1PopupMenu->isVisible());
        QTest::mouseClick(w.Grid->CodesDoor1Label, Qt::RightButton);
        QTRY_VERIFY(w.Output1PopupMenu->isVisible());
        QCOMPARE(w.Output1PopupMenu->actions().size(), 3);
        QCOMPARE(w.Output1PopupMenu->actions()[0]->text(), QStringLiteral("Set all to Disabled"));
        // An open popup takes the mouse, so it is closed before the next heading is clicked.
        w.Output1PopupMenu->close();
        QTest::mouseClick(w.Grid->CodesDoor2Label, Qt::RightButton);
        QTRY_VERIFY(w.Output2PopupMenu->isVisible());
        w.Output2PopupMenu->close();

        // One door: the Door 2 heading and the output-2 submenu cannot be used.
        SelectDecoder(w, 0, 2);
        QVERIFY(!w.Grid->CodesDoor2Label->isEnabled());
        QVERIFY(!w.SetOP2MenuItem->menuAction()->isEnabled());
        QTest::mouseClick(w.Grid->CodesDoor2Label, Qt::RightButton);
        // Leaves time for a menu that would open late, since its absence cannot be waited for.
        QTest::qWait(30);
        QVERIFY(!w.Output2PopupMenu->isVisible());
    }

    void clearAll_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("Yes") << 1 << true;
        QTest::newRow("No") << 2 << false;
    }
    void clearAll()
    {
        QFETCH(int, answer);
        QFETCH(bool, cleared);
        answer_ = answer;
        MainWindow w;
        SelectDecoder(w, 0, 0); // 400 users; the rest are cleared too
        // Slots up to 798 are filled, so the inactive ones have something to clear as well.
        for (int u = 0; u < MaxUsers; u += 3)
            w.Users[u] = {std::to_string(3000 + u), Toggle, Momentary};
        w.Grid->CodesScrollBarChange();
        const UserTable before = w.Users;
        w.ClearCodesMenuItem->trigger();
        QCOMPARE(messages_, QStringList{"Confirmation|Are you sure you want to clear all the codes?"});
        if (!cleared) {
            QVERIFY(w.Users == before);
            QCOMPARE(w.Grid->CodeEdits[0]->text(), QStringLiteral("3000"));
            return;
        }
        // Clearing does not touch the active count, so the expected table takes it over from the
        // window and the comparison comes down to the slots.
        UserTable empty;
        empty.Clear();
        empty.ActiveUserCount = w.Users.ActiveUserCount;
        QVERIFY(w.Users == empty);
        for (int r = 0; r < GridRows; ++r) {
            QCOMPARE(w.Grid->CodeEdits[r]->text(), QString());
            QCOMPARE(w.Grid->OP1Users[r]->currentIndex(), int(Disabled));
            QCOMPARE(w.Grid->OP2Users[r]->currentIndex(), int(Disabled));
        }
    }

    void busyWindowIgnoresCommands()
    {
        MainWindow w;
        w.Users[3] = {"1234", Toggle, Toggle};
        const UserTable before = w.Users;
        {
            // The guard lasts for this block only, and both handlers are called directly so that
            // they meet the busy window themselves.
            BusyGuard busy(w);
            w.Codes->ClearCodesMenuItemClick();
            w.Codes->SetOutput1Click(w.OP1DisabledMenuItem);
        }
        QVERIFY(w.Users == before);
        // No question was asked either, so clearing gave up before its confirmation and not
        // because of the answer.
        QVERIFY(messages_.isEmpty());
    }
};

QTEST_MAIN(TestBulkEditsWindow)
#include "tst_bulkedits_window.moc"
