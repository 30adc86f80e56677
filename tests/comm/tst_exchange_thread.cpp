// Exchanges on a thread of their own: the window's event loop keeps running while a read
// waits, and whatever the exchange asks of the window (questions, progress, the controls the
// type rule changes, the failure message) still happens on the window's thread, with the port
// open, in order.
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "QelctlSimulator.h"
#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "app/StatusBarWidget.h"
#include "comm/Codec.h"
#include "comm/ExchangeThread.h"
#include "comm/PortScanner.h"
#include "comm/PortSelector.h"
#include "safety/SafeSendCommands.h"
#include "comm/TransferCommands.h"
#include "editing/UndoCommands.h"
#include "sim/DecoderSimulator.h"
#include "sim/SimulatedLink.h"

using namespace qel;

namespace {

using qeltest::QelctlSimulator;

// Every gap between the ticks of a 5 ms timer is time the window's event loop did not run.
struct LoopWatch {
    LoopWatch()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longestGap = std::max(longestGap, now - last);
            last = now;
            ++ticks;
            if (onTick)
                onTick();
        });
        clock.start();
        timer.start();
    }
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0, longestGap = 0;
    int ticks = 0;
    std::function<void()> onTick;
};

// A slow decoder: the in-process simulator behind reads that each block for a while, with
// the thread of every call kept.
class SlowLink : public Link {
public:
    explicit SlowLink(sim::DecoderSimulator &decoder) : inner_(decoder) { inner_.Close(); }
    std::atomic<int> callsOnWindowThread{0}, calls{0}, slowReads{0};

    bool Open() override { return note(), inner_.Open(); }
    void Close() override { inner_.Close(); }
    bool IsOpen() const override { return inner_.IsOpen(); }
    std::string PortName() const override { return "slow"; }
    void Write(const std::uint8_t *d, std::size_t n) override
    {
        note();
        inner_.Write(d, n);
    }
    std::size_t Read(std::uint8_t *d, std::size_t n) override
    {
        note();
        // The first replies come late, as from a decoder busy with its keypad.
        if (slowReads < 3) {
            ++slowReads;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        inner_.SetReadTotalConstant(ReadTotalConstant());
        return inner_.Read(d, n);
    }
    std::size_t InputCount() override { return inner_.InputCount(); }
    void ClearBuffers() override { inner_.ClearBuffers(); }
    std::uint32_t TickCount() override { return inner_.TickCount(); }
    void Idle() override { inner_.Idle(); }

private:
    void note()
    {
        ++calls;
        if (QThread::currentThread() == qApp->thread())
            ++callsOnWindowThread;
    }
    sim::SimulatedLink inner_;
};

struct Dialogs {
    explicit Dialogs(std::function<void(TMessageForm &)> also = {})
    {
        SetMessageDialogResponder([this, also](TMessageForm &f) {
            titles << f.windowTitle();
            onWindowThread = onWindowThread && QThread::currentThread() == qApp->thread();
            if (also)
                also(f);
            f.button(answer)->click();
        });
    }
    ~Dialogs() { SetMessageDialogResponder(nullptr); }
    QStringList titles;
    bool onWindowThread = true;
    int answer = 1;
};

} // namespace

class TestExchangeThread : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        main = std::make_unique<MainWindow>();
        main->CheckPortTimer->stop();
        main->show();
    }
    void cleanup()
    {
        main.reset();
        QVERIFY(!ExchangeThreadRunning());
    }

    // The job runs elsewhere while the window's timers fire; what it sends back runs on the
    // window's thread, the blocking call before the job goes on, the queued ones in order and
    // all before the exchange is over.
    void jobRunsOffWindowThread()
    {
        LoopWatch watch;
        std::vector<int> seen;
        bool waitedFor = false, elsewhere = false, runningInside = false;
        RunOffWindowThread([&] {
            elsewhere = QThread::currentThread() != qApp->thread();
            runningInside = ExchangeThreadRunning();
            for (int i = 0; i < 50; ++i)
                PostToWindowThread([&seen, i] {
                    QVERIFY(QThread::currentThread() == qApp->thread());
                    seen.push_back(i);
                });
            OnWindowThread([&] { waitedFor = QThread::currentThread() == qApp->thread(); });
            QVERIFY(waitedFor); // set before OnWindowThread returned
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            PostToWindowThread([&seen] { seen.push_back(50); });
        });
        QVERIFY(elsewhere);
        QVERIFY(runningInside);
        QVERIFY(!ExchangeThreadRunning());
        QCOMPARE(seen.size(), std::size_t(51));
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        // 200 ms asleep in the job: the loop went on ticking meanwhile.
        QVERIFY2(watch.ticks >= 10, qPrintable(QString::number(watch.ticks)));
        QVERIFY2(watch.longestGap < 120, qPrintable(QString::number(watch.longestGap)));
    }

    // A read that blocks for 150 ms stops the exchange, not the window: the link is used only
    // off the window's thread, the window answers meanwhile and refuses to close, and the
    // Get still fills the window (the type rule's controls included).
    void blockingReadsLeaveWindowLive()
    {
        sim::SimConfig config;
        config.Type = sim::QelType::QEL2;
        config.Series = 3;
        config.Settings.OP[0].ELCTime = 42;
        config.Users = {{0, "1122", 2, 1}, {799, "99887", 1, 2}};
        sim::DecoderSimulator decoder(config);
        SlowLink link(decoder);
        main->Transfer->LinkOverride = &link;
        main->Transfer->OverrideOffWindowThread = true;
        Dialogs dialogs;
        LoopWatch watch;
        int refusedCloses = 0, progressSeen = 0;
        watch.onTick = [&] {
            if (ExchangeThreadRunning()) {
                refusedCloses += !main->close();
                progressSeen = std::max(progressSeen, main->ProgressBar->value());
            }
        };
        main->GetButton->setEnabled(true);
        main->GetButton->click();
        QCOMPARE(dialogs.titles, QStringList());
        QVERIFY(link.calls > 100);
        QCOMPARE(link.callsOnWindowThread.load(), 0);
        QCOMPARE(link.slowReads.load(), 3);
        QVERIFY2(watch.longestGap < 100, qPrintable(QString::number(watch.longestGap)));
        QVERIFY(refusedCloses > 0);
        QVERIFY(main->isVisible());
        QVERIFY(progressSeen > 0);
        QCOMPARE(main->ProgressBar->value(), 0);
        QCOMPARE(main->DecoderSeries->currentText(), QString("3"));
        QCOMPARE(main->findChild<QLineEdit *>("OP1ELCTime")->text(), QString("42"));
        QVERIFY((main->Users[0] == UserSlot{"1122", Toggle, Momentary}));
        QVERIFY((main->Users[799] == UserSlot{"99887", Momentary, Toggle}));
        QVERIFY(main->IsIdle());
        main->Transfer->LinkOverride = nullptr;
    }

    // The serial port itself, on `qelctl simulate`: a Get and a Send (backup and read-back
    // on) end as on the window's thread; a failed Get reports with the window usable and the
    // port still open, and no command starts until its thread has closed it.
    void serialPortExchanges()
    {
        QelctlSimulator sim({"--code", "2468", "--users", "5", "--unpaced"});
        QVERIFY(!sim.path.isEmpty());
        selectPort(sim.path);
        QVERIFY(main->GetButton->isEnabled());
        const QString connected = sim.path + " - Connected";

        // Wrong code: the failure is shown at once, from the window's thread, port open.
        main->ManagementCode->setText("1111");
        main->ManagementCodeBytes = EncodeCode("1111");
        bool enabledUnder = false, busyUnder = false;
        QString panelUnder;
        {
            Dialogs failed([&](TMessageForm &) {
                enabledUnder = main->isEnabled();
                busyUnder = !main->IsIdle();
                panelUnder = main->StatusBar->panelText(1);
            });
            main->GetButton->click();
            QCOMPARE(failed.titles, QStringList{"Management Code Error"});
            QVERIFY(failed.onWindowThread);
        }
        QVERIFY(enabledUnder);
        QVERIFY(busyUnder);
        QCOMPARE(panelUnder, connected);
        QVERIFY(main->IsIdle());
        QCOMPARE(main->StatusBar->panelText(1), sim.path);

        main->ManagementCode->setText("2468");
        main->ManagementCodeBytes = EncodeCode("2468");
        {
            Dialogs none;
            main->GetButton->click();
            QCOMPARE(none.titles, QStringList());
        }
        QVERIFY((main->Users[4] == UserSlot{"1028", Momentary, Momentary}));

        // A Send with backup and verify, then a Get of what it wrote.
        main->Transfer->Safety->BackupBeforeSendMenuItem->setChecked(true);
        main->Transfer->Safety->VerifyAfterSendMenuItem->setChecked(true);
        QTemporaryDir home;
        qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
        main->Users[7] = UserSlot{"97531", Toggle, Momentary};
        {
            Dialogs none;
            main->SendButton->click();
            QCOMPARE(none.titles, QStringList());
        }
        QVERIFY(main->StatusBar->panelText(0).startsWith("Backup saved: "));
        main->Users.Clear();
        main->Undo->Saved(); // the emptied table is nothing to keep: the Get asks nothing
        main->GetUsersButton->click();
        QVERIFY((main->Users[7] == UserSlot{"97531", Toggle, Momentary}));
        QVERIFY((main->Users[0] == UserSlot{"1000", Momentary, Momentary}));
        qunsetenv("XDG_DATA_HOME");
    }

    // A question during the exchange is a modal dialog on the window's thread while the
    // exchange waits with the port open; No stops it there.
    void questionWhilePortOpen()
    {
        QelctlSimulator sim({"--type", "QEL1", "--series", "1", "--unpaced"});
        QVERIFY(!sim.path.isEmpty());
        selectPort(sim.path);
        main->Transfer->Safety->BackupBeforeSendMenuItem->setChecked(false);
        main->Transfer->Safety->VerifyAfterSendMenuItem->setChecked(false);
        QString panelUnder;
        bool disabledUnder = false;
        Dialogs dialogs([&](TMessageForm &) {
            panelUnder = main->StatusBar->panelText(1);
            disabledUnder = !main->IsIdle();
        });
        dialogs.answer = 2; // No
        main->SendButton->setEnabled(true);
        main->SendButton->click();
        QCOMPARE(dialogs.titles, QStringList{"Error Sending Settings"});
        QVERIFY(dialogs.onWindowThread);
        QCOMPARE(panelUnder, sim.path + " - Connected");
        QVERIFY(disabledUnder);
        QVERIFY(main->IsIdle());
        QCOMPARE(main->DecoderSeries->currentIndex(), 0);
    }

private:
    // The simulator's terminal as the only interface module, selected.
    void selectPort(const QString &path)
    {
        main->Transfer->Ports->SetScanner(std::make_unique<SystemPortScanner>(QStringList{path}, sysfs.path()));
        main->Transfer->CheckPortTimerTimer();
        QCOMPARE(main->Transfer->PortName(), path);
    }

    std::unique_ptr<MainWindow> main;
    QTemporaryDir sysfs; // no USB devices
};

QTEST_MAIN(TestExchangeThread)
#include "tst_exchange_thread.moc"
