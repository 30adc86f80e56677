// qelctl as a script sees it: exit statuses, what goes to standard output and standard
// error, input files never touched, and whole exchanges against `qelctl simulate` on a
// pseudo-terminal. Also keeps the man page and the bash completion true to every verb.
#include <QtTest>

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "comm/QelctlSimulator.h"
#include "files/SettingsFile.h"

using namespace qel;

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out, err;
};

Run qelctl(const QStringList &args, const QString &stdoutFile = {})
{
    QProcess p;
    if (!stdoutFile.isEmpty())
        p.setStandardOutputFile(stdoutFile);
    p.start(QStringLiteral(QELCTL), args);
    Run r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// `qelctl simulate`, unpaced, on a pseudo-terminal for as long as the object lives.
struct Simulator : qeltest::QelctlSimulator {
    explicit Simulator(const QStringList &args) : QelctlSimulator(QStringList{"--unpaced"} + args) {}
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Every file in a folder with its checksum.
QMap<QString, QByteArray> checksums(const QString &dir)
{
    QMap<QString, QByteArray> sums;
    for (const QFileInfo &fi : QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
        sums[fi.fileName()] = QCryptographicHash::hash(readAll(fi.filePath()), QCryptographicHash::Sha256);
    return sums;
}

QByteArray settingsFile(int type, int series, const std::string &code, const std::vector<std::pair<int, UserSlot>> &users)
{
    SettingsModel m = SettingsModel::Start();
    m.Settings.DecoderType = type;
    m.Settings.DecoderSeries = series;
    m.Settings.ManagementCode = code;
    m.RunTypeRule();
    for (const auto &[slot, user] : users)
        m.Users[slot] = user;
    StringSink sink;
    WriteSettingsFile(sink, m.Settings, m.Users);
    return QByteArray::fromStdString(sink.Bytes);
}

QByteArray withLine(QByteArray file, const QByteArray &name, const QByteArray &value)
{
    const QRegularExpression line(QStringLiteral("(?m)^%1 = .*$").arg(QString::fromLatin1(name)));
    return QString::fromLatin1(file).replace(line, QString::fromLatin1(name + " = " + value)).toLatin1();
}

// The long and short options a verb's --help lists, help and version aside.
QStringList helpOptions(const QString &verb)
{
    const Run r = qelctl({verb, QStringLiteral("--help")});
    QStringList names;
    const QRegularExpression option(QStringLiteral("^  (-[A-Za-z], )?(--[a-z0-9-]+)"));
    for (const QString &line : QString::fromLocal8Bit(r.out).split(QLatin1Char('\n'))) {
        const auto m = option.match(line);
        if (m.hasMatch() && m.captured(2) != QLatin1String("--help") && m.captured(2) != QLatin1String("--version")) {
            names << m.captured(2);
            if (!m.captured(1).isEmpty())
                names << m.captured(1).left(2);
        }
    }
    names.sort();
    return names;
}

QStringList verbs()
{
    const Run r = qelctl({QStringLiteral("--help")});
    QStringList names;
    const QString text = QString::fromLocal8Bit(r.out);
    const QString list = text.section(QStringLiteral("Verbs:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    for (const QString &line : list.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        names << line.trimmed().section(QLatin1Char(' '), 0, 0);
    return names;
}

} // namespace

class TestQelctl : public QObject {
    Q_OBJECT
private slots:
    void commandLine_data();
    void commandLine();
    void helpListsEveryStatus();
    void partialGetThenPlainSendChangesNothingElse();
    void emptyCodeKeepsTheDecodersCode();
    void newCodeAndClearCode();
    void codesFromFiles();
    void series1NeedsType();
    void oversizeFileRefusedWithoutYes();
    void fileCheckedAgainstTheDecoder_data();
    void fileCheckedAgainstTheDecoder();
    void duplicateBlankedInDecoderIsNoSuccess();
    void getToFullStandardOutputFails();
    void outputOntoFifoStaysFifo();
    void portsSaysWhenNoneFound();
    void manPageAndCompletionMatchHelp_data();
    void manPageAndCompletionMatchHelp();
};

void TestQelctl::commandLine_data()
{
    // a.qel, b.qel, c.qel are settings files, notes.txt is not; DIR is their folder.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // a regular expression over standard output
    QTest::addColumn<QString>("err"); // a regular expression over standard error

    const QString none = QStringLiteral("^$");
    const QString usage = QStringLiteral("Try 'qelctl %1 --help' for its options.\n$");
    QTest::newRow("export two files") << QStringList{"export", "a.qel", "b.qel"} << 64 << none
                                      << "^qelctl export: unexpected argument 'DIR/b.qel'\n" + usage.arg("export");
    QTest::newRow("export three files") << QStringList{"export", "a.qel", "b.qel", "c.qel"} << 64 << none
                                        << "unexpected argument 'DIR/b.qel'";
    QTest::newRow("print two files") << QStringList{"print", "a.qel", "b.qel"} << 64 << none
                                     << "^qelctl print: unexpected argument 'DIR/b.qel'\n" + usage.arg("print");
    QTest::newRow("print three files, -o") << QStringList{"print", "a.qel", "b.qel", "c.qel", "-o", "r.pdf"} << 64
                                           << none << "unexpected argument 'DIR/b.qel'";
    QTest::newRow("send two files") << QStringList{"send", "/nonexistent/tty", "a.qel", "b.qel"} << 64 << none
                                    << "unexpected argument 'DIR/b.qel'";
    QTest::newRow("send three files, --port") << QStringList{"send", "--port", "/nonexistent/tty", "a.qel", "b.qel", "c.qel"}
                                              << 64 << none << "unexpected argument 'DIR/b.qel'";
    QTest::newRow("get output as an argument") << QStringList{"get", "/nonexistent/tty", "a.qel"} << 64 << none
                                               << "unexpected argument 'DIR/a.qel'";
    QTest::newRow("unknown option") << QStringList{"get", "/nonexistent/tty", "--fast"} << 64 << none
                                    << "^qelctl get: unknown option '--fast'\n" + usage.arg("get");
    QTest::newRow("unknown short option") << QStringList{"export", "-x", "a.qel"} << 64 << none
                                          << "unknown option '-x'";
    QTest::newRow("unknown option of print") << QStringList{"print", "--colour", "a.qel"} << 64 << none
                                             << "unknown option '--colour'";
    QTest::newRow("missing value") << QStringList{"get", "--port"} << 64 << none << "missing value after '--port'";
    QTest::newRow("missing value of -o") << QStringList{"export", "a.qel", "-o"} << 64 << none
                                         << "missing value after '-o'";
    QTest::newRow("output twice") << QStringList{"export", "a.qel", "-o", "x.csv", "-o", "y.csv"} << 64 << none
                                  << "option '-o' given twice";
    QTest::newRow("missing input") << QStringList{"export"} << 64 << none << "FILE.qel missing";
    QTest::newRow("no verb") << QStringList{} << 64 << none << "a verb is missing";
    QTest::newRow("unknown verb") << QStringList{"fetch"} << 64 << none << "unknown verb 'fetch'";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "^Usage: qelctl VERB" << none;
    QTest::newRow("-h") << QStringList{"-h"} << 0 << "Exit status:" << none;
    QTest::newRow("help get") << QStringList{"help", "get"} << 0 << "^Usage: qelctl get " << none;
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "^qelctl \\d+\\.\\d+" << none;
    QTest::newRow("-V") << QStringList{"-V"} << 0 << "^qelctl \\d+\\.\\d+\\S*\n$" << none;
    for (const char *verb : {"get", "send", "export", "print", "ports", "simulate", "version"}) {
        QTest::addRow("%s --help", verb) << QStringList{verb, "--help"} << 0
                                         << QStringLiteral("^Usage: qelctl %1( [^\n]*)?\n[^\n]+\n\nOptions:\n  -h, --help").arg(verb)
                                         << none;
        QTest::addRow("%s --version", verb) << QStringList{verb, "--version"} << 0 << "^qelctl \\d" << none;
    }
    QTest::newRow("export --help with a file") << QStringList{"export", "a.qel", "--help"} << 0 << "Usage: qelctl export"
                                               << none;
    QTest::newRow("export not a settings file") << QStringList{"export", "notes.txt"} << 65 << none
                                                << "^qelctl export: DIR/notes.txt is not a settings file\n$";
    QTest::newRow("print not a settings file") << QStringList{"print", "notes.txt", "-o", "r.pdf"} << 65 << none
                                               << "is not a settings file";
    QTest::newRow("send not a settings file") << QStringList{"send", "/nonexistent/tty", "notes.txt"} << 65 << none
                                              << "is not a settings file";
    QTest::newRow("export missing input") << QStringList{"export", "gone.qel"} << 66 << none << "cannot read DIR/gone.qel";
    QTest::newRow("send missing input") << QStringList{"send", "/nonexistent/tty", "gone.qel"} << 66 << none
                                        << "cannot read DIR/gone.qel";
    QTest::newRow("export onto a folder") << QStringList{"export", "a.qel", "-o", "DIR"} << 73 << none
                                          << "cannot write DIR: it is a folder";
    QTest::newRow("export to standard output") << QStringList{"export", "a.qel"} << 0
                                               << "^id,name,details,enabled,groupNames,pins,cards\r\n,User 000,,1,,'1357',\r\n$"
                                               << none;
    QTest::newRow("send, port does not open") << QStringList{"send", "/nonexistent/tty", "a.qel"} << 7 << none
                                              << "Unable to open /nonexistent/tty";
    QTest::newRow("send --new-code invalid") << QStringList{"send", "/nonexistent/tty", "a.qel", "--new-code", "12"}
                                             << 64 << none << "--new-code needs a valid code";
    QTest::newRow("send both code options") << QStringList{"send", "/nonexistent/tty", "a.qel", "--new-code", "1234",
                                                            "--clear-code"}
                                            << 64 << none << "exclude each other";
    QTest::newRow("get --code and --code-file") << QStringList{"get", "/nonexistent/tty", "--code", "1234", "--code-file",
                                                               "notes.txt"}
                                                << 64 << none << "^qelctl get: --code and --code-file exclude each other\n";
    QTest::newRow("get --code-file missing") << QStringList{"get", "/nonexistent/tty", "--code-file", "gone.txt"} << 66
                                             << none << "^qelctl get: cannot read DIR/gone.txt\n$";
    // What the file holds is not echoed.
    QTest::newRow("send --new-code-file invalid") << QStringList{"send", "/nonexistent/tty", "a.qel", "--new-code-file",
                                                                 "notes.txt"}
                                                  << 64 << none
                                                  << "^qelctl send: DIR/notes.txt holds no valid code \\(3 to 9 of 0-9, "
                                                     "\\* and #\\)\n" + usage.arg("send");
    QTest::newRow("send --new-code-file and --clear-code")
        << QStringList{"send", "/nonexistent/tty", "a.qel", "--new-code-file", "notes.txt", "--clear-code"} << 64 << none
        << "--new-code-file and --clear-code exclude each other";
    QTest::newRow("get --type wrong") << QStringList{"get", "/nonexistent/tty", "--type", "QEL3"} << 64 << none
                                      << "--type is QEL1 or QEL2, not 'QEL3'";
}

void TestQelctl::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QTemporaryDir dir;
    const QByteArray a = settingsFile(0, 2, "2580", {{0, {"1357", Toggle, Disabled}}});
    QVERIFY(writeAll(dir.filePath("a.qel"), a));
    QVERIFY(writeAll(dir.filePath("b.qel"), settingsFile(1, 2, "", {{5, {"2468", Momentary, Toggle}}})));
    QVERIFY(writeAll(dir.filePath("c.qel"), settingsFile(1, 1, "999", {})));
    QVERIFY(writeAll(dir.filePath("notes.txt"), "site notes\n"));
    const auto before = checksums(dir.path());
    for (QString &arg : args)
        if (arg.endsWith(".qel") || arg.endsWith(".txt") || arg.endsWith(".pdf") || arg.endsWith(".csv"))
            arg = dir.filePath(arg);
        else if (arg == QLatin1String("DIR"))
            arg = dir.path();
    out.replace("DIR", QRegularExpression::escape(dir.path()));
    err.replace("DIR", QRegularExpression::escape(dir.path()));

    const Run r = qelctl(args);
    QVERIFY2(r.exitCode == status, r.err.constData());
    QVERIFY2(QRegularExpression(out).match(QString::fromLocal8Bit(r.out)).hasMatch(), r.out.left(400).constData());
    QVERIFY2(QRegularExpression(err).match(QString::fromLocal8Bit(r.err)).hasMatch(), r.err.constData());
    QCOMPARE(checksums(dir.path()), before); // nothing changed, nothing added
}

void TestQelctl::helpListsEveryStatus()
{
    const Run r = qelctl({"--help"});
    const QString text = QString::fromLocal8Bit(r.out);
    for (const char *status : {"0", "1", "7", "10", "11", "12", "13", "14", "15", "64", "65", "66", "73"})
        QVERIFY2(QRegularExpression(QStringLiteral("\n  %1 +\\S").arg(status)).match(text).hasMatch(), status);
    // The help topic shows the same table.
    const QString topic = QString::fromUtf8(readAll(QStringLiteral(QEL_SOURCE_DIR "/help/CommandLine.htm")));
    QVERIFY(!topic.isEmpty());
    for (const char *status : {"0", "1", "7", "10", "11", "12", "13", "14", "15", "64", "65", "66", "73"})
        QVERIFY2(topic.contains(QStringLiteral("<td>%1</td>").arg(status)), status);
}

void TestQelctl::partialGetThenPlainSendChangesNothingElse()
{
    QEL_NEEDS_SIMULATOR();
    Simulator sim({"--users", "12", "--code", "2468"});
    QVERIFY(!sim.path.isEmpty());
    QTemporaryDir dir;
    const QString full = dir.filePath("full.qel"), s = dir.filePath("s.qel"), u = dir.filePath("u.qel"),
                  after = dir.filePath("after.qel");
    QCOMPARE(qelctl({"get", sim.path, "--code", "2468", "-o", full}).exitCode, 0);

    Run r = qelctl({"get", sim.path, "--code", "2468", "--settings-only", "-o", s});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.endsWith(": settings read into " + s.toLocal8Bit() + "\n"), r.err.constData());
    QVERIFY(!readAll(s).contains("User"));
    r = qelctl({"get", sim.path, "--code", "2468", "--users-only", "-o", u});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.contains(": 12 users (800 slots) read into"), r.err.constData());
    QVERIFY(!readAll(u).contains("ManagementCode"));
    QVERIFY(readAll(u).contains("DecoderType = 5\n"));

    // Settings only: the users stay. Their file sends no users and says so.
    r = qelctl({"send", sim.path, s});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.contains(": settings written from "), r.err.constData());
    QVERIFY(!r.err.contains("users"));
    QCOMPARE(qelctl({"get", sim.path, "--code", "2468", "-o", after}).exitCode, 0);
    QCOMPARE(readAll(after), readAll(full));

    // Users only (no code in the file): the settings and the code stay.
    r = qelctl({"send", sim.path, "--code", "2468", u});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.contains(": 12 users (800 slots) written from "), r.err.constData());
    QVERIFY(!r.err.contains("management code changed"));
    QCOMPARE(qelctl({"get", sim.path, "--code", "2468", "-o", after}).exitCode, 0);
    QCOMPARE(readAll(after), readAll(full));
}

void TestQelctl::emptyCodeKeepsTheDecodersCode()
{
    QEL_NEEDS_SIMULATOR();
    Simulator sim({"--code", "2468", "--users", "3"});
    QVERIFY(!sim.path.isEmpty());
    QTemporaryDir dir;
    const QString in = dir.filePath("nocode.qel");
    QVERIFY(writeAll(in, settingsFile(1, 2, "", {{0, {"4321", Momentary, Toggle}}})));
    for (const QStringList &options : {QStringList{}, QStringList{"--users-only"}}) {
        const Run r = qelctl(QStringList{"send", sim.path, "--code", "2468", in} + options);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY(!r.err.contains("management code changed"));
        QCOMPARE(qelctl({"get", sim.path, "-o", dir.filePath("x.qel")}).exitCode, 2); // no code: refused
        const Run g = qelctl({"get", sim.path, "--code", "2468"});
        QCOMPARE(g.exitCode, 0);
        QVERIFY(g.out.contains("ManagementCode = 2468\n"));
        QVERIFY(g.out.contains("User000 = 4321, 1, 2\n"));
    }
}

void TestQelctl::codesFromFiles()
{
    QEL_NEEDS_SIMULATOR();
    Simulator sim({"--code", "2468", "--users", "1"});
    QVERIFY(!sim.path.isEmpty());
    QTemporaryDir dir;
    const QString login = dir.filePath("login"), next = dir.filePath("next"), in = dir.filePath("site.qel");
    QVERIFY(writeAll(login, "2468\r\nanything after the first line\n"));
    QVERIFY(writeAll(next, "1357\n"));
    const Run g = qelctl({"get", sim.path, "--code-file", login, "-o", in});
    QVERIFY2(g.exitCode == 0, g.err.constData());
    QVERIFY(readAll(in).contains("ManagementCode = 2468\n"));
    const Run s = qelctl({"send", sim.path, "--code-file", login, "--new-code-file", next, in});
    QVERIFY2(s.exitCode == 0, s.err.constData());
    QVERIFY(s.err.contains("management code changed"));
    QCOMPARE(qelctl({"get", sim.path, "--code", "2468"}).exitCode, 2);
    QVERIFY(qelctl({"get", sim.path, "--code", "1357"}).out.contains("ManagementCode = 1357\n"));
}

void TestQelctl::newCodeAndClearCode()
{
    QEL_NEEDS_SIMULATOR();
    Simulator sim({"--code", "2468"});
    QVERIFY(!sim.path.isEmpty());
    QTemporaryDir dir;
    const QString in = dir.filePath("site.qel");
    QVERIFY(writeAll(in, settingsFile(1, 2, "2468", {})));

    Run r = qelctl({"send", sim.path, in, "--new-code", "1357"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.endsWith("; management code changed\n"), r.err.constData());
    QCOMPARE(qelctl({"get", sim.path, "--code", "2468"}).exitCode, 2);
    QVERIFY(qelctl({"get", sim.path, "--code", "1357"}).out.contains("ManagementCode = 1357\n"));

    // The file's own code differs from the decoder's: it is the one stored, and said so.
    r = qelctl({"send", sim.path, "--code", "1357", in});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.endsWith("; management code changed\n"), r.err.constData());
    r = qelctl({"send", sim.path, in});
    QVERIFY2(r.exitCode == 0 && !r.err.contains("management code changed"), r.err.constData());

    r = qelctl({"send", sim.path, in, "--clear-code"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.endsWith("; management code changed\n"), r.err.constData());
    const Run g = qelctl({"get", sim.path});
    QCOMPARE(g.exitCode, 0);
    QVERIFY(g.out.contains("ManagementCode = \n"));
}

void TestQelctl::series1NeedsType()
{
    QEL_NEEDS_SIMULATOR();
    Simulator sim({"--series", "1", "--type", "QEL2", "--users", "3"});
    QVERIFY(!sim.path.isEmpty());
    QTemporaryDir dir;
    const QString out = dir.filePath("s1.qel");
    Run r = qelctl({"get", sim.path, "-o", out});
    QCOMPARE(r.exitCode, 14);
    QVERIFY2(r.err.contains("series 1") && r.err.contains("--type QEL2"), r.err.constData());
    QVERIFY(!QFile::exists(out));

    r = qelctl({"get", sim.path, "--type", "QEL2", "-o", out});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY2(r.err.contains("QEL2 series 1: settings and 3 users"), r.err.constData());
    const QByteArray file = readAll(out);
    QVERIFY(file.contains("DecoderType = 1\n"));
    QVERIFY(file.contains("User000 = 1000, 1, 1\n")); // door 2 read, not dropped
    QVERIFY(file.contains("User002 = 1014, 1, 1\n"));
}

void TestQelctl::oversizeFileRefusedWithoutYes()
{
    QEL_NEEDS_SIMULATOR();
    Simulator sim({"--series", "2", "--users", "2"}); // QEL2 series 2: 400 slots
    QVERIFY(!sim.path.isEmpty());
    QTemporaryDir dir;
    const QString big = dir.filePath("big.qel"), before = dir.filePath("before.qel"), after = dir.filePath("after.qel");
    QVERIFY(writeAll(big, settingsFile(1, 2, "", {{0, {"5555", Momentary, Momentary}},
                                                  {399, {"6666", Toggle, Disabled}},
                                                  {400, {"7777", Toggle, Disabled}},
                                                  {799, {"8888", Toggle, Disabled}}})));
    QCOMPARE(qelctl({"get", sim.path, "-o", before}).exitCode, 0);
    Run r = qelctl({"send", sim.path, big});
    QCOMPARE(r.exitCode, 14);
    QVERIFY2(r.err.contains("This QEL is a QEL2 Series 2 (400 users); the file holds a QEL2 Series 3 (800 users).\n\n"
                            "2 users will not be sent: the QEL has no room for User 400, User 799.\n" +
                            big.toLocal8Bit() + ": nothing was written"),
             r.err.constData());
    QCOMPARE(qelctl({"get", sim.path, "-o", after}).exitCode, 0);
    QCOMPARE(readAll(after), readAll(before));

    r = qelctl({"send", sim.path, big, "--yes"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY2(r.err.contains("2 users (400 slots) written from " + big.toLocal8Bit() +
                            "; left out: 2 users (User 400, User 799), the decoder holds 400"),
             r.err.constData());
    QVERIFY(qelctl({"get", sim.path}).out.contains("User399 = 6666, 2, 0\n"));
}

// The check before writing, as send applies it: what it refuses without --yes (status 14,
// nothing written) and what the summary then says was left out or sent beyond the file.
void TestQelctl::fileCheckedAgainstTheDecoder_data()
{
    QTest::addColumn<QStringList>("decoder");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("refused"); // empty: sent without --yes
    QTest::addColumn<QByteArray>("summary");
    const UserSlot twoDoors{"5555", Momentary, Toggle};
    QTest::newRow("QEL1 file with a Door 2 mode to a QEL1")
        << QStringList{"--type", "QEL1"} << settingsFile(0, 2, "", {{0, twoDoors}}) << QByteArray()
        << QByteArray("; Door 2 mode ignored: 1 user (User 000), a QEL1 has one door");
    QTest::newRow("QEL2 file to a QEL1")
        << QStringList{"--type", "QEL1"} << settingsFile(1, 2, "", {{0, twoDoors}})
        << QByteArray("1 user will lose their Door 2 mode: a QEL1 has one door (User 000).")
        << QByteArray("; Door 2 mode left out: 1 user (User 000), the decoder has one door");
    QTest::newRow("a code beyond the file's users")
        << QStringList{} << settingsFile(1, 1, "", {{0, twoDoors}}) + "User799 = 8888, 1, 0\n"
        << QByteArray("1 code beyond the 400 users the file shows will be sent (User 799).")
        << QByteArray("; sent beyond the file's 400 users: 1 code (User 799)");
}

void TestQelctl::fileCheckedAgainstTheDecoder()
{
    QEL_NEEDS_SIMULATOR();
    QFETCH(QStringList, decoder);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, refused);
    QFETCH(QByteArray, summary);
    Simulator sim(QStringList{"--users", "3"} + decoder);
    QVERIFY(!sim.path.isEmpty());
    QTemporaryDir dir;
    const QString in = dir.filePath("in.qel"), before = dir.filePath("before.qel"), after = dir.filePath("after.qel");
    QVERIFY(writeAll(in, file));
    QCOMPARE(qelctl({"get", sim.path, "-o", before}).exitCode, 0);
    if (!refused.isEmpty()) {
        const Run r = qelctl({"send", sim.path, in, "--no-backup"});
        QCOMPARE(r.exitCode, 14);
        QVERIFY2(r.err.contains(refused) && r.err.contains("nothing was written"), r.err.constData());
        QCOMPARE(qelctl({"get", sim.path, "-o", after}).exitCode, 0);
        QCOMPARE(readAll(after), readAll(before));
    }
    const Run r = qelctl(QStringList{"send", sim.path, in, "--no-backup"} + (refused.isEmpty() ? QStringList{}
                                                                                           : QStringList{"--yes"}));
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY2(r.err.contains(summary), r.err.constData());
}

void TestQelctl::duplicateBlankedInDecoderIsNoSuccess()
{
    QEL_NEEDS_SIMULATOR();
    // The file holds 5555 in slots 2 and 5; the decoder names slot 2 when slot 5 is written.
    Simulator sim({"--series", "2", "--users", "0", "--fault", "conflict@user:5=2"});
    QVERIFY(!sim.path.isEmpty());
    QTemporaryDir dir;
    const QString file = dir.filePath("dup.qel");
    QVERIFY(writeAll(file, settingsFile(1, 2, "", {{2, {"5555", Momentary, Momentary}},
                                                   {5, {"5555", Toggle, Disabled}}})));
    const Run r = qelctl({"send", sim.path, file});
    QVERIFY2(r.exitCode == 15, r.err.constData());
    QVERIFY2(r.err.contains("Code Error\nThe same code is in more than one user location."), r.err.constData());
    QVERIFY2(r.err.contains("User 002 (same code as User 005)"), r.err.constData());
    const QByteArray after = qelctl({"get", sim.path}).out;
    QVERIFY2(!after.contains("User002 = 5555"), after.constData());
    QVERIFY2(after.contains("User005 = 5555, 2, 0\n"), after.constData());
}

void TestQelctl::getToFullStandardOutputFails()
{
    QEL_NEEDS_SIMULATOR();
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    Simulator sim({"--users", "5"});
    QVERIFY(!sim.path.isEmpty());
    Run r = qelctl({"get", sim.path}, QStringLiteral("/dev/full"));
    QCOMPARE(r.exitCode, 73);
    QVERIFY2(r.err.contains("qelctl get: cannot write to standard output"), r.err.constData());
    QVERIFY(!r.err.contains("read into"));
    // A device named with -o is written in place and stays a device.
    r = qelctl({"get", sim.path, "-o", "/dev/full"});
    QCOMPARE(r.exitCode, 73);
    QVERIFY(QFileInfo(QStringLiteral("/dev/full")).isFile() == false);
}

void TestQelctl::outputOntoFifoStaysFifo()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe");
    QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {fifo}), 0);
    QProcess reader;
    reader.start(QStringLiteral("cat"), {fifo});
    QVERIFY(reader.waitForStarted());
    QVERIFY(writeAll(dir.filePath("a.qel"), settingsFile(0, 2, "", {{3, {"2580", Momentary, Disabled}}})));
    const Run r = qelctl({"export", dir.filePath("a.qel"), "-o", fifo});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(reader.waitForFinished(10000));
    QCOMPARE(reader.readAllStandardOutput(), QByteArray("id,name,details,enabled,groupNames,pins,cards\r\n,User 003,,1,,'2580',\r\n"));
    QCOMPARE(QProcess::execute(QStringLiteral("test"), {"-p", fifo}), 0);
#else
    QSKIP("FIFOs are a Unix matter");
#endif
}

void TestQelctl::portsSaysWhenNoneFound()
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("RUXS4_QEL_SIMULATOR_PORT"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QELCTL), {QStringLiteral("ports")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    if (!p.readAllStandardOutput().isEmpty())
        QSKIP("an interface module is plugged in here");
    QCOMPARE(p.readAllStandardError(), QByteArray("qelctl ports: no interface module found\n"));
}

void TestQelctl::manPageAndCompletionMatchHelp_data()
{
    QTest::addColumn<QString>("verb");
    const QStringList all = verbs();
    QVERIFY(all.contains("get") && all.contains("simulate"));
    for (const QString &v : all)
        QTest::newRow(qPrintable(v)) << v;
}

void TestQelctl::manPageAndCompletionMatchHelp()
{
    QFETCH(QString, verb);
    const QStringList help = helpOptions(verb);

    // The man page: the options between ".SS qelctl VERB" and the next heading.
    const QString man = QString::fromUtf8(readAll(QStringLiteral(QEL_SOURCE_DIR "/data/man/qelctl.1")));
    QVERIFY(!man.isEmpty());
    const qsizetype at = man.indexOf(QStringLiteral("\n.SS \"qelctl %1\"").arg(verb));
    QVERIFY2(at >= 0, qPrintable(verb + " has no section in qelctl.1"));
    const qsizetype end = man.indexOf(QRegularExpression(QStringLiteral("\n\\.S[SH] ")), at + 1);
    QString section = man.mid(at, end < 0 ? -1 : end - at);
    section.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    QStringList inMan;
    auto it = QRegularExpression(QStringLiteral("\\\\fB(--?[A-Za-z0-9][a-z0-9-]*)")).globalMatch(section);
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        if (name != QLatin1String("--help") && name != QLatin1String("--version") && name != QLatin1String("-h") &&
            name != QLatin1String("-V") && !inMan.contains(name))
            inMan << name;
    }
    inMan.sort();
    QCOMPARE(inMan, help);

    // The completion: the line "VERB) opts='...'".
    const QString completion = QString::fromUtf8(readAll(QStringLiteral(QEL_SOURCE_DIR "/data/completion/qelctl")));
    const auto m = QRegularExpression(QStringLiteral("\n\\s*%1\\) opts='([^']*)'").arg(verb)).match(completion);
    QVERIFY2(m.hasMatch(), qPrintable(verb + " has no case in the completion"));
    QStringList inCompletion = m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    inCompletion.removeAll(QStringLiteral("--help"));
    inCompletion.removeAll(QStringLiteral("--version"));
    inCompletion.removeAll(QStringLiteral("-h"));
    inCompletion.removeAll(QStringLiteral("-V"));
    inCompletion.sort();
    QCOMPARE(inCompletion, help);
    // Every verb is offered as the first word.
    QVERIFY(QRegularExpression(QStringLiteral("verbs='[^']*\\b%1\\b").arg(verb)).match(completion).hasMatch());
}

QTEST_GUILESS_MAIN(TestQelctl)
#include "tst_qelctl.moc"
