// End to end through a real print queue: a private CUPS scheduler in a temp folder with one
// queue whose backend keeps each job's document, the program selecting that queue from the
// stored preferences, and a report printed from the Print Settings dialog.
// Skips, saying why, where no CUPS scheduler can be started.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app/MainWindow.h"
#include "print/PrintCommands.h"
#include "print/PrintForm.h"

using namespace qel;

namespace {

// Used to create the queue, to store the preference and to check the results, so the name has one
// source.
const QString Queue = QStringLiteral("QelReportQueue");

// Tries PATH first, then the sbin folders, which an ordinary user's PATH often lacks. Gives an
// empty string when both searches fail.
QString FindTool(const QString &name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return path;
}

// A short write counts as failure. With empty perms the file keeps the permissions it was created
// with.
bool WriteFile(const QString &path, const QByteArray &text, QFile::Permissions perms = {})
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return false;
    f.close();
    return perms ? f.setPermissions(perms) : true;
}

} // namespace

// initTestCase leaves either a running scheduler with the queue added or a reason in skipReason_;
// printThroughQueue looks at that reason before anything else.
class TestCupsPrint : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void printThroughQueue();

private:
    // Empty means the set-up got through to the end.
    QString skipReason_;
    QTemporaryDir dir_;
    // Declared after dir_ and so destroyed before it: the QProcess destructor ends a scheduler
    // still running before its folder is removed.
    QProcess cupsd_;
    QString out_;
};

void TestCupsPrint::initTestCase()
{
    const QString cupsd = FindTool(QStringLiteral("cupsd"));
    const QString lpadmin = FindTool(QStringLiteral("lpadmin"));
    if (cupsd.isEmpty() || lpadmin.isEmpty()) {
        skipReason_ = QStringLiteral("CUPS is not installed (cupsd and lpadmin from cups-daemon, cups-client)");
        return;
    }
    QVERIFY(dir_.isValid());
    const QString d = dir_.path();
    // The scheduler runs the backend as its own user: the folders must be open to it.
    for (const char *sub : {"spool", "tmp", "cache", "state", "log", "out", "bin/backend", "bin/filter"})
        QVERIFY(QDir(d).mkpath(QLatin1String(sub)));
    // The scheduler starts every backend through its own helpers in the installed ServerBin.
    QString helpers;
    // The loop does not stop at a match, so if both folders hold cups-exec the second one is
    // taken.
    for (const char *serverBin : {"/usr/lib/cups/daemon", "/usr/libexec/cups/daemon"})
        if (QFileInfo::exists(QLatin1String(serverBin) + QStringLiteral("/cups-exec")))
            helpers = QLatin1String(serverBin);
    // ServerBin will be the private bin folder, so the installed helpers must appear there as
    // daemon. The link provides them while the backend folder stays the test's own.
    if (helpers.isEmpty() || !QFile::link(helpers, d + QStringLiteral("/bin/daemon"))) {
        skipReason_ = QStringLiteral("CUPS's cups-exec helper was not found");
        return;
    }
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                      QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                      QFile::ExeOther;
    // The empty entry is the temp folder itself, which QTemporaryDir creates for its owner alone;
    // another user could not reach the subfolders through it. The bin folders are left out, since
    // CUPS refuses to run programs that others may write to.
    for (const char *sub : {"", "spool", "tmp", "cache", "state", "log", "out"})
        QFile::setPermissions(d + QLatin1Char('/') + QLatin1String(sub), open);
    out_ = d + QStringLiteral("/out");

    const QByteArray root = d.toLocal8Bit();
    // A Listen value that is a path makes a Unix socket, so no network port is taken.
    // Authentication is off and the policy allows all operations, which lets lpadmin add the queue
    // without a password.
    QVERIFY(WriteFile(d + QStringLiteral("/cupsd.conf"),
                      "Listen " + root + "/cups.sock\nLogLevel info\nBrowsing No\n"
                      "DefaultAuthType None\n"
                      "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                      "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                      "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n"));
    // Spool, cache, state and logs go to the temp folder, away from an installed scheduler.
    // printThroughQueue reads error_log from here when no document arrives.
    QVERIFY(WriteFile(d + QStringLiteral("/cups-files.conf"),
                      "ServerRoot " + root + "\nServerBin " + root + "/bin\nRequestRoot " + root +
                          "/spool\nTempDir " + root + "/tmp\nCacheDir " + root + "/cache\nStateDir " +
                          root + "/state\nErrorLog " + root + "/log/error_log\nAccessLog " + root +
                          "/log/access_log\nPageLog " + root + "/log/page_log\nPrintcap " + root +
                          "/printcap\n"));
    // The queue's device: keeps each job's document as <job>.pdf in out/.
    QVERIFY(WriteFile(d + QStringLiteral("/bin/backend/qelkeep"),
                      "#!/bin/sh\n"
                      "[ $# -eq 0 ] && { echo 'direct qelkeep \"Unknown\" \"Keeps documents\"'; exit 0; }\n"
                      "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > \"" + root + "/out/job$1.part\" || exit 1\n"
                      "mv \"" + root + "/out/job$1.part\" \"" + root + "/out/job$1.pdf\"\n",
                      open & ~(QFile::WriteGroup | QFile::WriteOther)));

    cupsd_.setProcessChannelMode(QProcess::MergedChannels);
    // With -f the scheduler stays in the foreground as a child of this process, so state() shows
    // an early exit and terminate() reaches it.
    cupsd_.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), d + QStringLiteral("/cupsd.conf"),
                         QStringLiteral("-s"), d + QStringLiteral("/cups-files.conf")});
    const QString socket = d + QStringLiteral("/cups.sock");
    QElapsedTimer t;
    t.start();
    // Waits for the socket for at most 10 seconds and gives up early if the scheduler ends. qWait
    // runs the event loop, which keeps the process state up to date.
    while (!QFile::exists(socket) && t.elapsed() < 10000 && cupsd_.state() != QProcess::NotRunning)
        QTest::qWait(50);
    if (!QFile::exists(socket)) {
        skipReason_ = QStringLiteral("the CUPS scheduler did not start: ") +
                      QString::fromLocal8Bit(cupsd_.readAll()).trimmed();
        return;
    }
    QProcess admin;
    admin.setProcessChannelMode(QProcess::MergedChannels);
    // The -E comes after -p, where it enables the queue and makes it accept jobs; placed before,
    // it would ask for encryption. The scheme in qelkeep:/ picks the backend file of that name.
    admin.start(lpadmin, {QStringLiteral("-h"), socket, QStringLiteral("-p"), Queue, QStringLiteral("-E"),
                          QStringLiteral("-v"), QStringLiteral("qelkeep:/")});
    admin.waitForFinished(20000);
    if (admin.exitStatus() != QProcess::NormalExit || admin.exitCode() != 0) {
        skipReason_ = QStringLiteral("lpadmin could not add the queue: ") +
                      QString::fromLocal8Bit(admin.readAll()).trimmed();
        return;
    }
    // Only this process talks to the private scheduler.
    qputenv("CUPS_SERVER", socket.toLocal8Bit());
}

void TestCupsPrint::cleanupTestCase()
{
    if (cupsd_.state() != QProcess::NotRunning) {
        // Asks the scheduler to end by itself first and kills it only after 5 seconds.
        cupsd_.terminate();
        if (!cupsd_.waitForFinished(5000))
            cupsd_.kill();
    }
    SetPreferencesStoreFactory({});
}

void TestCupsPrint::printThroughQueue()
{
    if (!skipReason_.isEmpty())
        QSKIP(qPrintable(skipReason_));
    // Qt finds the queue through CUPS_SERVER, set at the end of initTestCase. A failure here means
    // the queue is not visible to Qt, before the program is involved.
    QVERIFY(QPrinterInfo::availablePrinterNames().contains(Queue));

    QTemporaryDir storeDir;
    const QString store = storeDir.filePath(QStringLiteral("prefs.ini"));
    // The path is captured by value, so each call opens its own QSettings on the same file.
    SetPreferencesStoreFactory([store] { return std::make_unique<QSettings>(store, QSettings::IniFormat); });
    {
        // The block ends before the window is made: the QSettings destructor writes the values to
        // the file that the window then reads.
        QSettings s(store, QSettings::IniFormat);
        s.setValue(QStringLiteral("SettingsPrinter"), Queue);
        s.setValue(QStringLiteral("PrintBlankCodes"), 1);
    }

    // Kept outside the window's block because it is compared with the printed document after the
    // window is gone.
    int pages = 0;
    {
        MainWindow w;
        w.show();
        QPrinter &printer = w.Print->Printer();
        // A native format shows that the stored queue was really selected, not output to a PDF
        // file.
        QCOMPARE(printer.outputFormat(), QPrinter::NativeFormat);
        QCOMPARE(printer.printerName(), Queue);

        QString label;
        // Queued before the menu item is triggered, because trigger() does not return while the
        // modal dialog is open; the lambda runs in the dialog's event loop. If no TPrintForm is
        // active, label stays empty and the comparison below fails.
        QTimer::singleShot(0, &w, [&] {
            if (auto *form = qobject_cast<TPrintForm *>(QApplication::activeModalWidget())) {
                label = form->PrinterNameLabel->text();
                form->PrintButton->click();
                pages = form->lastLayout().totalPages;
            }
        });
        w.PrintSettingsMenuItem->trigger();
        QCOMPARE(label, Queue);
        QVERIFY(pages > 1); // the blank slots run over several pages
        w.close();
    }
    // The queue stays the stored printer.
    QCOMPARE(QSettings(store, QSettings::IniFormat).value(QStringLiteral("SettingsPrinter")).toString(), Queue);

    // The job goes through the scheduler to the backend.
    QString printed;
    QElapsedTimer t;
    t.start();
    // The backend writes a .part file and renames it when complete, so a name matching *.pdf is
    // never a half-written document.
    while (printed.isEmpty() && t.elapsed() < 30000) {
        const QStringList files = QDir(out_).entryList({QStringLiteral("*.pdf")}, QDir::Files);
        if (!files.isEmpty())
            printed = QDir(out_).filePath(files.first());
        else
            QTest::qWait(100);
    }
    if (printed.isEmpty()) {
        // The end of the scheduler's log goes into the failure message, since the temp folder is
        // deleted after the run.
        QFile log(dir_.filePath(QStringLiteral("log/error_log")));
        log.open(QIODevice::ReadOnly);
        QFAIL(qPrintable(QStringLiteral("no document reached the queue's backend; scheduler log:\n") +
                         QString::fromLocal8Bit(log.readAll().right(3000))));
    }
    QFile f(printed);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray pdf = f.readAll();
    QVERIFY(pdf.startsWith("%PDF"));
    // The lookahead turns down "/Type /Pages", the node of the page tree, which would otherwise
    // add to the count.
    const qsizetype pageObjects =
        QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?![a-z])")));
    // The document that came out of the queue must have as many pages as the dialog laid out.
    QCOMPARE(int(pageObjects), pages);
}

// The Q_OBJECT class is defined in a .cpp file, so its moc output is included after it.
QTEST_MAIN(TestCupsPrint)
#include "tst_cupsprint.moc"
