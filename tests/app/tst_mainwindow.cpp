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

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/StatusBarWidget.h"

using namespace qel;

namespace {
// An object whose event handler throws, as a handler converting an empty field would.
class Thrower : public QObject {
public:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("'' is not a valid integer value");
        return QObject::event(e);
    }
};
} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void layoutAndTitle()
    {
        MainWindow w;
        QCOMPARE(w.windowTitle(), QString("RUXs4 QEL Programmer"));
        QCOMPARE(w.FormPanel->size(), QSize(692, 481));
        QCOMPARE(w.GetButton->geometry(), QRect(4, 4, 117, 25));
        QCOMPARE(w.SendUsersButton->geometry(), QRect(264, 35, 117, 25));
        QCOMPARE(w.CodesGroupBox->geometry(), QRect(367, 65, 321, 392));
        QCOMPARE(w.StatusBar->geometry(), QRect(4, 460, 533, 19));
        QCOMPARE(w.GetButton->text(), QString("&Get Settings && Users"));
        QCOMPARE(w.GetButton->statusTip(), QString("Gets User Codes and Settings from QEL"));
        QCOMPARE(w.DecoderType->currentText(), QString("QEL1"));
        QCOMPARE(w.DecoderSeries->currentText(), QString("3"));
        QCOMPARE(w.ManagementCode->maxLength(), 9);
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
        QStatusTipEvent none{QString()};
        QApplication::sendEvent(w.GetButton, &none);
        QCOMPARE(w.StatusBar->panelText(0), QString());
    }

    void menuHeadingCommitsByName_data()
    {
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
        auto *field = new QLineEdit(w.FormPanel);
        field->setObjectName(name);
        field->show();
        QWidget *seen = nullptr;
        int calls = 0;
        if (registered)
            w.RegisterExitHandler(field, [&](QWidget *sender) {
                seen = sender;
                ++calls;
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
            BusyGuard busy(w);
            QVERIFY(!w.IsIdle());
            QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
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
        QVERIFY(w.close());
    }

    void exceptionInHandlerIsReportedAndCarriesOn()
    {
        Thrower thrower;
        QString shownText, shownTitle;
        // The error box is modal; read it and close it as a user would, once it is up.
        QTimer closer;
        closer.setInterval(10);
        connect(&closer, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                shownText = box->text();
                shownTitle = box->windowTitle();
                box->accept();
            }
        });
        closer.start();
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        QTRY_COMPARE(shownText, QString("'' is not a valid integer value"));
        QCOMPARE(shownTitle, QString("RUXs4 QEL Programmer"));
        // The program carries on: events are still delivered.
        bool ran = false;
        QTimer::singleShot(0, [&] { ran = true; });
        QTRY_VERIFY(ran);
    }
};

int main(int argc, char **argv)
{
    qel::Application app(argc, argv);
    TestMainWindow t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_mainwindow.moc"
