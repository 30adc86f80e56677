// The window's communication log: every Get, Send and Bulk Add kept (the last 20), saved by
// Tools > Save Communication Log…, and no code in what is saved.
#include <QtTest>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include "BulkModule.h"
#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "comm/BulkAddForm.h"
#include "comm/CommLogCommands.h"
#include "comm/PortScanner.h"
#include "comm/PortSelector.h"
#include "comm/TransferCommands.h"
#include "editing/UndoCommands.h"
#include "sim/DecoderSimulator.h"
#include "sim/Faults.h"
#include "sim/SimulatedLink.h"

using namespace qel;

namespace {

// Masks the log's timings before a search for codes: a wait logged as "8642 us" becomes "T us", so
// its digits can't pass for the user code 8642.
QString maskTimes(QString text)
{
    static const QRegularExpression us(QStringLiteral("\\d+ us"));
    return text.replace(us, QStringLiteral("T us"));
}

// A code's characters, and its wire bytes as hex with and without spaces.
QStringList formsOf(const QString &code)
{
    const CodeBytes wire = EncodeCode(code.toStdString());
    QStringList hex;
    // Two symbols share a wire byte, so the count rounds up: "97531" gives 3 bytes and "8642"
    // gives 2. Bytes beyond those are left out of the search text.
    for (int i = 0; i < (code.size() + 1) / 2; ++i)
        hex << QStringLiteral("%1").arg(wire[static_cast<std::size_t>(i)], 2, 16, QLatin1Char('0')).toUpper();
    return {code, hex.join(QLatin1Char(' ')), hex.join(QString())};
}

// Runs Bulk Add on the dialog's port: opens when the dialog shows.
void WhenBulkAddShown(std::function<void(TBulkAdd &)> act)
{
    // Each try runs from the event loop and queues the next one until the dialog is visible. Call
    // this before the step that opens the dialog, because that step returns only after the dialog
    // has closed. The lambda holds its own copy of act, so it outlives this call.
    QTimer::singleShot(0, [act] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<TBulkAdd *>(w); d && d->isVisible()) {
                act(*d);
                // Leaves at once, since act may have closed the dialog and the walk over the
                // widgets has nothing more to find.
                return;
            }
        WhenBulkAddShown(act);
    });
}

using Module = qeltest::BulkModule;

} // namespace

// Each test drives a real window or process against a simulator. Message dialogs are answered by
// the responder that init() installs, which shares messages_ and answers_ with the tests.
class TestCommLogWindow : public QObject {
    Q_OBJECT
    QStringList messages_;
    // Button numbers for the coming dialogs, used up from the front. Once it is empty, button 1 is
    // pressed.
    QList<int> answers_;

private slots:
    void init()
    {
        messages_.clear();
        answers_.clear();
        // Records the title before the click, so a test can prove which dialogs appeared, or that
        // none did, by comparing messages_.
        SetMessageDialogResponder([this](TMessageForm &f) {
            messages_ << f.windowTitle();
            f.button(answers_.isEmpty() ? 1 : answers_.takeFirst())->click();
        });
    }
    // Runs after a failed test too, so the responder, which captures this object, does not stay
    // installed.
    void cleanup() { SetMessageDialogResponder(nullptr); }

    void menuItemInTools()
    {
        MainWindow w;
        auto *item = w.findChild<QAction *>(QStringLiteral("SaveCommunicationLogMenuItem"));
        QVERIFY(item);
        QVERIFY(w.ToolsMenu->actions().contains(item));
        QCOMPARE(item->text(), QStringLiteral("Save Communication &Log…"));
        QVERIFY(!item->statusTip().isEmpty());
    }

    // Makes three exchanges (a Get, a Users Only send and a failing Get), saves them through the
    // menu item, and searches the file for every code that was in play.
    void exchangesKeptAndSavedWithoutCodes()
    {
        sim::SimConfig config;
        config.Type = sim::QelType::QEL2;
        config.Series = 3;
        config.Settings.ManagementCode = "97531";
        // Slot, code, then the modes of the two outputs, 1 for momentary and 2 for toggle. Slot
        // 640 exists only on series 3, which has 800 slots where the others have 400.
        config.Users = {{0, "8642", 2, 1}, {1, "4#8*2", 1, 2}, {640, "731905", 1, 1}};
        sim::DecoderSimulator decoder(config);
        sim::SimulatedLink simLink(decoder);
        simLink.Close();

        MainWindow w;
        w.CheckPortTimer->stop();
        // The window borrows this link. It is declared after the link and so destroyed before it,
        // even when a check returns early.
        w.Transfer->LinkOverride = &simLink;
        w.ManagementCode->setText(QStringLiteral("97531"));
        // The field's text and the encoded bytes are separate, so the test sets both whenever it
        // changes the code.
        w.ManagementCodeBytes = EncodeCode("97531");
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        // click() does nothing on a disabled button, so the test enables it first.
        w.GetButton->setEnabled(true);
        w.GetButton->click();
        QCOMPARE(messages_, QStringList());
        QCOMPARE(QString::fromStdString(w.Users[640].code), QStringLiteral("731905"));

        // A Send Users Only with a new management code and one more user.
        decoder.SetProgramMode(true);
        // Differs from the 97531 that the decoder holds, so the send must also write the
        // management code. The log should name that step without giving either code.
        w.ManagementCode->setText(QStringLiteral("2468#0"));
        w.ManagementCodeBytes = EncodeCode("2468#0");
        w.Users[7] = {"55012345", Momentary, Toggle};
        w.SendUsersButton->setEnabled(true);
        w.SendUsersButton->click();
        QCOMPARE(messages_, QStringList());
        QVERIFY(decoder.Memory().ManagementCode() == EncodeCode("2468#0"));

        // A Get that fails at block 5, over a window whose Users Only send left nothing
        // else to keep.
        w.Undo->Saved();
        // Series 3 reads 16 code blocks, so this Get breaks off partway. A missing reply to a
        // block ends it with result 4 and no retry.
        decoder.AddFault(*sim::ParseFault("no-reply@code-block:5"));
        w.GetSettingsButton->setEnabled(true);
        w.GetButton->setEnabled(true);
        w.GetButton->click();
        // The single title also shows that no question about unsaved changes came before the
        // failure.
        QCOMPARE(messages_, QStringList{QStringLiteral("Data Error")});

        CommLogCommands *log = w.Transfer->Log;
        // The failed Get counts as well: two successes and one failure.
        QCOMPARE(log->Store.Count(), std::size_t(3));

        QTemporaryDir dir;
        QString suggested;
        // Stands in for the file dialog. The name comes back without an extension, and the file is
        // then looked for as support.txt, so the command has to add the suffix.
        log->ChooseFile = [&](const QString &s) {
            suggested = s;
            return dir.filePath(QStringLiteral("support"));
        };
        w.findChild<QAction *>(QStringLiteral("SaveCommunicationLogMenuItem"))->trigger();
        QVERIFY(suggested.endsWith(QStringLiteral("qel-communication-log.txt")));
        QFile f(dir.filePath(QStringLiteral("support.txt")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY(text.startsWith(QStringLiteral("RUXs4 QEL communication log: the last 3 exchanges, oldest first\n")));
        for (const char *want : {"==== Exchange 1 ====\nDate: ", "Port: SIM\n", "Program: ruxs4-qel",
                                 "Asked: Get Settings & Users\nResult: 0 (success)\n",
                                 "Asked: Send Users Only\nResult: 0 (success)\n", "set management code",
                                 "Result: 4 Data Error: Error in received data. Try again.\n",
                                 "code block 5 broken off after 0 bytes"})
            QVERIFY2(text.contains(QString::fromUtf8(want)), want);
        // Checks only the shape of the date, as its value changes with each run.
        static const QRegularExpression date(QStringLiteral("Date: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n"));
        QVERIFY(date.match(text).hasMatch());

        const QString masked = maskTimes(text);
        // Covers the old and new management codes and the users' codes, those with * and #
        // included, each in all three forms.
        for (const char *code : {"97531", "2468#0", "8642", "4#8*2", "731905", "55012345"})
            for (const QString &form : formsOf(QString::fromLatin1(code)))
                QVERIFY2(!masked.contains(form, Qt::CaseInsensitive), qPrintable(form));

        // Saving again over the file asks first; No leaves it as it was.
        log->Store.Add("Asked: more\n");
        // Button 2 is No. The store now has a fourth entry, so a log saved now could not equal the
        // text read earlier.
        answers_ = {2};
        messages_.clear();
        w.findChild<QAction *>(QStringLiteral("SaveCommunicationLogMenuItem"))->trigger();
        QCOMPARE(messages_, QStringList{QStringLiteral("Warning")});
        QVERIFY(f.seek(0));
        QCOMPARE(QString::fromUtf8(f.readAll()), text);

        // Only the last twenty stay.
        decoder.SetProgramMode(false);
        // The store holds 4 entries by now. Twenty more make 24, so the oldest 4 must go and the
        // front one must be a Get Settings Only.
        for (int i = 0; i < 20; ++i) {
            w.GetSettingsButton->setEnabled(true);
            w.GetSettingsButton->click();
        }
        QCOMPARE(log->Store.Count(), std::size_t(20));
        QVERIFY(QString::fromStdString(log->Store.Exchanges().front()).contains(QStringLiteral("Asked: Get Settings Only")));
        w.Transfer->LinkOverride = nullptr;
    }

    // Runs the command-line tool as separate processes: one simulates the decoder while three
    // others get, send and fail to log in. Both sides' traces are then compared.
    void qelctlTrace()
    {
        QTemporaryDir dir;
        QProcess sim;
        sim.start(QStringLiteral(QELCTL),
                  {"simulate", "--code", "97531", "--users", "3", "--trace", dir.filePath("decoder.txt")});
        QVERIFY(sim.waitForStarted(5000) && sim.waitForReadyRead(10000));
        // The simulator's first line of output is the port path that the other commands are given.
        const QString port = QString::fromLocal8Bit(sim.readLine()).trimmed();
        const auto run = [&](const QStringList &args) {
            QProcess p;
            p.start(QStringLiteral(QELCTL), args);
            p.waitForFinished(30000);
            return p.exitCode();
        };
        // A file that can't be opened reads as empty, so the checks for expected text fail on it.
        const auto read = [&](const QString &name) {
            QFile f(dir.filePath(name));
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        const QString file = dir.filePath("d.qel");
        // The order matters: this get writes d.qel, which the send then reads. The last get uses a
        // wrong code, and its exit code 2 is the result number in its trace.
        QCOMPARE(run({"get", "--code", "97531", "--trace", dir.filePath("get.txt"), "-o", file, port}), 0);
        QCOMPARE(run({"send", "--users-only", "--trace", dir.filePath("send.txt"), port, file}), 0);
        QCOMPARE(run({"get", "--code", "11111", "--trace", dir.filePath("refused.txt"), "-o", file, port}), 2);
        // The decoder's trace is read only after its process has been told to stop and waited for.
        sim.terminate();
        sim.waitForFinished(5000);

        const QString get = read("get.txt"), send = read("send.txt"), refused = read("refused.txt");
        // The decoder's side of the same three exchanges, named the same way.
        const QString decoder = read("decoder.txt");
        QVERIFY(decoder.contains(QStringLiteral("Asked: simulate: the decoder's side\n")));
        // One opening for each command. The four logins below are one for the first get, two for
        // the send and one for the refused get.
        QCOMPARE(decoder.count(QStringLiteral("port opened")), 3);
        // The send logs in twice: to write (after reading its backup) and to read back what it wrote.
        QCOMPARE(decoder.count(QStringLiteral("login (long)")), 4);
        QVERIFY(decoder.contains(QStringLiteral("slot 2: code of 4 digits")));
        // With three users, slots 0 and 1 travel as a pair and are logged together, while slot 2
        // stands alone.
        QVERIFY(decoder.contains(QStringLiteral("user slots 0 and 1: code of 4 digits, code of 4 digits (pair)")));
        QVERIFY(decoder.contains(QStringLiteral("reply to login: 'B' refused")));
        QVERIFY(get.contains(QStringLiteral("Port: ") + port + "\nProgram: qelctl"));
        QVERIFY(get.contains(QStringLiteral("Asked: Get Settings & Users\nResult: 0 (success)\n")));
        QVERIFY(get.contains(QStringLiteral("slot 2: code of 4 digits")));
        QVERIFY(send.contains(QStringLiteral("Asked: Send Users Only\nResult: 0 (success)\n")));
        QVERIFY(send.contains(QStringLiteral("clear users")));
        QVERIFY(refused.contains(QStringLiteral("Result: 2 Management Code Error: Incorrect Management Code.")));
        QVERIFY(refused.contains(QStringLiteral("reply to login: 'B' refused")));
        const QString masked = maskTimes(get + send + refused + decoder);
        for (const char *code : {"97531", "11111"})
            for (const QString &form : formsOf(QString::fromLatin1(code)))
                QVERIFY2(!masked.contains(form, Qt::CaseInsensitive), qPrintable(form));
        // The simulator's users hold 1000, 1007 and 1014 (as text they would match the
        // time-out constants, so only their bytes are looked for).
        for (const char *bytes : {"10 00", "10 07", "10 14"})
            QVERIFY2(!masked.contains(QString::fromLatin1(bytes)), bytes);
    }

    void bulkAddLoggedWithoutCodes()
    {
        QTemporaryDir dir;
        const QString trace = dir.filePath(QStringLiteral("module.txt"));
        auto module = std::make_unique<Module>();
        QVERIFY(module->Start({QStringLiteral("--trace"), trace}));
        MainWindow w;
        w.Transfer->Ports->SetScanner(std::make_unique<SystemPortScanner>(QStringList{module->path}));
        // Calls the port check directly rather than waiting for its timer. The scanner was given
        // only the module's path, so that is the port to be selected.
        w.Transfer->CheckPortTimerTimer();
        QTRY_COMPARE(w.Transfer->PortName(), module->path);
        QStringList replies;
        WhenBulkAddShown([&](TBulkAdd &d) {
            // The third code repeats the first, so the replies are taken, taken and refused (C2),
            // and only 2 codes end up listed.
            replies << module->Present(QStringLiteral("7*39")) << module->Present(QStringLiteral("60#18"))
                    << module->Present(QStringLiteral("7*39"));
            QTest::qWait(20);
            d.OKButton->click();
        });
        w.BulkAddMenuItem->trigger();
        QCOMPARE(replies, (QStringList{"7*39 F", "60#18 F", "7*39 C2"}));
        // The whole Bulk Add session is one exchange, however many codes were presented.
        QCOMPARE(w.Transfer->Log->Store.Count(), std::size_t(1));
        const QString text = QString::fromStdString(w.Transfer->Log->Store.FileText());
        QVERIFY(text.contains(QStringLiteral("Asked: Bulk Add\nResult: OK, 2 codes listed\n")));
        QVERIFY(text.contains(QStringLiteral("end of a code of 5 symbols")));
        QCOMPARE(text.count(QStringLiteral("'F': code taken")), 2);
        QCOMPARE(text.count(QStringLiteral("0xC2: code refused")), 1);
        const QString masked = maskTimes(text);
        // The module sends * as ':' and # as ';', so each code is looked for both as typed and as
        // sent.
        for (const char *code : {"7*39", "60#18", "7:39", "60;18"})
            QVERIFY2(!masked.contains(QString::fromLatin1(code)), code);
        // The module's characters '0'-';' as hex: 37 3A 33 39 and 36 30 3B 31 38.
        for (const char *hex : {"37 3A", "3A 33", "33 39", "36 30", "30 3B", "3B 31", "31 38"})
            QVERIFY2(!text.contains(QString::fromLatin1(hex)), hex);

        // The module's side, from the simulator's trace once it stops.
        module.reset();
        QFile f(trace);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString side = QString::fromUtf8(f.readAll());
        // 7*39 was presented twice and both times counts as 4 symbols, though the second was
        // refused. 60#18 has 5.
        QCOMPARE(side.count(QStringLiteral("end of a code of 4 symbols")), 2);
        QCOMPARE(side.count(QStringLiteral("'F': code taken")), 2);
        const QString sideMasked = maskTimes(side);
        for (const char *code : {"7*39", "60#18", "7:39", "60;18"})
            QVERIFY2(!sideMasked.contains(QString::fromLatin1(code)), code);
        // Adjacent byte pairs are searched for, so even a fragment is caught: 37 3A 33 39 gives 37
        // 3A, 3A 33 and 33 39.
        for (const char *hex : {"37 3A", "3A 33", "33 39", "36 30", "30 3B", "3B 31", "31 38"})
            QVERIFY2(!side.contains(QString::fromLatin1(hex)), hex);
    }
};

// The tests need widgets, so this main creates a full application object. The .moc include below
// is needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestCommLogWindow)
#include "tst_commlog_window.moc"
