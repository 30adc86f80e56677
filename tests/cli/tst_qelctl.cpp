// qelctl as a script sees it: exit statuses, what goes to standard output and standard
// error, input files never touched, and whole exchanges against `qelctl simulate` on a
// pseudo-terminal. Also keeps the man page and the bash completion true to every verb.
#include <QtTest>

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "cli/TextLines.h"
#include "comm/QelctlSimulator.h"
#include "files/SettingsFile.h"

using namespace qel;

namespace {

// The -1 stays when the program did not start, crashed or ran out of time. No expected status is
// negative, so such a run fails the comparison in each test that checks the status.
struct Run {
    int exitCode = -1;
    QByteArray out, err;
};

// Starts a program without a shell, waits up to a minute and collects its status and output. An
// input pointer separates "nothing to feed" (null) from "feed these bytes", and a stdoutFile takes
// standard output away from the pipe, so out is then empty.
Run run(const QString &program, const QStringList &args, const QString &stdoutFile = {},
        const QByteArray *input = nullptr)
{
    QProcess p;
    if (!stdoutFile.isEmpty())
        p.setStandardOutputFile(stdoutFile);
    p.start(program, args);
    if (input) {
        p.write(*input);
        // Closing the channel gives the program its end of input once the bytes are written.
        // Without it a verb reading "-" would wait for more until the minute is over.
        p.closeWriteChannel();
    }
    Run r;
    // A time-out and a crash both leave by this return, with the status still at -1 and no output
    // collected. The QProcess destructor then kills a program that is still running.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    // Standard output is left as it came: qelctl writes it unchanged, CSV line ends included.
    r.err = qeltest::TextLines(p.readAllStandardError());
    return r;
}

Run qelctl(const QStringList &args, const QString &stdoutFile = {})
{
    return run(QStringLiteral(QELCTL), args, stdoutFile);
}

// The input is passed on by address, which holds because run() finishes with it before returning.
Run qelctlWithInput(const QStringList &args, const QByteArray &input)
{
    return run(QStringLiteral(QELCTL), args, {}, &input);
}

// Checks the form of a --json summary as well as its content: one object, ending in "}" and a line
// end, with no other line end in it. Anything else gives an empty object, so callers test
// isEmpty() or a missing key.
QJsonObject jsonOf(const QByteArray &out)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(out, &error);
    return error.error == QJsonParseError::NoError && doc.isObject() && out.endsWith("}\n") && out.count('\n') == 1
               ? doc.object()
               : QJsonObject();
}

#ifdef Q_OS_UNIX
// qelctl with a pseudo-terminal as its standard input, output and error, as at a terminal.
// Once `prompt` has been seen, `answer` is typed. Returns the exit status (-1 when it did
// not end by itself within a minute) and everything the terminal showed.
struct TerminalRun {
    int exitCode = -1;
    QByteArray shown;
};
TerminalRun qelctlAtTerminal(const QStringList &args, const QByteArray &prompt, const QByteArray &answer)
{
    TerminalRun r;
    // O_NOCTTY keeps the test program from taking the new pseudo-terminal as its own controlling
    // terminal. The master end is the side on which the test reads the screen and types.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return r;
    // ptsname returns a pointer into storage a later call may overwrite, so the name is copied
    // into a QByteArray at once.
    const QByteArray slave = ::ptsname(master);
    // Everything the child needs is made before fork.
    std::vector<QByteArray> words{QByteArray(QELCTL)};
    for (const QString &a : args)
        words.push_back(a.toLocal8Bit());
    // These pointers refer to the buffers inside words, so words must not grow, shrink or go away
    // between here and execv. The closing null pointer is how execv finds the end of the list.
    std::vector<char *> argv;
    for (QByteArray &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    // Between fork and execv the child makes only plain system calls. It leaves with _exit, so
    // that neither exit handlers nor buffered output of the test program run a second time in the
    // child.
    if (pid == 0) {
        ::setsid();
        // The open comes after setsid: a new session has no controlling terminal, and on Linux the
        // first terminal its leader opens without O_NOCTTY becomes one. The child thus sees the
        // slave as its real terminal.
        const int fd = ::open(slave.constData(), O_RDWR);
        if (fd < 0)
            ::_exit(126);
        ::dup2(fd, 0);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        // If the open returned 0, 1 or 2, that number is now one of the standard streams and
        // closing it would take the stream away.
        if (fd > 2)
            ::close(fd);
        ::close(master);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    QElapsedTimer timer;
    timer.start();
    // With no prompt to wait for, the answer counts as given from the start and nothing is ever
    // typed. The --yes row of emptyingUsersAsksAtTerminal relies on this.
    bool answered = prompt.isEmpty();
    while (timer.elapsed() < 60000) {
        pollfd pfd{master, POLLIN, 0};
        // Poll wakes at least every 200 ms even when the terminal stays silent, so the one-minute
        // limit in the loop condition is checked in time.
        if (::poll(&pfd, 1, 200) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            break; // the child is gone: the terminal has no other end
        r.shown.append(buf, n);
        // The search runs over all output so far and not just over the last read, because a prompt
        // can arrive split between two reads. The flag makes sure the answer is typed once.
        if (!answered && r.shown.contains(prompt)) {
            answered = true;
            if (::write(master, answer.constData(), size_t(answer.size())) != answer.size())
                break;
        }
    }
    int status = 0;
    // When the minute is used up, WNOHANG only asks whether the child has ended. One that is still
    // running is then killed and waited for, and exitCode keeps its -1.
    if (::waitpid(pid, &status, timer.elapsed() < 60000 ? 0 : WNOHANG) == pid && WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    else {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(master);
    return r;
}
#endif

// `qelctl simulate`, unpaced, on a pseudo-terminal for as long as the object lives.
struct Simulator : qeltest::QelctlSimulator {
    // The derived struct puts --unpaced before the caller's options. Tests look at path before
    // they use the simulator, so a start that gave no port fails there and not in a later command.
    explicit Simulator(const QStringList &args) : QelctlSimulator(QStringList{"--unpaced"} + args) {}
};

// A missing or unreadable file reads as empty. Tests that look for text then fail, but a test that
// looks for the absence of text needs another check that the file exists, such as the exit status
// of the command that wrote it.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A short write counts as failure too, so a test does not go on with half a settings file.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Every file in a folder with its checksum.
QMap<QString, QByteArray> checksums(const QString &dir)
{
    QMap<QString, QByteArray> sums;
    // Two such maps are equal only when the same names hold the same bytes, so one comparison
    // shows added, removed and altered files. Hidden files are not in the list, since QDir::Hidden
    // is not asked for.
    for (const QFileInfo &fi : QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
        sums[fi.fileName()] = QCryptographicHash::hash(readAll(fi.filePath()), QCryptographicHash::Sha256);
    return sums;
}

// Type 0 is a QEL1 and type 1 a QEL2. The series counts from 0, so settingsFile(1, 2, ...) is a
// QEL2 series 3 file with 800 users and settingsFile(1, 1, ...) a series 2 file with 400. Slots
// not named in users stay empty.
QByteArray settingsFile(int type, int series, const std::string &code, const std::vector<std::pair<int, UserSlot>> &users)
{
    SettingsModel m = SettingsModel::Start();
    m.Settings.DecoderType = type;
    m.Settings.DecoderSeries = series;
    m.Settings.ManagementCode = code;
    // The rule runs once type, series and code are set and before the users go in, the same order
    // as in the partial-file test of the core.
    m.RunTypeRule();
    for (const auto &[slot, user] : users)
        m.Users[slot] = user;
    StringSink sink;
    WriteSettingsFile(sink, m.Settings, m.Users);
    return QByteArray::fromStdString(sink.Bytes);
}

// Replaces the whole line of one setting in a settings file and leaves the rest byte for byte. If
// no line has that name, the file comes back unchanged and no error is raised.
QByteArray withLine(QByteArray file, const QByteArray &name, const QByteArray &value)
{
    // The (?m) makes ^ and $ match at each line and not only at the ends of the file. The name
    // goes into the pattern unescaped, so it must hold no characters special to regular
    // expressions.
    const QRegularExpression line(QStringLiteral("(?m)^%1 = .*$").arg(QString::fromLatin1(name)));
    // Latin-1 maps each byte to one character and back, so the round trip through QString cannot
    // alter bytes outside the replaced line.
    return QString::fromLatin1(file).replace(line, QString::fromLatin1(name + " = " + value)).toLatin1();
}

// The options every verb takes, listed once in the man page and the completion.
const QStringList CommonOptions{"--help", "--version", "--quiet", "--verbose", "-h", "-V", "-q", "-v"};

// The long and short options a verb's --help lists, the common ones aside.
QStringList helpOptions(const QString &verb)
{
    // Builds the reference list for the man page and completion checks from what the program
    // itself prints. An option line has exactly two spaces of indent, so the wrapped lines of a
    // description, indented further, do not match.
    const Run r = qelctl({verb, QStringLiteral("--help")});
    QStringList names;
    const QRegularExpression option(QStringLiteral("^  (-[A-Za-z], )?(--[a-z0-9-]+)"));
    for (const QString &line : QString::fromLocal8Bit(r.out).split(QLatin1Char('\n'))) {
        const auto m = option.match(line);
        // The long name decides. When it is a common option, its short form is dropped with it.
        if (m.hasMatch() && !CommonOptions.contains(m.captured(2))) {
            names << m.captured(2);
            // The first capture still carries its comma and space: from "  -o, --output" it is
            // "-o, ", and left(2) cuts it to "-o".
            if (!m.captured(1).isEmpty())
                names << m.captured(1).left(2);
        }
    }
    // Sorted because the man page and the completion may list the same options in another order,
    // and the comparison is list against list.
    names.sort();
    return names;
}

// Cuts the verb list out of the general help: from the "Verbs:" heading to the next blank line,
// first word of each line. Without that heading the list is empty, which
// manPageAndCompletionMatchHelp_data checks for.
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

// A slot ending in _data fills the table for the slot of the same name, which then runs once for
// each row. Tests that need a decoder start a Simulator of their own, so no decoder state passes
// from one test to another.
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
    void fullStandardOutput_data();
    void fullStandardOutput();
    void repeatedOptionTakesLastValue();
    void inputsFromPipes();
    void interruptedReadExits12_data();
    void interruptedReadExits12();
    void jsonShapes();
    void dryRunWritesNothing();
    void quietAndVerbose();
    void emptyingUsersAsksAtTerminal_data();
    void emptyingUsersAsksAtTerminal();
    void missingGuiHelper();
    void windowProgramCommandLine_data();
    void windowProgramCommandLine();
    void completionQuotesAndFindsUpperCase();
};

void TestQelctl::commandLine_data()
{
    // a.qel, b.qel, c.qel are settings files, notes.txt is not; DIR is their folder.
    QTest::addColumn<QStringList>("args");
    // The expected status also tells how far the program got. Many rows name a port that cannot be
    // opened, which alone would give 7, so a 64, 65, 66 or 73 proves that the check came before
    // the port.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // a regular expression over standard output
    QTest::addColumn<QString>("err"); // a regular expression over standard error

    // Used for the stream that must stay silent: usage errors leave standard output empty, and
    // successful help leaves standard error empty.
    const QString none = QStringLiteral("^$");
    // The pattern ends in $, so the hint must be the last thing on standard error. The %1 is
    // filled with the verb in each row.
    const QString usage = QStringLiteral("Try 'qelctl %1 --help' for its options.\n$");
    // Only the first surplus argument is named, here b.qel. DIR in a pattern is replaced by the
    // temporary folder, since the program is given full paths.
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
    // With --port the first free argument is already the file, so b.qel is the first surplus one.
    // In the row before, the port itself takes the first place and b.qel is the third free
    // argument.
    QTest::newRow("send three files, --port") << QStringList{"send", "--port", "/nonexistent/tty", "a.qel", "b.qel", "c.qel"}
                                              << 64 << none << "unexpected argument 'DIR/b.qel'";
    // get takes its output only through -o. A file name given as an argument is refused, so a.qel
    // cannot be mistaken for a place to write.
    QTest::newRow("get output as an argument") << QStringList{"get", "/nonexistent/tty", "a.qel"} << 64 << none
                                               << "unexpected argument 'DIR/a.qel'";
    QTest::newRow("unknown option") << QStringList{"get", "/nonexistent/tty", "--fast"} << 64 << none
                                    << "^qelctl get: unknown option '--fast'\n" + usage.arg("get");
    QTest::newRow("unknown short option") << QStringList{"export", "-x", "a.qel"} << 64 << none
                                          << "unknown option '-x'";
    QTest::newRow("unknown option of print") << QStringList{"print", "--colour", "a.qel"} << 64 << none
                                             << "unknown option '--colour'";
    // The option stands last, with nothing after it to take as a value.
    QTest::newRow("missing value") << QStringList{"get", "--port"} << 64 << none << "missing value after '--port'";
    QTest::newRow("missing value of -o") << QStringList{"export", "a.qel", "-o"} << 64 << none
                                         << "missing value after '-o'";
    QTest::newRow("missing input") << QStringList{"export"} << 64 << none << "FILE.qel missing";
    QTest::newRow("no verb") << QStringList{} << 64 << none << "a verb is missing";
    QTest::newRow("unknown verb") << QStringList{"fetch"} << 64 << none << "unknown verb 'fetch'";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "^Usage: qelctl VERB" << none;
    QTest::newRow("-h") << QStringList{"-h"} << 0 << "Exit status:" << none;
    QTest::newRow("help get") << QStringList{"help", "get"} << 0 << "^Usage: qelctl get " << none;
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "^qelctl \\d+\\.\\d+" << none;
    QTest::newRow("-V") << QStringList{"-V"} << 0 << "^qelctl \\d+\\.\\d+\\S*\n$" << none;
    for (const char *verb : {"get", "send", "export", "print", "ports", "simulate", "version"}) {
        // addRow builds the row name from the verb. The pattern fixes the shape of each verb's
        // help: a usage line, one line of description, a blank line, then the options with -h
        // first.
        QTest::addRow("%s --help", verb) << QStringList{verb, "--help"} << 0
                                         << QStringLiteral("^Usage: qelctl %1( [^\n]*)?\n[^\n]+\n\nOptions:\n  -h, --help").arg(verb)
                                         << none;
        QTest::addRow("%s --version", verb) << QStringList{verb, "--version"} << 0 << "^qelctl \\d" << none;
    }
    // Help wins although a valid file is named: the status is 0 and what comes out is the usage
    // text, not the CSV.
    QTest::newRow("export --help with a file") << QStringList{"export", "a.qel", "--help"} << 0 << "Usage: qelctl export"
                                               << none;
    // Status 65 means the input could be read but is no settings file. The row for gone.qel
    // further down gets 66, for an input that cannot be read.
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
    // The whole CSV is pinned, with its \r\n line ends. The user in slot 0 with code 1357 becomes
    // "User 000" with the code in single quotes, and empty slots give no row.
    QTest::newRow("export to standard output") << QStringList{"export", "a.qel"} << 0
                                               << "^id,name,details,enabled,groupNames,pins,cards\r\n,User 000,,1,,'1357',\r\n$"
                                               << none;
    // The reference for the other /nonexistent/tty rows: when the arguments and the file are in
    // order, the port is tried and the status is 7.
    QTest::newRow("send, port does not open") << QStringList{"send", "/nonexistent/tty", "a.qel"} << 7 << none
                                              << "Unable to open /nonexistent/tty";
    // The code rule, for every code option, before the port is opened (it would give 7), and
    // without the code in the message.
    const QString codeRule = QStringLiteral("is not a valid management code \\(3 to 9 of 0-9, \\* and #, not beginning "
                                            "with \\* or #\\)\n");
    // Two characters are one short of the minimum of three. The message names the option but not
    // the value, so a code typed on the command line does not end up in a log of standard error.
    QTest::newRow("get --code too short") << QStringList{"get", "/nonexistent/tty", "--code", "12"} << 64 << none
                                          << "^qelctl get: --code " + codeRule + usage.arg("get");
    QTest::newRow("get --code starting with *") << QStringList{"get", "/nonexistent/tty", "--code", "*123"} << 64 << none
                                                << "^qelctl get: --code " + codeRule + usage.arg("get");
    QTest::newRow("diff --code with a letter") << QStringList{"diff", "/nonexistent/tty", "a.qel", "--code", "12a4"} << 64
                                               << none << "^qelctl diff: --code " + codeRule + usage.arg("diff");
    // Ten digits, one more than the nine the rule allows.
    QTest::newRow("send --code too long") << QStringList{"send", "/nonexistent/tty", "a.qel", "--code", "1234567890"}
                                          << 64 << none << "^qelctl send: --code " + codeRule + usage.arg("send");
    QTest::newRow("send --new-code invalid") << QStringList{"send", "/nonexistent/tty", "a.qel", "--new-code", "12"}
                                             << 64 << none << "^qelctl send: --new-code " + codeRule + usage.arg("send");
    // An empty new code is refused and does not mean "remove the code". Removing it has an option
    // of its own, --clear-code.
    QTest::newRow("send --new-code empty") << QStringList{"send", "/nonexistent/tty", "a.qel", "--new-code", ""} << 64
                                           << none << "^qelctl send: --new-code " + codeRule;
    // The first line of notes.txt is "site notes", which breaks the code rule. The file can be
    // read, so the status is 64 and not 66.
    QTest::newRow("get --code-file invalid") << QStringList{"get", "/nonexistent/tty", "--code-file", "notes.txt"} << 64
                                             << none << "^qelctl get: DIR/notes.txt holds no valid code";
    QTest::newRow("simulate --code invalid") << QStringList{"simulate", "--code", "*99"} << 64 << none
                                             << "^qelctl simulate: --code " + codeRule;
    // If the first value counted, the valid 1234 would pass and the run would end with the port's
    // 7.
    QTest::newRow("a repeated --code: the last counts") << QStringList{"get", "/nonexistent/tty", "--code", "1234",
                                                                       "--code", "12"}
                                                        << 64 << none << "--code is not a valid";
    // Outputs are checked before the exchange: 73, not the port's 7.
    QTest::newRow("get -o in a missing folder") << QStringList{"get", "/nonexistent/tty", "-o", "/nonexistent/dir/x.out"}
                                                << 73 << none
                                                << "^qelctl get: cannot write /nonexistent/dir/x.out: no such folder\n$";
    QTest::newRow("get -o a folder") << QStringList{"get", "/nonexistent/tty", "-o", "DIR"} << 73 << none
                                     << "cannot write DIR: it is a folder";
    QTest::newRow("diff --trace in a missing folder")
        << QStringList{"diff", "/nonexistent/tty", "a.qel", "--trace", "/nonexistent/dir/t.log"} << 73 << none
        << "cannot write /nonexistent/dir/t.log: no such folder";
    // Without -o the settings file itself goes to standard output, where a JSON summary would be
    // mixed into it, so the two together are a usage error.
    QTest::newRow("get --json to standard output") << QStringList{"get", "/nonexistent/tty", "--json"} << 64 << none
                                                   << "--json needs standard output for itself";
    // The simulator's settings file is an input like any other.
    QTest::newRow("simulate --settings missing") << QStringList{"simulate", "--settings", "gone.qel"} << 66 << none
                                                 << "^qelctl simulate: cannot read DIR/gone.qel: ";
    QTest::newRow("simulate --settings not a settings file") << QStringList{"simulate", "--settings", "notes.txt"} << 65
                                                             << none << "DIR/notes.txt is not a settings file";
    // Help for a verb, however asked.
    QTest::newRow("--help get") << QStringList{"--help", "get"} << 0 << "^Usage: qelctl get " << none;
    QTest::newRow("-h send") << QStringList{"-h", "send"} << 0 << "^Usage: qelctl send " << none;
    QTest::newRow("help unknown verb") << QStringList{"help", "fetch"} << 64 << none << "unknown verb 'fetch'";
    QTest::newRow("--help get, surplus") << QStringList{"--help", "get", "x"} << 64 << none << "unexpected argument 'x'";
    // A number in braces repeats the space before it: PORT is followed by 12 spaces and USB ID by
    // 5, which pins columns of 16 and 11 characters.
    QTest::newRow("ports --all has a header") << QStringList{"ports", "--all"} << 0 << "^PORT {12}USB ID {5}DESCRIPTION\n"
                                              << none;
    QTest::newRow("--verbose in a verb's help") << QStringList{"ports", "--help"} << 0 << "\n  -v, --verbose " << none;
    // Names from outside are shown with their control characters escaped.
    QTest::newRow("file name with an escape") << QStringList{"export", "\x1b[31mred.qel"} << 66 << none
                                              << "^qelctl export: cannot read DIR/\\\\x1B\\[31mred.qel: ";
    // The option holds a real line end, and the message must show it as the four characters \x0A,
    // so that a name cannot start a line of its own on the terminal. The doubled backslashes are
    // one level for C++ and one for the pattern.
    QTest::newRow("unknown option with a line end") << QStringList{"ports", "--a\nb"} << 64 << none
                                                    << "unknown option '--a\\\\x0Ab'";
    // The report's font against the page: the right cause, and never a blank report.
    QTest::newRow("print font too large") << QStringList{"print", "a.qel", "-o", "r.pdf", "--font", "Sans,2000"} << 64
                                          << none << "^qelctl print: --font: 2000 pt is too large for the page; at most "
                                                     "\\d+ pt fits with these margins and orientation\n";
    QTest::newRow("print font far too large") << QStringList{"print", "a.qel", "-o", "r.pdf", "--font", "Sans,5000"}
                                              << 64 << none << "--font: 5000 pt is too large";
    QTest::newRow("print margins too large") << QStringList{"print", "a.qel", "-o", "r.pdf", "--margins", "200,200,10,10"}
                                             << 64 << none << "^qelctl print: Margins leave no printable area";
    // Both options are valid alone. One sets a code and the other removes it, so neither is given
    // precedence.
    QTest::newRow("send both code options") << QStringList{"send", "/nonexistent/tty", "a.qel", "--new-code", "1234",
                                                            "--clear-code"}
                                            << 64 << none << "exclude each other";
    QTest::newRow("get --code and --code-file") << QStringList{"get", "/nonexistent/tty", "--code", "1234", "--code-file",
                                                               "notes.txt"}
                                                << 64 << none << "^qelctl get: --code and --code-file exclude each other\n";
    // The code file is missing, not wrong, so it counts as an unreadable input with status 66.
    QTest::newRow("get --code-file missing") << QStringList{"get", "/nonexistent/tty", "--code-file", "gone.txt"} << 66
                                             << none << "^qelctl get: cannot read DIR/gone.txt\n$";
    // What the file holds is not echoed.
    QTest::newRow("send --new-code-file invalid") << QStringList{"send", "/nonexistent/tty", "a.qel", "--new-code-file",
                                                                 "notes.txt"}
                                                  << 64 << none
                                                  << "^qelctl send: DIR/notes.txt holds no valid code \\(3 to 9 of 0-9, "
                                                     "\\* and #, not beginning with \\* or #\\)\n" + usage.arg("send");
    QTest::newRow("send --new-code-file and --clear-code")
        << QStringList{"send", "/nonexistent/tty", "a.qel", "--new-code-file", "notes.txt", "--clear-code"} << 64 << none
        << "--new-code-file and --clear-code exclude each other";
    QTest::newRow("get --type wrong") << QStringList{"get", "/nonexistent/tty", "--type", "QEL3"} << 64 << none
                                      << "--type is QEL1 or QEL2, not 'QEL3'";
}

// Runs one row in a fresh folder: write the sample files, put real paths into arguments and
// patterns, run qelctl, then compare status, both streams and the folder. None of the rows may
// leave a trace in the folder, whether it ends in success or failure.
void TestQelctl::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QTemporaryDir dir;
    // The samples differ in kind: a.qel is a QEL1 with one user, b.qel a QEL2 without a code,
    // c.qel a series 2 file without users. The export row above depends on the code 1357 in slot 0
    // of a.qel.
    const QByteArray a = settingsFile(0, 2, "2580", {{0, {"1357", Toggle, Disabled}}});
    QVERIFY(writeAll(dir.filePath("a.qel"), a));
    QVERIFY(writeAll(dir.filePath("b.qel"), settingsFile(1, 2, "", {{5, {"2468", Momentary, Toggle}}})));
    QVERIFY(writeAll(dir.filePath("c.qel"), settingsFile(1, 1, "999", {})));
    QVERIFY(writeAll(dir.filePath("notes.txt"), "site notes\n"));
    // Taken after the samples are written and before the program runs, so that only what qelctl
    // does can make a difference.
    const auto before = checksums(dir.path());
    // Arguments are picked by their ending, so gone.qel and r.pdf become paths in the folder too.
    // QTemporaryDir::filePath takes relative names only, so rows with an absolute file name use
    // endings not listed here, such as x.out and t.log.
    for (QString &arg : args)
        if (arg.endsWith(".qel") || arg.endsWith(".txt") || arg.endsWith(".pdf") || arg.endsWith(".csv"))
            arg = dir.filePath(arg);
        else if (arg == QLatin1String("DIR"))
            arg = dir.path();
    // The folder's path becomes part of a regular expression, so characters such as the dot must
    // be escaped to match themselves.
    out.replace("DIR", QRegularExpression::escape(dir.path()));
    err.replace("DIR", QRegularExpression::escape(dir.path()));

    const Run r = qelctl(args);
    // The statuses are compared inside QVERIFY2 so that a failing row prints what the program said
    // on standard error.
    QVERIFY2(r.exitCode == status, r.err.constData());
    QVERIFY2(QRegularExpression(out).match(QString::fromLocal8Bit(r.out)).hasMatch(), r.out.left(400).constData());
    QVERIFY2(QRegularExpression(err).match(QString::fromLocal8Bit(r.err)).hasMatch(), r.err.constData());
    QCOMPARE(checksums(dir.path()), before); // nothing changed, nothing added
}

void TestQelctl::helpListsEveryStatus()
{
    const Run r = qelctl({"--help"});
    const QString text = QString::fromLocal8Bit(r.out);
    // The number must follow two spaces at the start of a line and be followed by a space and some
    // text. The 1 therefore needs its own line and is not satisfied by 10 or 127.
    for (const char *status : {"0", "1", "7", "10", "11", "12", "13", "14", "15", "64", "65", "66", "73", "127"})
        QVERIFY2(QRegularExpression(QStringLiteral("\n  %1 +\\S").arg(status)).match(text).hasMatch(), status);
    // The help topic shows the same table.
    const QString topic = QString::fromUtf8(readAll(QStringLiteral(QEL_SOURCE_DIR "/help/CommandLine.htm")));
    // A topic file that could not be read comes back empty. This line reports that once, before
    // the loop would blame the first status.
    QVERIFY(!topic.isEmpty());
    for (const char *status : {"0", "1", "7", "10", "11", "12", "13", "14", "15", "64", "65", "66", "73", "127"})
        QVERIFY2(topic.contains(QStringLiteral("<td>%1</td>").arg(status)), status);
}

// Reads a full file as the reference, then sends back a settings-only and a users-only file in
// turn. After each send a new full read must equal the reference byte for byte, which shows that
// the part missing from the file was not blanked.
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
    // The check is for any "User" at all: empty user lines in this file would blank the decoder's
    // users when it is sent back.
    QVERIFY(!readAll(s).contains("User"));
    r = qelctl({"get", sim.path, "--code", "2468", "--users-only", "-o", u});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.contains(": 12 users (800 slots) read into"), r.err.constData());
    QVERIFY(!readAll(u).contains("ManagementCode"));
    // The 5 stands for QEL2 and series 3 in one number; a QEL2 of series 1 has the 1 that
    // series1NeedsType looks for. The line is in the users-only file as well.
    QVERIFY(readAll(u).contains("DecoderType = 5\n"));

    // Settings only: the users stay. Their file sends no users and says so.
    r = qelctl({"send", sim.path, s});
    // No --code was given although the decoder holds 2468: the settings file carries that code,
    // and it serves as the login. The users-only file below has none, so there the option is
    // needed.
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.contains(": settings written from "), r.err.constData());
    QVERIFY(!r.err.contains("users"));
    QCOMPARE(qelctl({"get", sim.path, "--code", "2468", "-o", after}).exitCode, 0);
    QCOMPARE(readAll(after), readAll(full));

    // Users only (no code in the file): the settings and the code stay.
    r = qelctl({"send", sim.path, "--code", "2468", u});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.contains(": 12 users (800 slots) written from "), r.err.constData());
    // A file without a code must not be taken as a wish to remove the code.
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
    // The second round, with --users-only, runs against the decoder as the first one left it. In
    // both the code 2468 must survive a file whose own code is empty.
    for (const QStringList &options : {QStringList{}, QStringList{"--users-only"}}) {
        const Run r = qelctl(QStringList{"send", sim.path, "--code", "2468", in} + options);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY(!r.err.contains("management code changed"));
        // This read proves that the code is still in force: without it the login is refused with
        // status 2. Had the send cleared the code, the read would succeed.
        QCOMPARE(qelctl({"get", sim.path, "-o", dir.filePath("x.qel")}).exitCode, 2); // no code: refused
        const Run g = qelctl({"get", sim.path, "--code", "2468"});
        QCOMPARE(g.exitCode, 0);
        QVERIFY(g.out.contains("ManagementCode = 2468\n"));
        // A user line is the code and then the two door modes: 4321 with Momentary and Toggle is
        // written as "4321, 1, 2", and a disabled door is 0.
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
    // Only the first line is the code, and its line end is dropped, \r included. The second line
    // is there to show that it is ignored.
    QVERIFY(writeAll(login, "2468\r\nanything after the first line\n"));
    QVERIFY(writeAll(next, "1357\n"));
    const Run g = qelctl({"get", sim.path, "--code-file", login, "-o", in});
    QVERIFY2(g.exitCode == 0, g.err.constData());
    QVERIFY(readAll(in).contains("ManagementCode = 2468\n"));
    // The file just read carries 2468 and --new-code-file names 1357: the option wins over the
    // code in the file, while the login still uses the old one.
    const Run s = qelctl({"send", sim.path, "--code-file", login, "--new-code-file", next, in});
    QVERIFY2(s.exitCode == 0, s.err.constData());
    QVERIFY(s.err.contains("management code changed"));
    // Both directions are tried: the old code is refused and the new one opens the decoder.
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

    // The decoder goes through 2468, 1357, 2468 and no code in this test, each send starting from
    // the state the one before left. The file with 2468 stays the same all the way, so the options
    // decide the result.
    Run r = qelctl({"send", sim.path, in, "--new-code", "1357"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.endsWith("; management code changed\n"), r.err.constData());
    QCOMPARE(qelctl({"get", sim.path, "--code", "2468"}).exitCode, 2);
    QVERIFY(qelctl({"get", sim.path, "--code", "1357"}).out.contains("ManagementCode = 1357\n"));

    // The file's own code differs from the decoder's: it is the one stored, and said so.
    r = qelctl({"send", sim.path, "--code", "1357", in});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.endsWith("; management code changed\n"), r.err.constData());
    // File and decoder both hold 2468 again by now, so the login works without --code and there is
    // no change to report.
    r = qelctl({"send", sim.path, in});
    QVERIFY2(r.exitCode == 0 && !r.err.contains("management code changed"), r.err.constData());

    r = qelctl({"send", sim.path, in, "--clear-code"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.endsWith("; management code changed\n"), r.err.constData());
    // With the code cleared, a read without any code succeeds and the file shows an empty
    // ManagementCode.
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
    // A series 1 decoder does not tell its type, so get stops with 14 and names the option to add.
    // It writes no file, since a wrong guess would lose the second door's modes.
    Run r = qelctl({"get", sim.path, "-o", out});
    QCOMPARE(r.exitCode, 14);
    QVERIFY2(r.err.contains("series 1") && r.err.contains("--type QEL2"), r.err.constData());
    QVERIFY(!QFile::exists(out));

    r = qelctl({"get", sim.path, "--type", "QEL2", "-o", out});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY2(r.err.contains("QEL2 series 1: settings and 3 users"), r.err.constData());
    const QByteArray file = readAll(out);
    QVERIFY(file.contains("DecoderType = 1\n"));
    // The simulator's users count up in steps of seven: 1000 in slot 0, 1007 in slot 1 and 1014 in
    // slot 2.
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
    // The slots lie on both sides of the decoder's limit: 0 and 399 are the first and last it can
    // hold, 400 the first it cannot, and 799 the last of the file.
    QVERIFY(writeAll(big, settingsFile(1, 2, "", {{0, {"5555", Momentary, Momentary}},
                                                  {399, {"6666", Toggle, Disabled}},
                                                  {400, {"7777", Toggle, Disabled}},
                                                  {799, {"8888", Toggle, Disabled}}})));
    QCOMPARE(qelctl({"get", sim.path, "-o", before}).exitCode, 0);
    Run r = qelctl({"send", sim.path, big});
    // The refusal is the whole point of the first send: it names the two users that do not fit,
    // and the two reads around it must give identical files.
    QCOMPARE(r.exitCode, 14);
    QVERIFY2(r.err.contains("This QEL is a QEL2 Series 2 (400 users); the file holds a QEL2 Series 3 (800 users).\n\n"
                            "2 users will not be sent: the QEL has no room for User 400, User 799.\n" +
                            big.toLocal8Bit() + ": nothing was written"),
             r.err.constData());
    QCOMPARE(qelctl({"get", sim.path, "-o", after}).exitCode, 0);
    QCOMPARE(readAll(after), readAll(before));

    // With --yes the same file goes through: 2 users in 400 slots are written, and the summary
    // still names the two left out.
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
    // An empty refused column means that the first, refused send is left out of the row. The
    // summary is what the send that goes through must say at the end.
    QTest::addColumn<QStringList>("decoder");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("refused"); // empty: sent without --yes
    QTest::addColumn<QByteArray>("summary");
    const UserSlot twoDoors{"5555", Momentary, Toggle};
    // The file is itself a QEL1 file, so its Door 2 mode was never in use. It is ignored with a
    // note and needs no --yes.
    QTest::newRow("QEL1 file with a Door 2 mode to a QEL1")
        << QStringList{"--type", "QEL1"} << settingsFile(0, 2, "", {{0, twoDoors}}) << QByteArray()
        << QByteArray("; Door 2 mode ignored: 1 user (User 000), a QEL1 has one door");
    // Here the same mode would really be lost, since a QEL2 file has two doors and the QEL1 only
    // one. That is why this row needs --yes.
    QTest::newRow("QEL2 file to a QEL1")
        << QStringList{"--type", "QEL1"} << settingsFile(1, 2, "", {{0, twoDoors}})
        << QByteArray("1 user will lose their Door 2 mode: a QEL1 has one door (User 000).")
        << QByteArray("; Door 2 mode left out: 1 user (User 000), the decoder has one door");
    // A series 2 file shows 400 users, so the line for slot 799 is appended by hand. The
    // simulator's 800 slots have room for it, and the question is only whether the sender knows
    // about it.
    QTest::newRow("a code beyond the file's users")
        << QStringList{} << settingsFile(1, 1, "", {{0, twoDoors}}) + "User799 = 8888, 1, 0\n"
        << QByteArray("1 code beyond the 400 users the file shows will be sent (User 799).")
        << QByteArray("; sent beyond the file's 400 users: 1 code (User 799)");
}

// A row with a refusal sends twice: first without --yes, expecting 14 and an unchanged decoder,
// then with it. A row without one sends once, which proves that no confirmation is needed.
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
    // --yes is added only in rows that expect a refusal, so that the other rows would fail with 14
    // if the check became stricter.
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
    // The file's users meet an empty decoder, so the two copies of 5555 are the only possible
    // conflict.
    QVERIFY(!sim.path.isEmpty());
    QTemporaryDir dir;
    const QString file = dir.filePath("dup.qel");
    QVERIFY(writeAll(file, settingsFile(1, 2, "", {{2, {"5555", Momentary, Momentary}},
                                                   {5, {"5555", Toggle, Disabled}}})));
    const Run r = qelctl({"send", sim.path, file});
    // The exchange ran to its end, yet the status is 15 and not 0, because the decoder no longer
    // matches the file: slot 2 lost its code to slot 5.
    QVERIFY2(r.exitCode == 15, r.err.constData());
    QVERIFY2(r.err.contains("Code Error\nThe same code is in more than one user location."), r.err.constData());
    QVERIFY2(r.err.contains("User 002 (same code as User 005)"), r.err.constData());
    // What the decoder holds is not what was sent: no word of it being verified.
    QVERIFY2(!r.out.contains("verified"), r.out.constData());
    const QByteArray after = qelctl({"get", sim.path}).out;
    QVERIFY2(!after.contains("User002 = 5555"), after.constData());
    QVERIFY2(after.contains("User005 = 5555, 2, 0\n"), after.constData());
}

void TestQelctl::getToFullStandardOutputFails()
{
    QEL_NEEDS_SIMULATOR();
    // /dev/full accepts an open and fails each write with "no space left", which makes it a full
    // disk that needs no preparation. Systems without it skip the test.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    Simulator sim({"--users", "5"});
    QVERIFY(!sim.path.isEmpty());
    Run r = qelctl({"get", sim.path}, QStringLiteral("/dev/full"));
    QCOMPARE(r.exitCode, 73);
    QVERIFY2(r.err.contains("qelctl get: cannot write to standard output"), r.err.constData());
    // The summary would claim a file that nobody received, so it must not appear after the error.
    QVERIFY(!r.err.contains("read into"));
    // A device named with -o is written in place and stays a device.
    r = qelctl({"get", sim.path, "-o", "/dev/full"});
    QCOMPARE(r.exitCode, 73);
    // send's summary too: the decoder was written, but the report of it was lost.
    QTemporaryDir dir;
    QVERIFY(writeAll(dir.filePath("a.qel"), settingsFile(1, 2, "", {{0, {"1357", Toggle, Disabled}}})));
    r = qelctl({"send", sim.path, dir.filePath("a.qel"), "--no-backup"}, QStringLiteral("/dev/full"));
    QCOMPARE(r.exitCode, 73);
    QVERIFY2(r.err.contains("qelctl send: cannot write to standard output"), r.err.constData());
    // If -o replaced its target with a new file, as is right for ordinary files, the device would
    // have become a regular file here.
    QVERIFY(QFileInfo(QStringLiteral("/dev/full")).isFile() == false);
}

void TestQelctl::outputOntoFifoStaysFifo()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe");
    QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {fifo}), 0);
    QProcess reader;
    // The reader starts first, because opening a FIFO for writing blocks until some process has it
    // open for reading.
    reader.start(QStringLiteral("cat"), {fifo});
    QVERIFY(reader.waitForStarted());
    QVERIFY(writeAll(dir.filePath("a.qel"), settingsFile(0, 2, "", {{3, {"2580", Momentary, Disabled}}})));
    const Run r = qelctl({"export", dir.filePath("a.qel"), "-o", fifo});
    QCOMPARE(r.exitCode, 0);
    // cat ends when the writing end is closed, so its normal finish also shows that qelctl closed
    // the FIFO.
    QVERIFY(reader.waitForFinished(10000));
    QCOMPARE(reader.readAllStandardOutput(), QByteArray("id,name,details,enabled,groupNames,pins,cards\r\n,User 003,,1,,'2580',\r\n"));
    // The name must still be a FIFO. An output written beside it and renamed over it would have
    // left a regular file, and cat would have received nothing.
    QCOMPARE(QProcess::execute(QStringLiteral("test"), {"-p", fifo}), 0);
#else
    QSKIP("FIFOs are a Unix matter");
#endif
}

void TestQelctl::portsSaysWhenNoneFound()
{
    // This test builds its own QProcess because run() offers no way to change the environment.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("RUXS4_QEL_SIMULATOR_PORT"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QELCTL), {QStringLiteral("ports")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    // Output here means a real module is attached to the machine, so the empty case cannot be seen
    // and the test is skipped, not failed.
    if (!p.readAllStandardOutput().isEmpty())
        QSKIP("an interface module is plugged in here");
    QCOMPARE(qeltest::TextLines(p.readAllStandardError()), QByteArray("qelctl ports: no interface module found\n"));
}

void TestQelctl::manPageAndCompletionMatchHelp_data()
{
    QTest::addColumn<QString>("verb");
    // The rows come from the program's help, so a new verb is tested without a change here and
    // fails until the man page and completion know it.
    const QStringList all = verbs();
    // Two known verbs must be in the list. If the help changed its layout and nothing could be
    // parsed, the table would otherwise be empty or wrong.
    QVERIFY(all.contains("get") && all.contains("simulate"));
    for (const QString &v : all)
        QTest::newRow(qPrintable(v)) << v;
}

// The verb's help is the reference, and the man page and the completion must each give the same
// set of options. A surplus option fails as well as a missing one, because whole sorted lists are
// compared.
void TestQelctl::manPageAndCompletionMatchHelp()
{
    QFETCH(QString, verb);
    const QStringList help = helpOptions(verb);

    // The man page: the options between ".SS qelctl VERB" and the next heading.
    const QString man = QString::fromUtf8(readAll(QStringLiteral(QEL_SOURCE_DIR "/data/man/qelctl.1")));
    QVERIFY(!man.isEmpty());
    const qsizetype at = man.indexOf(QStringLiteral("\n.SS \"qelctl %1\"").arg(verb));
    QVERIFY2(at >= 0, qPrintable(verb + " has no section in qelctl.1"));
    // The search starts one character after the verb's own heading, otherwise it would find that
    // heading again and the section would be empty. The last section of the page runs to its end.
    const qsizetype end = man.indexOf(QRegularExpression(QStringLiteral("\n\\.S[SH] ")), at + 1);
    QString section = man.mid(at, end < 0 ? -1 : end - at);
    // Man pages write an option's hyphens as \-, so they are turned into plain ones before the
    // names are compared with the help.
    section.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    QStringList inMan;
    auto it = QRegularExpression(QStringLiteral("\\\\fB(--?[A-Za-z0-9][a-z0-9-]*)")).globalMatch(section);
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        // An option may be set in bold several times in the running text. It is taken once, since
        // the help lists it once.
        if (!CommonOptions.contains(name) && !inMan.contains(name))
            inMan << name;
    }
    inMan.sort();
    QCOMPARE(inMan, help);

    // The completion: the line "VERB) opts='...'".
    const QString completion = QString::fromUtf8(readAll(QStringLiteral(QEL_SOURCE_DIR "/data/completion/qelctl")));
    // The options are read from the quoted opts list in the verb's case. Text around it is not
    // looked at, so an option handled elsewhere in the script must still be in this list.
    const auto m = QRegularExpression(QStringLiteral("\n\\s*%1\\) opts='([^']*)'").arg(verb)).match(completion);
    QVERIFY2(m.hasMatch(), qPrintable(verb + " has no case in the completion"));
    QStringList inCompletion = m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The verb's list may repeat common options or leave them out, as they are checked on their
    // own at the end.
    for (const QString &common : CommonOptions)
        inCompletion.removeAll(common);
    inCompletion.sort();
    QCOMPARE(inCompletion, help);
    // Every verb is offered as the first word.
    QVERIFY(QRegularExpression(QStringLiteral("verbs='[^']*\\b%1\\b").arg(verb)).match(completion).hasMatch());
    // The common options once: in the man page's OPTIONS and the completion's common list.
    const QString options = man.section(QStringLiteral("\n.SH OPTIONS\n"), 1).section(QStringLiteral("\n.SH "), 0, 0);
    const auto common = QRegularExpression(QStringLiteral("\n\\s*local common='([^']*)'")).match(completion);
    QVERIFY(common.hasMatch());
    // Each common option is looked up as a whole word in the completion's list, so that -v is not
    // satisfied by --verbose. In the man page a plain text search is enough.
    for (const QString &o : CommonOptions) {
        QVERIFY2(common.captured(1).split(QLatin1Char(' ')).contains(o), qPrintable(o));
        QVERIFY2(QString(options).replace(QStringLiteral("\\-"), QStringLiteral("-")).contains(o), qPrintable(o));
    }
}

// Every write to standard output is checked: a full disk behind it is status 73, never 0.
void TestQelctl::fullStandardOutput_data()
{
    // The rows cover output from different places: general help, a verb's help, both version
    // forms, the CSV of export and the ports table in text and JSON.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");
    QTest::newRow("--help") << QStringList{"--help"} << "^qelctl: cannot write to standard output";
    QTest::newRow("-V") << QStringList{"-V"} << "^qelctl: cannot write to standard output";
    QTest::newRow("version") << QStringList{"version"} << "^qelctl version: cannot write to standard output";
    QTest::newRow("help get") << QStringList{"help", "get"} << "^qelctl get: cannot write to standard output";
    QTest::newRow("export --help") << QStringList{"export", "--help"} << "^qelctl export: cannot write";
    QTest::newRow("export") << QStringList{"export", "a.qel"} << "^qelctl export: cannot write to standard output";
    QTest::newRow("ports --all") << QStringList{"ports", "--all"} << "^qelctl ports: cannot write to standard output";
    // The pattern is not tied to the start of standard error, unlike the others, so other lines
    // may come before the message.
    QTest::newRow("ports --json") << QStringList{"ports", "--json"} << "\\bqelctl ports: cannot write to standard output";
}

void TestQelctl::fullStandardOutput()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    QTemporaryDir dir;
    QVERIFY(writeAll(dir.filePath("a.qel"), settingsFile(0, 2, "", {{0, {"1357", Toggle, Disabled}}})));
    // Only an argument that is exactly a.qel is replaced by its full path, so options and verbs
    // pass through as they are.
    args.replaceInStrings(QRegularExpression("^a\\.qel$"), dir.filePath("a.qel"));
    const Run r = qelctl(args, QStringLiteral("/dev/full"));
    QVERIFY2(r.exitCode == 73, r.err.constData());
    QVERIFY2(QRegularExpression(err).match(QString::fromLocal8Bit(r.err)).hasMatch(), r.err.constData());
}

// As git, curl and rsync do: an option given twice takes its last value.
void TestQelctl::repeatedOptionTakesLastValue()
{
    QTemporaryDir dir;
    QVERIFY(writeAll(dir.filePath("a.qel"), settingsFile(0, 2, "", {{0, {"1357", Toggle, Disabled}}})));
    // -o and --output are two names of one option, so the later y.csv wins. The first name must
    // not even be created.
    Run r = qelctl({"export", dir.filePath("a.qel"), "-o", dir.filePath("x.csv"), "--output", dir.filePath("y.csv")});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY(!QFile::exists(dir.filePath("x.csv")));
    QVERIFY(readAll(dir.filePath("y.csv")).contains("'1357'"));

    QEL_NEEDS_SIMULATOR();
    Simulator sim({"--code", "2468", "--users", "1"});
    QVERIFY(!sim.path.isEmpty());
    // Each first value would fail by itself: the port cannot be opened (7) and 1111 is refused
    // (2). Status 0 is possible only if the last ones count.
    r = qelctl({"get", "--port", "/nonexistent/tty", "--port", sim.path, "--code", "1111", "--code", "2468"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY(r.out.contains("ManagementCode = 2468\n"));
    r = qelctl({"get", sim.path, "--code", "2468", "--code", "1111", "-o", dir.filePath("no.qel")});
    QCOMPARE(r.exitCode, 2); // the last code logs in, and is refused
    QVERIFY(!QFile::exists(dir.filePath("no.qel")));
}

// Where a verb reads a whole settings file, "-" and a pipe are as good as a file, and a
// pipe is still cut off past 16 MiB.
void TestQelctl::inputsFromPipes()
{
    const QByteArray file = settingsFile(0, 2, "", {{3, {"2580", Momentary, Disabled}}});
    const QByteArray csv("id,name,details,enabled,groupNames,pins,cards\r\n,User 003,,1,,'2580',\r\n");
    Run r = qelctlWithInput({"export", "-"}, file);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(r.out, csv);

    r = qelctlWithInput({"export", "-"}, "site notes\n");
    QCOMPARE(r.exitCode, 65);
    // In messages the source is called "standard input" and not "-", the same in the errors here
    // and in the summary of send below.
    QCOMPARE(r.err, QByteArray("qelctl export: standard input is not a settings file\n"));

    // The data starts as a valid settings file and goes on with 16 MiB of line ends, so it is over
    // the limit by exactly the length of the file. Only its size can be the reason for the 66.
    QByteArray huge = file;
    huge += QByteArray(16 * 1024 * 1024, '\n');
    r = qelctlWithInput({"export", "-"}, huge);
    QCOMPARE(r.exitCode, 66);
    QCOMPARE(r.err, QByteArray("qelctl export: cannot read standard input: larger than 16 MiB\n"));

    r = qelctlWithInput({"print", "-", "-o", "-"}, file);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // With -o - the report goes to standard output as raw PDF bytes, and nothing may come before
    // its signature.
    QVERIFY(r.out.startsWith("%PDF"));

#ifdef Q_OS_UNIX
    // A device is not a file: it may never end.
    r = qelctl({"export", "/dev/zero"});
    // /dev/zero never reaches an end, so it must be refused by its kind before it is read. A verb
    // that tried to read it whole would not come back by itself.
    QCOMPARE(r.exitCode, 66);
    QVERIFY2(r.err.contains("cannot read /dev/zero: not a file or a pipe"), r.err.constData());

    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe");
    QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {fifo}), 0);
    QVERIFY(writeAll(dir.filePath("a.qel"), file));
    QProcess writer;
    // The shell blocks on opening the FIFO until qelctl opens the other end, so it has to run
    // beside the test and not before it. The names are passed as $1 and $2 and need no quoting;
    // the "sh" before them only fills $0.
    writer.start(QStringLiteral("sh"), {"-c", "cat \"$1\" > \"$2\"", "sh", dir.filePath("a.qel"), fifo});
    QVERIFY(writer.waitForStarted());
    r = qelctl({"export", fifo});
    QVERIFY(writer.waitForFinished(10000));
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(r.out, csv);

    // send and diff read it too, before the exchange.
    Simulator sim({"--users", "0", "--type", "QEL1"});
    QVERIFY(!sim.path.isEmpty());
    r = qelctlWithInput({"send", sim.path, "-", "--no-backup"}, file);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY2(r.err.contains(" written from standard input"), r.err.constData());
    // The decoder now holds what was just sent from the same bytes, so diff finds nothing and ends
    // with 0, not with the 11 it gives for differences.
    r = qelctlWithInput({"diff", sim.path, "-"}, file);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(r.err, QByteArray("qelctl diff: no differences\n"));
#else
    QSKIP("endless devices, named pipes and the simulator's pseudo-terminal are Unix matters");
#endif
}

// SIGINT and SIGTERM stop a read between replies: status 12, no settings file anywhere.
void TestQelctl::interruptedReadExits12_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<int>("signal");
    QTest::newRow("get, SIGINT") << "get" << int(SIGINT);
    QTest::newRow("get, SIGTERM") << "get" << int(SIGTERM);
    QTest::newRow("diff, SIGINT") << "diff" << int(SIGINT);
}

void TestQelctl::interruptedReadExits12()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, verb);
    QFETCH(int, signal);
    // A decoder that never answers: a pseudo-terminal whose other end only listens. Once the
    // first frame has arrived the port is open, and the signal falls inside the exchange.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const QString port = QString::fromLocal8Bit(::ptsname(master));
    QTemporaryDir dir;
    QVERIFY(writeAll(dir.filePath("a.qel"), settingsFile(0, 2, "", {})));
    const QString out = dir.filePath("out.qel");
    QProcess p;
    p.start(QStringLiteral(QELCTL), verb == "get" ? QStringList{"get", port, "-o", out}
                                                  : QStringList{"diff", port, dir.filePath("a.qel")});
    QVERIFY(p.waitForStarted());
    pollfd pfd{master, POLLIN, 0};
    // Waiting for the first bytes replaces a fixed delay: they prove that the port is open and the
    // exchange has begun. A signal sent earlier could hit the program before it was ready for it.
    QVERIFY2(::poll(&pfd, 1, 20000) == 1, "no frame reached the decoder");
    QElapsedTimer timer;
    timer.start();
    ::kill(pid_t(p.processId()), signal);
    QVERIFY(p.waitForFinished(20000));
    // A program killed by the signal would be reported as crashed. It has to catch the signal,
    // clean up and leave with its own status.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 12);
    // Five seconds are far below the 20 allowed for the wait, so a program that first ran through
    // all its retries would be noticed.
    QVERIFY2(timer.elapsed() < 5000, "the stop waited for the whole exchange");
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
    QCOMPARE(p.readAllStandardError(), QByteArray("qelctl " + verb.toLatin1() + ": interrupted; nothing was written\n"));
    // Hidden files are listed too, so a temporary file left behind under a dotted name would show.
    // Only the a.qel written by the test may remain.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden) == QStringList{"a.qel"});
    ::close(master);
#else
    QSKIP("signals are a Unix matter");
#endif
}

// The --json summaries: one object on one line, with the keys the man page lists.
void TestQelctl::jsonShapes()
{
    // ports needs no decoder, so its shape is checked before the simulator is required. On a
    // machine without ports the array is empty and the loop checks nothing.
    Run r = qelctl({"ports", "--all", "--json"});
    QCOMPARE(r.exitCode, 0);
    QJsonObject o = jsonOf(r.out);
    QVERIFY2(o["ports"].isArray(), r.out.constData());
    for (const QJsonValue &port : o["ports"].toArray())
        QCOMPARE(port.toObject().keys(), (QStringList{"description", "module", "named", "port", "productId", "vendorId"}));

    QEL_NEEDS_SIMULATOR();
    Simulator sim({"--users", "3", "--code", "2468"});
    QVERIFY(!sim.path.isEmpty());
    QTemporaryDir dir;
    const QString site = dir.filePath("site.qel");

    r = qelctl({"get", sim.path, "--code", "2468", "-o", site, "--json"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // With --json the summary moves from standard error to standard output, so the usual sentence
    // must not appear as well.
    QCOMPARE(r.err, QByteArray()); // the summary went to standard output instead
    o = jsonOf(r.out);
    QVERIFY2(!o.isEmpty(), r.out.constData());
    // QJsonObject returns its keys in sorted order, so the expected lists here are alphabetical,
    // whatever order the program writes them in.
    QCOMPARE(o.keys(), (QStringList{"decoder", "output", "port", "settings", "slots", "users"}));
    QCOMPARE(o["port"].toString(), sim.path);
    QCOMPARE(o["output"].toString(), site);
    QCOMPARE(o["users"].toInt(), 3);
    QCOMPARE(o["slots"].toInt(), 800);
    QCOMPARE(o["settings"].toBool(), true);
    const QJsonObject decoder = o["decoder"].toObject();
    QCOMPARE(decoder.keys(), (QStringList{"name", "revision", "series", "type"}));
    QCOMPARE(decoder["name"].toString(), QString("QEL2 series 3 revision c"));
    QCOMPARE(decoder["series"].toInt(), 3);
    QCOMPARE(decoder["type"].toString(), QString("QEL2"));
    QCOMPARE(decoder["revision"].toString(), QString("c"));

    // One user fewer in the file, and one changed.
    QByteArray edited = withLine(readAll(site), "User002", ", 0, 0");
    edited = withLine(edited, "User001", "5555, 2, 2");
    QVERIFY(writeAll(site, edited));
    r = qelctl({"diff", sim.path, site, "--json"});
    // Differences are a result and not an error: diff ends with 11 and still prints its object.
    QCOMPARE(r.exitCode, 11);
    o = jsonOf(r.out);
    QVERIFY2(!o.isEmpty(), r.out.constData());
    QCOMPARE(o.keys(), (QStringList{"count", "decoder", "differences", "dryRun", "file", "port"}));
    QCOMPARE(o["count"].toInt(), 2);
    QCOMPARE(o["dryRun"].toBool(), false);
    QCOMPARE(o["file"].toString(), site);
    const QJsonArray list = o["differences"].toArray();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].toObject().keys(),
             (QStringList{"change", "decoderValue", "fileValue", "item", "kind", "line", "slot"}));
    // The list follows the slots, so the changed User 001 comes before the removed User 002,
    // although the file was edited in the other order.
    QCOMPARE(list[0]["kind"].toString(), QString("userChanged"));
    QCOMPARE(list[0]["slot"].toInt(), 1);
    QCOMPARE(list[0]["item"].toString(), QString("User 001"));
    QCOMPARE(list[1]["kind"].toString(), QString("userRemoved"));
    QCOMPARE(list[1]["change"].toString(), QString("removed"));
    QCOMPARE(list[1]["line"].toString(), QString("User 002: removed (decoder: OP1 Momentary, OP2 Momentary)"));

    r = qelctl({"send", sim.path, site, "--json"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    o = jsonOf(r.out);
    QVERIFY2(!o.isEmpty(), r.out.constData());
    QCOMPARE(o.keys(), (QStringList{"backup", "codeChanged", "decoder", "file", "interrupted", "leftOut", "port",
                                     "settingsWritten", "status", "usersBlanked", "usersCleared", "usersToWrite",
                                     "usersWritten", "verified"}));
    // The backup's path is taken from the summary and must name a file that really exists.
    QVERIFY(QFile::exists(o["backup"].toString()));
    QCOMPARE(o["status"].toInt(), 0);
    // Two users are left in the edited file, 000 and 001. The emptied User 002 is not counted as
    // written.
    QCOMPARE(o["usersWritten"].toInt(), 2);
    QCOMPARE(o["usersToWrite"].toInt(), 2);
    QCOMPARE(o["verified"].toBool(), true);
    QCOMPARE(o["interrupted"].toBool(), false);
    QCOMPARE(o["codeChanged"].toBool(), false);
    QVERIFY(o["usersBlanked"].isArray() && o["leftOut"].isArray());
    QCOMPARE(o["decoder"].toObject()["name"].toString(), QString("QEL2 series 3 revision c"));

    // The dry run after the send compares the same file again and must find nothing, which
    // confirms the send. Its object has the count and dryRun keys of diff, not those of a send.
    r = qelctl({"send", sim.path, site, "--json", "--dry-run"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    o = jsonOf(r.out);
    QCOMPARE(o["dryRun"].toBool(), true);
    QCOMPARE(o["count"].toInt(), 0);
}

// send --dry-run: the checks and the compare of a send, nothing written, diff's status.
void TestQelctl::dryRunWritesNothing()
{
    QEL_NEEDS_SIMULATOR();
    Simulator sim({"--series", "2", "--users", "3"}); // QEL2 series 2: 400 slots
    QVERIFY(!sim.path.isEmpty());
    QTemporaryDir dir;
    const QString before = dir.filePath("before.qel"), after = dir.filePath("after.qel"), in = dir.filePath("in.qel");
    QCOMPARE(qelctl({"get", sim.path, "-o", before}).exitCode, 0);
    // Sending back what was just read must show no differences. The status is then 0, and standard
    // output, which holds the list of differences, stays empty.
    Run r = qelctl({"send", sim.path, before, "--dry-run"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(r.out, QByteArray());
    QVERIFY2(r.err.endsWith("no differences from " + before.toLocal8Bit() + "; nothing was written (--dry-run)\n"),
             r.err.constData());

    // One user left, one beyond the decoder's 400: what send would stop for is listed too.
    QVERIFY(writeAll(in, settingsFile(1, 2, "", {{0, {"1000", Momentary, Momentary}}, {500, {"7777", Toggle, Disabled}}})));
    // The file is for a series 3 and holds users 0 and 500. User 000 equals the decoder's and is
    // not listed. The type, the new code, the missing users 1 and 2 and the unplaceable 500 make
    // the five differences.
    r = qelctl({"send", sim.path, in, "--dry-run", "--new-code", "1357"});
    QCOMPARE(r.exitCode, 11);
    QCOMPARE(r.out, QByteArray("Decoder: changed (file: QEL2 Series 3; decoder: QEL2 Series 2)\n"
                               "Management Code: changed\n"
                               "User 001: removed (decoder: OP1 Momentary, OP2 Momentary)\n"
                               "User 002: removed (decoder: OP1 Momentary, OP2 Momentary)\n"
                               "User 500: cannot be held: the decoder holds 400 users (file: OP1 Toggle, OP2 Disabled)\n"));
    QVERIFY2(r.err.contains("5 differences from " + in.toLocal8Bit() + "; nothing was written (--dry-run)"),
             r.err.constData());
    // The same bytes before and after prove that the decoder was left alone, even with --new-code
    // on the command line.
    QCOMPARE(qelctl({"get", sim.path, "-o", after}).exitCode, 0);
    QCOMPARE(readAll(after), readAll(before));
    QCOMPARE(qelctl({"get", sim.path, "--code", "1357"}).exitCode, 0); // no code was set: any logs in
    // The three files are the ones named above: before, after and in. A fourth would be a backup,
    // which a run that writes nothing has no reason to take.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).size() == 3);
}

// --quiet says nothing but errors, --verbose each step; the last one given counts.
void TestQelctl::quietAndVerbose()
{
    QEL_NEEDS_SIMULATOR();
    Simulator sim({"--users", "1"});
    QVERIFY(!sim.path.isEmpty());
    QTemporaryDir dir;
    const QString out = dir.filePath("one.qel");
    Run r = qelctl({"get", sim.path, "-o", out});
    // A single user is counted as "1 user" and not "1 users", while the number of slots is still
    // 800.
    QVERIFY2(r.err.endsWith(": settings and 1 user (800 slots) read into " + out.toLocal8Bit() + "\n"), r.err.constData());
    r = qelctl({"get", sim.path, "-o", out, "--quiet"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QByteArray());
    // -v comes last and wins over -q, so the steps and the closing summary are both there. The
    // export below gives the two in the other order and must be silent.
    r = qelctl({"get", sim.path, "-o", out, "-q", "-v"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.contains("qelctl get: identified QEL2 series 3 revision c\n") &&
                 r.err.contains("qelctl get: wrote ") && r.err.contains(" read into "),
             r.err.constData());
    r = qelctl({"export", out, "-o", dir.filePath("u.csv"), "--verbose", "--quiet"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QByteArray());
    // Errors are said whatever --quiet asks.
    r = qelctl({"export", dir.filePath("gone.qel"), "-q"});
    QCOMPARE(r.exitCode, 66);
    QVERIFY(r.err.startsWith("qelctl export: cannot read "));
}

// At a terminal, a send that would empty users the decoder holds says how many and asks.
void TestQelctl::emptyingUsersAsksAtTerminal_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("answer"); // empty: no question expected
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("usersAfter");
    // The decoder starts with 3 users and the file keeps one of them. A refusal therefore leaves 3
    // with status 12, and a confirmed send leaves 1 with status 0.
    QTest::newRow("No") << QStringList{} << QByteArray("n\n") << 12 << 3;
    QTest::newRow("Enter takes the default, No") << QStringList{} << QByteArray("\n") << 12 << 3;
    QTest::newRow("Yes") << QStringList{} << QByteArray("y\n") << 0 << 1;
    // The question can also be answered by the number of a choice: 1 is Yes, and 2, the default,
    // is No.
    QTest::newRow("Yes, without a backup") << QStringList{"--no-backup"} << QByteArray("1\n") << 0 << 1;
    QTest::newRow("--yes answers it") << QStringList{"--yes"} << QByteArray() << 0 << 1;
}

void TestQelctl::emptyingUsersAsksAtTerminal()
{
#ifdef Q_OS_UNIX
    QFETCH(QStringList, options);
    QFETCH(QByteArray, answer);
    QFETCH(int, status);
    QFETCH(int, usersAfter);
    Simulator sim({"--users", "3"});
    QVERIFY(!sim.path.isEmpty());
    QTemporaryDir dir;
    const QString in = dir.filePath("one.qel");
    QVERIFY(writeAll(in, settingsFile(1, 2, "", {{0, {"1000", Momentary, Momentary}}})));
    // The expected text names the two users the file leaves empty, 001 and 002, as a range. User
    // 000 is in both and is not counted.
    const QByteArray question = "The decoder holds 2 users that " + in.toLocal8Bit() + " leaves empty (User 001-002).";
    // The end of the prompt is the signal to type. With an empty answer no prompt is waited for,
    // so a question that came up unexpectedly would stay open until the minute is over.
    const TerminalRun r = qelctlAtTerminal(QStringList{"send", sim.path, in} + options,
                                           answer.isEmpty() ? QByteArray() : QByteArray("(default 2): "), answer);
    QVERIFY2(r.exitCode == status, r.shown.constData());
    // The question must appear exactly in the rows that answer it, so with --yes it must not be
    // shown at all.
    QCOMPARE(r.shown.contains(question), !answer.isEmpty());
    if (!answer.isEmpty())
        QVERIFY2(r.shown.contains(options.isEmpty() ? "the backup keeps them." : "no backup is taken (--no-backup)."),
                 r.shown.constData());
    if (status == 12)
        QVERIFY2(r.shown.contains("qelctl send: nothing was written"), r.shown.constData());
    const QByteArray after = qelctl({"get", sim.path}).out;
    int held = 0;
    // Counts the filled slots: a line such as "User001 = 1007, 1, 1" has a digit after the equals
    // sign, an empty one has a comma. The match is taken in the loop's last clause, so the body
    // only counts.
    for (auto it = QRegularExpression("(?m)^User\\d{3} = [0-9]").globalMatch(QString::fromLatin1(after)); it.hasNext(); it.next())
        ++held;
    QCOMPARE(held, usersAfter);
    QCOMPARE(after.contains("User001 = 1007"), usersAfter == 3);
    QVERIFY(after.contains("User000 = 1000"));
    // Without a terminal the send goes on as it always has: the backup keeps the users.
    if (options.isEmpty() && status == 12) {
        // Run only after a No, when the decoder still has its three users. The same send through
        // pipes asks nothing, succeeds and empties User 001.
        const Run piped = qelctl({"send", sim.path, in});
        QVERIFY2(piped.exitCode == 0, piped.err.constData());
        QVERIFY(!piped.err.contains("leaves empty"));
        QVERIFY(!qelctl({"get", sim.path}).out.contains("User001 = 1007"));
    }
#else
    QSKIP("pseudo-terminals are a Unix matter");
#endif
}

// print runs in qelctl-gui; an installation without it says so with a shell's 127.
void TestQelctl::missingGuiHelper()
{
#ifdef Q_OS_LINUX
    QTemporaryDir dir;
    const QString alone = dir.filePath("qelctl");
    // Only the qelctl binary is copied, so the folder has no qelctl-gui beside it. The build
    // folder itself, where the helper may be present, cannot show this case.
    QVERIFY(QFile::copy(QStringLiteral(QELCTL), alone));
    QVERIFY(writeAll(dir.filePath("a.qel"), settingsFile(0, 2, "", {})));
    const Run r = run(alone, {"print", dir.filePath("a.qel"), "-o", dir.filePath("r.pdf")});
    QCOMPARE(r.exitCode, 127);
    QVERIFY2(r.err.startsWith("qelctl: cannot run qelctl-gui beside " + dir.path().toLocal8Bit()), r.err.constData());
    // The failure must come before anything is created under the output name.
    QVERIFY(!QFile::exists(dir.filePath("r.pdf")));
    // Verbs that do not draw need no helper.
    QCOMPARE(run(alone, {"version"}).exitCode, 0);
#else
    QSKIP("qelctl-gui is a Linux build's own");
#endif
}

// The window program: the same version flag and usage status as qelctl.
void TestQelctl::windowProgramCommandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::newRow("-V") << QStringList{"-V"} << 0 << "^ruxs4-qel \\d+\\.\\d+\\S*\n$";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "^ruxs4-qel \\d";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "-V, --version";
    // In qelctl -v means --verbose. The window program has no such option and must refuse it, not
    // take it for -V.
    QTest::newRow("-v is unknown") << QStringList{"-v"} << 64 << "^$";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 64 << "^$";
}

void TestQelctl::windowProgramCommandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    Run r = run(QStringLiteral(RUXS4_QEL), args);
    r.out = qeltest::TextLines(r.out); // the window program writes text, not bytes
    QVERIFY2(r.exitCode == status, r.err.constData());
    QVERIFY2(QRegularExpression(out).match(QString::fromLocal8Bit(r.out)).hasMatch(), r.out.constData());
    // A usage error must also point to the program's own help, under the name ruxs4-qel and not
    // qelctl.
    if (status == 64)
        QVERIFY2(r.err.contains("Try 'ruxs4-qel --help'"), r.err.constData());
}

// The completion as bash runs it: a name with spaces stays one word, and settings files are
// offered whatever the case of their extension.
void TestQelctl::completionQuotesAndFindsUpperCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty())
        QSKIP("no bash here");
    QTemporaryDir dir;
    // Two of the three settings files have other spellings of the extension, one has a space in
    // its name, and notes.txt must be kept out where a settings file is wanted. The content does
    // not matter, since only names are completed.
    for (const char *name : {"site one.qel", "UPPER.QEL", "notes.txt", "Mixed.Qel"})
        QVERIFY(writeAll(dir.filePath(name), "x"));
    QVERIFY(QDir(dir.path()).mkdir("sub dir"));
    // Sets up by hand what bash provides when Tab is pressed, calls the completion function and
    // returns its proposals sorted. The last word given is the one being completed and may be
    // empty.
    const auto complete = [&](const QStringList &words) {
        QProcess bash;
        bash.setWorkingDirectory(dir.path());
        // $1 is the completion script; after the shift the remaining arguments are the command
        // line. For qelctl, export and an empty word $# is 3, so COMP_CWORD is 2, the index of the
        // empty word.
        const QString script = QStringLiteral(
            "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _qelctl; printf '%s\\n' \"${COMPREPLY[@]}\"");
        bash.start(QStringLiteral("bash"), QStringList{"-c", script, "bash", QStringLiteral(QEL_SOURCE_DIR "/data/completion/qelctl")} + words);
        bash.waitForFinished(10000);
        // printf puts each proposal on a line of its own and the split is at line ends only. A
        // name broken at its space would come back as two entries, "site" and "one.qel".
        QStringList got = QString::fromLocal8Bit(bash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        got.sort();
        return got;
    };
    // The folder is offered along with the files, since a settings file may lie inside it.
    QCOMPARE(complete({"qelctl", "export", ""}), (QStringList{"Mixed.Qel", "UPPER.QEL", "site one.qel", "sub dir"}));
    QCOMPARE(complete({"qelctl", "print", "si"}), QStringList{"site one.qel"});
    QCOMPARE(complete({"qelctl", "simulate", "--settings", "U"}), QStringList{"UPPER.QEL"});
    // After -o any file may be meant, so notes.txt is offered here although export did not offer
    // it as an input.
    QCOMPARE(complete({"qelctl", "export", "-o", "n"}), QStringList{"notes.txt"});
    QCOMPARE(complete({"qelctl", "help", "s"}), (QStringList{"send", "simulate"}));
    QVERIFY(complete({"qelctl", "get", "--"}).contains("--json"));
    QVERIFY(complete({"qelctl", "get", "--q"}).contains("--quiet"));
}

QTEST_GUILESS_MAIN(TestQelctl)
#include "tst_qelctl.moc"
