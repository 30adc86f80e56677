/*
 * Runs the real main window and checks its layout, menus, focus rules, closing, dialogs, lists,
 * wheel handling, command line and error reporting. Tests build their own window, then act on it
 * through key, wheel and status-tip events or its public members, and read the result from the
 * widgets and from Users. Modal windows would block a test, so two helpers answer them: MessageLog
 * through the message dialog's responder hook, ModalCloser by polling from a timer. The responder
 * and the preferences store factory are global, so whoever sets one has to reset it.
 */
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusTipEvent>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include <QAbstractItemView>
#include <QLabel>
#include <QCommandLineParser>
#include <QDialog>
#include <QFile>
#include <QScreen>
#include <QScrollBar>
#include <QSerialPort>
#include <QSettings>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <memory>

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/HelpWindow.h"
#include "app/FormControls.h"
#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "app/StatusBarWidget.h"
#include "comm/BulkAddForm.h"
#include "comm/FakeLink.h"
#include "comm/TransferCommands.h"
#include "editing/CodeGrid.h"
#include "files/FileCommands.h"
#include "model/SettingsPanel.h"
#include "model/TimeField.h"
#include "print/PrintCommands.h"
#include "print/PrintPreferences.h"

using namespace qel;

namespace {
// An object whose event handler throws, as a handler converting an empty field would.
class Thrower : public QObject {
public:
    bool event(QEvent *e) override
    {
        // Only the User event throws, so ordinary events sent to the object are handled as usual.
        if (e->type() == QEvent::User)
            throw std::runtime_error("'' is not a valid integer value");
        return QObject::event(e);
    }
};
// Answers every message dialog with its first button, recording the titles.
struct MessageLog {
    QStringList titles;
    MessageLog()
    {
        // The responder captures this object, which is why the destructor has to take it out
        // again. Buttons are counted from 1.
        SetMessageDialogResponder([this](TMessageForm &f) {
            titles << f.windowTitle();
            f.button(1)->click();
        });
    }
    ~MessageLog() { SetMessageDialogResponder(nullptr); }
};

// Records the title of the next modal window that opens, then closes it as a user would.
struct ModalCloser {
    QStringList titles;
    QList<Qt::WindowFlags> flags;
    QList<bool> fixedSize;
    QTimer timer;
    ModalCloser()
    {
        // A modal window runs its own event loop, in which this timer still fires; that is how the
        // window gets closed while the test waits inside the call that opened it.
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget *w = QApplication::activeModalWidget();
            // The window may be modal before it is on screen; the next tick tries again.
            if (!w || !w->isVisible())
                return;
            titles << w->windowTitle();
            flags << w->windowFlags();
            // Equal minimum and maximum sizes mean that the user cannot resize the window.
            fixedSize << (w->minimumSize() == w->maximumSize());
            // A QMessageBox is a QDialog too, so it has to be tried first to be accepted and not
            // rejected.
            if (auto *box = qobject_cast<QMessageBox *>(w))
                box->accept();
            else if (auto *d = qobject_cast<QDialog *>(w))
                d->reject();
            else
                w->close();
        });
        timer.start();
    }
};

void showActive(MainWindow &w)
{
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

// Puts the focus into a field of the window and types over its whole text.
void typeInto(QLineEdit *field, const QString &text)
{
    field->setFocus(Qt::TabFocusReason);
    // Focus changes can arrive late, so this waits for it; keys typed earlier would not go through
    // the field as a user's do.
    QTRY_COMPARE(QApplication::focusWidget(), field);
    field->selectAll();
    // Typing an empty text would send no key at all, so the selected text is deleted with
    // Backspace.
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, text);
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void layoutAndTitle()
    {
        MainWindow w;
        QCOMPARE(w.windowTitle(), QString("RUXs4 QEL Programmer"));
        // The Name column widens the window and the Codes group; nothing else moves.
        QCOMPARE(w.FormPanel->size(), QSize(692 + NameColumnWidth, 481));
        QCOMPARE(w.GetButton->geometry(), QRect(4, 4, 117, 25));
        QCOMPARE(w.SendUsersButton->geometry(), QRect(264, 35, 117, 25));
        QCOMPARE(w.CodesGroupBox->geometry(), QRect(367, 65, 321 + NameColumnWidth, 392));
        QCOMPARE(w.StatusBar->geometry(), QRect(4, 460, 533, 19));
        QCOMPARE(w.GetButton->text(), QString("&Get Settings && Users"));
        QCOMPARE(w.GetButton->statusTip(), QString("Gets User Codes and Settings from QEL"));
        QCOMPARE(w.DecoderType->currentText(), QString("QEL1"));
        QCOMPARE(w.DecoderSeries->currentText(), QString("3"));
        QCOMPARE(w.ManagementCode->maxLength(), 9);
        // The window has a fixed layout, so it offers no maximise button.
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(w.toolTip(), QString());
    }

    void menus_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::addColumn<QString>("hint");
        QTest::newRow("load") << "LoadSettingsMenuItem" << "&Load Settings" << QKeySequence("Ctrl+L")
                              << "Loads previously saved decoder settings from a file";
        QTest::newRow("save") << "SaveSettingsMenuItem" << "&Save Settings" << QKeySequence("Ctrl+S")
                              << "Saves current decoder settings and codes to a file";
        QTest::newRow("export") << "ExportUsersMenuItem" << "&Export Users" << QKeySequence("Ctrl+E") << "";
        QTest::newRow("print") << "PrintSettingsMenuItem" << "&Print Settings" << QKeySequence("Ctrl+P")
                               << "Prints the current decoder settings";
        QTest::newRow("exit") << "ExitMenuItem" << "E&xit" << QKeySequence("Alt+F4")
                              << "Exits RUX QEL Programmer software";
        QTest::newRow("op2 toggle") << "OP2ToggleMenuItem" << "&Toggle" << QKeySequence()
                                    << "Sets output 2 for all codes to Toggle";
        QTest::newRow("bulk") << "BulkAddMenuItem" << "&Bulk Add" << QKeySequence()
                              << "Allows a batch of codes to be added through the RUX";
        QTest::newRow("batch") << "BatchAddMenuItem" << "Batch &Add" << QKeySequence()
                               << "Allows a batch of sequential codes to be added";
        QTest::newRow("clear") << "ClearCodesMenuItem" << "&Clear all codes" << QKeySequence()
                               << "Clears all user codes and resets outputs to Disabled";
        QTest::newRow("contents") << "HelpContentsMenuItem" << "&Contents" << QKeySequence("F1")
                                  << "Displays help information";
        QTest::newRow("about") << "AboutMenuItem" << "&About" << QKeySequence()
                               << "Displays version and copyright information";
    }

    void menus()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QKeySequence, shortcut);
        QFETCH(QString, hint);
        MainWindow w;
        // The action is found by its object name, so renaming one in the window fails its row
        // here.
        auto *a = w.findChild<QAction *>(name);
        QVERIFY2(a, qPrintable(name));
        QCOMPARE(a->text(), caption);
        QCOMPARE(a->shortcut(), shortcut);
        QCOMPARE(a->statusTip(), hint);
    }

    void headings()
    {
        MainWindow w;
        QStringList titles;
        for (QAction *a : w.menuBar()->actions())
            titles << a->text();
        QCOMPARE(titles, QStringList({"&File", "&Codes", "Com&Port", "&Tools", "&Help"}));
        QCOMPARE(w.SetOP1MenuItem->title(), QString("Set all Output &1 to"));
        QCOMPARE(w.SetOP2MenuItem->title(), QString("Set all Output &2 to"));
    }

    void hintsGoToPanelZero()
    {
        MainWindow w;
        QStatusTipEvent tip(w.GetButton->statusTip());
        QApplication::sendEvent(w.GetButton, &tip);
        QCOMPARE(w.StatusBar->panelText(0), QString("Gets User Codes and Settings from QEL"));
        // An empty tip is what Qt sends when the pointer leaves, and it has to clear the panel.
        QStatusTipEvent none{QString()};
        QApplication::sendEvent(w.GetButton, &none);
        QCOMPARE(w.StatusBar->panelText(0), QString());
    }

    void menuHeadingCommitsByName_data()
    {
        // Two things decide whether a field is committed: a handler is registered for it, and its
        // name is one the rule knows. Registered fields with another name, or with the right
        // letters in the wrong case, must be left alone.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("called");
        QTest::newRow("time edit") << "OP1ELCTime" << true << true;
        QTest::newRow("grid list") << "OP2User14" << true << true;
        QTest::newRow("code edit") << "CodeEdit07" << true << true;
        QTest::newRow("management code") << "ManagementCode" << true << true;
        QTest::newRow("OP list without exit handler") << "OP1AutoRelock" << false << false;
        QTest::newRow("other name") << "BatchStart" << true << false;
        QTest::newRow("case matters") << "managementcode" << true << false;
        QTest::newRow("prefix case matters") << "op1ELCTime" << true << false;
    }

    void menuHeadingCommitsByName()
    {
        QFETCH(QString, name);
        QFETCH(bool, registered);
        QFETCH(bool, called);
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // A field of the test's own takes the name under test, so the outcome depends on the name
        // and the registration, not on what the window's real field would do.
        auto *field = new QLineEdit(w.FormPanel);
        field->setObjectName(name);
        field->show();
        QWidget *seen = nullptr;
        int calls = 0;
        if (registered)
            w.RegisterExitHandler(field, [&](QWidget *sender) {
                seen = sender;
                ++calls;
                return true;
            });
        w.activateWindow();
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        // Opening a top-level menu runs the rule.
        emit w.FileMenu->aboutToShow();
        QCOMPARE(calls, called ? 1 : 0);
        if (called)
            QCOMPARE(seen, field);
    }

    void busyGuardBlocksMenuCommands()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        {
            // The block ends the guard's life, which must bring back both the idle state and the
            // normal cursor checked below.
            BusyGuard busy(w);
            QVERIFY(!w.IsIdle());
            QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
            // Called directly and not through the menu, so the command itself has to test for the
            // busy state.
            w.ExitMenuItemClick();
            QVERIFY(w.isVisible());
            w.AboutMenuItemClick(); // would block in a modal box if it ran
            w.HelpContentsMenuItemClick();
        }
        QVERIFY(w.IsIdle());
        QVERIFY(!QApplication::overrideCursor());
        w.ExitMenuItemClick();
        QVERIFY(!w.isVisible());
    }

    void closingNeverAsks()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // No helper is here to answer a question, so one asked on closing would hang the test.
        QVERIFY(w.close());
    }

    // Every menu command, chosen by its shortcut, first commits the field being edited exactly
    // as opening a menu does, and does not run when the field refuses its text.
    void shortcutsCommitTheFocusedField_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("runs");
        QTest::addColumn<QString>("message"); // title of the message the refusal shows
        const struct {
            const char *action;
            const char *keys;
        } commands[] = {{"SaveSettingsMenuItem", "Ctrl+S"}, {"LoadSettingsMenuItem", "Ctrl+L"},
                        {"ExportUsersMenuItem", "Ctrl+E"}, {"PrintSettingsMenuItem", "Ctrl+P"},
                        {"HelpContentsMenuItem", "F1"}};
        // Five commands times seven cases give 35 rows. The code 5555 is a duplicate because the
        // test gives it to user 5 beforehand. A short code is refused without a message, a clash
        // shows "Code Error", and an emptied time shows the general error box.
        for (const auto &c : commands) {
            const QKeySequence keys(QString::fromLatin1(c.keys));
            QTest::addRow("%s, valid code", c.keys) << c.action << keys << "CodeEdit00" << "4321" << true << "";
            QTest::addRow("%s, short code", c.keys) << c.action << keys << "CodeEdit00" << "12" << false << "";
            QTest::addRow("%s, duplicate code", c.keys) << c.action << keys << "CodeEdit00" << "5555" << false << "Code Error";
            QTest::addRow("%s, management code", c.keys) << c.action << keys << "ManagementCode" << "9876" << true << "";
            QTest::addRow("%s, management code a user has", c.keys)
                << c.action << keys << "ManagementCode" << "5555" << false << "Code Error";
            QTest::addRow("%s, time", c.keys) << c.action << keys << "OP1ELCTime" << "42" << true << "";
            QTest::addRow("%s, empty time", c.keys) << c.action << keys << "OP1ELCTime" << "" << false
                                                    << "RUXs4 QEL Programmer";
        }
    }

    void shortcutsCommitTheFocusedField()
    {
        QFETCH(QString, action);
        QFETCH(QKeySequence, keys);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(bool, runs);
        QFETCH(QString, message);
        MainWindow w;
        w.Users[5].code = "5555";
        w.Grid->CodesScrollBarChange();
        showActive(w);
        // The command itself is not under test: count its runs instead of opening its window.
        auto *command = w.findChild<QAction *>(action);
        QVERIFY(command);
        // Null for receiver and method removes every connection of this signal, the window's own
        // included. The shortcut still triggers the action, so counting the signal shows whether
        // the command would have run.
        disconnect(command, &QAction::triggered, nullptr, nullptr);
        int ran = 0;
        connect(command, &QAction::triggered, [&] { ++ran; });

        auto *edit = w.findChild<QLineEdit *>(field);
        QVERIFY(edit);
        typeInto(edit, typed);
        // Two catchers are needed, as a code refusal uses the program's message dialog and an
        // empty time raises a standard error box. Their titles are joined below, so a message too
        // many fails the row as well.
        MessageLog messages;
        ModalCloser errors; // the error box of an empty time field
        QTest::keySequence(edit, keys);
        QCOMPARE(ran, runs ? 1 : 0);
        QStringList shown = messages.titles + errors.titles;
        QCOMPARE(shown, message.isEmpty() ? QStringList() : QStringList{message});
        // A refused field keeps the focus and its text (an emptied time field gets its last
        // value back); an accepted one is in the model.
        QCOMPARE(w.focusWidget(), edit);
        // 10 is the value OP1ELCTime starts with; it comes back when the field is emptied, while
        // other refused texts stay as typed.
        const bool emptiedTime = field == QLatin1String("OP1ELCTime") && typed.isEmpty();
        QCOMPARE(edit->text(), emptiedTime ? QStringLiteral("10") : typed);
        // User 0 starts without a code, so a refused 12 or 5555 must leave the model's entry
        // empty.
        if (field == QLatin1String("CodeEdit00"))
            QCOMPARE(QString::fromStdString(w.Users[0].code), runs ? typed : QString());
        // The number is read from the control tied to the field, not from the text: typing 42 must
        // have moved it to 42.
        if (field == QLatin1String("OP1ELCTime") && runs)
            QCOMPARE(static_cast<TimeEdit *>(edit)->Associate()->Position(), typed.toInt());
    }

    // The grid shows a code typed and not yet left; Ctrl+S puts that code in the file.
    void ctrlSSavesThePendingCode()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("pending.qel");
        MainWindow w;
        // Replaces the file dialog, so the save goes straight to the temporary path without a
        // modal window.
        w.Files->SetFileNameChooser([&](const FileDialogRequest &) { return path; });
        showActive(w);
        // Typed but not left: the code is still only in the edit when Ctrl+S arrives, and has to
        // be committed before the file is written.
        typeInto(w.Grid->CodeEdits[3], "24680");
        QTest::keySequence(w.Grid->CodeEdits[3], QKeySequence("Ctrl+S"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("24680"));
        QCOMPARE(w.Users[3].code, std::string("24680"));
    }

    // Ctrl+E reaches Export Users from a code field and from the management code, whose line
    // edits would otherwise take it as "end of line".
    void ctrlEFromEveryField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("code") << "CodeEdit07";
        QTest::newRow("management code") << "ManagementCode";
        QTest::newRow("time") << "OP1DOTLTime";
    }

    void ctrlEFromEveryField()
    {
        QFETCH(QString, field);
        MainWindow w;
        showActive(w);
        // The real command would open its own window, so only the signal is counted.
        disconnect(w.ExportUsersMenuItem, &QAction::triggered, nullptr, nullptr);
        int ran = 0;
        connect(w.ExportUsersMenuItem, &QAction::triggered, [&] { ++ran; });
        auto *edit = w.findChild<QLineEdit *>(field);
        edit->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        QTest::keySequence(edit, QKeySequence("Ctrl+E"));
        QCOMPARE(ran, 1);
    }

    void closeWhenIdleClosesAndSavesPreferences()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("prefs.ini");
        // Sends preferences to an INI file in the temporary folder, so the user's own are neither
        // read nor changed.
        SetPreferencesStoreFactory(
            [ini] { return std::make_unique<QSettings>(ini, QSettings::IniFormat); });
        {
            // The inner block destroys the window before the store is opened again, so the value
            // read back comes from the file and not from the window.
            MainWindow w;
            showActive(w);
            w.Print->Preferences().TopMargin = 23;
            QVERIFY(w.close());
            QVERIFY(!w.isVisible());
        }
        auto store = OpenPreferencesStore();
        QCOMPARE(ReadPreferences(*store).prefs.TopMargin, 23);
        // Later tests must not go on using a file whose temporary folder is deleted when this test
        // ends.
        SetPreferencesStoreFactory(nullptr);
    }

    // A close request (title-bar button, Alt+F4) during a Get is refused: the exchange goes
    // on to its end and its failure is shown in a window that is still there.
    void closeDuringTransferIsRefused()
    {
        MainWindow w;
        qeltest::FakeLink link; // no decoder answers
        // The exchange runs over the fake link, so no serial port is needed.
        w.Transfer->LinkOverride = &link;
        w.CheckPortTimer->stop();
        showActive(w);
        int closeAttempts = 0;
        bool closedMidway = false;
        // The first frame written: ask to close, then stay silent as an unwired decoder would.
        link.respond = [&](const qeltest::Bytes &) {
            // Only the first frame asks for the close, but every frame is counted, so a count
            // above zero also proves that the exchange began. The window counts as closed if
            // close() says so or if it has vanished.
            if (closeAttempts++ == 0)
                closedMidway = w.close() || !w.isVisible();
            return qeltest::Bytes{};
        };
        // Starts as true so that the test fails if no message ever appears and the responder never
        // runs.
        bool closedUnderMessage = true;
        QStringList titles;
        SetMessageDialogResponder([&](TMessageForm &f) {
            titles << f.windowTitle();
            // A close asked for while the message is up is refused too.
            closedUnderMessage = w.close();
            f.button(1)->click();
        });
        // The whole exchange runs inside this click, with its failure message, so the results can
        // be checked on the next lines.
        w.GetButton->click();
        SetMessageDialogResponder(nullptr);
        QVERIFY(closeAttempts > 0);
        QVERIFY(!closedMidway);
        QVERIFY(!closedUnderMessage);
        QCOMPARE(titles, QStringList{"Communication Error"});
        QVERIFY(w.isVisible());
        QVERIFY(w.IsIdle());
        // The link is declared after the window and so is destroyed first; the window must not
        // keep a pointer to it.
        w.Transfer->LinkOverride = nullptr;
        QVERIFY(w.close()); // and once idle it closes at once
    }

    // Every window keeps the exact caption it was given: the program's name is not appended.
    void titlesOfEveryDialog()
    {
        // No display name is set; Qt would append one to each title.
        const QString name = QCoreApplication::applicationName();
        QCOMPARE(name, QString("RUXs4 QEL Programmer"));
        // Qt gives the application name as display name when none is set. Changing the name and
        // seeing the display name follow it to "probe" shows that none is set; a fixed one would
        // not move. The real name is put back before the comparison, so a failure cannot leave
        // "probe" to later tests.
        QCoreApplication::setApplicationName("probe");
        const QString display = QGuiApplication::applicationDisplayName();
        QCoreApplication::setApplicationName(name);
        QCOMPARE(display, QString("probe"));

        MainWindow w;
        showActive(w);
        {
            // Each block has a closer of its own, so its list holds only the windows opened in
            // that block.
            ModalCloser closer;
            w.BatchAddMenuItem->trigger();
            QCOMPARE(closer.titles, QStringList{"Batch Add"});
        }
        {
            ModalCloser closer;
            w.PrintSettingsMenuItem->trigger();
            QCOMPARE(closer.titles, QStringList{"Print Settings"});
        }
        {
            QSerialPort port; // never opened: only the window is looked at
            TBulkAdd bulk(600, false, &port, &w);
            QCOMPARE(bulk.windowTitle(), QString("Bulk Add"));
        }
        {
            MessageLog messages;
            ShowMessageDialog("Communication Error", "x", "OK", IconError, 1);
            QCOMPARE(messages.titles, QStringList{"Communication Error"});
        }
        {
            ModalCloser closer;
            // Returns only once the error box is closed, which the closer sees to.
            Application::ShowException("boom");
            QCOMPARE(closer.titles, QStringList{"RUXs4 QEL Programmer"});
        }
        HelpWindow::SetHelpFolder(QStringLiteral(QEL_SOURCE_DIR "/help"));
        HelpWindow::Open(QString());
        QCOMPARE(HelpWindow::Instance()->windowTitle(), QString("RUXs4 QEL Programmer Help"));
        // The help window is shared and outlives this test, so it is closed here.
        HelpWindow::Instance()->close();
    }

    // A fixed-size modal dialog asks for no minimise or maximise button: minimised, it would
    // leave a main window that takes no input and nothing in sight to answer. The message
    // dialog asks for no title-bar button at all.
    void fixedDialogsOfferNoMinimiseOrMaximise_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("closeButton");
        QTest::newRow("Batch Add") << "Batch Add" << true;
        QTest::newRow("Bulk Add") << "Bulk Add" << true;
        QTest::newRow("Print Settings") << "Print Settings" << true;
        QTest::newRow("message") << "message" << false;
    }

    void fixedDialogsOfferNoMinimiseOrMaximise()
    {
        QFETCH(QString, dialog);
        QFETCH(bool, closeButton);
        MainWindow w;
        showActive(w);
        Qt::WindowFlags flags;
        bool fixed = false;
        // These two are opened by their menu commands and exist only while shown, so the closer
        // notes their flags. Bulk Add is built directly, and the message dialog is read from its
        // responder.
        if (dialog == "Batch Add" || dialog == "Print Settings") {
            ModalCloser closer;
            (dialog == "Batch Add" ? w.BatchAddMenuItem : w.PrintSettingsMenuItem)->trigger();
            QCOMPARE(closer.titles, QStringList{dialog});
            flags = closer.flags.value(0);
            fixed = closer.fixedSize.value(0);
        } else if (dialog == "Bulk Add") {
            QSerialPort port; // never opened: only the window is looked at
            TBulkAdd bulk(600, false, &port, &w);
            flags = bulk.windowFlags();
            fixed = bulk.minimumSize() == bulk.maximumSize();
        } else {
            SetMessageDialogResponder([&](TMessageForm &f) {
                flags = f.windowFlags();
                fixed = f.minimumSize() == f.maximumSize();
                f.button(1)->click();
            });
            ShowMessageDialog("Code Error", "x", "OK", IconError, 1);
            SetMessageDialogResponder(nullptr);
            QVERIFY(flags & Qt::CustomizeWindowHint); // only the hints given count
            QVERIFY(!(flags & Qt::WindowSystemMenuHint));
        }
        QVERIFY(fixed);
        // The type bits share the value with the hints, so they are masked out before the
        // comparison.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(flags & Qt::WindowTitleHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QCOMPARE(bool(flags & Qt::WindowCloseButtonHint), closeButton);
    }

    // Every entry of every list of the window is readable: shown whole in the closed list at
    // the font's own spacing or set at most 6 % closer, or else whole in the tooltip; and
    // always whole in the opened list.
    void everyListEntryReadable()
    {
        MainWindow w;
        showActive(w);
        int lists = 0;
        for (QComboBox *c : w.findChildren<QComboBox *>()) {
            ++lists;
            // A copy of the list's font at 100 %, the natural spacing, against which any
            // tightening is judged.
            QFont plain = c->font();
            plain.setLetterSpacing(QFont::PercentageSpacing, 100);
            const int room = form::listTextRoom(c);
            c->showPopup(); // the opened list is sized when it opens
            QTRY_VERIFY(c->view()->isVisible());
            // The opened list is at least as wide as the closed one; 2 pixels are taken off before
            // the entries are measured against it.
            const int opened = std::max(c->view()->minimumWidth(), c->width()) - 2;
            const QFont openedFont = c->view()->font();
            c->hidePopup();
            for (int i = 0; i < c->count(); ++i) {
                // Spacing and tooltip belong to the entry now shown, so each has to be selected
                // before it is measured.
                c->setCurrentIndex(i);
                const QString entry = c->itemText(i);
                const QString where = c->objectName() + ": " + entry;
                const qreal spacing = c->font().letterSpacing();
                // Qt reports 0 when no spacing was ever set and 100 for normal spacing. With room
                // for 76 pixels, an entry 80 wide fits at 94 % (about 75), but one 90 wide (about
                // 85) does not, so the tooltip must give it in full.
                QVERIFY2(spacing == 0 || spacing >= 94, qPrintable(where));
                const bool whole = QFontMetrics(c->font()).horizontalAdvance(entry) <= room;
                QVERIFY2(whole || c->toolTip() == entry, qPrintable(where));
                QVERIFY2(opened >= QFontMetrics(openedFont).horizontalAdvance(entry), qPrintable(where));
                // An entry that already fits must not be tightened, nor keep the spacing of the
                // one selected before it.
                if (QFontMetrics(plain).horizontalAdvance(entry) <= room) // no need to set it closer
                    QVERIFY2(spacing == 0 || spacing == 100, qPrintable(where));
            }
        }
        // Without this, a search that found no lists would pass without checking anything.
        QVERIFY(lists > 40);
        // The entries that were squeezed or cut before.
        auto *elc = w.findChild<QComboBox *>("OP1ELCType");
        elc->setCurrentIndex(0);
        QVERIFY(elc->font().letterSpacing() == 0 || elc->font().letterSpacing() == 100);
        auto *door = w.findChild<QComboBox *>("OP1User00");
        door->setCurrentIndex(Momentary);
        QVERIFY(QFontMetrics(door->font()).horizontalAdvance("Momentary") <= form::listTextRoom(door));
    }

    // Every window shows the program's icon, drawn in each size from 16 to 256 pixels.
    void programIcon()
    {
        const QIcon icon = QApplication::windowIcon();
        QVERIFY(!icon.isNull());
        const QList<QSize> sizes = icon.availableSizes();
        // Each of these sizes must be among those the icon offers, as Qt would otherwise scale a
        // neighbour without complaint.
        for (int size : {16, 24, 32, 48, 64, 128, 256}) {
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
            // Each size is its own picture, not another scaled.
            const QImage picture = icon.pixmap(QSize(size, size)).toImage();
            QCOMPARE(picture.size(), QSize(size, size));
            // Images of different pixel formats never compare equal, so the file's picture is
            // converted to the format of the icon's first.
            QCOMPARE(picture, QImage(QStringLiteral(":/icons/ruxs4-qel-%1.png").arg(size)).convertToFormat(picture.format()));
        }
        MainWindow w;
        // Equal cache keys mean that the window shares the application's icon and does not carry a
        // lookalike.
        QCOMPARE(w.windowIcon().cacheKey(), icon.cacheKey());
        QSerialPort port;
        TBulkAdd bulk(600, false, &port, &w);
        QCOMPARE(bulk.windowIcon().cacheKey(), icon.cacheKey());
    }

    // A message raised when no window of the program is active (a dialog has just closed) is
    // centred on the main window, not on the screen.
    void messageWithoutActiveWindowCentresOnMain()
    {
        MainWindow w;
        showActive(w);
        w.move(40, 60);
        // The window system carries out the move in its own time, so the position is awaited
        // before it is relied on.
        QTRY_COMPARE(w.pos(), QPoint(40, 60));
        QRect shownAt;
        SetMessageDialogResponder([&](TMessageForm &f) {
            // Read inside the responder, as the dialog is gone once ShowMessageDialog returns.
            shownAt = f.frameGeometry();
            f.button(1)->click();
        });
        {
            QDialog closing(&w);
            closing.show();
            closing.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&closing));
            // Hiding the active dialog just before the message leaves a moment without an active
            // window, which is the case under test.
            closing.hide();
            ShowMessageDialog("Error", "Error opening file for writing", "OK", IconError, 1);
        }
        SetMessageDialogResponder(nullptr);
        const QRect frame = w.frameGeometry();
        QVERIFY(!shownAt.isNull());
        // Two pixels are allowed because halving odd sizes rounds.
        QVERIFY2(qAbs(shownAt.center().x() - frame.center().x()) <= 2 &&
                     qAbs(shownAt.center().y() - frame.center().y()) <= 2,
                 qPrintable(QString("%1,%2 vs %3,%4").arg(shownAt.center().x()).arg(shownAt.center().y())
                                .arg(frame.center().x()).arg(frame.center().y())));
    }

    // The wheel changes a list only while it has the focus; over the grid it scrolls the grid
    // by rows as its scroll bar does; over the settings it does nothing.
    void wheel()
    {
        MainWindow w;
        showActive(w);
        // A wheel notch is 120 in Qt, and negative means towards the user. One notch here
        // therefore sends -120 and moves down the list or grid, and -2 sends +240 and moves up.
        auto roll = [](QWidget *target, int notches) {
            const QPoint at = target->rect().center();
            QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &e);
        };
        QComboBox *series = w.DecoderSeries;
        QComboBox *egress = w.findChild<QComboBox *>("OP1Egress");
        egress->setCurrentIndex(3); // "NC Edge"
        // The focus is put elsewhere first, so that neither list rolled next has it.
        w.ManagementCode->setFocus();
        QTRY_VERIFY(w.ManagementCode->hasFocus());
        roll(egress, 1);
        roll(series, -1);
        QCOMPARE(egress->currentIndex(), 3);
        // Index 2 is series "3", the value the window starts with.
        QCOMPARE(series->currentIndex(), 2);

        // Over a grid list: the list keeps its mode, the grid moves.
        QComboBox *door = w.Grid->OP1Users[4];
        QCOMPARE(w.Grid->Position(), 0);
        roll(door, 1);
        QCOMPARE(door->currentIndex(), 0);
        QCOMPARE(int(w.Users[4].output1), 0);
        // The step is read from the grid and not assumed; the later positions are checked as
        // multiples of it.
        const int step = w.Grid->Position();
        QVERIFY(step > 0);
        // The number is padded to three digits, so a step of 3 gives "User 003" in the first row.
        QCOMPARE(w.Grid->UserLabels[0]->text(), QString::asprintf("User %.3d", step));
        roll(w.Grid->CodeEdits[2], 1);
        QCOMPARE(w.Grid->Position(), 2 * step);
        // Two notches back undo the two single ones, the second of which was sent over a code
        // field: all parts of the grid scroll alike.
        roll(w.Grid->UserLabels[9], -2);
        QCOMPARE(w.Grid->Position(), 0);

        // A focused list changes by the wheel, and the grid list stores the mode it shows.
        egress->setFocus();
        QTRY_VERIFY(egress->hasFocus());
        roll(egress, -1);
        QCOMPARE(egress->currentIndex(), 2);
        // The same list that only scrolled the grid before now changes its own mode, and the grid
        // stays at 0. The new mode has to reach user 4 in the model as well.
        door->setFocus();
        QTRY_VERIFY(door->hasFocus());
        roll(door, 1);
        QCOMPARE(door->currentIndex(), 1);
        QCOMPARE(w.Grid->Position(), 0);
        QCOMPARE(int(w.Users[4].output1), 1);
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("version");
        QTest::newRow("nothing") << QStringList{} << true << "" << QStringList{} << false << false;
        QTest::newRow("file") << QStringList{"a.qel"} << true << "a.qel" << QStringList{} << false << false;
        // Extra files are no error; the first one is taken.
        QTest::newRow("second file ignored") << QStringList{"a.qel", "b.qel"} << true << "a.qel"
                                             << QStringList{} << false << false;
        QTest::newRow("port") << QStringList{"--port", "/dev/pts/7", "a.qel"} << true << "a.qel"
                              << QStringList{"/dev/pts/7"} << false << false;
        QTest::newRow("port=") << QStringList{"--port=/dev/ttyUSB0"} << true << ""
                               << QStringList{"/dev/ttyUSB0"} << false << false;
        QTest::newRow("two ports") << QStringList{"--port", "x", "--port", "y"} << true << ""
                                   << QStringList{"x", "y"} << false << false;
        QTest::newRow("help") << QStringList{"--help"} << true << "" << QStringList{} << true << false;
        QTest::newRow("-h") << QStringList{"-h"} << true << "" << QStringList{} << true << false;
        QTest::newRow("version") << QStringList{"--version"} << true << "" << QStringList{} << false << true;
        QTest::newRow("-V") << QStringList{"-V"} << true << "" << QStringList{} << false << true;
        // Only the capital letter asks for the version, and the small one is refused as unknown.
        QTest::newRow("-v is not the version") << QStringList{"-v"} << false << "" << QStringList{} << false << false;
        // After a bare -- the rest are file names, even when they look like options.
        QTest::newRow("file named like an option") << QStringList{"--", "--help"} << true << "--help"
                                                   << QStringList{} << false << false;
        QTest::newRow("unknown option") << QStringList{"--bogus"} << false << "" << QStringList{} << false << false;
        QTest::newRow("port without path") << QStringList{"--port"} << false << "" << QStringList{} << false << false;
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, valid);
        QFETCH(QString, file);
        QFETCH(QStringList, ports);
        QFETCH(bool, help);
        QFETCH(bool, version);
        WindowCommandLine c;
        // The parser takes the first entry as the program's name, so it is put in front of the
        // row's arguments.
        QCOMPARE(c.Parse(QStringList{"ruxs4-qel"} + arguments), valid);
        // A rejected line has no further results to compare, so the other columns of such rows are
        // only fillers.
        if (!valid)
            return;
        QCOMPARE(c.SettingsFile(), file);
        QCOMPARE(c.Ports(), ports);
        QCOMPARE(c.HelpRequested(), help);
        QCOMPARE(c.VersionRequested(), version);
        QVERIFY(c.HelpText().startsWith("Usage: ruxs4-qel [options] [file]"));
        QVERIFY(c.HelpText().contains("--port <path>"));
    }

    void commandLineMissingPort()
    {
        QTemporaryDir dir;
        WindowCommandLine c;
        // The temporary folder itself serves as the port that exists, so the check is for a path
        // being there, not for a serial device.
        QVERIFY(c.Parse({"ruxs4-qel", "--port", dir.path(), "--port", dir.filePath("gone")}));
        QCOMPARE(c.MissingPorts(), QStringList{dir.filePath("gone")});
    }

    void exceptionInHandlerIsReportedAndCarriesOn()
    {
        Thrower thrower;
        QString shownText, shownTitle;
        // The error box is modal; read it and close it as a user would, once it is up.
        QTimer closer;
        // The error box blocks inside processEvents below, so it has to be read and closed from a
        // timer started before.
        closer.setInterval(10);
        connect(&closer, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                shownText = box->text();
                shownTitle = box->windowTitle();
                box->accept();
            }
        });
        closer.start();
        // Posted, so that the event loop delivers it as it would a user's event; Qt takes
        // ownership of the event.
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        QTRY_COMPARE(shownText, QString("'' is not a valid integer value"));
        QCOMPARE(shownTitle, QString("RUXs4 QEL Programmer"));
        // The program carries on: events are still delivered.
        bool ran = false;
        // A fresh timer event must still get through after the exception has been reported.
        QTimer::singleShot(0, [&] { ran = true; });
        QTRY_VERIFY(ran);
    }
};

int main(int argc, char **argv)
{
    // The program's own application class is used in place of a plain QApplication, because the
    // tests rely on its name, its icon and its handling of exceptions.
    qel::Application app(argc, argv);
    TestMainWindow t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_mainwindow.moc"
