// qelctl send's backup, check and stop, and qelctl diff, against `qelctl simulate` on a
// pseudo-terminal: the real serial stack, as an installer's script would run them.
#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "QelctlSimulator.h"
#include "files/SettingsFile.h"

using namespace qel;

namespace {

// The defaults describe a run that gave no result: a child that failed to start or ran out of time
// leaves exitCode at -1, so a comparison with an expected exit status fails instead of passing by
// accident.
struct Run {
    int exitCode = -1;
    QByteArray out, err;
    qint64 ms = 0;
};

using Simulator = qeltest::QelctlSimulator;

// The place where qelctl keeps its backups when XDG_DATA_HOME is data.path(). The two folder names
// must match the program's own: if they drift apart, backupFiles finds nothing and the tests that
// expect no backup would pass for the wrong reason.
QString backupsIn(const QTemporaryDir &data)
{
    return data.filePath("VELOR/RUXs4 QEL Programmer/backups");
}

// A folder that does not exist gives an empty list, the same as an empty folder. Only names ending
// in .qel count, so a file still under some other name is not taken for a finished backup.
QStringList backupFiles(const QTemporaryDir &data)
{
    return QDir(backupsIn(data)).entryList({"*.qel"}, QDir::Files, QDir::Name);
}

// A file that cannot be opened reads as empty. The callers compare the result with bytes already
// known not to be empty, so a missing file fails the comparison.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed QVERIFY records the failure but returns only from this helper, so the calling test
// still runs on. The bytes reach the disk when f is destroyed at the end, before a child process
// opens the file.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A settings file for a QEL2 series 3 decoder with the management code 2468 and `users`
// codes, as Save writes it; `edit` changes it first.
QByteArray settingsFile(int users, const std::function<void(SettingsModel &)> &edit = {})
{
    SettingsModel m = SettingsModel::Start();
    m.Settings.DecoderType = 1;
    // Must follow a change of DecoderType: it fits the rest of the model to the type, including
    // how many user slots are active. A QEL2 series 3 has 800, where a QEL1 series 3 has 600.
    m.RunTypeRule();
    m.Settings.ManagementCode = "2468";
    // Each slot gets its own code, so a user written to the wrong slot shows: slot 12 holds 5012.
    // Momentary and Toggle appear in the file as 1 and 2, which the rows of
    // damagedFileIsNotSent_data rely on when they search for "User003 = 5003, 1, 2".
    for (int i = 0; i < users; ++i)
        m.Users[i] = UserSlot{std::to_string(5000 + i), Momentary, Toggle};
    // Runs last, so an edit can override the type, the management code or a user set above. The
    // test for an empty function is needed because calling an empty std::function throws.
    if (edit)
        edit(m);
    StringSink sink;
    WriteSettingsFile(sink, m.Settings, m.Users);
    return QByteArray::fromStdString(sink.Bytes);
}

} // namespace

// Each test starts a simulator process, runs qelctl as a child and judges it from outside: by exit
// status, by the two output streams, by the files in the backup folder and by a second get from
// the same simulator.
class TestSafeSendCli : public QObject {
    Q_OBJECT
private slots:
    void init();
    void backupIsTheDecoderBeforeTheSend();
    void backupRestoresAfterAFailureAtSlot500();
    void backupNotWritableStopsTheSend();
    void backupOnAFullDiskStopsTheSend();
    void twoSendsAtOnceKeepTwoBackups();
    void backupsArePrivate_data();
    void backupsArePrivate();
    void damagedFileIsNotSent_data();
    void damagedFileIsNotSent();
    void noBackupNoVerify();
    void verify_data();
    void verify();
    void babblingLineEndsTheSend();
    void interruptStopsAfterTheFrameInFlight_data();
    void interruptStopsAfterTheFrameInFlight();
    void diff_data();
    void diff();
    void diffFailuresAsGet();

private:
    Run qelctl(const QStringList &args, int timeoutMs = 120000);
    QByteArray get(const QString &port);

    // data is the XDG_DATA_HOME of the child processes, files holds the settings files the tests
    // write. Keeping them apart means that a test's own input never counts as a backup.
    std::unique_ptr<QTemporaryDir> data, files;
};

// QtTest calls init before each test function and again before each data row. Assigning a new
// QTemporaryDir destroys the old one and its folder, so a count of backups starts from zero in
// each row.
void TestSafeSendCli::init()
{
    data = std::make_unique<QTemporaryDir>();
    files = std::make_unique<QTemporaryDir>();
}

// Runs qelctl to its end and collects what it left. On a timeout the default Run is returned, and
// the destructor of QProcess then kills the child, so a hung qelctl does not keep the port into
// the next test.
Run TestSafeSendCli::qelctl(const QStringList &args, int timeoutMs)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", data->path()); // never the user's own folder
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    // QELCTL has to be a string literal supplied by the build, the path of the program under test,
    // because QStringLiteral accepts nothing else.
    p.start(QStringLiteral(QELCTL), args);
    Run r;
    if (!p.waitForFinished(timeoutMs))
        return r;
    r.ms = t.elapsed();
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Returns empty on failure, so callers check for that before comparing: two failed gets would
// otherwise count as equal. As the login is always 2468, a result also shows that the decoder
// still takes that code.
QByteArray TestSafeSendCli::get(const QString &port)
{
    const Run r = qelctl({"get", port, "--code", "2468"});
    return r.exitCode == 0 ? r.out : QByteArray();
}

void TestSafeSendCli::backupIsTheDecoderBeforeTheSend()
{
    // 300 users in the decoder against 40 in the file: a backup made from the file, or taken after
    // the write, could not match the earlier get.
    Simulator sim({"--unpaced", "--users", "300", "--code", "2468"});
    QVERIFY(!sim.path.isEmpty());
    // Has to be read before the send, since it is what the backup is compared with.
    const QByteArray before = get(sim.path);
    QVERIFY(!before.isEmpty());
    const QString in = files->filePath("in.qel");
    writeFile(in, settingsFile(40));
    // No --code here: the management code in the file, 2468, is also the simulator's.
    const Run r = qelctl({"send", sim.path, in});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QStringList backups = backupFiles(*data);
    // Also guards the use of backups[0] below, because a failed QCOMPARE leaves the test.
    QCOMPARE(backups.size(), 1);
    QVERIFY(backups[0].endsWith("_QEL2_series3.qel"));
    const QString path = QDir(backupsIn(*data)).filePath(backups[0]);
    // The comparison is byte for byte, so a backup has to be written exactly as get prints the
    // same decoder.
    QCOMPARE(readFile(path), before);
    QVERIFY(r.out.contains("backup: " + QDir::toNativeSeparators(path).toLocal8Bit() + "\n"));
    QVERIFY(r.out.contains("written: 0 settings, 40 of 40 users\n")); // the settings were the same
    QVERIFY(r.out.contains("verified: the decoder holds what was sent\n"));
    // Shows that the send did change the decoder. Without this, a backup taken after the write
    // would pass the comparison above as well.
    QVERIFY(get(sim.path) != before);
}

void TestSafeSendCli::backupRestoresAfterAFailureAtSlot500()
{
    // The fault leaves the write at slot 500 without a reply. Users go out in pairs here, so 250
    // frames covering slots 0 to 499 are confirmed before it.
    Simulator sim({"--unpaced", "--users", "800", "--code", "2468", "--fault", "unanswered-user@user:500"});
    QVERIFY(!sim.path.isEmpty());
    const QByteArray before = get(sim.path);
    QVERIFY(!before.isEmpty());
    const QString in = files->filePath("in.qel");
    writeFile(in, settingsFile(800));
    Run r = qelctl({"send", sim.path, in});
    QCOMPARE(r.exitCode, 5);
    QVERIFY(r.err.contains("Error programming new codes."));
    // Only confirmed users are counted: the pair at 500 and 501 had no reply, so the count stays
    // at 500.
    QVERIFY(r.out.contains("written: 0 settings, 500 of 800 users\n"));
    // The decoder is now part old, part new, which is the state the backup must be able to undo.
    QVERIFY(get(sim.path) != before);
    const QStringList backups = backupFiles(*data);
    QCOMPARE(backups.size(), 1);

    // The backup sent back puts the decoder exactly as it was (the fault happened once).
    r = qelctl({"send", sim.path, QDir(backupsIn(*data)).filePath(backups[0])});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // Equal bytes mean that the settings and all 800 user slots are back, those the failed send
    // had reached and those it had not.
    QCOMPARE(get(sim.path), before);
}

void TestSafeSendCli::backupNotWritableStopsTheSend()
{
    // The folder's place is taken by a file, so the folder cannot be made (even by root).
    QVERIFY(QDir().mkpath(QFileInfo(backupsIn(*data)).path()));
    // mkpath above made only the parent folder, so the name "backups" is still free for this plain
    // file.
    writeFile(backupsIn(*data), "not a folder");
    Simulator sim({"--unpaced", "--users", "30", "--code", "2468"});
    const QByteArray before = get(sim.path);
    QVERIFY(!before.isEmpty());
    const QString in = files->filePath("in.qel");
    // The file carries a new management code, so the send needs --code 2468 to log in. If the new
    // code did reach the decoder, the last get, which logs in with 2468, would come back empty.
    writeFile(in, settingsFile(10, [](SettingsModel &m) { m.Settings.ManagementCode = "1357"; }));
    const Run r = qelctl({"send", sim.path, in, "--code", "2468"});
    // The same status as for a full disk below: a backup that could not be saved is told apart
    // from a failed write to the decoder, which gives 5.
    QCOMPARE(r.exitCode, 73);
    QVERIFY(r.err.contains("Backup Error"));
    QVERIFY(r.err.contains("not a folder"));
    QVERIFY(r.err.contains("Nothing was sent to the QEL."));
    // A script that reads standard output must find neither a "backup:" nor a "written:" line when
    // the send stopped before its first write.
    QVERIFY(r.out.isEmpty());
    QCOMPARE(get(sim.path), before); // the old code still logs in: nothing was written
}

void TestSafeSendCli::backupOnAFullDiskStopsTheSend()
{
    if (::getuid() != 0)
        QSKIP("a full disk needs a tmpfs, which only root can mount");
    // The data folder itself is a 64 KiB disk with about 4 KiB left: the backup of 800
    // users (some 20 KB) cannot fit.
    QCOMPARE(::mount("tmpfs", QFile::encodeName(data->path()).constData(), "tmpfs", 0, "size=64k"), 0);
    // Runs on each way out of the test, a failed check included, so the mount is gone before
    // QTemporaryDir deletes the folder. MNT_DETACH lets the unmount succeed even while something
    // still has a file open there.
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(data->path()).constData(), MNT_DETACH); });
    {
        QFile filler(data->filePath("filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(512, 'x');
        // Fills the disk in blocks of 512 bytes until one fails. The flush is part of the
        // condition because QFile buffers its writes, and the error may show only when the buffer
        // goes to the disk.
        while (filler.write(block) == block.size() && filler.flush())
            ;
        filler.close();
        // Gives 4096 bytes back, so there is space for a start of the backup but not for all of
        // it.
        QVERIFY(filler.resize(filler.size() - 4096));
    }
    Simulator sim({"--unpaced", "--users", "800", "--code", "2468"});
    const QByteArray before = get(sim.path);
    QVERIFY(!before.isEmpty());
    const QString in = files->filePath("in.qel");
    writeFile(in, settingsFile(10, [](SettingsModel &m) { m.Settings.ManagementCode = "1357"; }));
    const Run r = qelctl({"send", sim.path, in, "--code", "2468"});
    QCOMPARE(r.exitCode, 73);
    QVERIFY(r.err.contains("Backup Error"));
    // The cause given by the system has to reach the user, not just the fact that saving failed.
    QVERIFY2(r.err.contains(std::strerror(ENOSPC)), r.err.constData());
    QVERIFY(r.out.isEmpty()); // no "backup:" for a file that is not whole
    // What was written before the disk filled up must not stay behind under a .qel name, where it
    // could be taken for a whole backup.
    QVERIFY(backupFiles(*data).isEmpty());
    QCOMPARE(get(sim.path), before);
}

void TestSafeSendCli::twoSendsAtOnceKeepTwoBackups()
{
    Simulator first({"--unpaced", "--users", "120", "--code", "2468"});
    // The two decoders differ in type and in number of users, so a backup that was swapped or
    // overwritten by the other send cannot match its own decoder.
    Simulator second({"--unpaced", "--users", "300", "--code", "2468", "--type", "QEL1"});
    QVERIFY(!first.path.isEmpty() && !second.path.isEmpty());
    const QByteArray before[2] = {get(first.path), get(second.path)};
    // If both decoders read the same, the comparisons below could not tell one backup from the
    // other.
    QVERIFY(!before[0].isEmpty() && !before[1].isEmpty() && before[0] != before[1]);
    const QString in = files->filePath("in.qel");
    writeFile(in, settingsFile(20, [](SettingsModel &m) { m.Settings.DecoderType = 0; m.RunTypeRule(); }));
    // Both started together; each reads its decoder and saves its backup within the same
    // moment, in the same folder.
    QProcess sends[2];
    const QString ports[2] = {first.path, second.path};
    // start() returns without waiting, so the second send begins while the first is still at work.
    // The qelctl() helper cannot be used here because it waits for the end.
    for (int i = 0; i < 2; ++i) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data->path());
        sends[i].setProcessEnvironment(env);
        sends[i].start(QStringLiteral(QELCTL), {"send", ports[i], in, "--type", "QEL1", "--yes"});
    }
    QStringList paths;
    for (int i = 0; i < 2; ++i) {
        QVERIFY(sends[i].waitForFinished(120000));
        const QByteArray out = sends[i].readAllStandardOutput();
        QVERIFY2(sends[i].exitCode() == 0, sends[i].readAllStandardError().constData());
        // value(0) gives an empty string when there is no "backup: " line. The path is then empty,
        // readFile returns nothing and the comparison with before[i] fails.
        const QString line = QString::fromLocal8Bit(out).split('\n').filter("backup: ").value(0);
        paths << line.mid(int(qstrlen("backup: ")));
        QCOMPARE(readFile(paths.last()), before[i]);
    }
    // Different names and two files in the folder: neither send reused the name of the other.
    QVERIFY(paths[0] != paths[1]);
    QCOMPARE(backupFiles(*data).size(), 2);
}

void TestSafeSendCli::backupsArePrivate_data()
{
    QTest::addColumn<int>("mask");
    QTest::newRow("umask 022") << 022;
    QTest::newRow("umask 077") << 077;
    // The strictest row for the program: with nothing masked off, a file or folder is private only
    // if the program sets its mode itself.
    QTest::newRow("umask 000") << 0;
}

void TestSafeSendCli::backupsArePrivate()
{
    QFETCH(int, mask);
    Simulator sim({"--unpaced", "--users", "30", "--code", "2468"});
    const QString in = files->filePath("in.qel");
    writeFile(in, settingsFile(10));
    // The child inherits the umask of this process. It is put back straight after the run and
    // before the first check, as a failed check returns and would leave the changed mask to later
    // tests.
    const mode_t old = ::umask(mode_t(mask));
    const Run r = qelctl({"send", sim.path, in});
    ::umask(old);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QString backup = QDir(backupsIn(*data)).filePath(backupFiles(*data).value(0));
    // Gives the permission bits as octal text, such as "600". A path that cannot be read by stat
    // gives an empty string, so a missing file fails the comparison.
    const auto mode = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? QString::number(st.st_mode & 07777, 8) : QString();
    };
    QCOMPARE(mode(backup), QString("600"));
    // The folders the program made, up to the data folder it was given.
    QCOMPARE(mode(backupsIn(*data)), QString("700"));
    // Each level is checked by itself, because a private folder at the bottom says nothing about
    // the mode of the ones above it.
    QCOMPARE(mode(data->filePath("VELOR/RUXs4 QEL Programmer")), QString("700"));
    QCOMPARE(mode(data->filePath("VELOR")), QString("700"));

    // Another local user cannot read it.
    if (::getuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
        return;
    // Reached only as root with setpriv installed, since switching to user 65534 needs root.
    // Without them the test ends after the checks of the modes.
    QProcess other;
    other.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "cat", backup});
    QVERIFY(other.waitForFinished(10000));
    QVERIFY(other.exitCode() != 0);
    QVERIFY(other.readAllStandardOutput().isEmpty());
    QVERIFY(other.readAllStandardError().contains("Permission denied"));
}

void TestSafeSendCli::damagedFileIsNotSent_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("finding");
    // Only the last row is false. Its file has lines for User000 and User004, so 400 - 2 = 398
    // slots have none, and the first of those is User001.
    QTest::addColumn<bool>("refused");

    // The rows below each spoil one thing in a copy of this file. Should the text a row searches
    // for vanish from what Save writes, replace() changes nothing and the row fails for want of
    // its finding.
    const QByteArray whole = settingsFile(40);
    // "User012 = " has 10 characters, so 3 digits of the code stay: 501 from 5012. That looks like
    // a code in itself, and the missing line end is what gives the cut away.
    QTest::newRow("cut in a user line") << whole.left(whole.indexOf("User012 = ") + 13) << QByteArray("the last line has no line end") << true;
    // Keeps "OP1Do", a line that stops before its equals sign.
    QTest::newRow("cut in the settings") << whole.left(whole.indexOf("OP1DoorInput") + 5) << QByteArray("line 13: no \"=\"") << true;
    QTest::newRow("output modes 7 and -3") << QByteArray(whole).replace("User003 = 5003, 1, 2", "User003 = 5003, 7, -3")
                                           << QByteArray("User003: output modes 7 and -3") << true;
    QTest::newRow("list index 99") << QByteArray(whole).replace("OP2Egress = 0", "OP2Egress = 99")
                                   << QByteArray("OP2Egress: entry 99 is not in its list") << true;
    // Names are matched with their case: a small t is enough to make the name unknown.
    QTest::newRow("misspelt name") << QByteArray(whole).replace("OP1ELCTime", "OP1ELCtime")
                                   << QByteArray("OP1ELCtime: unknown name") << true;
    QTest::newRow("code with a letter") << QByteArray(whole).replace("User005 = 5005", "User005 = 50a5")
                                        << QByteArray("User005: the code is not valid") << true;
    // A script naming only the users it sets is reported, and sent.
    QTest::newRow("some users only") << QByteArray("[QEL SETTINGS FILES]\n\nDecoderType = 5\nUser000 = 123, 1, 0\nUser004 = 4567, 1, 1\n")
                                     << QByteArray("398 of the 400 user slots have no line (the first is User001)") << false;
}

void TestSafeSendCli::damagedFileIsNotSent()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, finding);
    QFETCH(bool, refused);
    Simulator sim({"--unpaced", "--users", "60", "--code", "2468"});
    const QByteArray before = get(sim.path);
    QVERIFY(!before.isEmpty());
    const QString in = files->filePath("damaged.qel");
    writeFile(in, file);
    // The login code is given separately because not each of these files has one: the file with
    // some users only has no management code line.
    Run r = qelctl({"send", sim.path, in, "--code", "2468"});
    QVERIFY2(r.err.contains(finding), r.err.constData());
    if (refused) {
        QCOMPARE(r.exitCode, 65);
        QVERIFY(r.err.contains("nothing was sent. --yes sends what could be read."));
        QVERIFY(r.out.isEmpty());
        // A refused file leaves the decoder as it was, and no backup is taken either: the refusal
        // comes before both.
        QCOMPARE(get(sim.path), before);
        QVERIFY(backupFiles(*data).isEmpty());
        // The verbs that only read the file say the same and go on.
        const Run exported = qelctl({"export", in});
        QCOMPARE(exported.exitCode, 0);
        QVERIFY(exported.err.contains(finding));
        // Stores the second send in r, so the checks after this block look at the --yes run for a
        // refused file and at the first run for the other.
        r = qelctl({"send", sim.path, in, "--code", "2468", "--yes"});
    }
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY(r.err.contains(finding));
    // The comparison is with what could be read from the file and was sent, so a damaged file sent
    // with --yes can still verify.
    QVERIFY(r.out.contains("verified: the decoder holds what was sent\n"));
}

void TestSafeSendCli::noBackupNoVerify()
{
    // The simulator confirms the write at slot 4 but does not keep it. A read-back would find that
    // and fail the send, so exit status 0 shows that --no-verify skipped it.
    Simulator sim({"--unpaced", "--users", "30", "--code", "2468", "--fault", "drop-write@user:4"});
    const QString in = files->filePath("in.qel");
    writeFile(in, settingsFile(10));
    const Run r = qelctl({"send", sim.path, in, "--no-backup", "--no-verify"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY(backupFiles(*data).isEmpty());
    QVERIFY(!r.out.contains("backup:"));
    QVERIFY(!r.out.contains("verified"));
    // All 10 are counted although a write was lost: the count follows the decoder's replies, not
    // its memory.
    QVERIFY(r.out.contains("written: 0 settings, 10 of 10 users\n"));
}

void TestSafeSendCli::verify_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("sound") << "" << 0 << "";
    // One lost frame makes two users differ, as a frame carries the pair 6 and 7.
    QTest::newRow("a user write dropped") << "drop-write@user:6" << 13
                                          << "The QEL does not hold what was sent: 2 users differ.";
    QTest::newRow("a setting dropped") << "drop-write@door:83" << 13
                                       << "The QEL does not hold what was sent: 1 setting differs.";
}

void TestSafeSendCli::verify()
{
    QFETCH(QString, fault);
    QFETCH(int, status);
    QFETCH(QString, message);
    QStringList args{"--unpaced", "--code", "2468"};
    if (!fault.isEmpty())
        args << "--fault" << fault;
    Simulator sim(args);
    const QString in = files->filePath("in.qel");
    // ELCTime is set away from the decoder's value so that there is a setting to write. Settings
    // that already match are not sent, and the fault on the door setting would then have no frame
    // to drop.
    writeFile(in, settingsFile(20, [](SettingsModel &m) { m.Settings.OP[0].ELCTime = 33; }));
    const Run r = qelctl({"send", sim.path, in});
    QCOMPARE(r.exitCode, status);
    if (status == 0) {
        QVERIFY(r.out.contains("verified: the decoder holds what was sent\n"));
    } else {
        QVERIFY(r.err.contains("Verify Error"));
        QVERIFY2(r.err.contains(message.toLocal8Bit()), r.err.constData());
        // "verified" must not appear in standard output at all, as a script may search for that
        // word.
        QVERIFY(!r.out.contains("verified"));
    }
}

void TestSafeSendCli::babblingLineEndsTheSend()
{
    // Paced: the line babbles at 115200 baud, as a real one would.
    Simulator sim({"--code", "2468", "--fault", "babble@user:10"});
    const QString in = files->filePath("in.qel");
    writeFile(in, settingsFile(30));
    // The limit of 60 s only keeps the test from hanging. The real demand is the check of r.ms
    // below: the send has to give up within 15 s although bytes never stop arriving.
    const Run r = qelctl({"send", sim.path, in}, 60000);
    QCOMPARE(r.exitCode, 5);
    QVERIFY(r.err.contains("Error programming new codes."));
    QVERIFY2(r.ms < 15000, qPrintable(QString::number(r.ms)));
    // Slots 0 to 9 were confirmed as five pairs. The pair at slot 10 was answered by the babble,
    // so it does not count.
    QVERIFY(r.out.contains("written: 0 settings, 10 of 30 users\n"));
}

void TestSafeSendCli::interruptStopsAfterTheFrameInFlight_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestSafeSendCli::interruptStopsAfterTheFrameInFlight()
{
    QFETCH(int, signal);
    Simulator sim({"--users", "800", "--code", "2468"}); // paced: the Send takes seconds
    const QByteArray before = get(sim.path);
    QVERIFY(!before.isEmpty());
    const QString in = files->filePath("in.qel");
    writeFile(in, settingsFile(800));
    // Started by hand instead of through qelctl(), because the signal has to be sent while the
    // child is still running.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", data->path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QELCTL), {"send", sim.path, in});
    QVERIFY(p.waitForStarted(5000));
    // Once the backup is saved the users are being written.
    QElapsedTimer t;
    t.start();
    // Polls every 20 ms for at most 30 s. The backup is saved before the first write, so its
    // appearance marks the moment from which the wait below is measured.
    while (backupFiles(*data).isEmpty() && t.elapsed() < 30000)
        QTest::qWait(20);
    // Clearing takes 1.5 s, the 400 pair writes about 5 s more: stop in the middle.
    QTest::qWait(3000);
    ::kill(static_cast<pid_t>(p.processId()), signal);
    QVERIFY(p.waitForFinished(20000));
    // A process ended by the signal's default action would be reported as CrashExit. NormalExit
    // shows that qelctl caught the signal and finished by itself.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 12);
    const QByteArray out = p.readAllStandardOutput();
    QVERIFY2(out.contains("interrupted: the decoder's users were cleared and "), out.constData());
    const QString backup = QDir(backupsIn(*data)).filePath(backupFiles(*data).value(0));
    // The path is expected in quotes because the folder name contains spaces. The command must
    // work when pasted into a shell.
    QVERIFY(out.contains("restore it with: qelctl send PORT \"" + QDir::toNativeSeparators(backup).toLocal8Bit() + "\""));
    QCOMPARE(readFile(backup), before);

    // The count reported is what the decoder holds, and the port was let go.
    // "written: 0 settings, 212 of 800 users"
    const QString written = QString::fromLocal8Bit(out).split('\n').filter("written:").value(0);
    // From "written: 0 settings, 212 of 800 users", the part after the comma is trimmed to "212 of
    // 800 users" and its first word gives 212.
    const int reported = written.section(',', 1).trimmed().section(' ', 0, 0).toInt();
    // The check of the prefix matters because toInt gives 0 for a missing line, which would look
    // like a valid count. Fewer than 800 shows that the stop came before the end.
    QVERIFY2(written.startsWith("written: ") && reported < 800, out.constData());
    const QByteArray now = get(sim.path);
    QVERIFY(!now.isEmpty());
    SettingsModel held = SettingsModel::Start();
    QVERIFY(ReadSettingsFile(now.toStdString(), held));
    int codes = 0;
    // The old users were cleared before the writing began, so each code found now came from this
    // send and the total can be compared with the reported count.
    for (int i = 0; i < held.Users.ActiveUserCount; ++i)
        codes += !held.Users[i].code.empty();
    QCOMPARE(codes, reported);
}

void TestSafeSendCli::diff_data()
{
    // change names the edit that diff() makes to the file, and lines is the complete standard
    // output expected for it, not an extract.
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("lines");
    QTest::newRow("identical") << "" << 0 << QByteArray();
    QTest::newRow("one setting") << "elc" << 11 << QByteArray("Door 2 ELC time: changed (file: 45; decoder: 10)\n");
    QTest::newRow("users added, removed, changed")
        << "users" << 11
        << QByteArray("User 001: code changed\n"
                      "User 002: outputs changed (file: OP1 Toggle, OP2 Disabled; decoder: OP1 Momentary, OP2 Toggle)\n"
                      "User 003: removed (decoder: OP1 Momentary, OP2 Toggle)\n"
                      "User 500: added (file: OP1 Momentary, OP2 Momentary)\n");
    QTest::newRow("management code") << "code" << 11 << QByteArray("Management Code: changed\n");
    // Here the file is for a larger decoder than the one connected. User 700 lies beyond the 600
    // slots, and the door 2 modes of users 0 to 3 have no door to act on.
    QTest::newRow("oversize") << "oversize" << 11
                              << QByteArray("Decoder: changed (file: QEL2 Series 3; decoder: QEL1 Series 3)\n"
                                            "User 000: Door 2 mode cannot be held: the decoder has one door (file: OP2 Toggle)\n"
                                            "User 001: Door 2 mode cannot be held: the decoder has one door (file: OP2 Toggle)\n"
                                            "User 002: Door 2 mode cannot be held: the decoder has one door (file: OP2 Toggle)\n"
                                            "User 003: Door 2 mode cannot be held: the decoder has one door (file: OP2 Toggle)\n"
                                            "User 700: cannot be held: the decoder holds 600 users (file: OP1 Toggle)\n");
}

void TestSafeSendCli::diff()
{
    QFETCH(QString, change);
    QFETCH(int, status);
    QFETCH(QByteArray, lines);
    QStringList decoder{"--unpaced", "--code", "2468"};
    // A QEL1 has one door, so this row can test what happens to modes meant for door 2.
    if (change == "oversize")
        decoder << "--type" << "QEL1";
    Simulator sim(decoder);
    QVERIFY(!sim.path.isEmpty());
    // The file starts as what the decoder holds, then changes.
    const QByteArray held = get(sim.path);
    SettingsModel m = SettingsModel::Start();
    QVERIFY(ReadSettingsFile(held.toStdString(), m));
    // Both sides get the same four users (a one-door decoder takes no door-2 mode).
    for (int i = 0; i < 4; ++i)
        m.Users[i] = UserSlot{std::to_string(5000 + i), Momentary, change == "oversize" ? Disabled : Toggle};
    // Saved before the edits below. This file goes into the decoder while m is changed further, so
    // the only differences are the ones the row makes.
    StringSink same;
    WriteSettingsFile(same, m.Settings, m.Users);
    writeFile(files->filePath("held.qel"), QByteArray::fromStdString(same.Bytes));
    // Sent with --no-backup so that a backup found at the end of the test could only come from
    // diff.
    QCOMPARE(qelctl({"send", sim.path, files->filePath("held.qel"), "--no-backup"}).exitCode, 0);

    if (change == "elc")
        m.Settings.OP[1].ELCTime = 45;
    if (change == "users") {
        m.Users[1].code = "4242";
        // Keeps the code and changes just the modes, so the expected line speaks of outputs and
        // not of a changed code.
        m.Users[2] = UserSlot{m.Users[2].code, Toggle, Disabled};
        m.Users[3] = UserSlot{};
        m.Users[500] = UserSlot{"777", Momentary, Momentary};
    }
    if (change == "code")
        m.Settings.ManagementCode = "1357";
    if (change == "oversize") {
        m.Settings.DecoderType = 1;
        // Needed before slot 700 is filled: the type rule raises the active slots from 600 to 800.
        m.RunTypeRule();
        m.Users[700] = UserSlot{"31415", Toggle, Disabled};
        for (int i = 0; i < 4; ++i)
            m.Users[i].output2 = Toggle;
    }
    StringSink sink;
    WriteSettingsFile(sink, m.Settings, m.Users);
    const QString in = files->filePath("in.qel");
    writeFile(in, QByteArray::fromStdString(sink.Bytes));
    // --code is needed for the row that changes the management code: the file then says 1357 while
    // the decoder still takes 2468.
    const Run r = qelctl({"diff", sim.path, in, "--code", "2468"});
    QCOMPARE(r.exitCode, status);
    QCOMPARE(r.out, lines);
    // The output may say that a code changed but must not show it: neither the new management code
    // nor the new user code.
    QVERIFY(!r.out.contains("1357") && !r.out.contains("4242"));
    QVERIFY(backupFiles(*data).isEmpty()); // diff writes nothing
}

void TestSafeSendCli::diffFailuresAsGet()
{
    const QString in = files->filePath("in.qel");
    writeFile(in, settingsFile(3));
    {
        // diff logs in with the code from the file and get with the one on its command line. Both
        // are 2468, which this simulator refuses.
        Simulator sim({"--unpaced", "--code", "9999"});
        const Run d = qelctl({"diff", sim.path, in});
        const Run g = qelctl({"get", sim.path, "--code", "2468"});
        QCOMPARE(d.exitCode, 2);
        // Ties the two verbs together, so a script can treat a failed diff like a failed get.
        QCOMPARE(d.exitCode, g.exitCode);
        QVERIFY(d.err.contains("Incorrect Management Code."));
        QVERIFY(d.out.isEmpty());
    }
    const Run d = qelctl({"diff", "/dev/nonexistent-port", in});
    const Run g = qelctl({"get", "/dev/nonexistent-port"});
    QCOMPARE(d.exitCode, 7);
    QCOMPARE(d.exitCode, g.exitCode);
    // /dev/null is no decoder, yet the status is not the 7 of a port that cannot be opened: a
    // missing argument and, below, a missing file are reported in their own right.
    QCOMPARE(qelctl({"diff", "/dev/null"}).exitCode, 64);
    QCOMPARE(qelctl({"diff", "/dev/null", files->filePath("missing.qel")}).exitCode, 66);
}

// Makes a main() with a QCoreApplication, so the test runs without a display. The include below
// supplies the moc code, which a Q_OBJECT class defined in a .cpp file needs.
QTEST_GUILESS_MAIN(TestSafeSendCli)
#include "tst_safesend_cli.moc"
