// qelctl print: a settings file in, a PDF report out, read back as text where pdftotext is
// installed.
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

#include "cli/TextLines.h"
#include "files/SettingsFile.h"

using namespace qel;

// Each test runs the real qelctl as a child process on the site.qel that init() writes, then
// judges it from outside: exit code, both output streams and the files left behind. The tests
// share nothing but dir_, which is new for each run.
class TestQelctlPrint : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // a PDF left by the one before.
    void init();
    void report_data();
    void report();
    void refused_data();
    void refused();
    void fullDiskKeepsOldReport_data();
    void fullDiskKeepsOldReport();
    void toStandardOutput();
    void noFontNoReport();

private:
    // Returns the exit code, or -1 when the process did not start, ran over a minute or crashed.
    // Either output pointer may be null if the caller has no use for that stream.
    int run(const QStringList &args, QString *out = nullptr, QString *err = nullptr);
    QString pdfText(const QString &pdf);
    QString path(const char *name) const { return dir_->filePath(QLatin1String(name)); }
    // Assigning a new directory in init() destroys the old object, which deletes its folder and
    // the files in it.
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestQelctlPrint::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    SettingsModel m = SettingsModel::Start();
    // Type and series count from 0: 1 and 2 are printed as "QEL2 Series 3", the text the first
    // report row looks for.
    m.Settings.DecoderType = 1;
    m.Settings.DecoderSeries = 2;
    m.Settings.ManagementCode = "2580";
    m.Settings.DTAInputtoDoorControl = 1;
    m.RunTypeRule();
    // Slots 0 and 799 are the two ends of the 800-slot table. Three codes give four user rows with
    // the column header; the 20 settings rows make that the 24 of the first report row.
    m.Users[0] = {"123", Momentary, Toggle};
    m.Users[7] = {"4567", Toggle, Disabled};
    m.Users[799] = {"987654321", Momentary, Momentary};
    StringSink sink;
    QVERIFY(WriteSettingsFile(sink, m.Settings, m.Users));
    QFile f(path("site.qel"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file is closed when f goes out of scope at the end of init(), so all bytes are written
    // before a test starts qelctl.
    f.write(sink.Bytes.data(), qint64(sink.Bytes.size()));
}

int TestQelctlPrint::run(const QStringList &args, QString *out, QString *err)
{
    QProcess p;
    p.start(QStringLiteral(QELCTL_PATH), QStringList{QStringLiteral("print")} + args);
    // On this early return out and err stay as the caller passed them. None of the expected
    // statuses is -1, so a hang cannot pass as a refusal.
    if (!p.waitForFinished(60000))
        return -1;
    if (out)
        *out = QString::fromLocal8Bit(p.readAllStandardOutput());
    if (err)
        *err = QString::fromLocal8Bit(p.readAllStandardError());
    // An exit code has no meaning after a crash, so the exit status is asked first.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString TestQelctlPrint::pdfText(const QString &pdf)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // An empty result stands for a missing tool; report() then skips its text checks.
    if (tool.isEmpty())
        return QString();
    QProcess p;
    // -layout keeps the words of a row side by side as on the page, and the final "-" sends the
    // text to standard output.
    p.start(tool, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

void TestQelctlPrint::report_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("summaryPages"); // what qelctl reports
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    QTest::newRow("settings and codes")
        << QStringList{} << "1 page, 24 rows"
        << QStringList{"QEL Settings & Users - Page 1 of 1", "QEL2 Series 3", "2580",
                       "DTA Input to Door Control", "Both doors from either DTA", "799",
                       "987654321", "Door 2"}
        << QStringList{"001 "};
    // Blank codes give one row for each of the 800 slots plus the column header: 801. The number
    // of pages is left out of the expected text, so it may vary.
    QTest::newRow("users with blanks")
        << QStringList{"--no-settings", "--blank-codes"} << "pages, 801 rows"
        << QStringList{"QEL Users - Page 1 of", "000", "001", "798", "987654321"}
        << QStringList{"Management Code"};
    // "User" must be absent altogether, which rules out the word in the title as well as the
    // column header.
    QTest::newRow("settings landscape")
        << QStringList{"--no-users", "--landscape", "--font", "Liberation Serif,12"} << "1 page, 20 rows"
        << QStringList{"QEL Settings - Page 1 of 1", "High Security Time"}
        << QStringList{"User"};
    // A text area 28 mm wide cuts the header at its right edge and leaves no room for the
    // last column.
    QTest::newRow("narrow")
        << QStringList{"--no-settings", "--margins", "10,10,10,172"} << "1 page, 4 rows"
        << QStringList{"QEL Users - Page", "4567"}
        << QStringList{"Page 1 of 1", "Door 2"};
}

void TestQelctlPrint::report()
{
    QFETCH(QStringList, options);
    QFETCH(QString, summaryPages);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);

    QString out, err;
    QCOMPARE(run(QStringList{path("site.qel"), QStringLiteral("-o"), path("r.pdf")} + options, &out, &err), 0);
    // With -o the PDF goes to the file, and the summary goes to standard error, so standard output
    // must stay empty.
    QVERIFY2(out.isEmpty(), qPrintable(out));
    QVERIFY2(err.startsWith(QStringLiteral("qelctl print: %1: ").arg(path("r.pdf"))), qPrintable(err));
    QVERIFY2(err.contains(summaryPages), qPrintable(err));
    QVERIFY(QFileInfo(path("r.pdf")).size() > 0);

    const QString text = pdfText(path("r.pdf"));
    // The checks above this point need no extra tool and have already counted; the skip leaves out
    // just the text checks of this row.
    if (text.isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed: the PDF's text is not checked");
    for (const QString &s : present)
        QVERIFY2(text.contains(s), qPrintable(s + QStringLiteral(" missing in:\n") + text.left(2000)));
    for (const QString &s : absent)
        QVERIFY2(!text.contains(s), qPrintable(s + QStringLiteral(" found")));

    // Every page carries its header with the page count.
    const QRegularExpression header(QStringLiteral("Page (\\d+) of (\\d+)"));
    auto it = header.globalMatch(text);
    int pages = 0, total = -1;
    while (it.hasNext()) {
        const auto m = it.next();
        ++pages;
        // The n-th header found must carry the number n, so a missing, repeated or misplaced page
        // shows up here.
        QCOMPARE(m.captured(1).toInt(), pages);
        total = m.captured(2).toInt();
    }
    // In the narrow row the header is cut before the total, the pattern finds nothing and total
    // stays -1, so there is nothing to compare.
    if (pages > 0)
        QCOMPARE(pages, total);
}

void TestQelctlPrint::refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    QTest::newRow("nothing") << QStringList{"site.qel", "-o", "r.pdf", "--no-settings", "--no-users"} << 64
                             << "Nothing to print.";
    // Each margin is a valid number here and the sum is what is refused. The negative margin in
    // the next row is refused as an option value, with a message that names the option.
    QTest::newRow("margins") << QStringList{"site.qel", "-o", "r.pdf", "--margins", "150,150,10,10"} << 64
                             << "Margins leave no printable area.";
    QTest::newRow("bad margins") << QStringList{"site.qel", "-o", "r.pdf", "--margins", "10,-1,10,10"} << 64
                                 << "--margins";
    // A second file name is not taken as the output. The expected message stops at the quote
    // because the path after it changes with each temporary directory.
    QTest::newRow("output as an argument") << QStringList{"site.qel", "r.pdf"} << 64
                                           << "unexpected argument '";
    QTest::newRow("missing file") << QStringList{"none.qel", "-o", "r.pdf"} << 66 << "cannot read";
    QTest::newRow("not a settings file") << QStringList{"r.pdf.txt", "-o", "r.pdf"} << 65 << "not a settings file";
}

void TestQelctlPrint::refused()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFile junk(path("r.pdf.txt"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("hello\n");
    junk.close();
    // The table is built without knowing the temporary directory, so arguments that end like a
    // file name are turned into full paths here. Options and margin lists have no such ending and
    // pass unchanged.
    for (QString &a : args)
        if (a.endsWith(QLatin1String(".qel")) || a.endsWith(QLatin1String(".pdf")) || a.endsWith(QLatin1String(".txt")))
            a = path(a.toLatin1().constData());
    QString out, err;
    QCOMPARE(run(args, &out, &err), status);
    QVERIFY2(err.contains(message), qPrintable(err));
    QVERIFY(out.isEmpty());
    // A refused run must not leave even an empty output file.
    QVERIFY(!QFile::exists(path("r.pdf")));
}

// Without -o the PDF goes to standard output (here a pipe), the summary to standard error.
void TestQelctlPrint::toStandardOutput()
{
    // The process is driven directly because run() turns the output into text, and the PDF has to
    // be checked as raw bytes.
    QProcess p;
    p.start(QStringLiteral(QELCTL_PATH), {QStringLiteral("print"), path("site.qel"), QStringLiteral("--no-users")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QByteArray pdf = p.readAllStandardOutput();
    // The start and the end are both checked, so a message mixed into the stream before or after
    // the PDF would fail the test.
    QVERIFY(pdf.startsWith("%PDF-"));
    QVERIFY(pdf.trimmed().endsWith("%%EOF"));
    QCOMPARE(qeltest::TextLines(p.readAllStandardError()), QByteArray("qelctl print: standard output: 1 page, 20 rows\n"));
}

void TestQelctlPrint::fullDiskKeepsOldReport_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("new report") << false;
    QTest::newRow("report from last week") << true;
}

void TestQelctlPrint::fullDiskKeepsOldReport()
{
#ifndef Q_OS_UNIX
    QSKIP("needs a file size limit to stand in for a full disk");
#else
    // A report cut short is no report: qelctl says so, fails, and the old PDF stays whole.
    QFETCH(bool, existing);
    // The content need not be a valid PDF; it is compared byte for byte afterwards.
    const QByteArray old = "%PDF the report printed last week";
    if (existing) {
        QFile f(path("r.pdf"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    QProcess p;
    // The modifier runs in the child before qelctl is loaded, so the limit does not touch the test
    // process, which still has files of its own to write.
    p.setChildProcessModifier([] {
        // By default this signal kills a process that writes past the limit. Ignored, and that
        // carries over into the started program, it makes the write fail with an error that qelctl
        // can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small{};
        getrlimit(RLIMIT_FSIZE, &small);
        // Lowering just the soft limit needs no special rights. The test relies on the report
        // being larger than 4096 bytes.
        small.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
    });
    p.start(QStringLiteral(QELCTL_PATH), {QStringLiteral("print"), path("site.qel"), QStringLiteral("-o"), path("r.pdf")});
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(p.exitCode() != 0, qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("Error writing to file '%1'").arg(path("r.pdf"))), qPrintable(err));
    // The success summary contains "page", so a failed run must not print it.
    QVERIFY2(!err.contains(QLatin1String("page")), qPrintable(err));
    QFile f(path("r.pdf"));
    // With an old report its exact bytes must remain; without one there must be no file at all,
    // not even a partial one.
    if (existing) {
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), old);
    } else {
        QVERIFY(!f.exists());
    }
#endif
}

// With no font installed the report would be blank pages: qelctl fails and writes nothing,
// and an old report stays.
void TestQelctlPrint::noFontNoReport()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
#ifdef Q_OS_WIN
    // The offscreen platform on Windows looks for fonts only in Qt's own folder, which has none.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
#else
    // A fontconfig that knows no font folder: the same as a machine with no font installed.
    QFile conf(path("fonts.conf"));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" + path("fontcache").toUtf8() +
               "</cachedir></fontconfig>\n");
    // Closed here so that the whole configuration is on disk before the child reads it.
    conf.close();
    env.insert(QStringLiteral("FONTCONFIG_FILE"), conf.fileName());
#endif
    const QByteArray old = "%PDF the report printed last week";
    QFile f(path("r.pdf"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(old);
    // Closing writes the old report out before qelctl starts and lets f be opened again for
    // reading below.
    f.close();
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QELCTL_PATH), {QStringLiteral("print"), path("site.qel"), QStringLiteral("-o"), path("r.pdf")});
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QCOMPARE(p.exitCode(), 73);
    QVERIFY2(err.contains(QLatin1String("qelctl print: No font is installed to print the report with.")), qPrintable(err));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), old);
}

// The test itself needs no GUI application: fonts and PDF output are the child process's business.
QTEST_GUILESS_MAIN(TestQelctlPrint)
#include "tst_qelctlprint.moc"
