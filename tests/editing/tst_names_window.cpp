// The grid's Name column, the find bar and Import Users in the window.
#include <QtTest>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>

#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "editing/CodeGrid.h"
#include "editing/FindBar.h"
#include "editing/UndoCommands.h"
#include "files/FileCommands.h"
#include "files/ImportDialog.h"

using namespace qel;

// Drives a real main window through the Name column, the find bar and Import Users, by key events
// and menu actions, then checks the user table, the grid's fields and the undo history against
// each other. Each test makes its own window and passes it to open() first, because focus and
// shortcuts need an active window. Message boxes are answered by a responder set before each test,
// which collects their text so that a test can prove none appeared. File choice and import
// confirmation are replaced by callbacks, so no dialog waits for a person.
class TestNamesWindow : public QObject {
    Q_OBJECT

    QStringList messages_;

    void open(MainWindow &w)
    {
        // Stopped so that the periodic port check can't step in while a test is running.
        w.CheckPortTimer->stop();
        w.show();
        w.activateWindow();
        // A failure here returns from this helper only; the calling test is marked failed but runs
        // on.
        QVERIFY(QTest::qWaitForWindowActive(&w));
    }
    // The row of the grid showing user, or -1.
    static int rowOf(MainWindow &w, int user)
    {
        // Asks each code field for the user it is tagged with instead of computing it from the
        // scroll bar, so the answer is what the grid really shows.
        for (int r = 0; r < GridRows; ++r)
            if (w.Grid->CodeEdits[r]->property(TagProperty).toInt() == user)
                return r;
        return -1;
    }

private slots:
    void init()
    {
        messages_.clear();
        // Takes the place of a person at every message box: its title and text are noted and
        // button 1 is pressed. The callback holds this object, so cleanup() takes it out again
        // after each test.
        SetMessageDialogResponder([this](TMessageForm &f) {
            messages_ << f.windowTitle() + QLatin1Char('|') + f.memo()->text();
            f.button(1)->click();
        });
    }
    void cleanup() { SetMessageDialogResponder(nullptr); }

    void nameColumnEditsAndUndoes()
    {
        MainWindow w;
        open(w);
        CodeGrid &g = *w.Grid;
        // At the right of the bar, the same rows as the codes.
        QCOMPARE(g.NameLabel->text(), QStringLiteral("Name"));
        QVERIFY(g.NameEdits[0]->geometry().left() > g.CodesScrollBar->geometry().right());
        QCOMPARE(g.NameEdits[5]->geometry().top(), g.CodeEdits[5]->geometry().top());
        // The name field and the group box have different parents, so the field's right edge is
        // carried through global coordinates into those of the form panel before the two are
        // compared.
        QVERIFY(w.CodesGroupBox->geometry().right() >= w.FormPanel->mapFromGlobal(
                    g.NameEdits[0]->mapToGlobal(QPoint(g.NameEdits[0]->width(), 0))).x());
        QCOMPARE(g.NameEdits[0]->maxLength(), 40);

        g.NameEdits[3]->setFocus();
        // Key by key, as a keyboard layout with these letters sends them.
        for (const QChar c : QStringLiteral("Zoë Øster")) {
            // The events carry the letter as text with no key code, so the field has to accept
            // what was typed rather than recognise a key.
            QTest::sendKeyEvent(QTest::Press, g.NameEdits[3], Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, g.NameEdits[3], Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        // The table already has the name while the field still has the focus; the undo step is
        // made only once the focus leaves.
        QCOMPARE(w.Users[3].name, std::string("Zoë Øster"));
        g.CodeEdits[0]->setFocus(); // the window settles: one step
        QCoreApplication::processEvents();
        QCOMPARE(w.Undo->History().UndoName(), std::string("User 003"));

        // Scrolled away and back, the row shows each user's own name.
        g.CodesScrollBar->setValue(2);
        QCOMPARE(g.NameEdits[1]->text(), QStringLiteral("Zoë Øster"));
        QCOMPARE(g.NameEdits[3]->text(), QString());
        w.Undo->UndoMenuItemClick();
        QCOMPARE(w.Users[3].name, std::string());
        // Undo must also redraw the row in view, without any scrolling.
        QCOMPARE(g.NameEdits[1]->text(), QString());
    }

    void find_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("users"); // in the order Enter shows them
        QTest::addColumn<QString>("count");
        QTest::newRow("user number") << "417" << QList<int>{417} << "1 of 1";
        QTest::newRow("name") << "smith" << QList<int>{40, 520} << "1 of 2";
        QTest::newRow("full code") << "5200" << QList<int>{520} << "1 of 1";
        QTest::newRow("part of a code") << "404" << QList<int>{404} << "1 of 1"; // user 404, not the code 4040
        QTest::newRow("no match") << "Nobody" << QList<int>{} << "No match";
    }
    void find()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, users);
        QFETCH(QString, count);
        MainWindow w;
        open(w);
        // Written straight into the table, behind the grid's back, so the scroll handler is called
        // next to redraw the rows.
        w.Users[40] = {"4040", Momentary, Disabled, "Ann Smith"};
        w.Users[520] = {"5200", Momentary, Disabled, "Bo SMITH"};
        w.Grid->CodesScrollBarChange();
        QVERIFY(!w.Find->isVisible());

        w.Grid->CodeEdits[0]->setFocus();
        // Sent to a code field, not the window, to show that Ctrl+F works while a code has the
        // focus.
        QTest::keyClick(w.Grid->CodeEdits[0], Qt::Key_F, Qt::ControlModifier);
        QVERIFY(w.Find->isVisible());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.Find->FindEdit));
        QTest::keyClicks(w.Find->FindEdit, text);
        QCOMPARE(w.Find->FindCountLabel->text(), count);
        // One turn more than there are matches, so that the wrap is seen: for users 40 and 520 the
        // turns expect 40, 520 and 40 again. With no match there is a single turn that expects no
        // mark, and the remainder by zero is never taken.
        for (int i = 0; i < users.size() + 1; ++i) {
            const int user = users.isEmpty() ? -1 : users[i % users.size()];
            QCOMPARE(w.Grid->MarkedUser(), user);
            if (user >= 0) {
                const int row = rowOf(w, user);
                QVERIFY2(row >= 0, "the match is in view");
                QVERIFY(w.Grid->UserLabels[row]->property("Marked").toBool());
                QCOMPARE(w.Find->FindCountLabel->text(),
                         QStringLiteral("%1 of %2").arg(i % users.size() + 1).arg(users.size()));
            }
            // Enter, then F3, go on to the next match, round to the first after the last.
            QTest::keyClick(w.Find->FindEdit, i % 2 ? Qt::Key_F3 : Qt::Key_Return);
        }
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.Find->FindEdit)); // typing goes on
        QTest::keyClick(w.Find->FindEdit, Qt::Key_Escape);
        QVERIFY(!w.Find->isVisible());
        QCOMPARE(w.Grid->MarkedUser(), -1);
        QVERIFY(messages_.isEmpty());
    }

    void importPreviewAppliesOneStep()
    {
        QTemporaryDir dir;
        const QString csv = dir.filePath(QStringLiteral("tenants.csv"));
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Starts with the UTF-8 byte order mark and uses semicolons and CRLF, so the import has to
        // cope with all three.
        f.write("\xEF\xBB\xBFUser;Name;Code;Door 1;Door 2\r\n"
                "3;Ann Lee;3003;Momentary;Disabled\r\n"
                "4;Bo;12;Momentary;Disabled\r\n" // too short: skipped
                "5;Cy;5005;Toggle;\r\n");
        // Closed before the import so that the whole text is on disk when it is read.
        f.close();

        MainWindow w;
        open(w);
        w.Users[5] = {"1111", Disabled, Disabled, "Old"};
        w.Grid->CodesScrollBarChange();
        // User 5 was filled in directly, not through an edit. The checkpoint settles that state
        // first, so undoing the import comes back to it.
        w.Undo->Checkpoint();
        const SettingsModel before = ModelOfWindow(w);
        w.Files->SetFileNameChooser([&csv](const FileDialogRequest &r) {
            return r.objectName == QLatin1String("ImportOpenDialog") ? csv : QString();
        });
        QStringList shown;
        bool okEnabled = false;
        // Reads the preview while the dialog exists and keeps the results outside. The checks
        // follow later, because the test macros return without a value and can't be used in a
        // callback that returns bool.
        w.Files->SetImportConfirm([&](ImportDialog &d) {
            for (int r = 0; r < d.RowsTable->rowCount(); ++r)
                shown << d.RowsTable->item(r, 6)->text();
            okEnabled = d.Buttons->button(QDialogButtonBox::Ok)->isEnabled();
            return true;
        });
        w.ImportUsersMenuItem->trigger();
        QCOMPARE(shown, (QStringList{"new", "skipped: code 12 is too short", "replaces User 005"}));
        // A skipped line doesn't block the import as long as others can be applied.
        QVERIFY(okEnabled);
        QCOMPARE(w.Users[3], (UserSlot{"3003", Momentary, Disabled, "Ann Lee"}));
        QCOMPARE(w.Users[4], UserSlot{});
        QCOMPARE(w.Users[5], (UserSlot{"5005", Toggle, Disabled, "Cy"}));
        QCOMPARE(w.Grid->NameEdits[3]->text(), QStringLiteral("Ann Lee"));
        // Counts the users written, not the lines read: three lines less the one skipped.
        QCOMPARE(w.Undo->History().UndoName(), std::string("Import Users (2 users)"));
        w.Undo->UndoMenuItemClick();
        QVERIFY(ModelOfWindow(w) == before);

        // Cancel changes nothing.
        w.Files->SetImportConfirm([](ImportDialog &) { return false; });
        w.ImportUsersMenuItem->trigger();
        QVERIFY(ModelOfWindow(w) == before);
        QVERIFY(messages_.isEmpty());
    }
};

// Widgets need an application object, which this main creates. The moc include is needed because
// the class with Q_OBJECT is in a .cpp file.
QTEST_MAIN(TestNamesWindow)
#include "tst_names_window.moc"
