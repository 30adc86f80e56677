// qelctl export: the CSV of a settings file's users, to a file or to standard output.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "cli/TextLines.h"

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace {
// A file that cannot be opened reads as an empty array, the same as an empty file, so a comparison
// against a fixture means something only once the fixture is known to hold bytes.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
const QString Fixture = QStringLiteral(QEL_FIXTURES "/qel2-series2.qel");
} // namespace

// Each test runs the qelctl binary as a child process and judges it from outside: exit status,
// output streams and the files it leaves. Every run works in its own temporary folder, so the
// tests share no state.
class TestExportCli : public QObject {
    Q_OBJECT
private slots:
    void exports_data()
    {
        QTest::addColumn<QStringList>("args"); // OUT stands for a file in a fresh folder
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("csvToFile");
        QTest::addColumn<QByteArray>("stdErr");
        QTest::newRow("standard output") << QStringList{Fixture} << 0 << false << QByteArray();
        QTest::newRow("- for standard output") << QStringList{Fixture, "-o", "-"} << 0 << false << QByteArray();
        QTest::newRow("-o file") << QStringList{Fixture, "-o", "OUT"} << 0 << true << QByteArray();
        QTest::newRow("--output=file") << QStringList{Fixture, "--output=OUT"} << 0 << true << QByteArray();
        // The failure statuses follow sysexits.h: 64 for wrong usage, 65 for bad data, 66 for
        // input that cannot be read and 73 for output that cannot be written.
        QTest::newRow("file as second argument")
            << QStringList{Fixture, "OUT"} << 64 << false
            << QByteArray("qelctl export: unexpected argument 'OUT'\nTry 'qelctl export --help' for its options.\n");
        QTest::newRow("missing settings file")
            << QStringList{"/nonexistent/x.qel", "-o", "OUT"} << 66 << false
            << QByteArray("qelctl export: cannot read /nonexistent/x.qel: No such file or directory\n");
#ifdef Q_OS_UNIX
        // Nothing is read from a device: refused at once, like a file that cannot be opened.
        QTest::newRow("endless device")
            << QStringList{"/dev/zero", "-o", "OUT"} << 66 << false
            << QByteArray("qelctl export: cannot read /dev/zero: not a file or a pipe\n");
#endif
        // The expected CSV serves as the input here. It exists and can be read, so the refusal has
        // to come from its content.
        QTest::newRow("not a settings file")
            << QStringList{QEL_FIXTURES "/qel2-series2.csv", "-o", "OUT"} << 65 << false
            << QByteArray("qelctl export: " QEL_FIXTURES "/qel2-series2.csv is not a settings file\n");
        // OUT becomes users.csv in the fresh folder, so the path runs through a parent that does
        // not exist. The text stops before the system's own wording of the reason and has no line
        // end, which makes it a prefix in exports().
        QTest::newRow("output folder missing")
            << QStringList{Fixture, "-o", "OUT/none/x.csv"} << 73 << false << QByteArray("qelctl export: cannot write OUT/none/x.csv: ");
        QTest::newRow("no file named")
            << QStringList{} << 64 << false
            << QByteArray("qelctl export: FILE.qel missing\nTry 'qelctl export --help' for its options.\n");
    }
    void exports()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(bool, csvToFile);
        QFETCH(QByteArray, stdErr);
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("users.csv"));
        // The replacement works inside an argument too, so --output=OUT and OUT/none/x.csv also
        // end up under the temporary folder.
        for (QString &a : args)
            a.replace(QLatin1String("OUT"), out);
        QProcess p;
        p.start(QStringLiteral(QELCTL), QStringList{QStringLiteral("export")} + args);
        // This is also false when the binary could not be started, not just after 30 seconds.
        QVERIFY(p.waitForFinished(30000));
        // An exit code means nothing after a crash, so the kind of exit is checked first.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), exitCode);
        stdErr.replace("OUT", out.toLocal8Bit());
        const QByteArray err = qeltest::TextLines(p.readAllStandardError());
        // An expectation that ends in a line feed must equal the whole of standard error; any
        // other is compared as a prefix.
        QVERIFY2(stdErr.endsWith('\n') ? err == stdErr : err.startsWith(stdErr), err.constData());
        const QByteArray expected = readFile(QStringLiteral(QEL_FIXTURES "/qel2-series2.csv"));
        // Without this check a missing fixture would read as empty and match an export that wrote
        // nothing.
        QVERIFY(!expected.isEmpty());
        if (exitCode == 0)
            QCOMPARE(csvToFile ? readFile(out) : p.readAllStandardOutput(), expected);
        // Refused runs and runs to standard output must not leave a users.csv behind.
        if (!csvToFile)
            QVERIFY(!QFile::exists(out));
    }

#ifdef Q_OS_UNIX
    // Files of the child may not grow past 1 KiB, as on a full disk: the export fails with
    // the write-error status and the file that was there stays whole.
    void diskFullKeepsThePreviousFile()
    {
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("many.qel"));
        const QString out = dir.filePath(QStringLiteral("users.csv"));
        QByteArray settings = "[QEL SETTINGS FILES]\n\nDecoderType = 4\n";
        for (int u = 0; u < 200; ++u)
            settings += "User" + QByteArray::number(u).rightJustified(3, '0') + " = " + QByteArray::number(5000 + u) + ", 1, 0\n";
        QFile f(in);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(settings) == settings.size());
        // Closing flushes QFile's buffer, so the child finds the complete input.
        f.close();
        QFile previous(out);
        QVERIFY(previous.open(QIODevice::WriteOnly) && previous.write("previous\n") == 9);
        previous.close();

        QProcess p;
        // The modifier runs in the child between fork and exec, so the limit binds qelctl and not
        // the test. An ignored signal stays ignored across exec: a write past the limit then fails
        // with an error instead of ending the process by SIGXFSZ.
        p.setChildProcessModifier([] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit small{};
            getrlimit(RLIMIT_FSIZE, &small);
            small.rlim_cur = 1024;
            setrlimit(RLIMIT_FSIZE, &small);
        });
        p.start(QStringLiteral(QELCTL), {QStringLiteral("export"), in, QStringLiteral("-o"), out});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 73);
        // After the note on the user lines the hand-made file leaves out.
        QVERIFY(p.readAllStandardError().contains("\nqelctl export: cannot write " + out.toLocal8Bit()));
        QCOMPARE(readFile(out), QByteArray("previous\n"));
        // The two files are many.qel and users.csv, so a leftover temporary would make the count
        // three.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);

        // The same export without the limit is far past 1 KiB, so the limit did bite.
        QProcess q;
        // This process has no modifier, and its CSV goes through a pipe, which a file size limit
        // does not touch.
        q.start(QStringLiteral(QELCTL), {QStringLiteral("export"), in});
        QVERIFY(q.waitForFinished(30000));
        QVERIFY(q.readAllStandardOutput().size() > 2048);
    }
#endif

    // qelctl import: the rows' problems on standard error, 65 when any row was skipped, and
    // the output written only with --yes then.
    void importVerb_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("written");
        const QByteArray bad = "user,name,code\n5,Ann Lee,5555\n6,Bo,12\n";
        QTest::newRow("a row skipped") << bad << false << 65 << false;
        // --yes decides whether the output is written; the status stays 65 because a row was still
        // skipped.
        QTest::newRow("a row skipped, --yes") << bad << true << 65 << true;
        QTest::newRow("every row good") << QByteArray("user;name;code\n5;Ann Lee;5555\n") << false << 0 << true;
    }
    void importVerb()
    {
        QFETCH(QByteArray, csv);
        QFETCH(bool, yes);
        QFETCH(int, exitCode);
        QFETCH(bool, written);
        QTemporaryDir dir;
        const QString in = dir.filePath("site.qel"), source = dir.filePath("tenants.csv"), out = dir.filePath("out.qel");
        // The import works on a copy, so the shared fixture stays out of reach and can serve as
        // the reference at the end.
        QVERIFY(QFile::copy(Fixture, in));
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(csv);
        f.close();
        QProcess p;
        QStringList args{QStringLiteral("import"), in, source, QStringLiteral("-o"), out};
        if (yes)
            args << QStringLiteral("--yes");
        p.start(QStringLiteral(QELCTL), args);
        QVERIFY(p.waitForFinished(30000));
        const QByteArray err = qeltest::TextLines(p.readAllStandardError());
        QCOMPARE(p.exitCode(), exitCode);
        QCOMPARE(err.contains(source.toUtf8() + ": Line 3: code 12 is too short\n"), exitCode == 65);
        QCOMPARE(QFileInfo::exists(out), written);
        if (!written)
            return;
        // User 5 of the CSV becomes Name005: the number is padded to three digits, and the name is
        // the last line of the output.
        QVERIFY(readFile(out).endsWith("Name005 = Ann Lee\n"));
        QCOMPARE(readFile(in), readFile(Fixture)); // the input is left as it was
#ifdef Q_OS_WIN
        QSKIP("Windows has no mode bits: a new file takes the access list of its folder");
#else
        // The mask keeps the read bits of group and others: mode 0600 leaves nothing and passes,
        // 0644 would leave both and fail.
        QCOMPARE(QFileInfo(out).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
#endif
    }
};

// QProcess needs no more than a QCoreApplication, so this test runs without a display.
QTEST_GUILESS_MAIN(TestExportCli)
#include "tst_exportcli.moc"
