// Bulk Add end to end: the dialog on a real serial port, a simulated interface module on a
// pseudo-terminal presenting codes, the replies it gets, and the merge into the table.
#include <QtTest>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryFile>
#include <QToolButton>

#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "comm/BulkAddForm.h"
#include "comm/PortScanner.h"
#include "comm/PortSelector.h"
#include "comm/TransferCommands.h"
#include "editing/BatchAddUpDown.h"

using namespace qel;

namespace {

void WhenBulkAddShown(const std::function<void(TBulkAdd &)> &act)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (auto *d = qobject_cast<TBulkAdd *>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            act(*d);
        }
    });
    poll->start(10);
}

QStringList Lines(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// `qelctl simulate --bulk-stdin`: codes go in on its standard input, replies come out on stdout.
struct Module {
    QProcess process;
    QString path;
    QStringList replies;
    QByteArray pending;

    bool Start()
    {
        process.start(QStringLiteral(QELCTL), {QStringLiteral("simulate"), QStringLiteral("--bulk-stdin")});
        if (!process.waitForStarted(5000))
            return false;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [this] {
            pending += process.readAllStandardOutput();
            qsizetype nl;
            while ((nl = pending.indexOf('\n')) >= 0) {
                const QString line = QString::fromLatin1(pending.left(nl));
                pending.remove(0, nl + 1);
                if (path.isEmpty())
                    path = line;
                else if (line.startsWith(QLatin1String("bulk ")))
                    replies << line.mid(5);
            }
        });
        QElapsedTimer t;
        t.start();
        while (path.isEmpty() && t.elapsed() < 5000)
            QTest::qWait(10);
        return !path.isEmpty();
    }
    // Presents one code and waits for the reply the program gives it.
    QString Present(const QString &code)
    {
        const qsizetype before = replies.size();
        process.write(code.toLatin1() + '\n');
        QElapsedTimer t;
        t.start();
        while (replies.size() == before && t.elapsed() < 6000)
            QTest::qWait(10);
        return replies.size() > before ? replies.last() : QString();
    }
    ~Module()
    {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
    }
};

void UsePort(MainWindow &w, const QString &path)
{
    w.Transfer->Ports->SetScanner(std::make_unique<SystemPortScanner>(QStringList{path}));
    w.Transfer->CheckPortTimerTimer();
}

} // namespace

class TestBulkWindow : public QObject {
    Q_OBJECT
    QStringList messages_;

private slots:
    void init()
    {
        messages_.clear();
        SetMessageDialogResponder([this](TMessageForm &f) {
            messages_ << f.windowTitle() + QLatin1Char('|') + f.memo()->text();
            f.button(1)->click();
        });
    }
    void cleanup() { SetMessageDialogResponder(nullptr); }

    void presentedCodesMergedOnOK()
    {
        Module module;
        QVERIFY(module.Start());
        MainWindow w;
        w.DecoderType->setCurrentIndex(1);
        w.Users.ActiveUserCount = 600;
        w.Users[0] = {"5555", Disabled, Disabled};
        w.Users[12] = {"9999", Toggle, Toggle};
        UsePort(w, module.path);
        QTRY_COMPARE(w.Transfer->PortName(), module.path);

        struct Step {
            QString code, reply, status;
        };
        const QList<Step> steps{
            {"1234", "1234 F", "1 codes read"},
            {"*123", "*123 C2", "Invalid Code, 1 codes read"},
            {"1234", "1234 C2", "Card already read, 1 codes read"},
            {"\\xB4\\xB3\\xB2\\xB1", "\\xB4\\xB3\\xB2\\xB1 F", "2 codes read"},
            {"5555", "5555 F", "3 codes read"},
        };
        QStringList replies, statuses, opening;
        QString status;
        WhenBulkAddShown([&](TBulkAdd &d) {
            status = w.StatusText();
            opening = Lines(d.CodesReceivedListBox);
            d.UserNoEdit->setText(QStringLiteral("10"));
            d.Output1ComboBox->setCurrentIndex(Toggle);
            d.Output2ComboBox->setCurrentIndex(Disabled);
            for (const Step &s : steps) {
                replies << module.Present(s.code);
                QTest::qWait(20);
                statuses << Lines(d.CodesReceivedListBox).last();
            }
            QCOMPARE(Lines(d.CodesReceivedListBox), (QStringList{"1234", "4321", "5555", "3 codes read"}));
            d.OKButton->click();
        });
        w.BulkAddMenuItem->trigger();

        QCOMPARE(status, QStringLiteral("Reading in codes through RUX"));
        QCOMPARE(opening, QStringList{"0 codes read"});
        for (int i = 0; i < steps.size(); ++i) {
            QCOMPARE(replies.value(i), steps[i].reply);
            QCOMPARE(statuses.value(i), steps[i].status);
        }
        QCOMPARE(QString::fromStdString(w.Users[10].code), QStringLiteral("1234"));
        QCOMPARE(int(w.Users[10].output1), int(Toggle));
        QCOMPARE(int(w.Users[10].output2), int(Disabled));
        QCOMPARE(QString::fromStdString(w.Users[11].code), QStringLiteral("4321"));
        // 5555 is user 0's: its slot in the range is left without code, its modes kept.
        QCOMPARE(QString::fromStdString(w.Users[12].code), QString());
        QCOMPARE(int(w.Users[12].output1), int(Toggle));
        QCOMPARE(messages_, QStringList{"Code Error|Some codes read in are already in memory.\n\n"
                                        "These user locations have been left blank."});
        QVERIFY(w.StatusText() != QStringLiteral("Reading in codes through RUX"));

        // The port was closed: a second Bulk Add opens it again; Cancel keeps the table.
        const UserTable before = w.Users;
        QStringList second;
        WhenBulkAddShown([&](TBulkAdd &d) {
            second << Lines(d.CodesReceivedListBox).join(QLatin1Char(','));
            second << module.Present(QStringLiteral("7777"));
            QTest::qWait(20);
            second << Lines(d.CodesReceivedListBox).join(QLatin1Char(','));
            d.CancelButton->click();
        });
        w.BulkAddMenuItem->trigger();
        QCOMPARE(second, (QStringList{"0 codes read", "7777 F", "7777,1 codes read"}));
        QVERIFY(w.Users == before);
    }

    void portThatCannotBeOpened()
    {
        QTemporaryFile notAPort;
        QVERIFY(notAPort.open());
        MainWindow w;
        UsePort(w, notAPort.fileName());
        QTRY_COMPARE(w.Transfer->PortName(), notAPort.fileName());
        bool shown = false;
        WhenBulkAddShown([&](TBulkAdd &d) {
            shown = true;
            d.reject();
        });
        w.BulkAddMenuItem->trigger();
        QVERIFY(!shown);
        QCOMPARE(messages_, QStringList{"Communications Error|Unable to open " + notAPort.fileName() +
                                        ".\n\nPort may be in use by another program."});
        w.BulkAddMenuItem->trigger(); // let the poller go
        QTest::qWait(30);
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
        QCOMPARE(d.UserNoUpDown->Max(), 599);
        QCOMPARE(d.Output1ComboBox->currentText(), QStringLiteral("Momentary"));
        QCOMPARE(d.Output2ComboBox->currentText(), QStringLiteral("Momentary"));
        QCOMPARE(d.Output2ComboBox->isEnabled(), twoDoor);
        QCOMPARE(d.CodesReceivedListBox->focusPolicy(), Qt::NoFocus);
        QVERIFY(d.OKButton->isDefault());
        QCOMPARE(Lines(d.CodesReceivedListBox), QStringList{"0 codes read"});
        // The start user wraps with its spinner and is bounded when typed.
        d.show();
        QTest::mouseClick(d.UserNoUpDown->DownButton(), Qt::LeftButton);
        QCOMPARE(d.UserNoEdit->text(), QStringLiteral("599"));
        d.UserNoEdit->setText(QStringLiteral("999"));
        QCOMPARE(d.UserNoEdit->text(), QStringLiteral("599"));
    }
};

QTEST_MAIN(TestBulkWindow)
#include "tst_bulk_window.moc"
