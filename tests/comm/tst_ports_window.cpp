// The ComPort menus, status-bar panel 1 and the Get/Send buttons as the port set changes.
#include <QtTest>

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "app/MainWindow.h"
#include "app/StatusBarWidget.h"
#include "comm/PortSelector.h"
#include "comm/TransferCommands.h"

using namespace qel;

namespace {

// The ports the test says are present: "COM4*" a module, "COM4" another serial port.
class FakeScanner : public PortScanner {
public:
    // Changing this text does nothing by itself; the window sees the new set at its next tick.
    QString present;
    // Counts calls of Ports but not of PortNames, so a test can tell a full device scan from the
    // cheap look at the names.
    int scans = 0;

    std::vector<std::string> PortNames() override
    {
        // Taken from the same text as Ports, so names and records cannot disagree within a tick.
        // Goes through Records directly to leave the scan count alone.
        std::vector<std::string> names;
        for (const auto &r : Records())
            names.push_back(r.Name);
        return names;
    }
    std::vector<PortRecord> Ports() override
    {
        ++scans;
        return Records();
    }

private:
    std::vector<PortRecord> Records() const
    {
        std::vector<PortRecord> records;
        for (QString name : present.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            PortRecord r;
            r.HasUsbIds = true;
            // Both kinds of port get the module's IDs here, so the description alone decides which
            // of them the menus offer.
            r.VendorId = ModuleVendorId;
            r.ProductId = ModuleProductId;
            if (name.endsWith(QLatin1Char('*'))) {
                name.chop(1);
                r.BusDescription = std::string(ModuleDescriptions[1]);
            } else {
                r.BusDescription = "CP2102 USB to UART Bridge Controller"; // same IDs, not ours
            }
            r.Name = name.toStdString();
            records.push_back(r);
        }
        return records;
    }
};

// One entry per action in menu order, so a comparison covers the order and number of the items as
// well as their texts.
QStringList Column(QMenu *menu, const std::function<QString(QAction *)> &field)
{
    QStringList out;
    for (QAction *a : menu->actions())
        out << field(a);
    return out;
}

// One character per item: three items with the second checked give ".x.", and an empty menu gives
// "". Two checked items would show up as two x.
QString Checked(QMenu *menu)
{
    QString out;
    for (QAction *a : menu->actions())
        out += a->isChecked() ? QLatin1Char('x') : QLatin1Char('.');
    return out;
}

QList<QPushButton *> TransferButtons(MainWindow &w)
{
    return {w.GetButton, w.GetSettingsButton, w.GetUsersButton,
            w.SendButton, w.SendSettingsButton, w.SendUsersButton};
}

} // namespace

// Each test works on a real window whose port scanner has been replaced by the fake one. Most
// tests change the ports through Tick, which calls the timer's handler directly; the timer test
// and the simulator test let the real timer run instead.
class TestPortsWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> w_;
    // Not owned: the object was moved into the port selector. Valid only from init to cleanup,
    // like ports_, which comes from the window.
    FakeScanner *scanner_ = nullptr;
    PortSelector *ports_ = nullptr;

    // The order matters: the handler reads the set of ports while it runs. The call is direct, so
    // its effects can be checked at once without waiting for the event loop.
    void Tick(const QString &present)
    {
        scanner_->present = present;
        ports_->CheckPortTimerTimer();
    }

    // Both menus hold the same items in the same state; returns that state.
    void VerifyMenus(const QStringList &captions, const QString &checked)
    {
        // A failed check returns from this helper only, and the calling test runs on to its next
        // statement, though it is already marked as failed.
        for (QMenu *menu : {w_->ComPortMenu, w_->ComPortPopupMenu}) {
            QCOMPARE(Column(menu, [](QAction *a) { return a->text(); }), captions);
            QCOMPARE(Checked(menu), checked);
            for (QAction *a : menu->actions()) {
                QVERIFY(a->isCheckable());
                QVERIFY(a->actionGroup() && a->actionGroup()->isExclusive()); // radio items
                // The hint holds the bare port name, so the access-key mark is taken out of the
                // caption first: "COM&3" becomes "COM3". This works only for names that have no
                // "&" of their own.
                QCOMPARE(a->statusTip(), "Sets communications port to use to " + a->text().remove('&'));
            }
        }
    }

    // Holds for all six buttons alike, so it does not suit a decoder series that keeps some of
    // them off.
    void VerifyButtons(bool enabled)
    {
        for (QPushButton *b : TransferButtons(*w_))
            QVERIFY2(b->isEnabled() == enabled, qPrintable(b->objectName()));
    }

private slots:
    void init()
    {
        // Done before the window is built, so that a simulator port set in the environment of the
        // test run does not get in.
        qunsetenv(SimulatorPortVariable);
        w_ = std::make_unique<MainWindow>();
        ports_ = w_->Transfer->Ports;
        QVERIFY(ports_);
        auto scanner = std::make_unique<FakeScanner>();
        // The raw pointer has to be taken before the move, which leaves the local unique_ptr
        // empty.
        scanner_ = scanner.get();
        ports_->SetScanner(std::move(scanner));
    }
    // Runs after every test and every data row, so no selection or open port carries over to the
    // next.
    void cleanup() { w_.reset(); }

    void timerStartsFastThenEverySecond()
    {
        QVERIFY(w_->CheckPortTimer->isActive());
        // Has to be read before any waiting: the first timeout raises the interval from 100 to
        // 1000 ms.
        QCOMPARE(w_->CheckPortTimer->interval(), 100);
        scanner_->present = QStringLiteral("COM5*");
        QTRY_COMPARE_WITH_TIMEOUT(w_->StatusBar->panelText(1), QStringLiteral("COM5"), 5000);
        QCOMPARE(w_->CheckPortTimer->interval(), 1000);
        QVERIFY(w_->CheckPortTimer->isActive());
        QCOMPARE(scanner_->scans, 1);
        // The set is unchanged: the next ticks do not scan the devices again.
        QTest::qWait(1100);
        // The wait of 1100 ms is longer than the interval, so at least one more tick has passed,
        // and the count is still 1.
        QCOMPARE(scanner_->scans, 1);
        scanner_->present = QStringLiteral("COM5* COM6*");
        QTRY_COMPARE_WITH_TIMEOUT(w_->ComPortMenu->actions().size(), 2, 5000);
        // One scan for the first set and one for the arrival of COM6, however many ticks lay
        // between them.
        QCOMPARE(scanner_->scans, 2);
    }

    void firstTick_data()
    {
        QTest::addColumn<QString>("present");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<QString>("panel");
        QTest::newRow("module on COM12") << "COM12*" << QStringList{"COM&12"} << "x" << "COM12";
        QTest::newRow("only other ports") << "COM1 COM3" << QStringList{} << "" << "";
        QTest::newRow("no ports") << "" << QStringList{} << "" << "";
        // COM4 is left out, and 2 sorts before 10; the first item after sorting is the one
        // selected.
        QTest::newRow("sorted by number") << "COM10* COM4 COM2*" << QStringList{"COM&2", "COM&10"} << "x." << "COM2";
        QTest::newRow("linux names") << "ttyUSB1* ttyS0 ttyUSB0*" << QStringList{"ttyUSB&0", "ttyUSB&1"} << "x." << "ttyUSB0";
    }
    void firstTick()
    {
        QFETCH(QString, present);
        QFETCH(QStringList, captions);
        QFETCH(QString, checked);
        QFETCH(QString, panel);
        Tick(present);
        VerifyMenus(captions, checked);
        QCOMPARE(w_->StatusBar->panelText(1), panel);
        QCOMPARE(ports_->PortName(), panel);
        QCOMPARE(w_->Transfer->PortName(), panel);
        // The buttons depend on modules, not on serial ports: "COM1 COM3" gives no captions, so
        // they stay disabled.
        VerifyButtons(!captions.isEmpty());
    }

    void seriesOneKeepsSettingsSendOff()
    {
        // With the first entry selected, Send and Send Settings stay off even though a module is
        // present; the other four follow the port as usual.
        w_->DecoderSeries->setCurrentIndex(0);
        Tick(QStringLiteral("COM3*"));
        QVERIFY(w_->GetButton->isEnabled() && w_->GetSettingsButton->isEnabled());
        QVERIFY(w_->GetUsersButton->isEnabled() && w_->SendUsersButton->isEnabled());
        QVERIFY(!w_->SendButton->isEnabled());
        QVERIFY(!w_->SendSettingsButton->isEnabled());
        w_->DecoderSeries->setCurrentIndex(2);
        // The same port again, so the set has not changed; the buttons must come back without a
        // new port arriving.
        Tick(QStringLiteral("COM3*"));
        VerifyButtons(true);
    }

    void choosingAndUnplugging()
    {
        Tick(QStringLiteral("COM3* COM7* COM9*"));
        // Chosen in the pop-up here and in the main menu further down; each time both menus have
        // to show the same mark.
        w_->ComPortPopupMenu->actions().at(2)->trigger();
        QCOMPARE(ports_->PortName(), QStringLiteral("COM9"));
        QCOMPARE(w_->StatusBar->panelText(1), QStringLiteral("COM9"));
        VerifyMenus({"COM&3", "COM&7", "COM&9"}, "..x");

        w_->ComPortMenu->actions().at(1)->trigger();
        QCOMPARE(ports_->PortName(), QStringLiteral("COM7"));
        VerifyMenus({"COM&3", "COM&7", "COM&9"}, ".x.");
        // Choosing the checked item again keeps it checked.
        w_->ComPortMenu->actions().at(1)->trigger();
        VerifyMenus({"COM&3", "COM&7", "COM&9"}, ".x.");

        // Another module unplugged: the choice stays.
        Tick(QStringLiteral("COM3* COM7*"));
        QCOMPARE(ports_->PortName(), QStringLiteral("COM7"));
        VerifyMenus({"COM&3", "COM&7"}, ".x");
        // The chosen one unplugged: the first remaining takes over.
        Tick(QStringLiteral("COM3* COM1"));
        // COM1 is present too and has the lower number, but it is not a module and so cannot take
        // over.
        QCOMPARE(ports_->PortName(), QStringLiteral("COM3"));
        QCOMPARE(w_->StatusBar->panelText(1), QStringLiteral("COM3"));
        VerifyMenus({"COM&3"}, "x");
        VerifyButtons(true);
        // The last one gone: nothing selected, nothing to press.
        Tick(QStringLiteral("COM1"));
        QCOMPARE(ports_->PortName(), QString());
        QCOMPARE(w_->StatusBar->panelText(1), QString());
        VerifyMenus({}, "");
        VerifyButtons(false);
    }

    void choosingIsIgnoredWhileBusy()
    {
        Tick(QStringLiteral("COM3* COM7*"));
        {
            // The guard marks the window busy until the end of the block, so the second trigger
            // below runs after it has been released.
            BusyGuard busy(*w_);
            w_->ComPortPopupMenu->actions().at(1)->trigger();
            QCOMPARE(ports_->PortName(), QStringLiteral("COM3"));
            QCOMPARE(w_->StatusBar->panelText(1), QStringLiteral("COM3"));
            // Triggering a checkable item moves the check mark by itself, so ignoring the choice
            // also means putting the mark back on COM3.
            VerifyMenus({"COM&3", "COM&7"}, "x.");
        }
        w_->ComPortPopupMenu->actions().at(1)->trigger();
        QCOMPARE(ports_->PortName(), QStringLiteral("COM7"));
    }

    void connectedWhileOpen()
    {
        Tick(QStringLiteral("COM3* COM7*"));
        // The handlers for opening and closing are called directly; no port is really opened.
        ports_->ComPortAfterOpen();
        QCOMPARE(w_->StatusBar->panelText(1), QStringLiteral("COM3 - Connected"));
        // The timer keeps running during an exchange; the panel keeps telling the truth.
        Tick(QStringLiteral("COM3* COM7*"));
        QCOMPARE(w_->StatusBar->panelText(1), QStringLiteral("COM3 - Connected"));
        ports_->ComPortAfterClose();
        QCOMPARE(w_->StatusBar->panelText(1), QStringLiteral("COM3"));
    }

    void rightClickOnStatusBar_data()
    {
        QTest::addColumn<int>("panel");
        // Held as an int so that it fits a plain data column, and cast back to Qt::MouseButton for
        // the click.
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("popup");
        QTest::newRow("right click on panel 1") << 1 << int(Qt::RightButton) << true;
        QTest::newRow("right click on panel 0") << 0 << int(Qt::RightButton) << false;
        QTest::newRow("left click on panel 1") << 1 << int(Qt::LeftButton) << false;
    }
    void rightClickOnStatusBar()
    {
        QFETCH(int, panel);
        QFETCH(int, button);
        QFETCH(bool, popup);
        Tick(QStringLiteral("COM3*"));
        w_->show();
        // The window has to be on screen before the click is sent and the pop-up's visibility is
        // checked.
        QVERIFY(QTest::qWaitForWindowExposed(w_.get()));
        QLabel *label = w_->StatusBar->panel(panel);
        QTest::mouseClick(label, Qt::MouseButton(button), {}, label->rect().center());
        QCOMPARE(w_->ComPortPopupMenu->isVisible(), popup);
        // Closes the pop-up so that it does not stay open into the next row; does nothing where
        // none was shown.
        w_->ComPortPopupMenu->hide();
    }

    // Both menus route their items' hints to panel 0 like every other control.
    void hintsReachPanelZero_data()
    {
        QTest::addColumn<bool>("popup");
        QTest::newRow("ComPort menu") << false;
        QTest::newRow("status-bar pop-up") << true;
    }
    void hintsReachPanelZero()
    {
        QFETCH(bool, popup);
        Tick(QStringLiteral("COM3* COM12*"));
        w_->show();
        QVERIFY(QTest::qWaitForWindowExposed(w_.get()));
        QMenu *menu = popup ? w_->ComPortPopupMenu : w_->ComPortMenu;
        // popup returns at once, where exec would block the test until the menu closed.
        menu->popup(w_->mapToGlobal(QPoint(100, 100)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QAction *item = menu->actions().at(1);
        // Highlights the item as pointing at it would, which is what sends the hint. Item 1 is
        // COM12, since 3 sorts before 12.
        menu->setActiveAction(item);
        QTRY_COMPARE_WITH_TIMEOUT(w_->StatusText(), QStringLiteral("Sets communications port to use to COM12"), 2000);
        menu->hide();
    }

    // With the simulator's port in the environment the window offers it with no hardware,
    // named for what it is.
    void simulatorPortOffered()
    {
        QTemporaryDir dir;
        const QString pty = dir.filePath(QStringLiteral("pts3"));
        QFile f(pty);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        qputenv(SimulatorPortVariable, pty.toLocal8Bit());
        // A window of its own, because the one from init was built without the variable and has
        // the fake scanner. The variable must be set before construction and can go right after
        // it.
        MainWindow w;
        qunsetenv(SimulatorPortVariable);
        QTRY_COMPARE_WITH_TIMEOUT(w.Transfer->PortName(), pty, 5000);
        QVERIFY(w.GetButton->isEnabled());
        QVERIFY(w.SendButton->isEnabled());
        QCOMPARE(w.StatusBar->panelText(1), pty);
        for (QMenu *menu : {w.ComPortMenu, w.ComPortPopupMenu}) {
            const auto items = menu->actions();
            // This window looks at the real ports as well, so the count of one holds only if no
            // real module is attached to the machine.
            QCOMPARE(items.size(), 1);
            // The path appears without an access-key mark, although it ends in a digit.
            QCOMPARE(items[0]->text(), "Simulated decoder (" + pty + ")");
            QVERIFY(items[0]->isChecked());
            QCOMPARE(items[0]->statusTip(), "Sets communications port to use to " + pty);
        }
        // Choosing it from the menu selects the port itself, not its caption.
        w.ComPortMenu->actions()[0]->trigger();
        QCOMPARE(w.Transfer->PortName(), pty);
    }
};

// Creates a full QApplication, which widgets, menus and the timer's event loop need.
QTEST_MAIN(TestPortsWindow)
#include "tst_ports_window.moc"
