// The window on a real X server with a window manager (started by run-under-x.sh), driven by
// xdotool as a user drives it: real wheel and key events come through XInput2 and take paths
// that events sent from inside the program never take (focus given by the wheel, the window
// manager's close button, key presses reaching a modal dialog). A screenshot of each case is
// kept in REALX_SHOTS.
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/AppTexts.h"
#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "app/StatusBarWidget.h"
#include "comm/QelctlSimulator.h"
#include "editing/BatchAddForm.h"
#include "editing/BatchAddUpDown.h"
#include "editing/CodeGrid.h"
#include "editing/FindBar.h"
#include "model/SettingsPanel.h"
#include "model/TimeField.h"

using namespace qel;

namespace {

// One xdotool command line, run to its end; the X events it made then wait in the queue.
void xdo(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    QVERIFY2(p.waitForFinished(10000) && p.exitCode() == 0,
             qPrintable(QStringLiteral("xdotool %1: %2").arg(args.join(' '), QString::fromLocal8Bit(p.readAllStandardError()))));
}

QPoint centre(const QWidget *w) { return w->mapToGlobal(w->rect().center()); }

void pointAt(const QPoint &global)
{
    xdo({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
    QTest::qWait(60);
}

void clickAt(const QPoint &global, int button = 1)
{
    pointAt(global);
    xdo({QStringLiteral("click"), QString::number(button)});
    QTest::qWait(120);
}

void click(const QWidget *w) { clickAt(centre(w)); }

// Wheel notches over a widget: positive turns the wheel towards the user (down).
void wheel(const QWidget *w, int notches)
{
    pointAt(centre(w));
    xdo({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(qAbs(notches)),
         QStringLiteral("--delay"), QStringLiteral("40"), notches > 0 ? QStringLiteral("5") : QStringLiteral("4")});
    QTest::qWait(200);
}

void keys(const QStringList &names)
{
    xdo(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")} + names);
    QTest::qWait(150);
}

void typeText(const QString &text)
{
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    QTest::qWait(150);
}

void screenshot(const QString &name)
{
    const QString dir = qEnvironmentVariable("REALX_SHOTS", QStringLiteral("."));
    QDir().mkpath(dir);
    QProcess::execute(QStringLiteral("import"),
                      {QStringLiteral("-window"), QStringLiteral("root"), dir + QLatin1Char('/') + name + ".png"});
}

// Watches for the next modal window of the program; once it is up and active, act runs (from
// inside the modal loop, where the test's own code is waiting).
struct ModalWatch {
    QTimer timer;
    QStringList titles;
    QList<bool> isMessageForm;
    std::function<void(QWidget *)> act;
    // over: a modal window already up, which is not the one waited for.
    explicit ModalWatch(std::function<void(QWidget *)> a, QWidget *over = nullptr) : act(std::move(a))
    {
        timer.setInterval(30);
        QObject::connect(&timer, &QTimer::timeout, [this, over] {
            QWidget *w = QApplication::activeModalWidget();
            if (!w || w == over || !w->isVisible() || !w->isActiveWindow())
                return;
            timer.stop();
            titles << w->windowTitle();
            isMessageForm << (qobject_cast<TMessageForm *>(w) != nullptr);
            act(w);
        });
        timer.start();
    }
};

// Settles the window under the pointer and the keyboard as a user would find it.
std::unique_ptr<MainWindow> openWindow()
{
    auto w = std::make_unique<MainWindow>();
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w.get(), 10000))
        return nullptr;
    QTest::qWait(200);
    return w;
}

} // namespace

class TestRealX : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    // Over a list that does not have the focus the wheel changes nothing and takes no focus.
    void wheelOverUnfocusedList_data()
    {
        QTest::addColumn<QString>("list");
        QTest::newRow("grid Door 1 list") << "OP1User05";
        QTest::newRow("Door Forced Open") << "OP1DoorForced";
        QTest::newRow("Automatic Relock") << "OP1AutoRelock";
        QTest::newRow("Decoder Type") << "DecoderType";
        QTest::newRow("Series") << "DecoderSeries";
    }
    void wheelOverUnfocusedList()
    {
        QFETCH(QString, list);
        auto w = openWindow();
        QVERIFY(w);
        auto *target = w->findChild<QComboBox *>(list);
        QVERIFY(target);
        QLineEdit *code = w->Grid->CodeEdits[0];
        click(code);
        QTRY_COMPARE(QApplication::focusWidget(), code);
        const int before = target->currentIndex();
        const int users = w->Users.ActiveUserCount;
        wheel(target, 2);
        wheel(target, -1);
        screenshot(QStringLiteral("wheel-unfocused-") + list);
        QCOMPARE(target->currentIndex(), before);
        QCOMPARE(w->Users.ActiveUserCount, users);
        QCOMPARE(int(w->Users[5].output1), 0);
        // Over the grid the wheel scrolls it (the code field follows its user); elsewhere
        // the focus stays where it was.
        if (!list.startsWith(QLatin1String("OP1User")))
            QCOMPARE(QApplication::focusWidget(), code);
    }

    // Over the grid the wheel scrolls by rows, and the code being typed follows its user.
    void wheelOverGrid()
    {
        auto w = openWindow();
        QVERIFY(w);
        QLineEdit *code = w->Grid->CodeEdits[0];
        click(code);
        QTRY_COMPARE(QApplication::focusWidget(), code);
        typeText(QStringLiteral("4321"));
        QCOMPARE(code->text(), QStringLiteral("4321"));
        wheel(w->Grid->CodeEdits[6], 1);
        const int step = w->Grid->Position();
        screenshot(QStringLiteral("wheel-grid"));
        QVERIFY2(step > 0, "the grid did not scroll");
        QCOMPARE(w->Grid->UserLabels[0]->text(), QString::asprintf("User %.3d", step));
        QCOMPARE(QString::fromStdString(w->Users[0].code), QStringLiteral("4321"));
        wheel(w->Grid->OP1Users[3], 1);
        QCOMPARE(w->Grid->Position(), 2 * step);
        QCOMPARE(int(w->Users[step + 3].output1), 0);
        wheel(w->Grid->UserLabels[2], -2);
        QCOMPARE(w->Grid->Position(), 0);
        QCOMPARE(w->Grid->CodeEdits[0]->text(), QStringLiteral("4321"));
    }

    // A list the user has clicked (or tabbed to) changes by the wheel, as everywhere in Qt.
    void wheelOverFocusedList()
    {
        auto w = openWindow();
        QVERIFY(w);
        auto *forced = w->findChild<QComboBox *>("OP1DoorForced");
        click(forced);
        keys({QStringLiteral("Escape")}); // the list opened; closing it keeps the focus there
        QTRY_COMPARE(QApplication::focusWidget(), forced);
        const int before = forced->currentIndex(); // "Enabled", the last entry
        wheel(forced, -1);
        screenshot(QStringLiteral("wheel-focused"));
        QVERIFY(forced->currentIndex() != before);
    }

    // Enter presses the default button, Escape does nothing, Space presses the focused one.
    void messageKeys()
    {
        auto w = openWindow();
        QVERIFY(w);
        w->Users[7].code = "5678";
        QStringList seen;
        auto clear = [&](const QStringList &pressed) {
            ModalWatch watch([&](QWidget *d) {
                screenshot(QStringLiteral("message-") + pressed.join('-'));
                keys(pressed);
                seen << QString::number(d->isVisible());
            });
            keys({QStringLiteral("alt+c")});
            keys({QStringLiteral("c")});
            QTRY_VERIFY(!QApplication::activeModalWidget());
            QCOMPARE(watch.titles, QStringList{QStringLiteral("Confirmation")});
            QCOMPARE(watch.isMessageForm, QList<bool>{true});
        };
        // Escape first: nothing; then Tab to No and Space: nothing cleared.
        clear({QStringLiteral("Escape"), QStringLiteral("Tab"), QStringLiteral("space")});
        QCOMPARE(QString::fromStdString(w->Users[7].code), QStringLiteral("5678"));
        // Enter: the default, Yes.
        clear({QStringLiteral("Return")});
        QCOMPARE(QString::fromStdString(w->Users[7].code), QString());
    }

    // An emptied time field, left by Tab: the program's own message, the last good value back
    // in the field, the focus kept there, and that one value in the settings.
    void emptiedTimeField()
    {
        auto w = openWindow();
        QVERIFY(w);
        auto *elc = w->findChild<TimeEdit *>("OP1ELCTime");
        click(elc);
        QTRY_COMPARE(QApplication::focusWidget(), elc);
        keys({QStringLiteral("ctrl+a"), QStringLiteral("2"), QStringLiteral("5")});
        QCOMPARE(elc->text(), QStringLiteral("25"));
        keys({QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
        QCOMPARE(elc->text(), QString());
        QRect messageFrame;
        ModalWatch watch([&](QWidget *d) {
            QTest::qWait(200); // framed and placed by the window manager
            messageFrame = d->frameGeometry();
            screenshot(QStringLiteral("time-emptied-message"));
            keys({QStringLiteral("Return")});
        });
        keys({QStringLiteral("Tab")});
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(watch.titles, QStringList{AppTitle});
        QCOMPARE(watch.isMessageForm, QList<bool>{true});
        // Centred on the main window, as every message is.
        QVERIFY2(qAbs(messageFrame.center().x() - w->frameGeometry().center().x()) <= 3,
                 qPrintable(QString::number(messageFrame.center().x())));
        QTRY_COMPARE(QApplication::focusWidget(), elc);
        screenshot(QStringLiteral("time-emptied-after"));
        QCOMPARE(elc->text(), QStringLiteral("25"));
        QCOMPARE(elc->Position(), 25);
        QCOMPARE(w->Settings->Read().OP[0].ELCTime, 25);
    }

    // A paste that is not a number is refused whole; a number is taken.
    void pasteIntoTimeField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letters in DOTL") << "OP1DOTLTime" << "12ab34" << "60";
        QTest::newRow("unit in ELC") << "OP1ELCTime" << "60 s" << "10";
        QTest::newRow("number in ELC") << "OP1ELCTime" << "45" << "45";
    }
    void pasteIntoTimeField()
    {
        QFETCH(QString, field);
        QFETCH(QString, pasted);
        QFETCH(QString, shown);
        auto w = openWindow();
        QVERIFY(w);
        auto *edit = w->findChild<TimeEdit *>(field);
        QGuiApplication::clipboard()->setText(pasted);
        click(edit);
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        keys({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+v")});
        screenshot(QStringLiteral("time-paste-") + field + "-" + shown);
        QCOMPARE(edit->text(), shown);
        keys({QStringLiteral("Tab")});
        QCOMPARE(edit->Position(), shown.toInt());
    }

    // Ctrl+A in a code field selects its text, so that typing replaces it.
    void selectAllInCodeField()
    {
        auto w = openWindow();
        QVERIFY(w);
        QLineEdit *code = w->Grid->CodeEdits[1];
        click(code);
        typeText(QStringLiteral("1000"));
        keys({QStringLiteral("ctrl+a")});
        typeText(QStringLiteral("5555"));
        screenshot(QStringLiteral("code-select-all"));
        QCOMPARE(code->text(), QStringLiteral("5555"));
    }

    // Ctrl+F opens the find bar over the Name column; typed text finds a name, Enter and F3
    // go on, Escape closes it. A name typed in the grid is the user's at once.
    void findBarWithNames()
    {
        auto w = openWindow();
        QVERIFY(w);
        w->Users[40] = {"4040", Momentary, Disabled, "Ann Smith"};
        w->Users[520] = {"5200", Momentary, Disabled, "Bo Smith"};
        w->Grid->CodesScrollBarChange();
        click(w->Grid->NameEdits[2]);
        typeText(QStringLiteral("Zoe Lee"));
        QCOMPARE(w->Users[2].name, std::string("Zoe Lee"));

        keys({QStringLiteral("ctrl+f")});
        QVERIFY(w->Find->isVisible());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->Find->FindEdit));
        typeText(QStringLiteral("smith"));
        screenshot(QStringLiteral("find-bar-names"));
        QCOMPARE(w->Find->FindCountLabel->text(), QStringLiteral("1 of 2"));
        QCOMPARE(w->Grid->MarkedUser(), 40);
        QCOMPARE(w->Grid->Position(), 40);
        keys({QStringLiteral("Return")});
        QCOMPARE(w->Find->FindCountLabel->text(), QStringLiteral("2 of 2"));
        QCOMPARE(w->Grid->MarkedUser(), 520);
        keys({QStringLiteral("F3")});
        QCOMPARE(w->Grid->MarkedUser(), 40);
        keys({QStringLiteral("ctrl+a")});
        typeText(QStringLiteral("5200"));
        QCOMPARE(w->Grid->MarkedUser(), 520);
        keys({QStringLiteral("Escape")});
        QVERIFY(!w->Find->isVisible());
        QCOMPARE(w->Grid->MarkedUser(), -1);
    }

    // Batch Add starts at the first empty user, and asks before it replaces codes (default No).
    void batchAddOverOccupiedUsers()
    {
        auto w = openWindow();
        QVERIFY(w);
        for (int u = 0; u < 4; ++u)
            w->Users[u].code = std::to_string(2000 + u);
        w->Grid->CodesScrollBarChange();
        int startShown = -1;
        QStringList questions;
        ModalWatch batch([&](QWidget *d) {
            auto *dialog = qobject_cast<TBatchAdd *>(d);
            QVERIFY(dialog);
            startShown = dialog->StartUser();
            screenshot(QStringLiteral("batch-add-dialog"));
            const QStringList erase{QStringLiteral("End"), QStringLiteral("BackSpace"), QStringLiteral("BackSpace"),
                                    QStringLiteral("BackSpace")};
            click(dialog->UserNoEdit);
            keys(erase + QStringList{QStringLiteral("0")});
            click(dialog->NoCodesEdit);
            keys(erase + QStringList{QStringLiteral("5")});
            QCOMPARE(dialog->StartUser(), 0);
            QCOMPARE(dialog->CodeCount(), 5);
            {
                ModalWatch question([&](QWidget *q) {
                    questions << static_cast<TMessageForm *>(q)->memo()->text();
                    screenshot(QStringLiteral("batch-add-question"));
                    keys({QStringLiteral("Return")}); // the default: No
                }, dialog);
                click(dialog->OKButton);
                QTRY_VERIFY(!question.timer.isActive());
                QTRY_VERIFY(QApplication::activeModalWidget() == dialog);
            }
            QVERIFY(dialog->isVisible()); // still open, to choose another start
            keys({QStringLiteral("Escape")});
        });
        keys({QStringLiteral("alt+c")});
        keys({QStringLiteral("a")});
        QTRY_VERIFY(!batch.timer.isActive());
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(startShown, 4);
        QCOMPARE(questions,
                 QStringList{"4 users in this run already hold codes (User 000 to User 003). Replace them?"});
        for (int u = 0; u < 4; ++u)
            QCOMPARE(w->Users[u].code, std::to_string(2000 + u));
        QCOMPARE(w->Users[4].code, std::string());
    }

    // Menus and dialogs leave the main window's children as they were: no native X windows
    // of their own (a native menu bar and central widget repaint and take input apart).
    void noNativeChildren()
    {
        auto w = openWindow();
        QVERIFY(w);
        keys({QStringLiteral("alt+f")});
        keys({QStringLiteral("Escape"), QStringLiteral("Escape")});
        ModalWatch batch([&](QWidget *) { keys({QStringLiteral("Escape")}); });
        keys({QStringLiteral("alt+c")});
        keys({QStringLiteral("a")});
        QTRY_VERIFY(!batch.timer.isActive());
        QTRY_VERIFY(!QApplication::activeModalWidget());
        ModalWatch message([&](QWidget *) { keys({QStringLiteral("Tab"), QStringLiteral("space")}); });
        keys({QStringLiteral("alt+c")});
        keys({QStringLiteral("c")});
        QTRY_VERIFY(!message.timer.isActive());
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QStringList native;
        for (QWidget *c : w->findChildren<QWidget *>())
            if (!c->isWindow() && c->internalWinId())
                native << c->objectName() + QLatin1Char('/') + QLatin1String(c->metaObject()->className());
        QCOMPARE(native, QStringList());
    }

    // The window manager's close button during a Send: refused, and the status bar says why.
    void titleBarCloseDuringSend()
    {
        qeltest::QelctlSimulator sim({"--type", "QEL1", "--paced"});
        QVERIFY(!sim.path.isEmpty());
        qputenv("RUXS4_QEL_SIMULATOR_PORT", sim.path.toLocal8Bit());
        auto w = openWindow();
        qunsetenv("RUXS4_QEL_SIMULATOR_PORT");
        QVERIFY(w);
        QTRY_VERIFY_WITH_TIMEOUT(w->SendButton->isEnabled(), 5000);
        for (int u = 0; u < 300; ++u)
            w->Users[u].code = std::to_string(10000 + u);
        // Every message the Send brings is answered with its default.
        QStringList titles;
        QTimer answer;
        QWidget *answered = nullptr;
        answer.setInterval(50);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget *d = QApplication::activeModalWidget();
            if (d && d != answered && d->isVisible() && d->isActiveWindow()) {
                answered = d;
                titles << d->windowTitle();
                keys({QStringLiteral("Return")});
            }
        });
        answer.start();
        bool closeTried = false;
        QString said;
        QTimer closer;
        closer.setInterval(100);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            // Not while a question of the Send is up: the window manager's close then goes to
            // a window the question blocks, and nothing is said.
            if (closeTried || w->IsIdle() || QApplication::activeModalWidget())
                return;
            closeTried = true;
            // The close button is the rightmost of openbox's title bar.
            const QRect frame = w->frameGeometry();
            const int titleHeight = w->geometry().top() - frame.top();
            clickAt(QPoint(frame.right() - titleHeight / 2, frame.top() + titleHeight / 2));
            for (int i = 0; i < 100 && w->StatusBar->panelText(0) != CloseRefusedBusyText && !w->IsIdle(); ++i)
                QTest::qWait(50);
            said = w->StatusBar->panelText(0);
            screenshot(QStringLiteral("close-during-send"));
        });
        closer.start();
        click(w->SendButton);
        QTRY_VERIFY_WITH_TIMEOUT(closeTried && w->IsIdle() && !QApplication::activeModalWidget(), 60000);
        answer.stop();
        QVERIFY(w->isVisible());
        QCOMPARE(said, CloseRefusedBusyText);
        // Once idle, the same button closes the window, after asking about the codes set
        // above, which the decoder now holds but no file does: Discard.
        QString asked;
        ModalWatch discard([&](QWidget *d) {
            if (auto *form = qobject_cast<TMessageForm *>(d)) {
                asked = form->memo()->text();
                click(form->button(2));
            }
        });
        const QRect frame = w->frameGeometry();
        const int titleHeight = w->geometry().top() - frame.top();
        clickAt(QPoint(frame.right() - titleHeight / 2, frame.top() + titleHeight / 2));
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 10000);
        QVERIFY2(asked.startsWith(QStringLiteral("Save changes to the settings and users?")), qPrintable(asked));
    }
};

int main(int argc, char **argv)
{
    Application app(argc, argv);
    TestRealX test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_realx.moc"
